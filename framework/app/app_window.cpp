/*
 * Builds the GTK main window, its menus and the area the editor draws in, and ties the editor's
 * life to the window's. Each menu item calls an AppWindow method through a small callback. Closing
 * by the frame, by Quit or by the destructor leads to GTK's "destroy" signal, whose handler
 * _OnDestroy forgets the window, closes the editor and then runs the callback if one is set. From
 * then on mWindow is null, and the methods that act on the window do nothing.
 */
#include "framework/app/app_window.h"

#include <gtk/gtk.h>
#include <string>

#include "framework/app/guarded.h"
#include "framework/app/iplug_app_host.h"
#include "framework/app/preferences_dialog.h"
#include "framework/graphics/resource_locator.h"

namespace iplug {

namespace {

// The command is a template argument, so each one gets its own plain function that GTK can call,
// with the AppWindow passed as the signal's data. Guarded encloses the call because a C++
// exception must not unwind through GTK's C code.
template <void (AppWindow::*Command)()> void OnMenuItem(GtkMenuItem*, gpointer self)
{
  Guarded("menu", [&] { (static_cast<AppWindow*>(self)->*Command)(); });
}

template <void (AppWindow::*Command)()> GtkWidget* AddItem(GtkWidget* menu, const char* label, AppWindow* window)
{
  GtkWidget* item = gtk_menu_item_new_with_mnemonic(label);
  g_signal_connect(item, "activate", G_CALLBACK(&OnMenuItem<Command>), window);
  gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
  return item;
}

GtkWidget* AddMenu(GtkWidget* bar, const char* label)
{
  GtkWidget* top = gtk_menu_item_new_with_mnemonic(label);
  GtkWidget* menu = gtk_menu_new();
  gtk_menu_item_set_submenu(GTK_MENU_ITEM(top), menu);
  gtk_menu_shell_append(GTK_MENU_SHELL(bar), top);
  return menu;
}

// The program icon in every size it is drawn at, from the program's resources; none when they
// are missing.
void SetProgramIcon(GtkWindow* window)
{
  GList* icons = nullptr;
  for (const int size : {16, 24, 32, 48, 64, 128, 256}) {
    const std::string file = igraphics::LocateResource("AppIcon-" + std::to_string(size) + ".png");
    if (GdkPixbuf* icon = file.empty() ? nullptr : gdk_pixbuf_new_from_file(file.c_str(), nullptr))
      icons = g_list_append(icons, icon);
  }
  if (icons)
    gtk_window_set_icon_list(window, icons);
  // The window holds its own references to the icons, so the list and ours are released here; an
  // empty list is a null pointer, which GLib accepts.
  g_list_free_full(icons, g_object_unref);
}

} // namespace

void ShowMessageBox(GtkWindow* parent, const std::string& title, const std::string& text, bool error)
{
  GtkWidget* box =
      gtk_message_dialog_new(parent, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                             error ? GTK_MESSAGE_ERROR : GTK_MESSAGE_INFO, GTK_BUTTONS_OK, "%s", text.c_str());
  gtk_window_set_title(GTK_WINDOW(box), title.c_str());
  gtk_window_set_position(GTK_WINDOW(box), parent ? GTK_WIN_POS_CENTER_ON_PARENT : GTK_WIN_POS_CENTER);
  // Our reference keeps the box alive when its parent's destruction ends the run.
  g_object_ref(box);
  gtk_dialog_run(GTK_DIALOG(box));
  gtk_widget_destroy(box);
  g_object_unref(box);
}

AppWindow::AppWindow(IPlugAPPHost& host, const EditorHostFactory& makeEditorHost)
    : mHost(host)
    , mTitle(host.GetPlug()->GetProductName())
{
  IPlugAPP& plug = *host.GetPlug();
  mWindow = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(mWindow), mTitle.c_str());
  gtk_window_set_resizable(GTK_WINDOW(mWindow), FALSE);
  gtk_window_set_position(GTK_WINDOW(mWindow), GTK_WIN_POS_CENTER);
  SetProgramIcon(GTK_WINDOW(mWindow));
  g_signal_connect(mWindow, "destroy", G_CALLBACK(&AppWindow::_OnDestroy), this);

  GtkAccelGroup* accelerators = gtk_accel_group_new();
  gtk_window_add_accel_group(GTK_WINDOW(mWindow), accelerators);
  // The window keeps its own reference, so the group is still valid when the accelerator is added
  // below.
  g_object_unref(accelerators);

  GtkWidget* bar = gtk_menu_bar_new();
  GtkWidget* file = AddMenu(bar, "_File");
  GtkWidget* preferences = AddItem<&AppWindow::OpenPreferences>(file, "_Preferences...", this);
  gtk_widget_add_accelerator(preferences, "activate", accelerators, GDK_KEY_comma, GDK_CONTROL_MASK, GTK_ACCEL_VISIBLE);
  AddItem<&AppWindow::Quit>(file, "_Quit", this);
  GtkWidget* help = AddMenu(bar, "_Help");
  AddItem<&AppWindow::ShowAbout>(help, "_About", this);
  AddItem<&AppWindow::ShowManual>(help, "_Read Manual", this);

  // The client area is the editor's size; the window's own size follows from it.
  GtkWidget* area = gtk_drawing_area_new();
  // A scale of zero or less counts as 1. A 600 x 400 editor at 1.5 asks for 900 x 600; fractions
  // are cut off.
  const float scale = plug.GetEditorScale() > 0.0f ? plug.GetEditorScale() : 1.0f;
  gtk_widget_set_size_request(area, static_cast<int>(plug.GetEditorWidth() * scale),
                              static_cast<int>(plug.GetEditorHeight() * scale));
  gtk_widget_set_can_focus(area, TRUE);

  GtkWidget* column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_box_pack_start(GTK_BOX(column), bar, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(column), area, TRUE, TRUE, 0);
  gtk_container_add(GTK_CONTAINER(mWindow), column);

  // Done last, when area already sits inside the window: GtkEditorHost looks up the parent of its
  // dialogs from it. An empty factory leaves the window without an editor.
  if (makeEditorHost)
    mEditor = makeEditorHost(area, plug);
}

AppWindow::~AppWindow()
{
  // Cleared before the destroy below, which runs _OnDestroy at once and would otherwise call it.
  mOnDestroyed = nullptr;
  if (mWindow)
    gtk_widget_destroy(mWindow);
  _CloseEditor();
}

GtkWindow* AppWindow::Window() const { return mWindow ? GTK_WINDOW(mWindow) : nullptr; }

void AppWindow::Show()
{
  if (mWindow)
    gtk_widget_show_all(mWindow);
}

void AppWindow::Present()
{
  if (mWindow) {
    gtk_window_deiconify(GTK_WINDOW(mWindow));
    gtk_window_present(GTK_WINDOW(mWindow));
  }
}

void AppWindow::_CloseEditor() { mEditor.reset(); }

void AppWindow::_OnDestroy(GtkWidget*, void* self)
{
  auto* window = static_cast<AppWindow*>(self);
  Guarded("closing the window", [&] {
    // Cleared first, so code reached from the steps below sees no window and cannot destroy it
    // twice.
    window->mWindow = nullptr;
    window->_CloseEditor();
    // Moved into a local, so the function stays alive while it runs even if it deletes this
    // AppWindow; nothing touches window afterwards.
    if (auto onDestroyed = std::move(window->mOnDestroyed))
      onDestroyed();
  });
}

void AppWindow::OpenPreferences()
{
  if (mWindow)
    RunPreferencesDialog(GTK_WINDOW(mWindow), mHost);
}

std::string AppWindow::AboutText() const
{
  return std::string("Made by ") + mHost.GetPlug()->GetMfrName() + "\nBuilt on " + __DATE__;
}

void AppWindow::ShowAbout() { ShowMessageBox(Window(), mTitle, AboutText(), false); }

void AppWindow::ShowManual() { ShowMessageBox(Window(), mTitle, "See the manual", false); }

void AppWindow::Quit()
{
  // Emits "destroy" before it returns, so mWindow is null afterwards and a second Quit does
  // nothing.
  if (mWindow)
    gtk_widget_destroy(mWindow);
}

} // namespace iplug
