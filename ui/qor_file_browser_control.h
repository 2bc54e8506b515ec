// QORFileBrowserControl: the strip through which the user picks a model file or a cabinet file
// [GUI thread; every call, the notices included].
//
//   [load] [<] [>] [ file name ............ ] [clear | Get]
//
// The load button opens the platform's file dialog; the arrows step through the other files of
// the chosen file's folder (wrapping around); a click on the name lists them in a popup menu
// (or opens the file dialog while nothing was ever chosen); the clear button asks the plug-in
// to unload the file, and in its place, while no file is loaded, the Get button opens the
// download page. The five buttons act at the end of their 100 ms click animation.
//
// The browser never loads anything: it hands the chosen file's path to its load function, and
// only the plug-in's notice (kNoticeLoadedModel or kNoticeLoadedIR, with the path in use) marks
// a file as loaded; kNoticeLoadFailed marks the shown file "(FAILED) ". Failures of the browser
// itself (a chosen file missing from its folder's listing, a selection out of range) show in
// the label and its tooltip and as one "QOR: " line on the standard error stream; nothing is
// thrown and no dialog is shown.
//
// Paths are bytes: "/" is the only separator and names need not be UTF-8 (they are shown with
// ill-formed bytes replaced, but kept as they are for loading).
#pragma once

#include <functional>
#include <string>

#include "framework/graphics/ibitmap.h"
#include "framework/graphics/ibitmap_base.h"
#include "framework/graphics/idir_browse_control_base.h"
#include "framework/graphics/ivbutton_control.h"
#include "framework/graphics/ivstyle.h"
#include "framework/plugin/wdl_string.h"

// The file name control: a rectangular vector button with its label inside, and no value. Its
// label is the file's name, the placeholder or a failure; its tooltip the full name or the
// failure's explanation.
//
// A label wider than the button is drawn smaller, down to kMinLabelSize, so that all of it
// shows; one still too wide at that size starts at the left edge and is cut at the right, so the
// "(FAILED) " mark and the start of the name stay readable.
class QORFileNameControl : public iplug::igraphics::IVButtonControl {
public:
  static constexpr float kMinLabelSize = 12.0f;

  QORFileNameControl(const iplug::igraphics::IRECT& bounds, const char* label, const iplug::igraphics::IVStyle& style);

  void DrawLabel(iplug::igraphics::IGraphics& g) override;
  // The text the label is drawn in now, and the box it is drawn in.
  iplug::igraphics::IText GetFittedLabelText(iplug::igraphics::IGraphics& g) const;
  iplug::igraphics::IRECT GetLabelTextBounds() const;
};

class QORFileBrowserControl : public iplug::igraphics::IDirBrowseControlBase, public iplug::igraphics::IBitmapBase {
public:
  // Called with (the chosen file's full path, an empty text).
  using LoadFunction = std::function<void(const iplug::WDL_String& fileName, const iplug::WDL_String& path)>;
  // Where a file to label and load comes from, for the failure reports.
  enum class ESource { kFilePicker, kExistingSelection };

  // clearMsgTag: the request sent to the plug-in by the clear button (kRequestUnloadModel or
  // kRequestUnloadIR). placeholder: the label while no file is chosen. extensions: the file
  // types without dots, separated by blanks ("qor", "wav qor"). getTooltip: the Get button's.
  QORFileBrowserControl(const iplug::igraphics::IRECT& bounds, int clearMsgTag, const char* placeholder,
                        const char* extensions, LoadFunction loadFunction, const iplug::igraphics::ISVG& loadSVG,
                        const iplug::igraphics::ISVG& clearSVG, const iplug::igraphics::ISVG& leftSVG,
                        const iplug::igraphics::ISVG& rightSVG, const iplug::igraphics::IBitmap& background,
                        const iplug::igraphics::ISVG& getSVG, const char* getTooltip);
  ~QORFileBrowserControl() override;

  // Attaches the six children (see the picture above), with the clear button hidden.
  void OnAttached() override;
  // The background bitmap fitted into the bounds; the children draw themselves.
  void Draw(iplug::igraphics::IGraphics& g) override;
  void OnRescale() override;
  // Shown again, the clear button and the Get button keep sharing their square.
  void Hide(bool hide) override;
  // kNoticeLoadFailed, or kNoticeLoadedModel / kNoticeLoadedIR with the path in use as dataSize
  // bytes (not terminated; a terminating NUL is tolerated). Other tags are ignored, and so is a
  // loaded notice without a path.
  void OnMsgFromDelegate(int msgTag, int dataSize, const void* pData) override;
  // The user's choice in the file menu (null: dismissed).
  void OnPopupMenuSelection(iplug::igraphics::IPopupMenu* menu, int valIdx) override;

  // --- The browser's operations (each button's action, and the steps they share) -----------
  // Rebuilds the file list and the menu from the folders: "wav qor" by the cabinet scan below,
  // anything else by the framework's.
  void SetupFileMenu();
  // Opens the platform's file dialog in the selected file's folder.
  void OpenFileDialog();
  // The dialog's completion: fileName is the chosen file's full path, folder its folder; an
  // empty fileName (cancelled) changes nothing.
  void OnFileDialogResult(const iplug::WDL_String& fileName, const iplug::WDL_String& folder);
  // The file menu, anchored at the file name; the file dialog while the placeholder is shown;
  // nothing while the folder holds no file.
  void ShowFileMenu();
  void LoadSelectedFile(ESource source, const iplug::WDL_String& fileName, const iplug::WDL_String& path);
  void SelectNextFile();
  void SelectPreviousFile();
  // Asks the plug-in to unload the file and shows the placeholder; the list and the selection
  // stay.
  void ClearLoadedFile();
  // The label becomes the (shortened) name of path's file, the tooltip the whole name.
  void SetFileNameLabel(const std::string& path);
  void ReportFileNotFound(const std::string& fileName, const std::string& folder);
  void ReportSelectionError(ESource source, const std::string& fileName);

  // --- Inspection ----------------------------------------------------------------------------
  const char* GetLabel() const;
  const char* GetLabelTooltip() const;
  QORFileNameControl* GetFileNameControl() const { return mFileNameControl; }
  iplug::igraphics::IControl* GetClearButton() const { return mClearButton; }
  iplug::igraphics::IControl* GetGetButton() const { return mGetButton; }

private:
  // The path list becomes folder alone, rescanned (which empties the file and item lists
  // first), and path is selected in it.
  void _ChooseFolder(const std::string& folder, const char* path);
  // The label, the selected file's path, and the load function.
  void _LabelAndLoadSelected(ESource source, const std::string& fileName);
  void _SetLabel(const std::string& label, const std::string& tooltip);
  void _ShowClearButton(bool show);
  // The full path of the file behind item itemIdx, or "" when there is none.
  std::string _FileOfItem(int itemIdx) const;
  // The cabinet browser's "wav qor" menu: the base's scan, each file inserted at its place by a
  // binary search over the folded texts (an equal text goes before the one already there).
  void _ScanWavAndQor();

  int mClearMsgTag;
  std::string mPlaceholder;
  LoadFunction mLoadFunction;
  iplug::igraphics::IVStyle mStyle;
  iplug::igraphics::ISVG mLoadSVG;
  iplug::igraphics::ISVG mClearSVG;
  iplug::igraphics::ISVG mLeftSVG;
  iplug::igraphics::ISVG mRightSVG;
  iplug::igraphics::ISVG mGetSVG;
  std::string mGetTooltip;
  QORFileNameControl* mFileNameControl = nullptr;
  iplug::igraphics::IControl* mClearButton = nullptr;
  iplug::igraphics::IControl* mGetButton = nullptr;
  bool mClearShown = false;
};
