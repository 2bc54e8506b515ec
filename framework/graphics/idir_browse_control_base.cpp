/*
 * Turns a list of folders into a sorted popup menu and keeps one selection in it. AddPath only
 * records folders; SetupMenu does the work, taking the matches from ScanFiles, storing their paths
 * in mFiles in scan order and sorting a separate list of keys for the menu. The tag of each item
 * joins the two orders: SetSelectedFile goes from path to file index to item, and GetSelectedFile
 * goes back from item to path. mItems holds pointers obtained from the menu, so it must be
 * collected again whenever the menu is refilled.
 */
#include "framework/graphics/idir_browse_control_base.h"

#include <algorithm>
#include <sstream>

#include "framework/graphics/directory_listing.h"

namespace iplug {
namespace igraphics {

namespace {

struct Found {
  std::string text;   // the name without its extension
  std::string folded; // text with ASCII letters in lower case, the sort key
  std::string name;   // the whole name, for equal texts
  int fileIdx;
};

} // namespace

std::string IDirBrowseControlBase::FoldedASCII(std::string_view s)
{
  std::string folded(s);
  // Only A to Z change, so the bytes of multi-byte characters pass through untouched and the
  // result does not depend on the locale.
  std::transform(folded.begin(), folded.end(), folded.begin(),
                 [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; });
  return folded;
}

IDirBrowseControlBase::IDirBrowseControlBase(const IRECT& bounds, const char* extension)
    : IContainerBase(bounds)
    , mExtension(extension ? extension : "")
{
  // Splitting at whitespace ignores repeated blanks; an empty or all-blank string leaves
  // mExtensions empty, which MatchesExtension takes as "accept every file".
  std::istringstream words(mExtension);
  for (std::string word; words >> word;)
    mExtensions.push_back(FoldedASCII(word));
}

void IDirBrowseControlBase::AddPath(const char* path, const char* label)
{
  mPaths.emplace_back(path ? path : "");
  mPathLabels.emplace_back(label ? label : "");
}

void IDirBrowseControlBase::ClearPathList()
{
  mPaths.clear();
  mPathLabels.clear();
}

bool IDirBrowseControlBase::MatchesExtension(const std::string& name) const
{
  if (mExtensions.empty())
    return true;
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos)
    return false;
  const std::string ext = FoldedASCII(std::string_view(name).substr(dot + 1));
  return std::find(mExtensions.begin(), mExtensions.end(), ext) != mExtensions.end();
}

void IDirBrowseControlBase::SetupMenu()
{
  mFiles.clear();
  // The item pointers are dropped before the menu they came from is cleared.
  mItems.clear();
  mMainMenu.Clear();
  mSelectedIndex = -1;

  std::vector<Found> found;
  for (ScannedFile& file : ScanFiles()) {
    // The index is read before the push_back below, so it is the place this file's path is about
    // to take in mFiles.
    found.push_back({file.text, FoldedASCII(file.text), file.name, static_cast<int>(mFiles.size())});
    mFiles.push_back(std::move(file.path));
  }
  // The same menu whatever order the file system lists in: equal texts by their whole names,
  // then by the order of the folders.
  std::sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
    if (a.folded != b.folded)
      return a.folded < b.folded;
    if (a.name != b.name)
      return a.name < b.name;
    return a.fileIdx < b.fileIdx;
  });
  for (const Found& f : found)
    mMainMenu.AddItem(new IPopupMenu::Item(f.text.c_str(), IPopupMenu::Item::kNoFlags, f.fileIdx));
  CollectSortedItems(mMainMenu);
}

std::vector<IDirBrowseControlBase::ScannedFile> IDirBrowseControlBase::ScanFiles() const
{
  std::vector<ScannedFile> files;
  std::vector<DirectoryEntry> entries;
  for (const std::string& folder : mPaths) {
    if (!ListDirectory(folder, entries))
      continue;
    for (const DirectoryEntry& entry : entries) {
      if (entry.name.empty() || entry.name[0] == '.' || entry.type != DirectoryEntry::Type::RegularFile ||
          !MatchesExtension(entry.name))
        continue;
      // Without an extension filter a name may have no dot and is kept whole; "kick.01.wav"
      // becomes "kick.01".
      const size_t dot = entry.name.rfind('.');
      files.push_back({entry.name, dot == std::string::npos ? entry.name : entry.name.substr(0, dot),
                       JoinPath(folder, entry.name)});
    }
  }
  return files;
}

void IDirBrowseControlBase::CollectSortedItems(const IPopupMenu& menu)
{
  mItems.clear();
  for (int i = 0; i < menu.NItems(); ++i)
    mItems.push_back(menu.GetItem(i));
}

void IDirBrowseControlBase::SetSelectedFile(const char* filePath)
{
  mSelectedIndex = -1;
  const std::string path = filePath ? filePath : "";
  const auto file = std::find(mFiles.begin(), mFiles.end(), path);
  if (file == mFiles.end())
    return;
  const int fileIdx = static_cast<int>(file - mFiles.begin());
  for (int i = 0; i < NItems(); ++i) {
    // Menu position and file index differ: if "b" is scanned before "a", "b" is file 0 but item 1.
    if (mItems[static_cast<size_t>(i)]->GetTag() == fileIdx) {
      mSelectedIndex = i;
      return;
    }
  }
}

bool IDirBrowseControlBase::GetSelectedFile(WDL_String& path) const
{
  path.Set("");
  if (mSelectedIndex < 0 || mSelectedIndex >= NItems())
    return false;
  const int fileIdx = mItems[static_cast<size_t>(mSelectedIndex)]->GetTag();
  if (fileIdx < 0 || fileIdx >= static_cast<int>(mFiles.size()))
    return false;
  path.Set(mFiles[static_cast<size_t>(fileIdx)]);
  return true;
}

} // namespace igraphics
} // namespace iplug
