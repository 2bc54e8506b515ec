// GtkDialogs: the editor's message boxes and file choosers as GTK dialogs over the program's
// window [GUI thread]: every call and every completion on the GTK main loop.
//
// Nothing here blocks or runs a loop of its own:
//   1. a call shows a dialog (modal to the window, so the editor takes no input meanwhile) and
//      returns at once;
//   2. the user's answer arrives through the dialog's "response": the dialog goes, then the
//      completion runs with the answer (the button; the chosen file, or "" when cancelled);
//   3. CloseAll (and the destructor), when the editor closes, destroys every dialog still open
//      and drops its completion unrun.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "framework/graphics/platform_services.h"

typedef struct _GtkWidget GtkWidget;
typedef struct _GtkWindow GtkWindow;

namespace iplug {

class GtkDialogs {
public:
  // The chosen file's full path, or "" when the chooser was cancelled or closed.
  using FileCompletion = std::function<void(const std::string& path)>;

  // parent: the window the dialogs belong to (may be null); it outlives this object or its
  // destruction destroys this object first.
  explicit GtkDialogs(GtkWindow* parent);
  ~GtkDialogs();
  GtkDialogs(const GtkDialogs&) = delete;
  GtkDialogs& operator=(const GtkDialogs&) = delete;

  // text and caption as they are (no markup), with the buttons of type. Closing the box
  // otherwise answers what its last button would: kOK for a box with one button, kNO for yes
  // and no, kCANCEL or kABORT for the others.
  void ShowMessageBox(const std::string& text, const std::string& caption, igraphics::EMsgBoxType type,
                      igraphics::IMsgBoxCompletionHandlerFunc completion);
  // folder: where the chooser starts ("" = its default). extensions: blank-separated without
  // dots ("wav qor"); the chooser lists those files (in either case) and offers "All files".
  // A save chooser asks before it overwrites a file.
  void PromptForFile(igraphics::EFileAction action, const std::string& folder, const std::string& extensions,
                     FileCompletion completion);

  // Destroys every open dialog; their completions never run.
  void CloseAll();

private:
  struct Entry;
  // Reads the user's answer from the dialog and returns what runs once the dialog is gone.
  using Answer = std::function<std::function<void()>(GtkWidget* dialog, int response)>;
  static void _OnResponse(GtkWidget* dialog, int response, void* entry);
  void _Show(GtkWidget* dialog, Answer answer);

  GtkWindow* mParent;
  std::vector<std::unique_ptr<Entry>> mOpen;
};

} // namespace iplug
