/*
 * Runs every dialog and open request as a helper program and turns its exit status and output back
 * into an answer. A public call builds an argument vector and gives it to _Start, which launches
 * the child and queues it in mPending together with a lambda. Poll later takes out the entries
 * that have ended and calls those lambdas, which translate status and output into an Answer or a
 * path. A failed start takes the same route as an entry without a child, so a completion is not
 * run inside the call that asked for it. mPending has no lock: calls and completions belong on one
 * thread.
 */
#include "framework/vst3/host_dialogs.h"

#include <cctype>
#include <exception>
#include <iostream>
#include <utility>

#include "framework/graphics/platform_services.h"

namespace vst3 {

namespace {

constexpr char kDialogProgram[] = "zenity";
constexpr char kOpenProgram[] = "xdg-open";

// "wav qor" -> name "wav, qor" and patterns "*.wav *.WAV *.qor *.QOR"; false for no extensions.
bool FilterFor(const std::string& extensions, std::string& name, std::string& patterns)
{
  // Both strings are appended to, and their emptiness decides whether a separator goes in front,
  // so the caller has to pass them in empty.
  for (const std::string& ext : iplug::igraphics::FileExtensionsOf(extensions)) {
    std::string upper = ext;
    for (char& c : upper) {
      // toupper is undefined for negative values, which a non-ASCII byte gives where char is
      // signed; hence the detour through unsigned char.
      c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    name += (name.empty() ? "" : ", ") + ext;
    patterns += (patterns.empty() ? "*." : " *.") + ext;
    // An extension without lower-case letters equals its upper-case form and would otherwise be
    // listed twice. "Wav" gives "*.Wav *.WAV", not "*.wav".
    if (upper != ext) {
      patterns += " *." + upper;
    }
  }
  return !patterns.empty();
}

// Keeps an exception from a completion out of Poll: it would unwind into the host's timer and
// leave the other finished entries without their answers.
void RunGuarded(const std::string& name, const std::function<void()>& f)
{
  try {
    f();
  } catch (const std::exception& e) {
    std::cerr << name << ": a dialog's completion failed: " << e.what() << "\n";
  } catch (...) {
    std::cerr << name << ": a dialog's completion failed\n";
  }
}

} // namespace

HostDialogs::HostDialogs(std::string name)
    : mName(std::move(name))
{
}

HostDialogs::~HostDialogs() { CloseAll(); }

void HostDialogs::_AddParent(std::vector<std::string>& argv) const
{
  if (mParentWindow != 0) {
    argv.push_back("--attach=" + std::to_string(mParentWindow));
    argv.push_back("--modal");
  }
}

void HostDialogs::ShowMessageBox(const std::string& text, const std::string& caption, Buttons buttons,
                                 AnswerCompletion completion)
{
  // --no-markup makes zenity show "<" and "&" literally instead of parsing them. Joining option
  // and value in one argument keeps a text that starts with "-" from being read as an option.
  std::vector<std::string> argv = {kDialogProgram, buttons == Buttons::kOK ? "--info" : "--question", "--no-markup",
                                   "--title=" + caption, "--text=" + text};
  if (buttons == Buttons::kOKCancel) {
    argv.push_back("--ok-label=OK");
    argv.push_back("--cancel-label=Cancel");
  } else if (buttons == Buttons::kYesNo) {
    argv.push_back("--ok-label=Yes");
    argv.push_back("--cancel-label=No");
  }
  _AddParent(argv);
  _Start(std::move(argv), "show a message box",
         [buttons, completion = std::move(completion)](int status, const std::string&) {
           if (!completion) {
             return;
           }
           // zenity exits with 0 for the first button. The second button, a closed window and the
           // -1 of a failed start all count as the other answer.
           const bool first = status == 0;
           switch (buttons) {
           case Buttons::kOK:
             completion(Answer::kOK);
             break;
           case Buttons::kOKCancel:
             completion(first ? Answer::kOK : Answer::kCancel);
             break;
           case Buttons::kYesNo:
             completion(first ? Answer::kYes : Answer::kNo);
             break;
           }
         });
}

void HostDialogs::PromptForFile(FileAction action, const std::string& folder, const std::string& extensions,
                                FileCompletion completion)
{
  // Without a title the chooser's window is named after the dialog program.
  std::vector<std::string> argv = {kDialogProgram, "--file-selection",
                                   "--title=" + mName +
                                       (action == FileAction::kSave ? " - Save File" : " - Open File")};
  if (action == FileAction::kSave) {
    argv.push_back("--save");
    argv.push_back("--confirm-overwrite");
  }
  if (!folder.empty()) {
    // A trailing slash makes the chooser open the folder instead of proposing it as the name.
    argv.push_back("--filename=" + folder + (folder.back() == '/' ? "" : "/"));
  }
  std::string name;
  std::string patterns;
  if (FilterFor(extensions, name, patterns)) {
    argv.push_back("--file-filter=" + name + " | " + patterns);
    argv.push_back("--file-filter=All files | *");
  }
  _AddParent(argv);
  _Start(std::move(argv), "show the file chooser",
         [completion = std::move(completion)](int status, const std::string& output) {
           if (!completion) {
             return;
           }
           std::string path;
           if (status == 0) {
             // One line: the path, then a newline (a newline inside the name stays).
             path = output;
             // Only the one newline zenity adds is cut: "/tmp/a.wav\n" becomes "/tmp/a.wav". With
             // a nonzero status path stays empty, which the caller reads as cancelled.
             if (!path.empty() && path.back() == '\n') {
               path.pop_back();
             }
           }
           completion(path);
         });
}

bool HostDialogs::OpenURL(const std::string& url)
{
  if (url.empty()) {
    return false;
  }
  // The completion runs from Poll, on this object, so it may open the next dialog.
  return _Start({kOpenProgram, url}, "open " + url, [this, url](int status, const std::string&) {
    // -1: it was ended, or never started (already reported).
    if (status > 0) {
      std::cerr << mName << ": " << kOpenProgram << " could not open " << url << " (exit status " << status << ")\n";
      // The click that asked for it showed nothing else: say so where the user looks.
      ShowMessageBox("Could not open " + url + ".\n\nNo application on this desktop opened it (" + kOpenProgram +
                         " exit status " + std::to_string(status) + ").",
                     mName, Buttons::kOK);
    }
  });
}

bool HostDialogs::OpenPath(const std::string& path) { return OpenURL(path); }

bool HostDialogs::_Start(std::vector<std::string> argv, const std::string& purpose, Done done)
{
  std::string error;
  std::unique_ptr<ChildProcess> child = ChildProcess::Start(argv, error);
  if (child == nullptr) {
    std::cerr << mName << ": cannot " << purpose << ": \"" << argv[0] << "\" could not be started (" << error << ")";
    if (argv[0] == kDialogProgram) {
      std::cerr << "; install zenity for message boxes and file choosers inside a host";
    } else if (argv[0] == kOpenProgram) {
      std::cerr << "; install xdg-utils to open links and files";
    }
    std::cerr << "\n";
  }
  const bool started = child != nullptr;
  // Queued even when child is null, so that done still runs, with -1, at the next Poll. The return
  // value tells only whether the program was launched.
  mPending.push_back(Entry{std::move(child), std::move(done)});
  return started;
}

void HostDialogs::Poll()
{
  // Taken out before any completion runs: a completion may open the next dialog.
  std::vector<Entry> finished;
  for (auto it = mPending.begin(); it != mPending.end();) {
    if (it->child == nullptr || it->child->Poll()) {
      finished.push_back(std::move(*it));
      it = mPending.erase(it);
    } else {
      ++it;
    }
  }
  for (Entry& entry : finished) {
    // The entries in finished own their children until this loop ends, so output can refer
    // straight into the child while the completion reads it.
    const int status = entry.child ? entry.child->ExitStatus() : -1;
    static const std::string kNoOutput;
    const std::string& output = entry.child ? entry.child->Output() : kNoOutput;
    if (entry.done) {
      RunGuarded(mName, [&] { entry.done(status, output); });
    }
  }
}

void HostDialogs::CloseAll()
{
  // Swapping first leaves mPending empty while the children are ended, and the completions are
  // destroyed with the local vector. Terminate may wait 200 ms for each child that ignores
  // SIGTERM, so three such dialogs hold the calling thread for about 600 ms.
  std::vector<Entry> pending;
  pending.swap(mPending);
  for (Entry& entry : pending) {
    if (entry.child) {
      entry.child->Terminate();
    }
  }
}

} // namespace vst3
