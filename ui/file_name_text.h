// The texts a file browser derives from a path: the file's name, its folder, and the name as
// shown, shortened in the middle when it is long [any thread; allocates].
//
// Paths are bytes. On Linux only "/" separates components ("\" is an ordinary character of a
// file name), and names need not be UTF-8: nothing here rejects or rewrites ill-formed bytes;
// only drawing them replaces them (framework/graphics/utf8.h).
#pragma once

#include <string>
#include <string_view>

// A name of at most kFileNameShownWhole bytes is shown whole; a longer one as its first
// kFileNameEllipsisPart bytes, "...", and its last kFileNameEllipsisPart bytes, each part cut
// back to a character boundary so that no UTF-8 character is split (the result is then at most
// 47 bytes). An ill-formed byte counts as a character of its own.
inline constexpr size_t kFileNameShownWhole = 45;
inline constexpr size_t kFileNameEllipsisPart = 22;
std::string EllipsizeFileName(std::string_view name);

// The part of path after its last "/" (the whole path when it has none).
std::string_view FileNameOfPath(std::string_view path);
// The part of path up to and including its last "/" ("" when it has none).
std::string_view FolderOfPath(std::string_view path);
