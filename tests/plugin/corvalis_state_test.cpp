// The saved state: golden bytes, round trip, versions, truncation, and what a restore applies.
#include <cstring>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <limits>
#include <thread>

#include "tests/plugin/corvalis_test_host.h"

using namespace corvalis_test;
using iplug::IByteChunk;

namespace {

// Writes the length as four bytes, lowest first, and then the characters without a terminator.
// "1.1.1" takes 9 bytes, starting 05 00 00 00, and an empty string still takes four. The offsets
// computed by hand in the tests below rest on this.
void PutString(std::vector<uint8_t>& bytes, const std::string& text)
{
  const uint32_t length = static_cast<uint32_t>(text.size());
  for (int i = 0; i < 4; ++i)
    bytes.push_back(static_cast<uint8_t>((length >> (8 * i)) & 0xFF));
  bytes.insert(bytes.end(), text.begin(), text.end());
}

// Copies the double's bytes as they lie in memory, so the eight bytes follow the byte order of the
// machine that runs the test.
void PutDouble(std::vector<uint8_t>& bytes, double value)
{
  uint8_t raw[8];
  std::memcpy(raw, &value, 8);
  bytes.insert(bytes.end(), raw, raw + 8);
}

// A state chunk built byte by byte, independently of the writer.
IByteChunk StateChunk(const std::string& version, const std::string& modelPath, const std::string& irPath,
                      const std::vector<double>& values, const std::string& header = "###Corvalis###")
{
  std::vector<uint8_t> bytes;
  PutString(bytes, header);
  PutString(bytes, version);
  PutString(bytes, modelPath);
  PutString(bytes, irPath);
  // The values follow one another with no count or names in front. A reader must know how many to
  // expect and in which order, and a vector that is too short makes a truncated chunk.
  for (double v : values)
    PutDouble(bytes, v);
  IByteChunk chunk;
  chunk.PutBytes(bytes.data(), static_cast<int>(bytes.size()));
  return chunk;
}

// Reads the parameters in index order, the order StateChunk writes them in, so the result compares
// directly with kDefaults and kOthers.
std::vector<double> Values(Corvalis& plugin)
{
  std::vector<double> values;
  for (int i = 0; i < kNumParams; ++i)
    values.push_back(plugin.GetParam(i)->Value());
  return values;
}

// The position in both lists is the parameter index. A new or moved parameter needs the same
// change here, or values are compared with the wrong parameter. Each entry of kOthers differs from
// the default beside it and lies within its range, so a parameter that was not restored shows up
// and none is altered by clamping.
const std::vector<double> kDefaults = {0, -80, 5, 5, 5, 0, 1, 1, 1, 0, 12, 1, 0};
const std::vector<double> kOthers = {-3.5, -60, 2, 7.5, 9, 4, 0, 0, 0, 1, 10, 2, 0.25};

} // namespace

TEST(CorvalisState, WritesTheGoldenLayout)
{
  TempDir dir;
  Host host;
  const std::string model = WriteFakeModel(dir.Path() / "m.qor", {});
  host.LoadModel(model);
  host.SetParam(kParamInput, -3.5);
  host.SetParam(kParamOutputMode, 2.0);
  IByteChunk chunk;
  EXPECT_TRUE(host.Plugin().SerializeState(chunk));
  std::vector<double> values = kDefaults;
  values[kParamInput] = -3.5;
  values[kParamOutputMode] = 2.0;
  EXPECT_EQ(chunk, StateChunk("1.1.1", model, "", values));
  // Counted by hand: header 18 bytes, version 9, model path 4 plus its length, empty cabinet path
  // 4, and 13 doubles 104. That is 139 bytes plus the length of the path.
  EXPECT_EQ(chunk.Size(), 4 + 14 + 4 + 5 + 4 + static_cast<int>(model.size()) + 4 + 13 * 8);
}

TEST(CorvalisState, RoundTripRestoresValuesAndPathsAndReturnsTheEnd)
{
  TempDir dir;
  const std::string model = WriteFakeModel(dir.Path() / "m.qor", {{"tag", 1}});
  const std::string cabinet = WriteFakeModel(dir.Path() / "c.qor", {{"tag", 2}});
  IByteChunk chunk;
  {
    // The source lives in its own scope and is gone before the target is built, so whatever the
    // target holds must come from the chunk.
    Host source;
    source.LoadModel(model);
    source.LoadIR(cabinet);
    for (int i = 0; i < kNumParams; ++i)
      source.SetParam(i, kOthers[static_cast<size_t>(i)]);
    source.Plugin().SerializeState(chunk);
  }
  const int32_t bypass = 1; // a wrapper's suffix after the state
  const int stateSize = chunk.Size();
  chunk.Put(&bypass);

  Host target;
  // The result is the position just behind the state, not the end of the chunk. The four suffix
  // bytes stay unread for the wrapper.
  EXPECT_EQ(target.Plugin().UnserializeState(chunk, 0), stateSize);
  const std::vector<double> restored = Values(target.Plugin());
  for (int i = 0; i < kNumParams; ++i)
    EXPECT_DOUBLE_EQ(restored[static_cast<size_t>(i)], kOthers[static_cast<size_t>(i)]) << ParamNames()[i];
  EXPECT_EQ(target.Plugin().GetModelFilePath(), model);
  EXPECT_EQ(target.Plugin().GetIRFilePath(), cabinet);
  // The target has not processed a block yet, so what the restore loaded is still pending rather
  // than live.
  EXPECT_NE(CorvalisTestAccess::PendingModel(target.Plugin()), nullptr);
  EXPECT_TRUE(CorvalisTestAccess::PendingIR(target.Plugin()).HasPrimary());

  // At an offset, after bytes of the wrapper's own.
  IByteChunk framed;
  framed.Put(&bypass);
  framed.PutChunk(chunk);
  Host offset;
  // The chunk holds 4 bytes in front, the state and 4 bytes behind. The result counts from the
  // start of the chunk, not from the offset.
  EXPECT_EQ(offset.Plugin().UnserializeState(framed, 4), 4 + stateSize);
}

TEST(CorvalisState, VersionsBelowOneOrUnparsableAreIgnored)
{
  struct Case {
    std::string version;
    bool applied;
  };
  // Leading blanks, trailing characters after a number and a final dot are accepted. Two segments,
  // an empty segment, a segment without digits or a number too large for an int make the version
  // unusable, and 0.9.9 parses but is too old.
  const Case cases[] = {{"1.1.1", true},  {"1.0.0", true}, {"2.3.4", true},           {" 1.0.0x", true},
                        {"0.9.9", false}, {"1.1", false},  {"1.x.1", false},          {"", false},
                        {"1.1.1.", true}, {"1..1", false}, {"99999999999.0.0", false}};
  // An ignored version returns 18, the position behind the header, as if the version string had
  // not been consumed.
  const int afterHeader = 4 + 14;
  for (const Case& c : cases) {
    SCOPED_TRACE("version '" + c.version + "'");
    Host host;
    const IByteChunk chunk = StateChunk(c.version, "", "", kOthers);
    const int end = host.Plugin().UnserializeState(chunk, 0);
    EXPECT_EQ(end, c.applied ? chunk.Size() : afterHeader);
    EXPECT_EQ(Values(host.Plugin()), c.applied ? kOthers : kDefaults);
  }
}

TEST(CorvalisState, ParseVersionStringErrors)
{
  EXPECT_EQ(ParseVersionString("1.2.3"), (StateVersion{1, 2, 3}));
  // A segment may carry a sign, and letters behind its digits are dropped.
  EXPECT_EQ(ParseVersionString("10.-2.3abc"), (StateVersion{10, -2, 3}));
  EXPECT_THAT([] { ParseVersionString("1.2"); },
              testing::ThrowsMessage<std::invalid_argument>(
                  testing::StrEq("Input string does not contain exactly 3 segments separated by '.'")));
  EXPECT_THROW(ParseVersionString("a.2.3"), std::invalid_argument);
  // Overflow has its own exception type, so a caller that must survive any version string has to
  // handle both.
  EXPECT_THROW(ParseVersionString("1.2.99999999999"), std::out_of_range);
}

TEST(CorvalisState, AWrongHeaderChangesNothing)
{
  // One character short, empty, different case and one character long: the header has to match
  // exactly.
  for (const std::string header : {"###Corvalis##", "", "###corvalis###", "###Corvalis###x"}) {
    SCOPED_TRACE(header);
    Host host;
    const IByteChunk chunk = StateChunk("1.1.1", "", "", kOthers, header);
    EXPECT_EQ(host.Plugin().UnserializeState(chunk, 0), 0);
    EXPECT_EQ(Values(host.Plugin()), kDefaults);
  }
  Host host;
  // An empty chunk has no header to find and counts as a foreign one. It gives the start position,
  // not the -1 of a truncated record.
  EXPECT_EQ(host.Plugin().UnserializeState(IByteChunk(), 0), 0);
}

// A chunk that ends anywhere inside the record applies nothing and reports -1.
TEST(CorvalisState, TruncatedChunksApplyNothing)
{
  TempDir dir;
  Host host;
  const std::string model = WriteFakeModel(dir.Path() / "m.qor", {{"tag", 1}});
  host.LoadModel(model);
  const IByteChunk full = StateChunk("1.1.1", "", "/nowhere/cab.wav", kOthers);
  // From 27 bytes on, header and version are whole, so each cut falls into the paths or the
  // values. The last size tried lacks a single byte of the last double.
  const int afterVersion = 4 + 14 + 4 + 5;
  for (int size = afterVersion; size < full.Size(); ++size) {
    SCOPED_TRACE(size);
    IByteChunk chunk;
    chunk.PutBytes(full.GetData(), size);
    EXPECT_EQ(host.Plugin().UnserializeState(chunk, 0), -1);
    EXPECT_EQ(Values(host.Plugin()), kDefaults);
    // The chunk carries an empty model path and a cabinet path. If the paths were applied before
    // the values had been read, the loaded model would be gone or the cabinet path would appear.
    EXPECT_EQ(host.Plugin().GetModelFilePath(), model);
    EXPECT_EQ(host.Plugin().GetIRFilePath(), "");
  }
}

TEST(CorvalisState, RestoredValuesAreConstrained)
{
  std::vector<double> values = kDefaults;
  values[kParamOutputMode] = 1.7;
  values[kParamInput] = 25.0;
  values[kParamThreshold] = std::numeric_limits<double>::quiet_NaN();
  values[kParamOutput] = -std::numeric_limits<double>::infinity();
  values[kParamToneStack] = 0.2;
  Host host;
  const IByteChunk chunk = StateChunk("1.1.1", "", "", values);
  EXPECT_EQ(host.Plugin().UnserializeState(chunk, 0), chunk.Size());
  // The value snaps to the step of 1, so 1.7 becomes 2 and the 0.2 of the tone stack becomes 0.
  // The input's 25 is clamped to its maximum.
  EXPECT_EQ(host.Plugin().GetParam(kParamOutputMode)->Value(), 2.0);
  EXPECT_EQ(host.Plugin().GetParam(kParamInput)->Value(), 20.0);
  // NaN gives the default of -80, not the minimum of -100, while minus infinity below is clamped
  // to the minimum.
  EXPECT_EQ(host.Plugin().GetParam(kParamThreshold)->Value(), -80.0);
  EXPECT_EQ(host.Plugin().GetParam(kParamOutput)->Value(), -40.0);
  EXPECT_EQ(host.Plugin().GetParam(kParamToneStack)->Value(), 0.0);
  host.Process(std::vector<double>(16, 0.0));
  EXPECT_TRUE(std::isfinite(host.Plugin().GetOutputGainLinear()));
}

// What the state says plays: an empty path unloads what was loaded, so the next save is right.
TEST(CorvalisState, AnEmptySavedPathUnloads)
{
  TempDir dir;
  Host host;
  host.LoadModel(WriteFakeModel(dir.Path() / "m.qor", {{"tag", 1}}));
  host.LoadIR(WriteFakeModel(dir.Path() / "c.qor", {{"tag", 2}}));
  // A block has to run for the loaded files to become live. The unload is then tested on
  // processors in use, and it too takes effect with the next block.
  host.Process(std::vector<double>(8, 0.0));
  ASSERT_NE(CorvalisTestAccess::LiveModel(host.Plugin()), nullptr);
  const IByteChunk chunk = StateChunk("1.1.1", "", "", kDefaults);
  EXPECT_EQ(host.Plugin().UnserializeState(chunk, 0), chunk.Size());
  host.Process(std::vector<double>(8, 0.0));
  EXPECT_EQ(CorvalisTestAccess::LiveModel(host.Plugin()), nullptr);
  EXPECT_FALSE(CorvalisTestAccess::LiveIR(host.Plugin()).HasPrimary());
  IByteChunk saved;
  host.Plugin().SerializeState(saved);
  EXPECT_EQ(saved, chunk);
}

// A cabinet that no longer exists: reported, its path kept, the rest restored; the notices of a
// restore on a host thread reach the editor on the GUI thread.
TEST(CorvalisState, AMissingSavedFileIsReportedAndTheRestIsRestored)
{
  TempDir dir;
  const std::string model = WriteFakeModel(dir.Path() / "m.qor", {});
  const std::string missing = (dir.Path() / "gone.wav").string();
  Host host;
  RecordingEditor editor;
  host.Plugin().AttachEditor(&editor);
  // Attaching may send messages of its own. They are dropped so that the count below covers the
  // restore alone.
  editor.messages.clear();
  const IByteChunk chunk = StateChunk("1.1.1", model, missing, kOthers);
  std::string stderrText;
  // This thread stands for the host's, and the test's own thread plays the GUI. The join comes
  // before the captured text is read.
  std::thread([&] {
    testing::internal::CaptureStderr();
    EXPECT_EQ(host.Plugin().UnserializeState(chunk, 0), chunk.Size());
    stderrText = testing::internal::GetCapturedStderr();
  }).join();
  EXPECT_EQ(stderrText.rfind("Failed to load cab: ", 0), 0u) << stderrText;
  EXPECT_EQ(Values(host.Plugin()), kOthers);
  EXPECT_EQ(host.Plugin().GetIRFilePath(), missing);
  EXPECT_TRUE(editor.messages.empty());
  host.Idle();
  ASSERT_EQ(editor.messages.size(), 2u);
  EXPECT_EQ(editor.messages[0].ctrlTag, kTagModelBrowser);
  EXPECT_EQ(editor.messages[0].msgTag, kNoticeLoadedModel);
  EXPECT_EQ(editor.messages[1].ctrlTag, kTagIRBrowser);
  EXPECT_EQ(editor.messages[1].msgTag, kNoticeLoadFailed);
  for (const auto& message : editor.messages)
    EXPECT_EQ(message.thread, std::this_thread::get_id());
  // The editor is declared after the host and so is destroyed first. It must be detached while it
  // still exists.
  host.Plugin().DetachEditor();
}

TEST(CorvalisState, ReadStateConfigLeavesTheConfigAloneOnAShortChunk)
{
  const IByteChunk chunk = StateChunk("1.1.1", "a", "b", {1.0, 2.0});
  nlohmann::json config = "untouched";
  // Byte 27 is where the model path starts. Two paths of one character and two doubles follow, so
  // a third name asks for eight bytes that are not there.
  const int pos = 4 + 14 + 4 + 5;
  EXPECT_EQ(ReadStateConfigWithNames(chunk, pos, config, {"x", "y", "z"}), -1);
  EXPECT_EQ(config, "untouched");
  EXPECT_EQ(ReadStateConfigWithNames(chunk, pos, config, {"x", "y"}), chunk.Size());
  EXPECT_EQ(config, (nlohmann::json{{"QORPath", "a"}, {"IRPath", "b"}, {"x", 1.0}, {"y", 2.0}}));
}
