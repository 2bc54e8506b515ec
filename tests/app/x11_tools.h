// What the standalone program's tests do to its windows on the test's X server, beside what the
// shared X11 test host offers: find top-level windows by title, close one as a window manager's
// close button does, and read the icons it offers.
#pragma once

#include <string>
#include <vector>

#include "tests/support/x11_test_host.h"

namespace app_integration {

// The viewable top-level windows whose title is exactly title.
std::vector<unsigned long> TopLevelsTitled(kestrane::testing::X11TestHost& x, const std::string& title);
// Sends WM_DELETE_WINDOW.
void CloseWindow(kestrane::testing::X11TestHost& x, unsigned long window);
// Moves the pointer to the screen's top-left corner, off every window of the test.
void ParkPointer(kestrane::testing::X11TestHost& x);
// The widths of the icons in _NET_WM_ICON, in order.
std::vector<int> IconSizes(kestrane::testing::X11TestHost& x, unsigned long window);

} // namespace app_integration
