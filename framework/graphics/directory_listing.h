// ListDirectory: the entries of one folder, not recursive, for the file browsers [GUI thread;
// allocates; does file-system I/O].
//
// Names are the file system's bytes, which on Linux need not be UTF-8; they are kept as they
// are so the path built from them opens the same file (only drawing them replaces ill-formed
// bytes). Types follow symbolic links: a link to a regular file is a regular file, a dangling
// link is neither a file nor a folder.
#pragma once

#include <string>
#include <vector>

namespace iplug {
namespace igraphics {

struct DirectoryEntry {
  enum class Type { RegularFile, Folder, Other };
  std::string name; // without the folder
  Type type = Type::Other;
};

// The entries of folder ("." and ".." left out), in the order the file system lists them.
// False, with out empty, when the folder cannot be opened for listing; an error part-way ends
// the listing with the entries read so far (true).
bool ListDirectory(const std::string& folder, std::vector<DirectoryEntry>& out);

// folder and name joined by one "/" ("/" is the only separator: "\" is an ordinary character
// of a Linux file name).
std::string JoinPath(const std::string& folder, const std::string& name);

} // namespace igraphics
} // namespace iplug
