// FakePlatform: platform services for tests of the graphics core, the stock controls and the
// editor [test GUI thread].
//
// It records every request (message boxes, file dialogs, opened addresses and paths, resize and
// redraw requests, cursor changes) and answers only when the test says so, the way real dialogs
// answer later on the GUI thread. Its clock stands still until AdvanceMs moves it, so animations
// and tooltip delays are exact.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "framework/graphics/platform_services.h"

namespace kestrane::testing {

class FakePlatform : public iplug::igraphics::IPlatformServices {
public:
  struct MessageBox {
    std::string text;
    std::string caption;
    iplug::igraphics::EMsgBoxType type;
    iplug::igraphics::IMsgBoxCompletionHandlerFunc completion;
  };
  struct FileDialog {
    iplug::igraphics::EFileAction action;
    std::string startFolder;
    std::string extensions;
    iplug::igraphics::IFileDialogCompletionHandlerFunc completion;
  };

  // Runs the completion of message box i (if it has one and was not cancelled).
  void AnswerMessageBox(size_t i, iplug::igraphics::EMsgBoxResult result);
  // Runs the completion of file dialog i with a chosen file (both empty: cancelled).
  void AnswerFileDialog(size_t i, const std::string& fileName, const std::string& folder);
  void AdvanceMs(double ms) { timeMs += ms; }

  void ShowMessageBox(const char* text, const char* caption, iplug::igraphics::EMsgBoxType type,
                      iplug::igraphics::IMsgBoxCompletionHandlerFunc completion) override;
  void PromptForFile(iplug::igraphics::EFileAction action, const char* startFolder, const char* extensions,
                     iplug::igraphics::IFileDialogCompletionHandlerFunc completion) override;
  bool OpenURL(const char* url) override;
  bool OpenPath(const char* path) override;
  float GetScreenScale() override { return screenScale; }
  void RequestResize(int windowWidth, int windowHeight) override
  {
    resizeRequests.emplace_back(windowWidth, windowHeight);
  }
  void RequestRedraw() override { ++redrawRequests; }
  double GetTimeMs() override { return timeMs; }
  void HideMouseCursor(bool hide, bool lock) override;
  void CancelPendingDialogs() override;

  std::vector<MessageBox> messageBoxes;
  std::vector<FileDialog> fileDialogs;
  std::vector<std::string> openedURLs;
  std::vector<std::string> openedPaths;
  std::vector<std::pair<int, int>> resizeRequests;
  int redrawRequests = 0;
  int cancelCount = 0;
  bool cursorHidden = false;
  bool cursorLocked = false;
  // What OpenURL and OpenPath answer.
  bool openSucceeds = true;
  float screenScale = 1.0f;
  double timeMs = 1000.0;
};

} // namespace kestrane::testing
