// The editor's text entry, opened by an editable text field and driven by keys and clicks
// through the headless host: editing, commit, cancel and click outside; a field bound to a
// parameter takes only what the parameter accepts, as one gesture.
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "framework/graphics/headless_host.h"
#include "framework/graphics/ieditable_text_control.h"
#include "framework/graphics/itext_entry_control.h"
#include "tests/framework/graphics/support/fake_platform.h"
#include "tests/framework/graphics/support/graphics_fixtures.h"

using namespace iplug::igraphics;
using namespace kestrane::testing;

namespace {

class TextEntry : public ::testing::Test {
protected:
  void SetUp() override
  {
    host.Host(g);
    g.LoadFont("Roboto-Regular", RobotoPath().c_str());
    entry = new ITextEntryControl;
    g.AttachTextEntryControl(entry);
  }
  // Every field covers the same rectangle, so a test that adds several must hide the earlier ones.
  // The action function counts commits. Its captured this stays valid because g, which holds the
  // field, is a member of the same fixture.
  IEditableTextControl* AddField(const char* str, int paramIdx = iplug::kNoParameter)
  {
    auto* field = new IEditableTextControl(kField, str, kText, COLOR_TRANSPARENT, paramIdx);
    field->SetActionFunction([this](IControl*) { ++actions; });
    return static_cast<IEditableTextControl*>(g.AttachControl(field));
  }

  const IRECT kField{100, 100, 300, 130};
  const IText kText{14.0f, COLOR_WHITE, "Roboto-Regular", EAlign::Near, EVAlign::Middle};
  TestPlugin plugin;
  FakePlatform platform;
  IGraphics g{&plugin, 600, 400};
  HeadlessHost host{platform};
  ITextEntryControl* entry = nullptr;
  int actions = 0;
};

IKeyPress Key(int vk) { return IKeyPress("", vk); }
// The counterpart of Key: text without a key code, as UTF-8, so one character may be several
// bytes.
IKeyPress Char(const char* c) { return IKeyPress(c, kVK_NONE); }

} // namespace

TEST_F(TextEntry, KeysEditTheTextAndTheEntryEndsWithEnterEscapeOrAClickOutside)
{
  enum End { kEnter, kEscape, kClickOutside };
  struct Case {
    const char* what;
    const char* initial;
    std::vector<IKeyPress> keys;
    End end;
    const char* result; // the field's string afterwards
    int actions;        // 1 when the entry was committed
  };
  // The entry opens with its whole text selected, which is why a first character replaces it and
  // Left goes to the start. Traced for "home, delete, right": the caret goes to 0, "abc" becomes
  // "bc", the caret passes "b", and "Z" gives "bZc". In the byte case a two-byte character is
  // followed by a three-byte one: Left passes the second whole and Backspace removes both bytes of
  // the first.
  const Case cases[] = {
      {"typing replaces the text selected at the start", "12", {Char("5")}, kEnter, "5", 1},
      {"backspace at the end", "12", {Key(kVK_END), Key(kVK_BACK), Char("3")}, kEnter, "13", 1},
      {"left collapses the selection to its start", "abc", {Key(kVK_LEFT), Char("x")}, kEnter, "xabc", 1},
      {"home, delete, right", "abc", {Key(kVK_HOME), Key(kVK_DELETE), Key(kVK_RIGHT), Char("Z")}, kEnter, "bZc", 1},
      {"backspace on the whole selection empties it", "abc", {Key(kVK_BACK)}, kEnter, "", 1},
      {"whole characters, not bytes",
       "\xC3\xA9\xE2\x82\xAC",
       {Key(kVK_END), Key(kVK_LEFT), Key(kVK_BACK)},
       kEnter,
       "\xE2\x82\xAC",
       1},
      {"a multi-byte character typed", "", {Char("\xC3\xBC"), Key(kVK_LEFT), Char("x")}, kEnter, "x\xC3\xBC", 1},
      {"control chords and characters type nothing",
       "12",
       {IKeyPress("a", kVK_NONE, false, true), Char("\t")},
       kEnter,
       "12",
       1},
      {"an ill-formed character types nothing", "12", {Key(kVK_END), Char("\xC3")}, kEnter, "12", 1},
      {"escape cancels", "12", {Char("7")}, kEscape, "12", 0},
      {"a click outside commits", "12", {Char("9")}, kClickOutside, "9", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    IEditableTextControl* field = AddField(c.initial);
    actions = 0;
    // Inside kField, so the click reaches the field and opens the entry over it.
    host.Click(150, 115);
    ASSERT_TRUE(g.IsTextEntryOpen());
    EXPECT_EQ(entry->GetRECT(), kField);
    EXPECT_EQ(entry->GetEditText(), c.initial);
    // Keys that type nothing must also be reported as handled while the entry is open.
    for (const IKeyPress& key : c.keys)
      EXPECT_TRUE(host.KeyDown(key));
    switch (c.end) {
    case kEnter:
      host.KeyDown(Key(kVK_RETURN));
      break;
    case kEscape:
      host.KeyDown(Key(kVK_ESCAPE));
      break;
    case kClickOutside:
      host.Click(500, 300);
      break;
    }
    // All three endings close the entry; they differ in whether the field takes the text and runs
    // its action.
    EXPECT_FALSE(g.IsTextEntryOpen());
    EXPECT_STREQ(field->GetStr(), c.result);
    EXPECT_EQ(actions, c.actions);
    field->Hide(true); // the next case's field takes the clicks
  }
}

TEST_F(TextEntry, AClickInsidePlacesTheCaretAtTheNearestCharacter)
{
  IEditableTextControl* field = AddField("abcdef");
  host.Click(150, 115);
  // The opening click selects everything. The caret is placed only by a second click.
  ASSERT_TRUE(entry->AllSelected());
  // Near-aligned text starts a few units inside the entry: find where "abc" ends.
  IRECT box = kField;
  // Measured with the field's own text style, so the positions match the drawn characters. The box
  // is a copy because MeasureText may change it.
  const float abc = g.MeasureText(kText, "abc", box);
  const float abcd = g.MeasureText(kText, "abcd", box);
  const float start = kField.L + 3.0f;
  // Three tenths of the way across "d" is nearer to its left side, so the caret belongs after
  // "abc", at index 3.
  host.Click(start + abc + 0.3f * (abcd - abc), 115);
  EXPECT_TRUE(g.IsTextEntryOpen());
  EXPECT_FALSE(entry->AllSelected());
  EXPECT_EQ(entry->GetCaret(), 3u);
  // Typing confirms that the caret is really used: the character goes in at 3 and replaces
  // nothing.
  host.KeyDown(Char("X"));
  host.KeyDown(Key(kVK_RETURN));
  EXPECT_STREQ(field->GetStr(), "abcXdef");
}

TEST_F(TextEntry, ABoundFieldTakesWhatTheParameterAcceptsAsOneGestureAndARejectedTextChangesNothing)
{
  IEditableTextControl* field = AddField("", 0); // "Gain", -10 .. 10 dB
  // Gives the field the parameter's current value, so that its text is known before the first
  // edit.
  field->SetValueFromDelegate(plugin.GetParam(0)->GetNormalized());
  EXPECT_STREQ(field->GetStr(), "0.0 dB");

  struct Case {
    const char* typed;
    double value;
    const char* shown;
    std::vector<std::string> gestures;
  };
  // The order matters, as every case edits the same parameter: the two rejected texts expect the
  // 5.0 left by the first one. Spaces around a number are accepted, and 40 is limited to the
  // parameter's maximum of 10.
  const Case cases[] = {
      {"5", 5.0, "5.0 dB", {"begin 0", "end 0"}},
      {"loud", 5.0, "5.0 dB", {}},
      {"", 5.0, "5.0 dB", {}},
      {" -2.5 ", -2.5, "-2.5 dB", {"begin 0", "end 0"}},
      {"40", 10.0, "10.0 dB", {"begin 0", "end 0"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    // Cleared for each case, so the counts below cover one edit only.
    plugin.gestures.clear();
    plugin.uiChanges.clear();
    actions = 0;
    host.Click(150, 115);
    ASSERT_TRUE(g.IsTextEntryOpen());
    // The whole text is selected on opening, so a single Backspace empties it. For the empty case
    // this is the entire edit.
    host.KeyDown(Key(kVK_BACK));
    // Sends one byte per key press, which works because the typed texts are plain ASCII. A
    // multi-byte character would arrive in ill-formed pieces.
    for (const char* p = c.typed; *p; ++p) {
      const char ch[2] = {*p, 0};
      host.KeyDown(Char(ch));
    }
    host.KeyDown(Key(kVK_RETURN));
    EXPECT_DOUBLE_EQ(plugin.GetParam(0)->Value(), c.value);
    EXPECT_STREQ(field->GetStr(), c.shown);
    EXPECT_EQ(plugin.gestures, c.gestures);
    // An empty gesture list marks a rejected text: then there is no parameter change and no action
    // either, otherwise exactly one of each.
    EXPECT_EQ(plugin.uiChanges.size(), c.gestures.empty() ? 0u : 1u);
    EXPECT_EQ(actions, c.gestures.empty() ? 0 : 1);
  }
}

TEST_F(TextEntry, TheOpenEntryIsDrawnInTheTextEntryColoursOverTheField)
{
  AddField("12");
  // Pixels are read from the last frame drawn, so a frame must come between each change and its
  // check. The point (290, 104) is in the field's top right corner, clear of the text at the left.
  host.Frame();
  EXPECT_EQ(host.Pixel(290, 104), COLOR_BLACK); // nothing under the transparent field
  host.Click(150, 115);
  host.Frame();
  EXPECT_EQ(host.Pixel(290, 104), DEFAULT_TEXTENTRY_BGCOLOR);
  host.KeyDown(Key(kVK_ESCAPE));
  host.Frame();
  EXPECT_EQ(host.Pixel(290, 104), COLOR_BLACK);
}
