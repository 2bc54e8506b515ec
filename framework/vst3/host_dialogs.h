// HostDialogs: message boxes, the file chooser, links and files for an editor that lives inside
// a host's process. [GUI thread]: every call, and every completion, on the thread that runs the
// host's timer.
//
// A plug-in must not load a toolkit into its host, so the dialogs are separate programs: zenity
// for message boxes and file choosers, xdg-open for web addresses and files. Each runs as a
// ChildProcess with an argument vector; no call blocks:
//   1. a call starts the program and returns at once;
//   2. Poll, from the editor's frame timer, reaps the programs that have finished and runs their
//      completions (the answer: the button, the chosen path, or "" when cancelled);
//   3. CloseAll (and the destructor), when the editor closes, terminates what still runs and
//      drops its completion unrun.
// When a program cannot be started (zenity not installed) a line on standard error says so, no
// dialog appears, and the completion gets the cancel answer at the next Poll.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "framework/vst3/child_process.h"

namespace vst3 {

class HostDialogs {
public:
  enum class Buttons { kOK, kOKCancel, kYesNo };
  enum class Answer { kOK, kCancel, kYes, kNo };
  enum class FileAction { kOpen, kSave };
  using AnswerCompletion = std::function<void(Answer)>;
  // The chosen file's full path, or "" when the dialog was cancelled or could not be shown.
  using FileCompletion = std::function<void(const std::string& path)>;

  // name starts the diagnostic lines (the plug-in's name).
  explicit HostDialogs(std::string name);
  ~HostDialogs();
  HostDialogs(const HostDialogs&) = delete;
  HostDialogs& operator=(const HostDialogs&) = delete;

  // The host's top-level X window: dialogs then stay above it as its modal children. 0 = none.
  void SetParentWindow(unsigned long window) { mParentWindow = window; }

  // text and caption are shown as they are (no markup). A box without a second button answers
  // kOK however it is closed; otherwise closing it answers kCancel or kNo.
  void ShowMessageBox(const std::string& text, const std::string& caption, Buttons buttons,
                      AnswerCompletion completion = {});
  // folder: where the chooser starts ("" = its default). extensions: space-separated, e.g.
  // "wav qor"; the chooser lists those (either case) and offers "All files" beside them.
  void PromptForFile(FileAction action, const std::string& folder, const std::string& extensions,
                     FileCompletion completion);
  // Hand a web address or a file to the desktop's default application. True when the opener
  // started; a failure it reports later is written to standard error and shown in a message box.
  bool OpenURL(const std::string& url);
  bool OpenPath(const std::string& path);

  // Reaps finished programs and runs their completions.
  void Poll();
  // Terminates every running program; their completions are dropped.
  void CloseAll();
  // Programs started and not yet reaped, and failed starts whose completion is still due.
  std::size_t Pending() const { return mPending.size(); }

private:
  using Done = std::function<void(int exitStatus, const std::string& output)>;
  struct Entry {
    std::unique_ptr<ChildProcess> child; // null: the start failed, done runs at the next Poll
    Done done;
  };

  // Starts argv; on failure writes why (`purpose` says what was wanted) and queues done with -1.
  bool _Start(std::vector<std::string> argv, const std::string& purpose, Done done);
  void _AddParent(std::vector<std::string>& argv) const;

  std::string mName;
  unsigned long mParentWindow = 0;
  std::vector<Entry> mPending;
};

} // namespace vst3
