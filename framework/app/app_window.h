// AppWindow: the standalone program's main window [GUI thread].
//
// A GtkWindow titled with the product name: a menu bar (File: "Preferences..." with Ctrl+comma,
// "Quit"; Help: "About", "Read Manual") above the editor's drawing area. The window is not
// resizable by its frame (its size follows the editor's), can be minimised, and opens centred.
//
// Lifecycle:
//  1. Construction builds the window and opens the editor through the EditorHostFactory
//     (app_editor_host.h). Nothing is shown yet.
//  2. Show maps it; Present brings it to the front (a second start asks for this).
//  3. The close button or "Quit" destroys it: the editor is closed first, then the function
//     given to SetOnDestroyed runs (the program shuts the host down and leaves the main loop).
//  4. The destructor destroys the window if it still exists, without calling that function.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "framework/app/app_editor_host.h"

typedef struct _GtkWindow GtkWindow;

namespace iplug {

class IPlugAPPHost;

class AppWindow {
public:
  AppWindow(IPlugAPPHost& host, const EditorHostFactory& makeEditorHost);
  ~AppWindow();
  AppWindow(const AppWindow&) = delete;
  AppWindow& operator=(const AppWindow&) = delete;

  void Show();
  void Present();
  void SetOnDestroyed(std::function<void()> onDestroyed) { mOnDestroyed = std::move(onDestroyed); }
  // nullptr once destroyed.
  GtkWindow* Window() const;

  // The menu commands.
  void OpenPreferences();
  void ShowAbout();
  void ShowManual();
  void Quit();

  // The two lines of the about box: a maker line, then "Built on " and the build date.
  std::string AboutText() const;

private:
  static void _OnDestroy(GtkWidget* widget, void* self);
  void _CloseEditor();

  IPlugAPPHost& mHost;
  std::string mTitle;
  GtkWidget* mWindow = nullptr;
  std::unique_ptr<IAppEditorHost> mEditor;
  std::function<void()> mOnDestroyed;
};

// A modal message box over parent (which may be nullptr) with one OK button.
void ShowMessageBox(GtkWindow* parent, const std::string& title, const std::string& text, bool error);

} // namespace iplug
