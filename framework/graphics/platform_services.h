// IPlatformServices: what the graphics object needs from the window system around it, behind
// one small interface [GUI thread].
//
// Each host provides an implementation: the VST 3 view (zenity dialogs and xdg-open run as
// programs, the host's run loop), the standalone program (GTK dialogs) and the tests (fakes that
// record every request and answer when told). Nothing here blocks: a dialog returns at once and
// its completion runs later on the GUI thread; once the editor closed (CancelPendingDialogs) a
// completion must not run at all.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "framework/plugin/wdl_string.h"

namespace iplug {
namespace igraphics {

enum EMsgBoxType { kMB_OK = 0, kMB_OKCANCEL, kMB_ABORTRETRYIGNORE, kMB_YESNOCANCEL, kMB_YESNO, kMB_RETRYCANCEL };
enum EMsgBoxResult { kNoResult = 0, kOK, kCANCEL, kABORT, kRETRY, kIGNORE, kYES, kNO };
enum class EFileAction { Open, Save };

// Runs with the button the user pressed (kCANCEL when the box was closed otherwise).
using IMsgBoxCompletionHandlerFunc = std::function<void(EMsgBoxResult result)>;
// Runs with the chosen file's full path and its folder; both empty when the user cancelled.
using IFileDialogCompletionHandlerFunc = std::function<void(const WDL_String& fileName, const WDL_String& path)>;

class IPlatformServices {
public:
  virtual ~IPlatformServices() = default;

  // Shows a message box and returns at once; completion (may be empty) runs afterwards on the
  // GUI thread, never from inside this call.
  virtual void ShowMessageBox(const char* text, const char* caption, EMsgBoxType type,
                              IMsgBoxCompletionHandlerFunc completion) = 0;
  // Opens a file chooser and returns at once. startFolder may be empty; extensions is a list of
  // extensions without dots separated by blanks ("wav qor"), empty for any file.
  virtual void PromptForFile(EFileAction action, const char* startFolder, const char* extensions,
                             IFileDialogCompletionHandlerFunc completion) = 0;
  // Opens a web address or a local file with the user's default application, without a shell
  // and without waiting for it; false when it could not be started.
  virtual bool OpenURL(const char* url) = 0;
  virtual bool OpenPath(const char* path) = 0;
  // Device pixels per host window unit of the screen the editor is on (1, 2, 1.5 ...).
  virtual float GetScreenScale() = 0;
  // The editor wants its window to be this size, in host window units (the editor's logical
  // size times its draw scale). The host resizes the window or leaves it as it is.
  virtual void RequestResize(int windowWidth, int windowHeight) = 0;
  // Something became dirty: a host that does not tick all the time should run a frame soon.
  virtual void RequestRedraw() = 0;
  // Milliseconds on a monotonic clock; animations and tooltips run on it. The steady clock,
  // unless a host (a test) keeps time of its own.
  virtual double GetTimeMs();
  // Hides (and with lock, keeps in place) or shows the mouse pointer, for knob drags.
  virtual void HideMouseCursor(bool hide, bool lock) = 0;
  // The editor is closing: dismiss open dialogs and drop their completions.
  virtual void CancelPendingDialogs() {}
};

// Runs completion, when set, with the file a chooser answered and the file's folder (without its
// final "/", except the root's); both are empty when path is "" (the chooser was cancelled).
void CompleteFileDialog(const IFileDialogCompletionHandlerFunc& completion, const std::string& path);

// The extensions of a file chooser's list ("wav qor" -> "wav", "qor"). They come from the code,
// but a stray character (anything but letters, digits and '_') must never become a chooser's
// filter syntax: a list that holds one gives no extensions, and the chooser lists every file.
std::vector<std::string> FileExtensionsOf(const std::string& extensions);

} // namespace igraphics
} // namespace iplug
