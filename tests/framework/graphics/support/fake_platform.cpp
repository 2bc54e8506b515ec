/*
 * Appends each request to a vector and lets the test answer it later by its index. Answered and
 * cancelled entries stay in place, so indexes keep their meaning and the recorded texts can still
 * be checked. Null strings are recorded as empty ones.
 */
#include "tests/framework/graphics/support/fake_platform.h"

using namespace iplug::igraphics;

namespace kestrane::testing {

void FakePlatform::AnswerMessageBox(size_t i, EMsgBoxResult result)
{
  if (i >= messageBoxes.size() || !messageBoxes[i].completion)
    return;
  // The completion is moved out and the entry emptied before the call, so a second answer does
  // nothing. The completion may itself open a box, and that push_back can reallocate messageBoxes
  // while it runs.
  auto completion = std::move(messageBoxes[i].completion);
  messageBoxes[i].completion = nullptr;
  completion(result);
}

void FakePlatform::AnswerFileDialog(size_t i, const std::string& fileName, const std::string& folder)
{
  if (i >= fileDialogs.size() || !fileDialogs[i].completion)
    return;
  auto completion = std::move(fileDialogs[i].completion);
  fileDialogs[i].completion = nullptr;
  completion(iplug::WDL_String(fileName.c_str()), iplug::WDL_String(folder.c_str()));
}

void FakePlatform::ShowMessageBox(const char* text, const char* caption, EMsgBoxType type,
                                  IMsgBoxCompletionHandlerFunc completion)
{
  messageBoxes.push_back({text ? text : "", caption ? caption : "", type, std::move(completion)});
}

void FakePlatform::PromptForFile(EFileAction action, const char* startFolder, const char* extensions,
                                 IFileDialogCompletionHandlerFunc completion)
{
  fileDialogs.push_back({action, startFolder ? startFolder : "", extensions ? extensions : "", std::move(completion)});
}

bool FakePlatform::OpenURL(const char* url)
{
  openedURLs.emplace_back(url ? url : "");
  return openSucceeds;
}

bool FakePlatform::OpenPath(const char* path)
{
  openedPaths.emplace_back(path ? path : "");
  return openSucceeds;
}

void FakePlatform::HideMouseCursor(bool hide, bool lock)
{
  cursorHidden = hide;
  cursorLocked = lock;
}

void FakePlatform::CancelPendingDialogs()
{
  ++cancelCount;
  // Only the completions are dropped, which turns later answers to these entries into no-ops.
  for (auto& box : messageBoxes)
    box.completion = nullptr;
  for (auto& dialog : fileDialogs)
    dialog.completion = nullptr;
}

} // namespace kestrane::testing
