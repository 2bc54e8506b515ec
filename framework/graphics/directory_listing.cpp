/*
 * Reads one folder with the POSIX directory calls, classifying each entry relative to the open
 * folder, and builds the paths that lead to the entries.
 */
#include "framework/graphics/directory_listing.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

namespace iplug {
namespace igraphics {

bool ListDirectory(const std::string& folder, std::vector<DirectoryEntry>& out)
{
  out.clear();
  if (folder.empty())
    return false;
  DIR* dir = opendir(folder.c_str());
  if (!dir)
    return false;
  const int fd = dirfd(dir);
  while (true) {
    const dirent* entry = readdir(dir);
    if (!entry)
      break; // the end, or an error that ends this listing
    const std::string name = entry->d_name;
    if (name == "." || name == "..")
      continue;
    DirectoryEntry e;
    e.name = name;
    struct stat st {};
    // Flags of 0 make fstatat follow links. When it fails the entry is still listed, as Other.
    if (fstatat(fd, entry->d_name, &st, 0) == 0) {
      if (S_ISREG(st.st_mode))
        e.type = DirectoryEntry::Type::RegularFile;
      else if (S_ISDIR(st.st_mode))
        e.type = DirectoryEntry::Type::Folder;
    }
    out.push_back(std::move(e));
  }
  closedir(dir);
  return true;
}

std::string JoinPath(const std::string& folder, const std::string& name)
{
  // An empty folder gives the bare name, and "/" with "a" gives "/a", not "//a".
  if (folder.empty() || folder.back() == '/')
    return folder + name;
  return folder + "/" + name;
}

} // namespace igraphics
} // namespace iplug
