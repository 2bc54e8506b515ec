// The saved state: SerializeState and UnserializeState.
//
// Chunk layout (strings are int32 little-endian length + bytes, no NUL):
//   "###Corvalis###" | version "1.1.1" | model path | cabinet path | 13 x float64, ParamId order
// The VST 3 wrapper appends its bypass flag after it; UnserializeState returns where it begins.
//
// Restore scenario:
//  1. The header must match at startPos, else nothing is read (startPos is returned).
//  2. A version that does not parse, or is below 1.0.0, is ignored (the position after the
//     header is returned, nothing applied).
//  3. The two paths and 13 values are read into an intermediate JSON object; the whole record
//     must be inside the chunk. A chunk that ends early applies nothing and returns -1.
//  4. Values are applied by parameter name (constrained), every parameter is announced as a
//     preset recall, the paths are stored and the files loaded again on this thread. An empty
//     path unloads, as the editor's unload requests do, so what plays is what the state says.
#include <cstdint>
#include <stdexcept>

#include "plugin/corvalis.h"

using namespace iplug;

namespace {

constexpr const char* kModelPathKey = "QORPath";
constexpr const char* kIRPathKey = "IRPath";

} // namespace

StateVersion ParseVersionString(const std::string& text)
{
  std::vector<int> pieces;
  size_t start = 0;
  while (start < text.size()) {
    size_t dot = text.find('.', start);
    if (dot == std::string::npos)
      dot = text.size();
    // std::stoi: leading white space skipped, trailing non-digits ignored; it throws
    // std::invalid_argument or std::out_of_range itself.
    pieces.push_back(std::stoi(text.substr(start, dot - start)));
    start = dot + 1;
  }
  if (pieces.size() != 3)
    throw std::invalid_argument("Input string does not contain exactly 3 segments separated by '.'");
  return {pieces[0], pieces[1], pieces[2]};
}

int ReadStateConfigWithNames(const IByteChunk& chunk, int pos, nlohmann::json& config,
                             const std::vector<std::string>& names)
{
  // Everything is read into locals first: config changes only when the whole record is there.
  WDL_String modelPath;
  WDL_String irPath;
  pos = chunk.GetStr(modelPath, pos);
  if (pos < 0)
    return -1;
  pos = chunk.GetStr(irPath, pos);
  if (pos < 0)
    return -1;
  nlohmann::json read = nlohmann::json::object();
  read[kModelPathKey] = modelPath.str();
  read[kIRPathKey] = irPath.str();
  for (const std::string& name : names) {
    double value = 0.0;
    pos = chunk.Get(&value, pos);
    if (pos < 0)
      return -1;
    read[name] = value;
  }
  config = std::move(read);
  return pos;
}

int ReadStateConfig(const IByteChunk& chunk, int pos, nlohmann::json& config)
{
  return ReadStateConfigWithNames(chunk, pos, config, ParamNames());
}

bool Corvalis::SerializeState(IByteChunk& chunk) const
{
  chunk.PutStr(kStateHeader.c_str());
  chunk.PutStr(kPluginVersionString.c_str());
  {
    std::lock_guard<std::mutex> lock(mSwapMutex);
    chunk.PutStr(mModelFilePath);
    chunk.PutStr(mIRFilePath);
  }
  return SerializeParams(chunk);
}

int Corvalis::UnserializeState(const IByteChunk& chunk, int startPos)
{
  WDL_String header;
  const int pos = chunk.GetStr(header, startPos);
  if (pos < 0 || header.str() != kStateHeader)
    return startPos;
  return _UnserializeStateWithKnownVersion(chunk, pos);
}

int Corvalis::_UnserializeStateWithKnownVersion(const IByteChunk& chunk, int pos)
{
  WDL_String versionText;
  const int afterVersion = chunk.GetStr(versionText, pos);
  StateVersion version;
  try {
    version = ParseVersionString(versionText.str());
  } catch (const std::exception&) {
    return pos; // Unparsable: treated like a version before 1.0.0.
  }
  if (afterVersion < 0 || version < StateVersion{1, 0, 0})
    return pos;
  nlohmann::json config;
  const int end = ReadStateConfig(chunk, afterVersion, config);
  if (end < 0)
    return -1;
  _UnserializeApplyConfig(config);
  return end;
}

void Corvalis::_UnserializeApplyConfig(const nlohmann::json& config)
{
  for (const auto& [key, value] : config.items()) {
    if (!value.is_number())
      continue;
    const int paramIdx = GetParamIdx(key.c_str());
    if (paramIdx != kNoParameter)
      GetParam(paramIdx)->Set(value.get<double>());
  }
  // OnParamChange here; OnParamChangeUI on the GUI thread.
  OnParamReset(kPresetRecall);

  const std::string modelPath = config.at(kModelPathKey).get<std::string>();
  const std::string irPath = config.at(kIRPathKey).get<std::string>();
  {
    std::lock_guard<std::mutex> lock(mSwapMutex);
    mModelFilePath.Set(modelPath);
    mIRFilePath.Set(irPath);
  }
  // Load errors are reported by the loads themselves (browser notice, standard error).
  if (modelPath.empty())
    _UnloadModel();
  else
    _LoadPendingModel(WDL_String(modelPath));
  if (irPath.empty())
    _UnloadIR();
  else
    _LoadPendingIR(WDL_String(irPath));
}
