// The file browser on a temporary folder: what its scan lists, how the arrows and the menu step
// through it, the plug-in's notices, the file dialog, the clear and Get buttons, and how its
// failures read.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "framework/graphics/headless_host.h"
#include "framework/graphics/igraphics.h"
#include "framework/graphics/resource_locator.h"
#include "tests/framework/graphics/support/fake_overlays.h"
#include "tests/framework/graphics/support/fake_platform.h"
#include "tests/framework/graphics/support/graphics_fixtures.h"
#include "tests/ui/editor_test_plugin.h"
#include "ui/editor_protocol.h"
#include "ui/file_name_text.h"
#include "ui/qor_file_browser_control.h"
#include "ui/web_addresses.h"

using namespace iplug::igraphics;
using namespace kestrane::testing;
using iplug::WDL_String;

namespace {

// Runs the browser in a headless editor on real files, with fakes in place of the plug-in, the
// platform and the popup menu. A test sends a notice under a message tag, as the plug-in would, or
// clicks one of the browser's children, and then reads the label, the items, the paths handed to
// the load callback and what the fakes kept. A loaded notice makes the browser list the folder of
// the file it names, so files have to be written before the notice that is to find them.
const IRECT kBounds(100.0f, 347.0f, 500.0f, 377.0f);

// A loaded notice, as the plug-in sends it: the path's bytes, not terminated.
void SendLoadedNotice(QORFileBrowserControl& browser, const std::string& path, int msgTag)
{
  browser.OnMsgFromDelegate(msgTag, static_cast<int>(path.size()), path.data());
}

// Google Test builds a new fixture for each test, so the folder, the editor and the list of loaded
// paths start afresh.
class FileBrowserTest : public ::testing::Test {
protected:
  FileBrowserTest()
  {
    host.Host(graphics);
    // The label is measured to find its text size, which needs the font's widths.
    graphics.LoadFont("Roboto-Regular", RobotoPath().c_str());
    popup = new FakePopupMenu;
    graphics.AttachPopupMenuControl(popup);
  }

  QORFileBrowserControl* Attach(int clearMsgTag, const char* placeholder, const char* extensions, int tag)
  {
    // The first argument carries the whole path in spite of its name, and the second is expected
    // to be empty. The paths are kept in call order, so a test can check a series of steps.
    auto load = [this](const WDL_String& fileName, const WDL_String& path) {
      loaded.push_back(fileName.str());
      EXPECT_TRUE(path.empty());
    };
    return static_cast<QORFileBrowserControl*>(
        graphics.AttachControl(new QORFileBrowserControl(kBounds, clearMsgTag, placeholder, extensions, load, ISVG(),
                                                         ISVG(), ISVG(), ISVG(), IBitmap(), ISVG(), "Get cabs"),
                               tag));
  }
  QORFileBrowserControl* AttachCabBrowser()
  {
    // The first argument is the message the clear button will send, so it has to match the kind of
    // file the browser is for.
    return Attach(kRequestUnloadIR, "Select cab...", "wav qor", kTagIRBrowser);
  }

  static void Notice(QORFileBrowserControl& browser, const std::string& path, int msgTag = kNoticeLoadedIR)
  {
    SendLoadedNotice(browser, path, msgTag);
  }

  // A click on child, then the frames that run its click animation to its end.
  void ClickAndAnimate(IControl* child)
  {
    ASSERT_NE(child, nullptr);
    host.Click(child->GetRECT().MW(), child->GetRECT().MH());
    // RunFor passes each step to the lambda, which moves the fake clock along with the frames;
    // without that the animation would not end. The 150 ms leave room past its end.
    host.RunFor(150.0, [this](double ms) { platform.AdvanceMs(ms); });
  }

  std::string Path(const std::string& name) const { return folder.File(name); }
  // The texts come in menu order, which is the order the arrows follow.
  static std::vector<std::string> ItemTexts(const QORFileBrowserControl& browser)
  {
    std::vector<std::string> texts;
    for (const IPopupMenu::Item* item : browser.GetItems())
      texts.emplace_back(item->GetText());
    return texts;
  }

  TempFolder folder;
  // plugin and platform stand before graphics and host because those two are built from them.
  EditorTestPlugin plugin;
  FakePlatform platform;
  IGraphics graphics{&plugin, 600, 400};
  HeadlessHost host{platform};
  FakePopupMenu* popup = nullptr;
  std::vector<std::string> loaded;
};

} // namespace

TEST_F(FileBrowserTest, CabinetScanListsVisibleWavAndQorFilesSortedWithoutCase)
{
  // The upper-case b.WAV matches the extension wav. c.wav.txt does not, since only its last
  // extension counts.
  for (const char* name : {"b.WAV", "A.qor", ".hidden.wav", "notes.txt", "c.wav.txt", "noextension"})
    WriteTextFile(Path(name), "x");
  // A folder with a matching name is no file to load and has to be left out.
  std::filesystem::create_directory(Path("x.wav"));
  // A link is listed when it leads to a file; the next one leads nowhere and is dropped.
  std::filesystem::create_symlink(Path("b.WAV"), Path("link.wav"));
  std::filesystem::create_symlink(Path("gone.wav"), Path("dangling.wav"));

  QORFileBrowserControl* browser = AttachCabBrowser();
  // Attaching alone lists nothing; this notice starts the scan.
  Notice(*browser, Path("b.WAV"));
  EXPECT_EQ(ItemTexts(*browser), (std::vector<std::string>{"A", "b", "link"}));
  EXPECT_EQ(browser->GetSelectedIndex(), 1);
  ASSERT_EQ(browser->GetFiles().size(), 3u);
  // An item's tag is the index of its path in GetFiles. The menu is sorted by text, so its
  // positions need not match the order of the paths, and going from position to path would be
  // wrong.
  for (const IPopupMenu::Item* item : browser->GetItems())
    EXPECT_EQ(std::filesystem::path(browser->GetFiles()[static_cast<size_t>(item->GetTag())]).stem(), item->GetText());
}

TEST_F(FileBrowserTest, AFileAndAModelOfOneNameAreTwoItems)
{
  WriteTextFile(Path("a.wav"), "x");
  WriteTextFile(Path("a.qor"), "x");
  QORFileBrowserControl* browser = AttachCabBrowser();
  Notice(*browser, Path("a.qor"));
  // Item texts lack the extension, so the two cannot be told apart by text.
  EXPECT_EQ(ItemTexts(*browser), (std::vector<std::string>{"a", "a"}));
  WDL_String selected;
  // The selection has to be matched by the whole path: a match by text could land on a.wav.
  ASSERT_TRUE(browser->GetSelectedFile(selected));
  EXPECT_EQ(selected.str(), Path("a.qor"));
  // With two items a step leads to the other one, whichever comes first, so the test does not
  // depend on the order of equal texts.
  browser->SelectNextFile();
  ASSERT_EQ(loaded.size(), 1u);
  EXPECT_EQ(loaded[0], Path("a.wav"));
}

TEST_F(FileBrowserTest, ArrowsWrapAroundAndStartFromEitherEndWithNothingSelected)
{
  for (const char* name : {"one.wav", "three.wav", "two.wav"})
    WriteTextFile(Path(name), "x");
  QORFileBrowserControl* browser = AttachCabBrowser();
  struct Case {
    const char* noticed; // "" = a file missing from the folder, nothing selected
    bool next;
    const char* loadedName;
  };
  // Items in menu order: one, three, two.
  const Case cases[] = {
      {"one.wav", true, "three.wav"},  {"two.wav", true, "one.wav"}, {"one.wav", false, "two.wav"},
      {"three.wav", false, "one.wav"}, {"", true, "one.wav"},        {"", false, "two.wav"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.noticed) + (c.next ? " next" : " previous"));
    // The folder can be listed for missing.wav too, but no item matches, which leaves the index at
    // -1.
    Notice(*browser, Path(*c.noticed ? c.noticed : "missing.wav"));
    EXPECT_EQ(browser->GetSelectedIndex() == -1, !*c.noticed);
    loaded.clear();
    // From index 2 next goes to 0, and from 0 previous goes to 2. With nothing selected, previous
    // needs a case of its own: (-1 - 1 + 3) % 3 is 1, three.wav, while the last item, two.wav, is
    // expected.
    c.next ? browser->SelectNextFile() : browser->SelectPreviousFile();
    ASSERT_EQ(loaded.size(), 1u);
    EXPECT_EQ(loaded[0], Path(c.loadedName));
    // The label changes with the step itself, before the plug-in has answered.
    EXPECT_STREQ(browser->GetLabel(), c.loadedName);
  }

  // The arrow buttons act at the end of their click animation.
  Notice(*browser, Path("one.wav"));
  loaded.clear();
  // Child 2 is the next arrow and child 1 the previous one: from one.wav the clicks lead to
  // three.wav, back to one.wav, and round the start to two.wav.
  ClickAndAnimate(browser->GetChild(2));
  ClickAndAnimate(browser->GetChild(1));
  ClickAndAnimate(browser->GetChild(1));
  EXPECT_EQ(loaded, (std::vector<std::string>{Path("three.wav"), Path("one.wav"), Path("two.wav")}));
}

TEST_F(FileBrowserTest, NoticesShowTheFileInUseWhateverTheFolderHolds)
{
  // On a file system with forward slashes the backslash is part of the name, so the label must not
  // be cut there.
  const std::string latin1 = "Cab \xE9t\xE9 \\ 4x12.wav"; // not UTF-8, with a backslash
  WriteTextFile(Path(latin1), "x");
  WriteTextFile(Path("other.wav"), "x");
  QORFileBrowserControl* browser = AttachCabBrowser();

  struct Case {
    const char* what;
    std::string data; // the bytes sent
    int dataSize;
    std::string label;
    int items;
  };
  const std::string path = Path(latin1);
  const std::string unlisted = "/nonexistent-kestrane-folder/Plexi 4x12.wav";
  // The first case puts more bytes after the counted ones, so reading past dataSize would show in
  // the label. In the second the counted NUL must not become part of the name, or the file would
  // not match its item.
  const Case cases[] = {
      {"exact length, no NUL", path + "garbage", static_cast<int>(path.size()), latin1, 2},
      {"a NUL counted too", path + std::string(1, '\0'), static_cast<int>(path.size()) + 1, latin1, 2},
      {"a folder that cannot be listed", unlisted, static_cast<int>(unlisted.size()), "Plexi 4x12.wav", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    browser->OnMsgFromDelegate(kNoticeLoadedIR, c.dataSize, c.data.data());
    EXPECT_EQ(browser->GetLabel(), c.label);
    EXPECT_EQ(browser->GetLabelTooltip(), c.label);
    EXPECT_EQ(browser->NItems(), c.items);
    // Holds for the folder that cannot be listed too: the buttons follow the notice, not the scan.
    EXPECT_FALSE(browser->GetClearButton()->IsHidden());
    EXPECT_TRUE(browser->GetGetButton()->IsHidden());
    host.Frame(); // a name that is not UTF-8 draws (with replacement characters) and breaks nothing
  }

  // After the unlistable folder: the arrows and the name have nothing to offer.
  loaded.clear();
  // With no items a step has to return early; there is no count to wrap around and no path to
  // load.
  browser->SelectNextFile();
  browser->SelectPreviousFile();
  ClickAndAnimate(browser->GetFileNameControl());
  EXPECT_TRUE(loaded.empty());
  // The name does not fall back to the file dialog here, as it does while the placeholder is
  // shown.
  EXPECT_EQ(popup->shown, 0);
  EXPECT_TRUE(platform.fileDialogs.empty());

  // Failures prefix the label, and put the Get button back.
  browser->OnMsgFromDelegate(kNoticeLoadFailed, 0, nullptr);
  // The failed notice brings no path, so the mark goes in front of the label already there.
  EXPECT_STREQ(browser->GetLabel(), "(FAILED) Plexi 4x12.wav");
  EXPECT_STREQ(browser->GetLabelTooltip(), "(FAILED) Plexi 4x12.wav");
  EXPECT_TRUE(browser->GetClearButton()->IsHidden());
  EXPECT_FALSE(browser->GetGetButton()->IsHidden());
  browser->OnMsgFromDelegate(kNoticeLoadFailed, 0, nullptr);
  // The mark is put on without a look at what the label starts with, so a second failure adds a
  // second one.
  EXPECT_STREQ(browser->GetLabel(), "(FAILED) (FAILED) Plexi 4x12.wav");

  // Other tags, and a loaded notice without a path, change nothing.
  for (int tag : {int(kRequestUnloadModel), 6, 99})
    browser->OnMsgFromDelegate(tag, static_cast<int>(path.size()), path.data());
  // A size of zero and a null pointer are each enough to have the notice ignored.
  browser->OnMsgFromDelegate(kNoticeLoadedIR, 0, path.data());
  browser->OnMsgFromDelegate(kNoticeLoadedIR, 5, nullptr);
  EXPECT_STREQ(browser->GetLabel(), "(FAILED) (FAILED) Plexi 4x12.wav");

  // The model browser takes both loaded notices alike.
  Notice(*browser, path, kNoticeLoadedModel);
  EXPECT_EQ(browser->GetLabel(), latin1);
  // The name is loaded with its bytes as they are.
  loaded.clear();
  // Two steps in a list of two come back to the noticed file, so the second path loaded has to
  // equal the first bytes sent.
  browser->SelectNextFile();
  browser->SelectNextFile();
  ASSERT_EQ(loaded.size(), 2u);
  EXPECT_EQ(loaded[1], path);
}

TEST_F(FileBrowserTest, LongNamesAreShortenedInTheLabelAndWholeInTheTooltip)
{
  // The literal is split after each \xA9 because a hex escape takes in all hex digits that follow,
  // and the d and the c would be read as part of it.
  const std::string name = "Marshall JCM800 2203 \xC3\xA9"
                           "dition sp\xC3\xA9"
                           "ciale high gain v2.qor";
  WriteTextFile(Path(name), "x");
  QORFileBrowserControl* browser = Attach(kRequestUnloadModel, "Select model...", "qor", kTagModelBrowser);
  Notice(*browser, Path(name), kNoticeLoadedModel);
  // Shortening touches the label alone; the tooltip and the path keep the whole name.
  EXPECT_EQ(browser->GetLabel(), EllipsizeFileName(name));
  EXPECT_EQ(browser->GetLabelTooltip(), name);
  EXPECT_EQ(browser->NItems(), 1);

  // Drawn whole at a smaller size while that stays readable; past that, from the left edge.
  QORFileNameControl* label = browser->GetFileNameControl();
  const float styleSize = label->GetStyle().labelText.mSize;
  // Measures the label's text in a box far wider than needed, so that the box does not limit the
  // result.
  const auto width = [&](const IText& text) {
    IRECT box(0, 0, 1000, 100);
    return graphics.MeasureText(text, label->GetLabelStr(), box);
  };
  IText text = label->GetFittedLabelText(graphics);
  EXPECT_LT(text.mSize, styleSize);
  EXPECT_GE(text.mSize, QORFileNameControl::kMinLabelSize);
  // The 0.01 allows for float rounding.
  EXPECT_LE(width(text), label->GetLabelTextBounds().W() + 0.01f);
  EXPECT_EQ(text.mAlign, EAlign::Center);

  browser->OnMsgFromDelegate(kNoticeLoadFailed, 0, nullptr);
  // Two marks make the label too long even for the smallest size, so the fit stops at that size
  // and changes the alignment instead.
  browser->OnMsgFromDelegate(kNoticeLoadFailed, 0, nullptr);
  text = label->GetFittedLabelText(graphics);
  EXPECT_EQ(text.mSize, QORFileNameControl::kMinLabelSize);
  EXPECT_EQ(text.mAlign, EAlign::Near) << "the mark and the name's start stay in view";

  Notice(*browser, Path("short.qor"), kNoticeLoadedModel);
  // The fit is worked out from the current label, so a short name gets the style's own text back
  // and nothing stays from the long one.
  EXPECT_EQ(label->GetFittedLabelText(graphics), label->GetStyle().labelText);
}

TEST_F(FileBrowserTest, ThePlaceholderOpensTheDialogAndItsAnswerLoads)
{
  // Written in reverse order, so that index 1 for b.wav below shows the list was sorted.
  WriteTextFile(Path("b.wav"), "x");
  WriteTextFile(Path("a.wav"), "x");
  QORFileBrowserControl* browser = AttachCabBrowser();
  EXPECT_STREQ(browser->GetLabel(), "Select cab...");
  EXPECT_TRUE(browser->GetClearButton()->IsHidden());
  EXPECT_FALSE(browser->GetGetButton()->IsHidden());

  ClickAndAnimate(browser->GetFileNameControl());
  // While the placeholder is shown there is no list to offer, so a click on the name goes to the
  // dialog and not to the menu.
  EXPECT_EQ(popup->shown, 0);
  ASSERT_EQ(platform.fileDialogs.size(), 1u);
  EXPECT_EQ(platform.fileDialogs[0].action, EFileAction::Open);
  EXPECT_EQ(platform.fileDialogs[0].startFolder, "");
  EXPECT_EQ(platform.fileDialogs[0].extensions, "wav qor");

  platform.AnswerFileDialog(0, "", ""); // cancelled
  EXPECT_STREQ(browser->GetLabel(), "Select cab...");
  EXPECT_EQ(browser->NItems(), 0);
  EXPECT_TRUE(loaded.empty());

  ClickAndAnimate(browser->GetChild(0)); // the load button
  ASSERT_EQ(platform.fileDialogs.size(), 2u);
  // The answer has the folder scanned first, then the picked path looked up in the list, then the
  // load callback called.
  platform.AnswerFileDialog(1, Path("b.wav"), folder.Path().string());
  EXPECT_EQ(loaded, std::vector<std::string>{Path("b.wav")});
  EXPECT_STREQ(browser->GetLabel(), "b.wav");
  EXPECT_EQ(browser->GetSelectedIndex(), 1);
  // Only the plug-in's notice shows the clear button.
  EXPECT_TRUE(browser->GetClearButton()->IsHidden());

  // The next dialog starts in the selected file's folder.
  ClickAndAnimate(browser->GetChild(0));
  ASSERT_EQ(platform.fileDialogs.size(), 3u);
  EXPECT_EQ(platform.fileDialogs[2].startFolder, folder.Path().string());
}

TEST_F(FileBrowserTest, TheMenuListsTheFolderAndLoadsTheChoice)
{
  for (const char* name : {"a.wav", "b.wav", "c.wav"})
    WriteTextFile(Path(name), "x");
  QORFileBrowserControl* browser = AttachCabBrowser();
  Notice(*browser, Path("b.wav"));

  ClickAndAnimate(browser->GetFileNameControl());
  ASSERT_EQ(popup->shown, 1);
  EXPECT_EQ(popup->anchor, browser->GetFileNameControl()->GetRECT());
  // The menu opens with the selected file both chosen and checked, and no other item checked.
  EXPECT_EQ(browser->GetMenu().GetChosenItemIdx(), 1);
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(browser->GetMenu().IsItemChecked(i), i == 1) << i;

  popup->Choose(-1); // dismissed
  EXPECT_TRUE(loaded.empty());
  // The menu has to be opened again, since the dismissal ended the first one.
  ClickAndAnimate(browser->GetFileNameControl());
  popup->Choose(2);
  EXPECT_EQ(loaded, std::vector<std::string>{Path("c.wav")});
  // The choice moves the selection as well, so the next arrow step starts from c.wav.
  EXPECT_EQ(browser->GetSelectedIndex(), 2);
  EXPECT_STREQ(browser->GetLabel(), "c.wav");
}

TEST_F(FileBrowserTest, FailuresReadInTheLabelTooltipAndStandardError)
{
  WriteTextFile(Path("a.wav"), "x");
  QORFileBrowserControl* browser = AttachCabBrowser();
  Notice(*browser, Path("a.wav"));
  const std::string dir = folder.Path().string();

  // A picked file that the folder's listing lacks.
  testing::internal::CaptureStderr();
  // Calls the dialog's handler directly with a file that was not written, so the scan finds a.wav
  // alone and the lookup gives -1.
  browser->OnFileDialogResult(WDL_String(Path("hidden.wav").c_str()), WDL_String(dir.c_str()));
  std::string err = testing::internal::GetCapturedStderr();
  const std::string notFound = "The selected file '" + Path("hidden.wav") +
                               "' was not found after scanning directory '" + dir +
                               "'. The host may not have granted permission to enumerate that directory.";
  EXPECT_STREQ(browser->GetLabel(), "(FAILED) hidden.wav");
  EXPECT_EQ(browser->GetLabelTooltip(), notFound);
  // Standard error gets the index and then the same sentence as the tooltip.
  EXPECT_EQ(err, "QOR: File picker selection produced index -1. " + notFound + "\n");
  EXPECT_TRUE(browser->GetClearButton()->IsHidden());
  EXPECT_FALSE(browser->GetGetButton()->IsHidden());
  EXPECT_TRUE(loaded.empty());

  // A menu choice that is not one of the browser's items.
  const char* selectionError = "The selected file could not be loaded because the file browser encountered an "
                               "unexpected selection state. Please select the file again.";
  // A loaded notice sets the label anew; without it the next failure would add a second mark.
  Notice(*browser, Path("a.wav"));
  // This menu has the same text and index as the browser's one item, so a check by either would
  // load a.wav. The item itself has to belong to the browser.
  IPopupMenu foreign("", {"a"});
  foreign.SetChosenItemIdx(0);
  testing::internal::CaptureStderr();
  browser->OnPopupMenuSelection(&foreign, 0);
  err = testing::internal::GetCapturedStderr();
  EXPECT_STREQ(browser->GetLabel(), "(FAILED) a.wav");
  EXPECT_STREQ(browser->GetLabelTooltip(), selectionError);
  EXPECT_EQ(err, std::string("QOR: ") + selectionError +
                     " Source: existing browser selection; selected index: -1; item count: 1.\n");
  EXPECT_TRUE(browser->GetClearButton()->IsHidden());
  EXPECT_TRUE(loaded.empty());

  // A picked file named, with nothing found: the file picker's own report.
  testing::internal::CaptureStderr();
  // Skips the scan and goes straight to the loading step, which still finds the selection at -1
  // after the failure above.
  browser->LoadSelectedFile(QORFileBrowserControl::ESource::kFilePicker, WDL_String("/x/y.wav"), WDL_String("/x"));
  err = testing::internal::GetCapturedStderr();
  EXPECT_STREQ(browser->GetLabel(), "(FAILED) y.wav");
  // rfind with position 0 can match at the start alone, so this tests a prefix and leaves the rest
  // of the message open.
  EXPECT_EQ(err.rfind("QOR: File picker selection produced index -1. The selected file '/x/y.wav'", 0), 0u);
}

TEST_F(FileBrowserTest, ClearAsksThePluginAndGetOpensTheDownloadPage)
{
  WriteTextFile(Path("a.wav"), "x");
  QORFileBrowserControl* browser = AttachCabBrowser();
  Notice(*browser, Path("a.wav"));

  ClickAndAnimate(browser->GetClearButton());
  // One message without data: the tag says what to unload.
  ASSERT_EQ(plugin.messages.size(), 1u);
  EXPECT_EQ(plugin.messages[0].msgTag, kRequestUnloadIR);
  EXPECT_EQ(plugin.messages[0].ctrlTag, iplug::kNoTag);
  EXPECT_EQ(plugin.messages[0].dataSize, 0);
  // The browser resets itself as it sends the request and does not wait for a notice.
  EXPECT_STREQ(browser->GetLabel(), "Select cab...");
  EXPECT_STREQ(browser->GetLabelTooltip(), "Select cab...");
  EXPECT_TRUE(browser->GetClearButton()->IsHidden());
  EXPECT_FALSE(browser->GetGetButton()->IsHidden());
  // The list and the selection stay for the arrows.
  EXPECT_EQ(browser->NItems(), 1);
  EXPECT_EQ(browser->GetSelectedIndex(), 0);

  // The Get button acts at the press, without the animation.
  IControl* get = browser->GetGetButton();
  // A plain click with no frames after it, unlike ClickAndAnimate.
  host.Click(get->GetRECT().MW(), get->GetRECT().MH());
  EXPECT_EQ(platform.openedURLs, std::vector<std::string>{kDownloadPageURL});
  EXPECT_STREQ(get->GetTooltip(), "Get cabs");
}

// The browsers with the shipped art at 1x and 2x: a model in use, a long cabinet name shown
// smaller, the same after a failure (shown from its start), and the placeholder. Set
// KESTRANE_SCREENSHOT_DIR to keep the renders (docs/ shows them).
TEST(FileBrowserLook, LongNamesAndFailuresAtOneAndTwoTimes)
{
  TempFolder files;
  const std::string longName = "Marshall JCM800 2203 \xC3\xA9"
                               "dition sp\xC3\xA9"
                               "ciale high gain v2.wav";
  WriteTextFile(files.File(longName), "x");
  WriteTextFile(files.File("Plexi.qor"), "x");
  // Has to come before the font, the images and the background, which are given by bare file
  // names.
  SetResourceFolderOverride(KESTRANE_RESOURCES_DIR);
  for (float scale : {1.0f, 2.0f}) {
    SCOPED_TRACE(scale);
    EditorTestPlugin plugin;
    FakePlatform platform;
    // Set before the host takes the graphics, so the editor starts at this scale; hence a new
    // editor for each one.
    platform.screenScale = scale;
    IGraphics g(&plugin, 600, 400);
    HeadlessHost host(platform);
    host.Host(g);
    ASSERT_TRUE(g.LoadFont("Roboto-Regular", "Roboto-Regular.ttf"));
    g.AttachBackground("Background.jpg");
    const auto attach = [&](float top, const char* placeholder, const char* extensions, const char* tooltip) {
      // No load callback is given: nothing here steps through files or picks one.
      return static_cast<QORFileBrowserControl*>(g.AttachControl(new QORFileBrowserControl(
          IRECT(100, top, 500, top + 30), kRequestUnloadIR, placeholder, extensions, nullptr, g.LoadSVG("File.svg"),
          g.LoadSVG("Cross.svg"), g.LoadSVG("ArrowLeft.svg"), g.LoadSVG("ArrowRight.svg"),
          g.LoadBitmap("FileBackground.png"), g.LoadSVG("Globe.svg"), tooltip)));
    };
    QORFileBrowserControl* model = attach(109, "Select model...", "qor", "Get QOR Models");
    QORFileBrowserControl* cab = attach(147, "Select cab...", "wav qor", "Get cabs");
    QORFileBrowserControl* failed = attach(185, "Select cab...", "wav qor", "Get cabs");
    // Gets no notice and so keeps its placeholder and its Get button in the picture.
    attach(223, "Select cab...", "wav qor", "Get cabs");
    SendLoadedNotice(*model, files.File("Plexi.qor"), kNoticeLoadedModel);
    SendLoadedNotice(*cab, files.File(longName), kNoticeLoadedIR);
    SendLoadedNotice(*failed, files.File(longName), kNoticeLoadedIR);
    failed->OnMsgFromDelegate(kNoticeLoadFailed, 0, nullptr);
    host.Frame();
    // The surface is counted in pixels, so 600 units give 1200 at 2x, while the layout above keeps
    // its numbers.
    EXPECT_EQ(host.SurfaceWidth(), static_cast<int>(600 * scale));
    // Without the variable the test still draws everything but writes no file.
    if (const char* dir = std::getenv("KESTRANE_SCREENSHOT_DIR"))
      host.WritePNG(std::string(dir) + "/editor-file-browsers-" + std::to_string(static_cast<int>(scale)) + "x.png");
  }
  SetResourceFolderOverride("");
}
