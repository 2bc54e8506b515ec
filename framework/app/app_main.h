// AppMain: the standalone program from start to exit [main thread = GUI thread].
//
// Start-up:
//  1. Single instance (single_instance.h): when another copy runs, ask it to present its window
//     and return 0.
//  2. GTK is initialised (its locale set-up included); LC_NUMERIC goes back to "C", so numbers
//     are written and read with a "." whatever the user's language (parameter texts, the
//     settings file). SIGINT and SIGTERM are caught from here on; the main loop turns them into
//     a close of the window.
//  3. The host and the plug-in are created (IPlugAPPHost::Create) and initialised: settings,
//     MIDI ports, parameters announced, audio opened and started (iplug_app_host.h).
//  4. The 20 ms idle timer (OnIdleTick) is attached to the main loop.
//  5. The main window is built, its editor opened, and it is shown; the single-instance socket
//     is watched.
//  6. When no device pair opened, the "Error" box is shown as soon as the main loop runs, over
//     the window that is still opening.
//  7. The main loop runs.
// A std::exception in steps 3 to 5 stops the audio, destroys the host (and the plug-in) and
// returns 1.
//
// Shutdown, when the window is destroyed (close button, Quit, a signal): the editor is closed,
// the timer removed and the main loop left; then the device settings are written, the host is
// destroyed (output faded out, stream stopped and closed, MIDI ports closed, plug-in destroyed),
// the single-instance lock released, and AppMain returns 0.
#pragma once

#include <functional>
#include <memory>

#include "framework/app/app_editor_host.h"
#include "framework/app/iplug_app_host.h"

namespace iplug {

// What a test replaces; the program uses the defaults.
struct AppEnvironment {
  // Builds the host around the plug-in; IPlugAPPHost::Create on the real devices by default.
  std::function<std::unique_ptr<IPlugAPPHost>(const IPlugAPPHost::PlugFactory&)> makeHost;
  // Opens the editor in the main window; CreateEditorHost by default.
  EditorHostFactory makeEditorHost;
};

// productName names the lock, the window and the message boxes. Returns the exit code.
int AppMain(const char* productName, const IPlugAPPHost::PlugFactory& makePlug, const AppEnvironment& environment = {});

// Step 2 on its own: GTK's initialisation with LC_NUMERIC kept at "C". False without a display.
bool InitToolkit();

} // namespace iplug
