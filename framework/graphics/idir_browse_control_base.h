// IDirBrowseControlBase: the browsing state of a file browser: the folders it scans, the files
// found there and the popup menu that lists them [GUI thread].
//
// A container (its children, the browser's buttons, take the clicks; it takes none itself)
// that derived browsers build on:
//   1. AddPath(folder, label) for each folder to scan (ClearPathList forgets them);
//   2. SetupMenu scans them: flat, one level, every regular file whose extension is one of the
//      browser's (case-insensitive; hidden files, folders, devices, pipes and dangling links are
//      left out; a folder that cannot be listed is skipped), into the file list (full paths, in
//      scan order) and the menu (one item per file: the name without its extension, tagged with
//      the file's index in the file list, sorted case-insensitively);
//   3. mItems holds the menu's items in menu order; the selected index counts in that order
//      (-1: none), so the n-th item of the menu is item n and its file is mFiles[item tag];
//   4. SetSelectedFile(path) selects the item of a file by its exact full path.
// Names are the file system's bytes (not necessarily UTF-8) and are compared byte by byte, with
// ASCII letters folded for the sort. Derived browsers may order a menu of their own from the
// files ScanFiles finds and rebuild mItems with CollectSortedItems.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "framework/graphics/icontainer_base.h"
#include "framework/graphics/ipopup_menu.h"
#include "framework/plugin/wdl_string.h"

namespace iplug {
namespace igraphics {

class IDirBrowseControlBase : public IContainerBase {
public:
  // extension: the file types, extensions without dots separated by blanks ("qor", "wav qor");
  // empty for every file.
  IDirBrowseControlBase(const IRECT& bounds, const char* extension);

  void AddPath(const char* path, const char* label);
  // Forgets the folders and their labels (the files and the menu stay until SetupMenu).
  void ClearPathList();
  // Rescans the folders into the file list, the menu and the items; nothing is selected after.
  void SetupMenu();
  // Selects the item whose file is exactly filePath (byte for byte); -1 when there is none.
  void SetSelectedFile(const char* filePath);
  // The full path of the selected file; false (path empty) when nothing is selected.
  bool GetSelectedFile(WDL_String& path) const;

  int GetSelectedIndex() const { return mSelectedIndex; }
  int NItems() const { return static_cast<int>(mItems.size()); }
  IPopupMenu& GetMenu() { return mMainMenu; }
  const std::vector<std::string>& GetPaths() const { return mPaths; }
  const std::vector<std::string>& GetPathLabels() const { return mPathLabels; }
  const std::vector<std::string>& GetFiles() const { return mFiles; }
  const std::vector<IPopupMenu::Item*>& GetItems() const { return mItems; }
  const char* GetExtension() const { return mExtension.c_str(); }

protected:
  // A file the menu lists (step 2 above).
  struct ScannedFile {
    std::string name; // in its folder
    std::string text; // the name without its extension: the menu item's text
    std::string path; // the full path
  };
  // Every such file of the folders in the path list, folder by folder, in listing order.
  std::vector<ScannedFile> ScanFiles() const;
  // s with its ASCII letters in lower case: the key the menu sorts by.
  static std::string FoldedASCII(std::string_view s);
  // mItems becomes the items of menu in menu order.
  void CollectSortedItems(const IPopupMenu& menu);
  // Whether name's extension (after its last ".") is one of the browser's, ignoring case.
  bool MatchesExtension(const std::string& name) const;

  std::vector<std::string> mPaths;
  std::vector<std::string> mPathLabels;
  std::vector<std::string> mFiles;
  IPopupMenu mMainMenu;
  std::vector<IPopupMenu::Item*> mItems;
  int mSelectedIndex = -1;
  std::string mExtension;

private:
  std::vector<std::string> mExtensions; // lower case
};

} // namespace igraphics
} // namespace iplug
