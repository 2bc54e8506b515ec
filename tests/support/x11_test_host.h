// The X11 side of a test host: a connection of its own to the test's display, a top-level window
// for a plug-in view to live in, synthetic input through XTest, and reads of what the server
// shows (window tree, geometry, pixels, PNG screenshots). Single-threaded.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct _XDisplay;

namespace kestrane::testing {

class X11TestHost {
public:
  struct Geometry {
    int x = 0; // relative to the parent
    int y = 0;
    int width = 0;
    int height = 0;
    bool viewable = false;
  };

  // Connects to DISPLAY; Ok() is false when that fails.
  X11TestHost();
  ~X11TestHost();
  X11TestHost(const X11TestHost&) = delete;
  X11TestHost& operator=(const X11TestHost&) = delete;
  bool Ok() const { return mDisplay != nullptr; }
  _XDisplay* Display() const { return mDisplay; }

  // A mapped top-level window at the screen's top-left corner; waits until it is viewable. depth
  // 0 takes the screen's default visual, another a TrueColor visual of that depth (0 is returned
  // when the screen has none).
  unsigned long CreateTopLevel(int width, int height, int depth = 0);
  void Destroy(unsigned long window);
  // Announces Xft.dpi on the root window (what a desktop's settings daemon does); 0 removes it.
  // Connections opened afterwards see it.
  void SetXftDpi(int dpi);

  // The window's children, bottom to top; empty when it has none or does not exist.
  std::vector<unsigned long> Children(unsigned long window);
  bool Exists(unsigned long window);
  // The window that has the keyboard focus (0 when none).
  unsigned long FocusWindow();
  Geometry GeometryOf(unsigned long window);

  // XTest input, as a user at the screen would give it. Positions are relative to `window`.
  void MovePointer(unsigned long window, int x, int y);
  void Button(unsigned int button, bool press);
  void Click(unsigned int button);
  void Key(unsigned long keysym, bool press);
  void TypeKey(unsigned long keysym, bool shift = false);
  // Waits until the server has handled every request so far.
  void Sync();

  // 0xRRGGBB of one pixel of the window as the screen shows it.
  std::uint32_t PixelAt(unsigned long window, int x, int y);
  // Every pixel of the window as 0xRRGGBB, row by row; empty when it cannot be read.
  std::vector<std::uint32_t> Pixels(unsigned long window);
  // The window's pixels as a PNG file.
  bool SavePng(unsigned long window, const std::string& path);

private:
  _XDisplay* mDisplay = nullptr;
};

} // namespace kestrane::testing
