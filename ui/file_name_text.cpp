#include "ui/file_name_text.h"

#include "framework/graphics/utf8.h"

using iplug::igraphics::UTF8PrefixLength;

namespace {

// A byte offset is a character boundary exactly when the longest prefix of at most that many
// bytes ending on a boundary is that long.
bool IsBoundary(std::string_view text, size_t offset) { return UTF8PrefixLength(text, offset) == offset; }

} // namespace

std::string EllipsizeFileName(std::string_view name)
{
  if (name.size() <= kFileNameShownWhole)
    return std::string(name);
  const size_t headLength = UTF8PrefixLength(name, kFileNameEllipsisPart);
  // The tail starts at the first boundary that leaves at most kFileNameEllipsisPart bytes.
  size_t tailStart = name.size() - kFileNameEllipsisPart;
  while (tailStart < name.size() && !IsBoundary(name, tailStart))
    ++tailStart;
  std::string shown(name.substr(0, headLength));
  shown += "...";
  shown += name.substr(tailStart);
  return shown;
}

std::string_view FileNameOfPath(std::string_view path)
{
  const size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string_view FolderOfPath(std::string_view path)
{
  const size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? std::string_view() : path.substr(0, slash + 1);
}
