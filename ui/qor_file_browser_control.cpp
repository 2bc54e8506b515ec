/*
 * Turns button clicks, menu choices, file dialog results and plug-in notices into a selected
 * index, a label with its tooltip, and calls of the load function. The index counts mItems, and
 * the item's tag leads on to the path in mFiles. Arrows, menu and dialog meet in
 * _LabelAndLoadSelected, which names the file and hands its path on; the plug-in's loaded notice
 * then arrives in OnMsgFromDelegate, the one place that newly shows the clear button. OnAttached
 * creates the child controls, so labels set before it has run are dropped.
 */
#include "ui/qor_file_browser_control.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "framework/graphics/igraphics.h"
#include "framework/plugin/iplug_api_base.h"
#include "ui/editor_protocol.h"
#include "ui/file_name_text.h"
#include "ui/palette.h"
#include "ui/qor_buttons.h"
#include "ui/text_fit.h"
#include "ui/web_addresses.h"

using namespace iplug::igraphics;
using iplug::WDL_String;

namespace {

constexpr const char* kFailedPrefix = "(FAILED) ";
constexpr float kLabelMargin = 3.0f;
constexpr const char* kSelectionErrorText = "The selected file could not be loaded because the file browser "
                                            "encountered an unexpected selection state. Please select the file "
                                            "again.";

const char* SourceText(QORFileBrowserControl::ESource source)
{
  return source == QORFileBrowserControl::ESource::kFilePicker ? "file picker" : "existing browser selection";
}

// A button whose click animation ends by running end.
template <typename Button, typename... Args> Button* AnimatedButton(std::function<void()> end, Args&&... args)
{
  auto* button = new Button(std::forward<Args>(args)...);
  // The work hangs on the end of the animation, while the click action passed to the constructor
  // only starts it. The lambda owns its copy of end, so the caller's function need not outlive
  // this call.
  button->SetAnimationEndActionFunction([end = std::move(end)](IControl*) { end(); });
  return button;
}

} // namespace

QORFileNameControl::QORFileNameControl(const IRECT& bounds, const char* label, const IVStyle& style)
    : IVButtonControl(bounds, DefaultClickActionFunc, label, style, true, EVShape::Rectangle)
{
}

IRECT QORFileNameControl::GetLabelTextBounds() const
{
  // Clear of the arrow and clear buttons beside it.
  return mLabelBounds.GetHPadded(-kLabelMargin);
}

IText QORFileNameControl::GetFittedLabelText(IGraphics& g) const
{
  // With a label text of size 17, a factor of 0.8 gives 13.6 and keeps the style's alignment. A
  // factor of 0.5 would give 8.5, below the limit, so the text is drawn at 12 from the left edge.
  const IText& text = mStyle.labelText;
  const float scale = FitScale(g, text, mLabelStr.c_str(), GetLabelTextBounds().W());
  if (scale >= 1.0f)
    return text;
  if (text.mSize * scale >= kMinLabelSize)
    return text.WithSize(text.mSize * scale);
  // The min keeps a style whose text is already smaller than the limit from being enlarged here.
  return text.WithSize(std::min(text.mSize, kMinLabelSize)).WithAlign(EAlign::Near);
}

void QORFileNameControl::DrawLabel(IGraphics& g)
{
  if (!mStyle.showLabel || mLabelStr.empty())
    return;
  g.DrawText(GetFittedLabelText(g), mLabelStr.c_str(), GetLabelTextBounds(), &mBlend);
}

QORFileBrowserControl::QORFileBrowserControl(const IRECT& bounds, int clearMsgTag, const char* placeholder,
                                             const char* extensions, LoadFunction loadFunction, const ISVG& loadSVG,
                                             const ISVG& clearSVG, const ISVG& leftSVG, const ISVG& rightSVG,
                                             const IBitmap& background, const ISVG& getSVG, const char* getTooltip)
    : IDirBrowseControlBase(bounds, extensions)
    , IBitmapBase(background)
    , mClearMsgTag(clearMsgTag)
    , mPlaceholder(placeholder ? placeholder : "")
    , mLoadFunction(std::move(loadFunction))
    , mStyle(ControlStyle.WithColor(kFG, COLOR_TRANSPARENT).WithDrawFrame(false))
    , mLoadSVG(loadSVG)
    , mClearSVG(clearSVG)
    , mLeftSVG(leftSVG)
    , mRightSVG(rightSVG)
    , mGetSVG(getSVG)
    , mGetTooltip(getTooltip ? getTooltip : "")
{
  IBitmapBase::AttachIControl(this);
}

QORFileBrowserControl::~QORFileBrowserControl() = default;

void QORFileBrowserControl::OnAttached()
{
  const float L = mRECT.L, T = mRECT.T, R = mRECT.R, B = mRECT.B;
  // The side of the square buttons: the strip's height less a margin of 6 above and below. A strip
  // 400 by 30 at the origin gives s = 18, with buttons at x 8, 26 and 44, the name from 62 to 374,
  // and the shared square from 374 to 392.
  const float s = (B - T) - 12.0f;
  const auto span = [&](float left, float right) { return IRECT(left, T + 6.0f, right, B - 6.0f); };

  AddChildControl(AnimatedButton<QORSquareButtonControl>([this] { OpenFileDialog(); }, span(L + 8.0f, L + 8.0f + s),
                                                         DefaultClickActionFunc, mLoadSVG));
  AddChildControl(AnimatedButton<QORSquareButtonControl>(
      [this] { SelectPreviousFile(); }, span(L + 8.0f + s, L + 8.0f + 2.0f * s), DefaultClickActionFunc, mLeftSVG));
  AddChildControl(AnimatedButton<QORSquareButtonControl>(
      [this] { SelectNextFile(); }, span(L + 8.0f + 2.0f * s, L + 8.0f + 3.0f * s), DefaultClickActionFunc, mRightSVG));
  mFileNameControl = static_cast<QORFileNameControl*>(AddChildControl(AnimatedButton<QORFileNameControl>(
      [this] { ShowFileMenu(); }, span(L + 8.0f + 3.0f * s, R - 8.0f - s), mPlaceholder.c_str(), mStyle)));
  mClearButton = AddChildControl(AnimatedButton<QORSquareButtonControl>(
      [this] { ClearLoadedFile(); }, span(R - 8.0f - s, R - 8.0f), DefaultClickActionFunc, mClearSVG));
  // Not wrapped in AnimatedButton, since this button sets its own action and opens the page at
  // once. Both sharing buttons must exist before _ShowClearButton runs below, because it skips a
  // null pointer.
  mGetButton = AddChildControl(
      new QORGetButtonControl(span(R - 8.0f - s, R - 8.0f), mGetTooltip.c_str(), kDownloadPageURL, mGetSVG));
  // The two share one square: exactly one of them shows.
  _ShowClearButton(false);
}

void QORFileBrowserControl::Draw(IGraphics& g) { g.DrawFittedBitmap(mBitmap, mRECT, &mBlend); }

void QORFileBrowserControl::OnRescale() { ReloadBitmapForScale(); }

void QORFileBrowserControl::Hide(bool hide)
{
  // The base call comes first and the sharing is applied again after it, so that unhiding cannot
  // leave both buttons visible in one square. mClearShown remembers which one it was while the
  // strip was hidden.
  IDirBrowseControlBase::Hide(hide);
  if (!hide)
    _ShowClearButton(mClearShown);
}

// --- Notices and menu choices --------------------------------------------------------------

void QORFileBrowserControl::OnMsgFromDelegate(int msgTag, int dataSize, const void* pData)
{
  if (msgTag == kNoticeLoadFailed) {
    // The mark goes in front of whatever label is showing, which is why _LabelAndLoadSelected sets
    // the name before it asks for a load. The selection is left alone, so the arrows go on from
    // the failed file.
    const std::string label = kFailedPrefix + std::string(GetLabel());
    _SetLabel(label, label);
    _ShowClearButton(false);
    return;
  }
  if (msgTag != kNoticeLoadedModel && msgTag != kNoticeLoadedIR)
    return;
  if (!pData || dataSize <= 0)
    return;
  // Exactly dataSize bytes; a sender that counted a terminating NUL ends the path there (no
  // Linux path holds a NUL).
  const char* bytes = static_cast<const char*>(pData);
  const std::string path(bytes, strnlen(bytes, static_cast<size_t>(dataSize)));
  if (path.empty())
    return;
  // The folder is scanned again so that menu and arrows match the file in use. The load function
  // is not called on this path: the notice reports a finished load, and calling it would request
  // the same file once more.
  _ChooseFolder(std::string(FolderOfPath(path)), path.c_str());
  SetFileNameLabel(path);
  // A file the folder's listing lacks (the folder cannot be listed) is still the one in use:
  // the arrows then start from no selection.
  _ShowClearButton(true);
}

void QORFileBrowserControl::OnPopupMenuSelection(IPopupMenu* menu, int)
{
  if (!menu)
    return;
  const int chosen = menu->GetChosenItemIdx();
  if (chosen < 0 || chosen >= menu->NItems())
    return;
  const IPopupMenu::Item* item = menu->GetItem(chosen);
  // The chosen index counts within the menu that was used, which may be a submenu, whereas
  // mSelectedIndex counts mItems. The item is therefore looked up by its address. If it is not
  // found the index becomes -1, _FileOfItem returns an empty path, and the failure ends in
  // ReportSelectionError.
  const auto found = std::find(mItems.begin(), mItems.end(), item);
  mSelectedIndex = found == mItems.end() ? -1 : static_cast<int>(found - mItems.begin());
  LoadSelectedFile(ESource::kExistingSelection, WDL_String(), WDL_String());
}

// --- Scanning ------------------------------------------------------------------------------

void QORFileBrowserControl::SetupFileMenu()
{
  if (mExtension == "wav qor")
    _ScanWavAndQor();
  else
    SetupMenu();
}

void QORFileBrowserControl::_ScanWavAndQor()
{
  mFiles.clear();
  mItems.clear();
  mMainMenu.Clear();
  // The old index refers to the list just emptied, so it must not survive the scan.
  mSelectedIndex = -1;
  std::vector<std::string> folded; // the menu's texts, folded, in menu order
  // The base's scan takes exactly the files with a ".wav" or ".qor" extension in any case.
  for (ScannedFile& file : ScanFiles()) {
    const std::string key = FoldedASCII(file.text);
    // An equal text goes before the one already there.
    const auto at = std::lower_bound(folded.begin(), folded.end(), key);
    // The folded texts and the menu grow in step, so a position in one is valid in the other. If
    // the scan yields b.wav, d.wav and then c.wav, the last goes in at index 1 but carries tag 2,
    // its position in mFiles.
    const int index = static_cast<int>(at - folded.begin());
    folded.insert(at, key);
    mMainMenu.AddItem(
        new IPopupMenu::Item(file.text.c_str(), IPopupMenu::Item::kNoFlags, static_cast<int>(mFiles.size())), index);
    // Pushed only after the item took mFiles.size() as its tag. mFiles stays in scan order;
    // sorting it would break the tags.
    mFiles.push_back(std::move(file.path));
  }
  // Collected after the loop, because each insertion can shift the items behind it.
  CollectSortedItems(mMainMenu);
}

void QORFileBrowserControl::_ChooseFolder(const std::string& folder, const char* path)
{
  // The order is needed: the scan reads the new path list, and it resets the selection, so the
  // file can be selected only afterwards. A path missing from the listing leaves the index at -1,
  // which OnFileDialogResult tests for.
  ClearPathList();
  AddPath(folder.c_str(), "");
  SetupFileMenu();
  SetSelectedFile(path);
}

// --- Buttons -------------------------------------------------------------------------------

void QORFileBrowserControl::OpenFileDialog()
{
  IGraphics* g = GetUI();
  if (!g)
    return;
  WDL_String selected;
  std::string startFolder;
  if (GetSelectedFile(selected)) {
    // Cuts the path at its last slash, so /a/b/c.qor opens the dialog in /a/b. Without a selection
    // the folder is passed as an empty text.
    const size_t slash = selected.str().rfind('/');
    if (slash != std::string::npos)
      startFolder = selected.str().substr(0, slash);
  }
  g->PromptForFile(
      EFileAction::Open, startFolder.c_str(), mExtension.c_str(),
      [this](const WDL_String& fileName, const WDL_String& folder) { OnFileDialogResult(fileName, folder); });
}

void QORFileBrowserControl::OnFileDialogResult(const WDL_String& fileName, const WDL_String& folder)
{
  if (fileName.empty())
    return;
  _ChooseFolder(folder.str(), fileName.Get());
  // An index of -1 means the scan did not list the picked file. It is then reported and not
  // loaded, even though its path is known. Any other index outside the list counts as an
  // unexpected selection state.
  if (mSelectedIndex == -1)
    ReportFileNotFound(fileName.str(), folder.str());
  else if (mSelectedIndex < 0 || mSelectedIndex >= NItems())
    ReportSelectionError(ESource::kFilePicker, fileName.str());
  else
    _LabelAndLoadSelected(ESource::kFilePicker, fileName.str());
}

void QORFileBrowserControl::ShowFileMenu()
{
  IGraphics* g = GetUI();
  if (!g || !mFileNameControl)
    return;
  // The test compares the label's text, not the selection. After ClearLoadedFile a click on the
  // name therefore opens the dialog, although the list and the index are still there for the
  // arrows.
  if (mPlaceholder == GetLabel()) {
    OpenFileDialog();
    return;
  }
  // A folder that could not be listed has nothing to offer.
  if (mMainMenu.NItems() == 0)
    return;
  // Only the selected file is ticked (none when nothing is selected).
  mMainMenu.CheckItemAlone(mSelectedIndex);
  // Only in a flat menu does a position in mItems serve as a position in the menu itself.
  if (!mMainMenu.HasSubmenus())
    mMainMenu.SetChosenItemIdx(mSelectedIndex);
  g->CreatePopupMenu(*this, mMainMenu, mFileNameControl->GetRECT());
}

void QORFileBrowserControl::LoadSelectedFile(ESource source, const WDL_String& fileName, const WDL_String& path)
{
  // The not-found report needs both names for its text. In other cases an index of -1 falls
  // through to _LabelAndLoadSelected, which reports a selection error.
  if (source == ESource::kFilePicker && mSelectedIndex == -1 && !fileName.empty() && !path.empty()) {
    ReportFileNotFound(fileName.str(), path.str());
    return;
  }
  _LabelAndLoadSelected(source, fileName.str());
}

void QORFileBrowserControl::SelectNextFile()
{
  const int n = NItems();
  if (n == 0)
    return;
  // Wraps to the first file, and an index outside the list also lands there. With 5 files, 4 goes
  // to 0, and so does -1, the state without a selection.
  mSelectedIndex = (mSelectedIndex + 1 >= n || mSelectedIndex + 1 < 0) ? 0 : mSelectedIndex + 1;
  _LabelAndLoadSelected(ESource::kExistingSelection, "");
}

void QORFileBrowserControl::SelectPreviousFile()
{
  const int n = NItems();
  if (n == 0)
    return;
  // The mirror case: with 5 files both 0 and -1 go to 4, and an index too far beyond the end is
  // brought back to 4 as well.
  mSelectedIndex = (mSelectedIndex - 1 < 0 || mSelectedIndex - 1 >= n) ? n - 1 : mSelectedIndex - 1;
  _LabelAndLoadSelected(ESource::kExistingSelection, "");
}

void QORFileBrowserControl::ClearLoadedFile()
{
  // The label is reset without waiting for an answer from the plug-in, and also when there is no
  // delegate to ask.
  if (iplug::IPlugAPIBase* plugin = GetDelegate())
    plugin->SendArbitraryMsgFromUI(mClearMsgTag, iplug::kNoTag, 0, nullptr);
  _SetLabel(mPlaceholder, mPlaceholder);
  _ShowClearButton(false);
}

// --- Label and failures --------------------------------------------------------------------

void QORFileBrowserControl::_LabelAndLoadSelected(ESource source, const std::string& fileName)
{
  const std::string path = _FileOfItem(mSelectedIndex);
  if (path.empty()) {
    ReportSelectionError(source, fileName);
    return;
  }
  // Named before the load is requested, so that a kNoticeLoadFailed that follows marks this file
  // and not the previous one. The clear button is left as it is until a notice arrives.
  SetFileNameLabel(path);
  if (mLoadFunction)
    mLoadFunction(WDL_String(path), WDL_String());
}

void QORFileBrowserControl::SetFileNameLabel(const std::string& path)
{
  const std::string name(FileNameOfPath(path));
  _SetLabel(EllipsizeFileName(name), name);
}

void QORFileBrowserControl::ReportFileNotFound(const std::string& fileName, const std::string& folder)
{
  // The shortened name is set first and then read back through GetLabel, so the mark precedes the
  // same text a loaded file would show, as in "(FAILED) cab.wav". The second _SetLabel also
  // replaces the name in the tooltip with the explanation.
  SetFileNameLabel(fileName);
  const std::string tooltip = "The selected file '" + fileName + "' was not found after scanning directory '" + folder +
                              "'. The host may not have granted permission to enumerate that directory.";
  _SetLabel(kFailedPrefix + std::string(GetLabel()), tooltip);
  _ShowClearButton(false);
  std::fprintf(stderr, "QOR: File picker selection produced index -1. %s\n", tooltip.c_str());
}

void QORFileBrowserControl::ReportSelectionError(ESource source, const std::string& fileName)
{
  // Without a file name, as when an arrow or the menu was used, the mark is put before the label
  // already showing.
  if (!fileName.empty())
    SetFileNameLabel(fileName);
  _SetLabel(kFailedPrefix + std::string(GetLabel()), kSelectionErrorText);
  _ShowClearButton(false);
  std::fprintf(stderr, "QOR: %s Source: %s; selected index: %d; item count: %d.\n", kSelectionErrorText,
               SourceText(source), mSelectedIndex, NItems());
}

const char* QORFileBrowserControl::GetLabel() const { return mFileNameControl ? mFileNameControl->GetLabelStr() : ""; }

const char* QORFileBrowserControl::GetLabelTooltip() const
{
  return mFileNameControl ? mFileNameControl->GetTooltip() : "";
}

void QORFileBrowserControl::_SetLabel(const std::string& label, const std::string& tooltip)
{
  if (!mFileNameControl)
    return;
  mFileNameControl->SetLabelStr(label.c_str());
  mFileNameControl->SetTooltip(tooltip.c_str());
  // The false asks for a redraw without running the button's action.
  mFileNameControl->SetDirty(false);
}

void QORFileBrowserControl::_ShowClearButton(bool show)
{
  // Stored even while the buttons do not exist yet, so that Hide can apply it later.
  mClearShown = show;
  if (mClearButton)
    mClearButton->Hide(!show);
  if (mGetButton)
    mGetButton->Hide(show);
}

std::string QORFileBrowserControl::_FileOfItem(int itemIdx) const
{
  if (itemIdx < 0 || itemIdx >= NItems())
    return "";
  // A lookup in two steps, since menu order and scan order differ. In the example at
  // _ScanWavAndQor, item 1 is c.wav with tag 2, which selects mFiles[2]. An index or tag out of
  // range gives an empty path, which _LabelAndLoadSelected treats as a failure.
  const int fileIdx = mItems[static_cast<size_t>(itemIdx)]->GetTag();
  if (fileIdx < 0 || fileIdx >= static_cast<int>(mFiles.size()))
    return "";
  return mFiles[static_cast<size_t>(fileIdx)];
}
