// Dialogs, links and files inside a host, with zenity and xdg-open replaced by stub scripts on
// PATH that record their argument vectors and answer as told.
#include <signal.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <thread>

#include <gtest/gtest.h>

#include "framework/vst3/host_dialogs.h"
#include "tests/support/stub_programs.h"

namespace {

using vst3::HostDialogs;
using Args = std::vector<std::string>;

// The stub programs (tests/support/stub_programs.h) are the whole of PATH during each test.
class Stubs : public ::testing::Test {
protected:
  // Files named after a program steer its stub: "zenity.status" holds the exit status,
  // "zenity.answer" what it prints and "zenity.sleep" how long it stays open.
  void Install(const std::string& name) { mStubs.Install(name); }
  void Set(const std::string& file, const std::string& text) { mStubs.Set(file, text); }
  void Clear(const std::string& file) { mStubs.Clear(file); }
  // One entry for each recorded start, with the stub's process id and its arguments without the
  // program name.
  std::vector<std::pair<pid_t, Args>> Calls(const std::string& name) { return mStubs.Calls(name); }

  // Polls as the editor's frame timer does, until nothing is pending (or 20 s passed).
  static bool PollUntilDone(HostDialogs& dialogs)
  {
    // The limit turns a dialog that does not finish into a failed assertion instead of a test run
    // that hangs.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (dialogs.Pending() > 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        return false;
      }
      dialogs.Poll();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
  }

  // GoogleTest builds a new fixture for each test, when the current test is already known, so its
  // name can be used here and no stub settings carry over from one test to the next.
  kestrane::testing::StubPrograms mStubs{::testing::UnitTest::GetInstance()->current_test_info()->name()};
};

using HostDialogsWithStubs = Stubs;

TEST_F(HostDialogsWithStubs, MessageBoxesAnswerWithTheButtonThatClosedThem)
{
  Install("zenity");
  using B = HostDialogs::Buttons;
  using A = HostDialogs::Answer;
  struct Case {
    B buttons;
    int status;
    A answer;
    Args tail; // after the text
  };
  // A box with a single button answers kOK whatever the status. With two buttons, 0 is the first
  // one and anything else the second, which is why 5 also counts as No.
  const Case cases[] = {
      {B::kOK, 0, A::kOK, {}},
      {B::kOK, 1, A::kOK, {}},
      {B::kOKCancel, 0, A::kOK, {"--ok-label=OK", "--cancel-label=Cancel"}},
      {B::kOKCancel, 1, A::kCancel, {"--ok-label=OK", "--cancel-label=Cancel"}},
      {B::kYesNo, 0, A::kYes, {"--ok-label=Yes", "--cancel-label=No"}},
      {B::kYesNo, 5, A::kNo, {"--ok-label=Yes", "--cancel-label=No"}},
  };
  // Text with markup characters and a path is shown as it is, in one argument.
  const std::string text = "Failed to load QOR model. Message:\n\n<b>bad</b> & \"/tmp/a b.qor\"";
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << static_cast<int>(c.buttons) << " exit " << c.status);
    // The records outlive a HostDialogs object, so without this the check for exactly one call
    // would fail from the second case on.
    mStubs.ClearCalls();
    Set("zenity.status", std::to_string(c.status));
    HostDialogs dialogs("Test");
    std::vector<A> answers;
    dialogs.ShowMessageBox(text, "Failed to load model!", c.buttons, [&](A a) { answers.push_back(a); });
    EXPECT_TRUE(answers.empty()) << "never answered inside the call";
    ASSERT_TRUE(PollUntilDone(dialogs));
    // Comparing the whole list also proves that the completion ran once and not on each poll.
    ASSERT_EQ(answers, std::vector<A>{c.answer});
    const auto calls = Calls("zenity");
    ASSERT_EQ(calls.size(), 1u);
    // Without --no-markup zenity would read the text as Pango markup, and the "<b>" and "&" in it
    // would be altered or rejected. The text is joined to its option, so blanks and line breaks
    // cannot split it.
    Args expected = {c.buttons == B::kOK ? "--info" : "--question", "--no-markup", "--title=Failed to load model!",
                     "--text=" + text};
    expected.insert(expected.end(), c.tail.begin(), c.tail.end());
    EXPECT_EQ(calls[0].second, expected);
  }
}

TEST_F(HostDialogsWithStubs, TheFileChooserAnswersWithThePathOrNothing)
{
  Install("zenity");
  struct Case {
    const char* what;
    HostDialogs::FileAction action;
    std::string folder;
    std::string extensions;
    // 0 stands for no parent window, and then --attach and --modal are left out.
    unsigned long parent;
    int status;
    // What the stub prints, with the line break that zenity adds; the path below is what the
    // completion must receive.
    std::string answer;
    std::string path;
    Args args;
  };
  // A folder is passed with a slash at its end so that the chooser opens inside it; one that
  // already has it, such as "/ir/", gets no second slash, and an empty folder gives no --filename.
  // Each extension becomes a lower and an upper case pattern, since the filter tells case apart:
  // "qor" gives "*.qor *.QOR". Without extensions there is no filter at all, not even the one for
  // all files.
  const Case cases[] = {
      {"a model",
       HostDialogs::FileAction::kOpen,
       "/home/user/models",
       "qor",
       0,
       0,
       "/home/user/models/Clean Amp.qor\n",
       "/home/user/models/Clean Amp.qor",
       {"--file-selection", "--title=Test - Open File", "--filename=/home/user/models/",
        "--file-filter=qor | *.qor *.QOR", "--file-filter=All files | *"}},
      {"a cabinet, above the host's window",
       HostDialogs::FileAction::kOpen,
       "",
       "wav qor",
       4242,
       0,
       "/ir/cab.WAV\n",
       "/ir/cab.WAV",
       {"--file-selection", "--title=Test - Open File", "--file-filter=wav, qor | *.wav *.WAV *.qor *.QOR",
        "--file-filter=All files | *", "--attach=4242", "--modal"}},
      {"cancelled",
       HostDialogs::FileAction::kOpen,
       "/ir/",
       "wav",
       0,
       1,
       "",
       "",
       {"--file-selection", "--title=Test - Open File", "--filename=/ir/", "--file-filter=wav | *.wav *.WAV",
        "--file-filter=All files | *"}},
      {"saving, no filter",
       HostDialogs::FileAction::kSave,
       "/tmp",
       "",
       0,
       0,
       "/tmp/x\n",
       "/tmp/x",
       {"--file-selection", "--title=Test - Save File", "--save", "--confirm-overwrite", "--filename=/tmp/"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    mStubs.ClearCalls();
    Set("zenity.status", std::to_string(c.status));
    Set("zenity.answer", c.answer);
    HostDialogs dialogs("Test");
    dialogs.SetParentWindow(c.parent);
    std::vector<std::string> paths;
    dialogs.PromptForFile(c.action, c.folder, c.extensions, [&](const std::string& p) { paths.push_back(p); });
    ASSERT_TRUE(PollUntilDone(dialogs));
    // Cancelling also runs the completion once, with an empty path, so a caller can tell that the
    // chooser is gone.
    EXPECT_EQ(paths, std::vector<std::string>{c.path});
    const auto calls = Calls("zenity");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].second, c.args);
  }
}

TEST_F(HostDialogsWithStubs, LinksAndFilesOpenWithOneArgument)
{
  Install("xdg-open");
  HostDialogs dialogs("Test");
  // The "&" and the blank would end or split a shell command, so this text shows that the address
  // arrives as a single argument.
  const std::string url = "https://tollmere.example/get?kind=model&x=1 2";
  EXPECT_TRUE(dialogs.OpenURL(url));
  ASSERT_TRUE(PollUntilDone(dialogs));
  EXPECT_TRUE(dialogs.OpenPath("/opt/Kestrane.vst3/Contents/Resources/ThirdPartyNotices.txt"));
  ASSERT_TRUE(PollUntilDone(dialogs));
  auto calls = Calls("xdg-open");
  ASSERT_EQ(calls.size(), 2u);
  std::vector<Args> seen = {calls[0].second, calls[1].second};
  // Sorted so that the comparison does not depend on the order in which the calls are listed; "/"
  // comes before "h".
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(seen, (std::vector<Args>{{"/opt/Kestrane.vst3/Contents/Resources/ThirdPartyNotices.txt"}, {url}}));
  EXPECT_FALSE(dialogs.OpenURL("")) << "nothing to open";

  // The opener's own failure, after the call returned, is reported on standard error and in a
  // message box above the host's window; an opener that succeeds shows none.
  Install("zenity");
  dialogs.SetParentWindow(4242);
  // The program still starts, so OpenPath below returns true; the status 3 is known only when the
  // child has ended.
  Set("xdg-open.status", "3");
  ::testing::internal::CaptureStderr();
  EXPECT_TRUE(dialogs.OpenPath("/opt/notices.txt"));
  ASSERT_TRUE(PollUntilDone(dialogs));
  // The capture has to span the polling as well as the call, since the failure is noticed while
  // polling.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "Test: xdg-open could not open /opt/notices.txt (exit status 3)\n");
  calls = Calls("zenity");
  ASSERT_EQ(calls.size(), 1u);
  // The parent window set above adds the last two arguments. The title is the name given to
  // HostDialogs, as there is no caption from a caller.
  EXPECT_EQ(calls[0].second, (Args{"--info", "--no-markup", "--title=Test",
                                   "--text=Could not open /opt/notices.txt.\n\nNo application on this desktop opened "
                                   "it (xdg-open exit status 3).",
                                   "--attach=4242", "--modal"}));
  Clear("xdg-open.status");
  EXPECT_TRUE(dialogs.OpenURL(url));
  ASSERT_TRUE(PollUntilDone(dialogs));
  // The records were not cleared, so a count still at 1 means that the successful opener added no
  // box.
  EXPECT_EQ(Calls("zenity").size(), 1u);
}

TEST_F(HostDialogsWithStubs, ClosingEndsRunningDialogsAndDropsTheirCompletions)
{
  Install("zenity");
  // Longer than the 20 s limit below, so a stub that is gone at the end was ended by HostDialogs
  // and did not just run out.
  Set("zenity.sleep", "60");
  // Declared outside the block because the completions hold a reference to it, and it must outlive
  // the dialogs object whose destruction is part of the test.
  int completions = 0;
  {
    HostDialogs dialogs("Test");
    dialogs.ShowMessageBox("text", "caption", HostDialogs::Buttons::kOK, [&](HostDialogs::Answer) { ++completions; });
    dialogs.PromptForFile(HostDialogs::FileAction::kOpen, "", "qor", [&](const std::string&) { ++completions; });
    // Both stubs have started and wait.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // A stub ended before it wrote its record would be missing from the list, and the check at the
    // end could not look for its process. Hence both records are awaited before anything is
    // closed.
    while (Calls("zenity").size() < 2 && std::chrono::steady_clock::now() < deadline) {
      dialogs.Poll();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_EQ(Calls("zenity").size(), 2u);
    dialogs.Poll();
    // Polling a dialog that is still open must neither finish it nor drop it.
    EXPECT_EQ(dialogs.Pending(), 2u);
    dialogs.CloseAll();
    EXPECT_EQ(dialogs.Pending(), 0u);
    // A later dialog after CloseAll works as usual and ends with the object.
    dialogs.ShowMessageBox("again", "caption", HostDialogs::Buttons::kOK, [&](HostDialogs::Answer) { ++completions; });
  }
  // Counted after the block, so it covers both CloseAll and the destructor: neither may call back
  // into an owner that is going away.
  EXPECT_EQ(completions, 0);
  // Signal 0 sends nothing and just asks whether the process exists. A child that has ended but
  // was not waited for would still be found, so ESRCH shows that it was reaped too. The third stub
  // is checked if it came far enough to leave a record.
  for (const auto& [pid, args] : Calls("zenity")) {
    EXPECT_TRUE(kill(pid, 0) != 0 && errno == ESRCH) << "stub " << pid << " still runs";
  }
}

TEST_F(HostDialogsWithStubs, WithoutZenityThereIsAMessageAndNoDialog)
{
  // PATH holds no zenity and no xdg-open.
  HostDialogs dialogs("Test");
  std::vector<HostDialogs::Answer> answers;
  std::vector<std::string> paths;
  ::testing::internal::CaptureStderr();
  dialogs.ShowMessageBox("text", "caption", HostDialogs::Buttons::kOKCancel,
                         [&](HostDialogs::Answer a) { answers.push_back(a); });
  dialogs.PromptForFile(HostDialogs::FileAction::kOpen, "/tmp", "qor",
                        [&](const std::string& p) { paths.push_back(p); });
  // A program that cannot be started is known inside the call, so this returns false, unlike an
  // opener that starts and fails later.
  EXPECT_FALSE(dialogs.OpenURL("https://tollmere.example"));
  const std::string err = ::testing::internal::GetCapturedStderr();
  // Searched for within the text, because all three failures write to the same captured output.
  EXPECT_NE(err.find("Test: cannot show a message box: \"zenity\" could not be started (No such file or directory); "
                     "install zenity for message boxes and file choosers inside a host\n"),
            std::string::npos)
      << err;
  EXPECT_NE(err.find("Test: cannot show the file chooser: \"zenity\""), std::string::npos) << err;
  EXPECT_NE(err.find("\"xdg-open\" could not be started (No such file or directory); install xdg-utils"),
            std::string::npos)
      << err;
  EXPECT_TRUE(answers.empty() && paths.empty()) << "completions run from the timer, not inside the call";
  // One poll is enough, as there is no child to wait for and the answers are already due.
  dialogs.Poll();
  // A dialog that could not be shown counts as cancelled: kCancel for the message box and an empty
  // path for the chooser. The caller gets its completion either way and needs no separate error
  // path.
  EXPECT_EQ(answers, std::vector<HostDialogs::Answer>{HostDialogs::Answer::kCancel});
  EXPECT_EQ(paths, std::vector<std::string>{""});
  EXPECT_EQ(dialogs.Pending(), 0u);
}

} // namespace
