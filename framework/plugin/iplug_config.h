// The configuration record a plug-in hands its framework bases, and the per-wrapper instance
// information the wrapper passes to the plug-in's constructor [any thread, construction only].
#pragma once

#include <algorithm>
#include <string>

namespace iplug {

// Filled in by the plug-in's constructor and copied by the bases; nothing reads it afterwards
// except through the bases' getters.
struct Config {
  int nParams = 0;
  int nPresets = 1;
  // Space-separated list of "in-out" channel counts, e.g. "1-1 1-2 2-2".
  std::string channelIOStr = "1-1";
  std::string pluginName;
  std::string productName;
  std::string mfrName;
  int vendorVersion = 0;
  // Four-character codes packed big-endian ('5kTx' -> 0x356B5478).
  int uniqueID = 0;
  int mfrID = 0;
  int latency = 0;
  bool plugDoesMidiIn = false;
  bool plugDoesMidiOut = false;
  bool plugDoesMPE = false;
  bool plugDoesChunks = false;
  int plugType = 0;
  bool plugHasUI = false;
  int plugWidth = 0;
  int plugHeight = 0;
  int plugMinWidth = 0;
  int plugMaxWidth = 0;
  int plugMinHeight = 0;
  int plugMaxHeight = 0;
  bool plugHostResize = false;
  std::string bundleID;
};

// The editor's size limits in logical units, as every host applies them. 0 in the configuration
// means no limit; the largest side is then one no screen reaches, which keeps sizes scaled to
// pixels well within int.
struct EditorSizeLimits {
  int minWidth = 1;
  int maxWidth = 1;
  int minHeight = 1;
  int maxHeight = 1;
};

constexpr int kUnlimitedEditorSide = 16384;

constexpr EditorSizeLimits GetEditorSizeLimits(const Config& c)
{
  EditorSizeLimits limits;
  limits.minWidth = std::max(1, c.plugMinWidth);
  limits.minHeight = std::max(1, c.plugMinHeight);
  limits.maxWidth = c.plugMaxWidth > 0 ? std::max(c.plugMaxWidth, limits.minWidth) : kUnlimitedEditorSide;
  limits.maxHeight = c.plugMaxHeight > 0 ? std::max(c.plugMaxHeight, limits.minHeight) : kUnlimitedEditorSide;
  return limits;
}

// Packs a four-character code the way the configuration record stores it.
constexpr int FourCharCode(const char (&code)[5])
{
  return static_cast<int>((static_cast<unsigned>(static_cast<unsigned char>(code[0])) << 24) |
                          (static_cast<unsigned>(static_cast<unsigned char>(code[1])) << 16) |
                          (static_cast<unsigned>(static_cast<unsigned char>(code[2])) << 8) |
                          static_cast<unsigned>(static_cast<unsigned char>(code[3])));
}

// What a wrapper knows about the instance it is creating. The wrappers that need more (the
// standalone host, the VST 3 wrapper) pass it through pHost; the plug-in only forwards it.
struct InstanceInfo {
  void* pHost = nullptr;
};

} // namespace iplug
