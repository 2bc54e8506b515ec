#include "framework/app/app_main.h"

#include <clocale>
#include <csignal>
#include <cstdio>
#include <glib-unix.h>
#include <gtk/gtk.h>

#include "framework/app/app_window.h"
#include "framework/app/guarded.h"
#include "framework/app/single_instance.h"

namespace iplug {

namespace {

// The GLib sources of one run, removed before the host they point into goes.
struct RunSources {
  guint idleTimer = 0;
  guint presentWatch = 0;
  guint interruptWatch = 0;
  guint terminateWatch = 0;

  void Remove()
  {
    for (guint* id : {&idleTimer, &presentWatch, &interruptWatch, &terminateWatch}) {
      if (*id)
        g_source_remove(*id);
      *id = 0;
    }
  }
};

// What the single-instance socket and the signals act on; the window exists before the main
// loop first runs, and only the main loop dispatches them.
struct RunContext {
  SingleInstance* instance;
  AppWindow* window;
};

gboolean OnIdleTimer(gpointer plug)
{
  Guarded("idle", [&] { static_cast<IPlugAPP*>(plug)->OnIdleTick(); });
  return G_SOURCE_CONTINUE;
}

gboolean OnPresentRequest(gint, GIOCondition, gpointer data)
{
  auto* context = static_cast<RunContext*>(data);
  Guarded("single instance", [&] {
    if (context->instance->AcceptRequest() && context->window)
      context->window->Present();
  });
  return G_SOURCE_CONTINUE;
}

gboolean OnSignal(gpointer data)
{
  Guarded("signal", [&] {
    if (AppWindow* window = static_cast<RunContext*>(data)->window)
      window->Quit();
  });
  return G_SOURCE_CONTINUE;
}

gboolean ShowNoDevicePair(gpointer window)
{
  Guarded("start-up", [&] {
    if (GtkWindow* parent = static_cast<AppWindow*>(window)->Window())
      ShowMessageBox(parent, "Error", IPlugAPPHost::kNoDevicePairMessage, true);
  });
  return G_SOURCE_REMOVE;
}

} // namespace

bool InitToolkit()
{
  if (!gtk_init_check(nullptr, nullptr))
    return false;
  // GTK took the user's locale for everything; numbers stay in "C".
  std::setlocale(LC_NUMERIC, "C");
  return true;
}

int AppMain(const char* productName, const IPlugAPPHost::PlugFactory& makePlug, const AppEnvironment& environment)
{
  SingleInstance instance(productName);
  switch (instance.Acquire()) {
  case SingleInstance::Result::kOtherRunning:
    if (!instance.AskFirstToPresent())
      std::fprintf(stderr, "%s is already running\n", productName);
    return 0;
  case SingleInstance::Result::kUnavailable:
    std::fprintf(stderr, "%s: no private runtime folder for the single-instance lock\n", productName);
    break;
  case SingleInstance::Result::kFirst:
    break;
  }

  if (!InitToolkit()) {
    std::fprintf(stderr, "%s: cannot open the display\n", productName);
    return 1;
  }

  std::unique_ptr<IPlugAPPHost> host;
  std::unique_ptr<AppWindow> window;
  RunSources sources;
  RunContext context{&instance, nullptr};
  // From here on SIGINT and SIGTERM wait for the main loop, which then closes the window.
  sources.interruptWatch = g_unix_signal_add(SIGINT, &OnSignal, &context);
  sources.terminateWatch = g_unix_signal_add(SIGTERM, &OnSignal, &context);
  try {
    host = environment.makeHost ? environment.makeHost(makePlug) : IPlugAPPHost::Create(makePlug);
    const bool devicesOpen = host->Init();
    sources.idleTimer = g_timeout_add(IPlugAPIBase::kIdleTimerMs, &OnIdleTimer, host->GetPlug());
    window = std::make_unique<AppWindow>(*host, environment.makeEditorHost ? environment.makeEditorHost
                                                                           : EditorHostFactory(&CreateEditorHost));
    context.window = window.get();
    if (instance.Listen())
      sources.presentWatch = g_unix_fd_add(instance.ListenFd(), G_IO_IN, &OnPresentRequest, &context);
    window->Show();
    if (!devicesOpen)
      g_idle_add(&ShowNoDevicePair, window.get());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: %s\n", productName, e.what());
    sources.Remove();
    window.reset(); // the editor closes before the plug-in goes
    host.reset();   // audio faded out, stopped and closed; plug-in destroyed
    return 1;
  }

  // The host outlives the main loop: a dialog's nested loop that the closing window ends (its
  // Preferences session cancels) still reaches it.
  window->SetOnDestroyed([&] {
    sources.Remove();
    gtk_main_quit();
  });
  gtk_main();
  window.reset();
  Guarded("shutdown", [&] { host->SaveStandaloneSettings(); });
  host.reset();
  return 0;
}

} // namespace iplug
