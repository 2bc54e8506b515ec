// The GTK shell in this process, on an X server of the test's own and the fake device layer:
// the locale after GTK's set-up, AppMain's start-up and shutdown order, the "Error" box, an
// exception after the audio started, the menu and its accelerators, and the Preferences
// dialog's widgets.
#include <algorithm>
#include <clocale>
#include <cstdio>
#include <functional>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <regex>

#include "framework/app/app_main.h"
#include "framework/app/app_window.h"
#include "framework/plugin/iparam.h"
#include "tests/framework/app/app_fakes.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_folder.h"
#include "tests/support/xvfb_server.h"

using namespace iplug;
using namespace app_test;

namespace {

// One X server and one GTK initialisation for the whole binary, under a language whose numbers
// use a decimal comma (generated for the test, since the machine may have none).
class ToolkitEnvironment : public kestrane::testing::XvfbEnvironment {
public:
  // The order matters. GTK needs the X server that the base class starts, and its initialisation
  // takes the locale from the environment, so the locale must be built and both variables set
  // before InitToolkit runs.
  void SetUp() override
  {
    XvfbEnvironment::SetUp();
    mLocales = std::make_unique<kestrane::testing::TempFolder>("kestrane-locale");
    const std::filesystem::path locale = mLocales->Path() / "de_DE.UTF-8";
    const auto made =
        kestrane::testing::Run({"localedef", "-i", "de_DE", "-f", "UTF-8", locale.string()}, std::chrono::seconds(60));
    // Looks for the written file instead of the exit code, since localedef can return non-zero for
    // mere warnings and still write its output.
    localeMade = std::filesystem::exists(locale / "LC_NUMERIC");
    // A failure is only printed here. The language test asserts on localeMade, and the other tests
    // can run without the locale.
    if (!localeMade)
      std::fprintf(stderr, "localedef failed (%d): %s\n", made.code, made.out.c_str());
    setenv("LOCPATH", mLocales->Path().c_str(), 1);
    setenv("LC_ALL", "de_DE.UTF-8", 1);
    initialised = InitToolkit();
  }
  void TearDown() override
  {
    XvfbEnvironment::TearDown();
    mLocales.reset();
  }
  // Static, so that the tests can read the results without a pointer to the environment object,
  // which GoogleTest owns.
  static inline bool initialised = false;
  static inline bool localeMade = false;

private:
  // LOCPATH points into this folder, so it has to last until the tests are over.
  std::unique_ptr<kestrane::testing::TempFolder> mLocales;
};

// Registered during static initialisation, before the tests run. GoogleTest takes ownership of the
// object and calls SetUp later, once, ahead of the first test.
const testing::Environment* const kToolkit = testing::AddGlobalTestEnvironment(new ToolkitEnvironment);

// Returns a borrowed pointer, or null if no visible window has exactly this title. Hidden windows
// are skipped, so a null result also serves as proof that a window has gone.
GtkWindow* FindWindow(const std::string& title)
{
  GtkWindow* found = nullptr;
  GList* windows = gtk_window_list_toplevels();
  for (GList* w = windows; w; w = w->next) {
    GtkWindow* window = GTK_WINDOW(w->data);
    const char* t = gtk_window_get_title(window);
    if (t && title == t && gtk_widget_get_visible(GTK_WIDGET(window)))
      found = window;
  }
  g_list_free(windows);
  return found;
}

// Runs action on the window titled title as soon as it shows (polled from the main loop, so it
// also runs inside a modal dialog's loop).
void WhenShown(const std::string& title, std::function<void(GtkWindow*)> action)
{
  // Lives on the heap because WhenShown returns before the timer first fires. The callback deletes
  // it on its last run.
  struct Pending {
    std::string title;
    std::function<void(GtkWindow*)> action;
    int tries = 0;
  };
  auto* pending = new Pending{title, std::move(action)};
  g_timeout_add(
      20,
      [](gpointer data) -> gboolean {
        auto* p = static_cast<Pending*>(data);
        GtkWindow* window = FindWindow(p->title);
        // One look every 20 ms and at most 500 of them, so about ten seconds pass before a missing
        // window is reported as a test failure.
        if (!window && ++p->tries < 500)
          return G_SOURCE_CONTINUE;
        if (window)
          p->action(window);
        else
          ADD_FAILURE() << "no window \"" << p->title << "\" appeared";
        delete p;
        return G_SOURCE_REMOVE;
      },
      pending);
}

// A widget's place in reading order: which grid (in the order the dialog's boxes hold them),
// then its row and column.
struct Place {
  // The defaulted comparison goes through the members in the order they are declared, so grid has
  // to stay first and left last for reading order.
  int grid = 0;
  int top = 0;
  int left = 0;
  auto operator<=>(const Place&) const = default;
};

// Walks the widget tree depth first and appends to the caller's lists. grids is shared by the
// whole walk and counts the grids entered so far, so combo boxes in the first grid get number 1.
void CollectTexts(GtkWidget* widget, std::vector<std::string>& labels, std::vector<GtkWidget*>& buttons,
                  std::vector<std::pair<Place, GtkWidget*>>& combos, int& grids)
{
  if (GTK_IS_COMBO_BOX(widget)) {
    Place place{grids, 0, 0};
    // Reads child properties that belong to GtkGrid, so each combo box must be a direct child of a
    // grid.
    gtk_container_child_get(GTK_CONTAINER(gtk_widget_get_parent(widget)), widget, "top-attach", &place.top,
                            "left-attach", &place.left, nullptr);
    combos.emplace_back(place, widget);
    // The walk stops at a combo box, so the widgets it is made of never show up among the buttons
    // or labels.
    return;
  }
  if (GTK_IS_GRID(widget))
    ++grids;
  if (GTK_IS_BUTTON(widget))
    buttons.push_back(widget);
  if (GTK_IS_LABEL(widget))
    labels.push_back(gtk_label_get_text(GTK_LABEL(widget)));
  if (GTK_IS_FRAME(widget) && gtk_frame_get_label(GTK_FRAME(widget)))
    labels.push_back(gtk_frame_get_label(GTK_FRAME(widget)));
  if (GTK_IS_CONTAINER(widget)) {
    GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
    for (GList* c = children; c; c = c->next)
      CollectTexts(GTK_WIDGET(c->data), labels, buttons, combos, grids);
    // Frees the list alone; the widgets in it still belong to their container.
    g_list_free(children);
  }
}

std::string ButtonText(GtkWidget* button)
{
  // The label may be null, which must not reach the std::string constructor.
  const char* label = gtk_button_get_label(GTK_BUTTON(button));
  return label ? label : "";
}

// Records the editor's opening and closing in the log.
class RecordingEditor : public IAppEditorHost {
public:
  explicit RecordingEditor(std::shared_ptr<EventLog> log)
      : mLog(std::move(log))
  {
    mLog->Add("editor open");
  }
  // Logging from the destructor shows when the shell lets go of the editor, which the shutdown
  // tests compare with the audio events.
  ~RecordingEditor() override { mLog->Add("editor closed"); }

private:
  std::shared_ptr<EventLog> mLog;
};

// Wires AppMain to the fakes. Both lambdas capture this, so the rig must stay where it was built.
struct ShellRig {
  ShellRig()
  {
    environment.makeHost = [this](const IPlugAPPHost::PlugFactory& makePlug) {
      // Hands the fakes over to the host. From here audio and midi are null, so a test has to set
      // them up before Run, and a rig can run only once.
      auto host = IPlugAPPHost::Create(makePlug, std::move(audio), std::move(midi));
      log->Add("host");
      return host;
    };
    environment.makeEditorHost = [this](GtkWidget* area, IPlugAPIBase&) {
      // Notes the area's size request at the moment the editor is made, which shows that the shell
      // sized the area beforehand.
      gtk_widget_get_size_request(area, &areaWidth, &areaHeight);
      return std::make_unique<RecordingEditor>(log);
    };
    audio->devices[kDriverPulseAudio] = {Device(0, "PulseAudio", 2, 2, {44100, 48000}, true)};
  }
  int Run() { return AppMain("Kestrane", ProbeFactory(log, &plug), environment); }
  int Index(const std::string& event) const { return log->IndexOf(event); }

  // Declared first so that the private folders are in place before the other members are built and
  // go only after them. log must likewise precede audio and midi, whose initialisers use it.
  ConfigHome home;
  RuntimeHome runtime;
  std::shared_ptr<EventLog> log = std::make_shared<EventLog>();
  std::unique_ptr<FakeAudioBackend> audio = std::make_unique<FakeAudioBackend>(log);
  std::unique_ptr<FakeMidiBackend> midi = std::make_unique<FakeMidiBackend>(log);
  ProbePlug* plug = nullptr;
  AppEnvironment environment;
  int areaWidth = 0;
  int areaHeight = 0;
};

} // namespace

TEST(AppShell, GtkTakesTheUsersLanguageButNumbersStayInC)
{
  ASSERT_TRUE(ToolkitEnvironment::initialised);
  ASSERT_TRUE(ToolkitEnvironment::localeMade);
  EXPECT_STREQ(std::setlocale(LC_MESSAGES, nullptr), "de_DE.UTF-8");
  EXPECT_STREQ(std::setlocale(LC_NUMERIC, nullptr), "C");
  char text[32];
  std::snprintf(text, sizeof(text), "%.1f", 0.5);
  EXPECT_STREQ(text, "0.5");
  // With a decimal comma in force, strtod would stop at the point and return 2.
  EXPECT_EQ(std::strtod("2.5", nullptr), 2.5);
  IParam param;
  param.InitDouble("Input", -0.5, -20.0, 20.0, 0.1, "dB");
  WDL_String display;
  param.GetDisplay(display, false);
  EXPECT_STREQ(display.Get(), "-0.5");

  // What GTK's own set-up alone would have done to them.
  std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
  // Proves that the generated locale really writes a comma; without this the checks above could
  // pass on a locale that changes nothing.
  std::snprintf(text, sizeof(text), "%.1f", 0.5);
  EXPECT_STREQ(text, "0,5");
  // The locale belongs to the whole process, so later tests need it put back.
  std::setlocale(LC_NUMERIC, "C");
}

TEST(AppShell, RunsUntilTheWindowClosesThenShutsDownInOrder)
{
  ShellRig rig;
  // Queued before Run, which blocks in the main loop until the window closes.
  WhenShown("Kestrane", [](GtkWindow* window) {
    EXPECT_FALSE(gtk_window_get_resizable(window));
    // What the close button does.
    gtk_window_close(window);
  });
  EXPECT_EQ(rig.Run(), 0);
  EXPECT_EQ(rig.areaWidth, 600);
  EXPECT_EQ(rig.areaHeight, 400);

  // IndexOf gives -1 for an event that never happened, so a missing "stop", for example, fails the
  // comparison with "editor closed" before it.
  const int start = rig.Index("start");
  const int editorOpen = rig.Index("editor open");
  const int idle = rig.Index("idle");
  const int editorClosed = rig.Index("editor closed");
  const int stop = rig.Index("stop");
  const int destroyed = rig.Index("destroyed");
  EXPECT_LT(rig.Index("host"), start);
  EXPECT_LT(start, editorOpen);
  EXPECT_LT(editorOpen, idle);
  EXPECT_LT(idle, editorClosed);
  EXPECT_LT(editorClosed, stop);
  EXPECT_LT(stop, rig.Index("close"));
  EXPECT_LT(rig.Index("close"), destroyed);
  EXPECT_NE(rig.home.Read().find("[audio]\ndriver=0\n"), std::string::npos);
  EXPECT_FALSE(FindWindow("Kestrane"));
}

TEST(AppShell, NoDevicePairShowsTheErrorBoxOverTheOpeningWindow)
{
  ShellRig rig;
  // With no devices there is no pair to resolve, so the audio never starts, while the editor still
  // opens and closes as usual.
  rig.audio->devices[kDriverPulseAudio].clear();
  WhenShown("Error", [](GtkWindow* box) {
    GtkWindow* main = FindWindow("Kestrane");
    EXPECT_TRUE(main);
    EXPECT_EQ(gtk_window_get_transient_for(box), main);
    gchar* text = nullptr;
    g_object_get(box, "text", &text, nullptr);
    EXPECT_STREQ(text, "No compatible audio input/output device pair was found. Please check Preferences.");
    g_free(text);
    gtk_dialog_response(GTK_DIALOG(box), GTK_RESPONSE_OK);
    // Answering the box leaves the main window open; Run returns only after this close.
    gtk_window_close(main);
  });
  EXPECT_EQ(rig.Run(), 0);
  EXPECT_EQ(rig.Index("start"), -1);
  EXPECT_GE(rig.Index("editor closed"), 0);
}

TEST(AppShell, AnExceptionAfterTheAudioStartedStopsItAndDestroysTheHost)
{
  ShellRig rig;
  // The return type is spelled out because a body that only throws would be deduced as void. Run
  // comes back without a window being closed, since the exception ends the start-up.
  rig.environment.makeEditorHost = [&rig](GtkWidget*, IPlugAPIBase&) -> std::unique_ptr<IAppEditorHost> {
    rig.log->Add("editor throws");
    throw std::runtime_error("the editor's resources are missing");
  };
  EXPECT_EQ(rig.Run(), 1);
  const int start = rig.Index("start");
  const int thrown = rig.Index("editor throws");
  EXPECT_LT(start, thrown);
  EXPECT_LT(thrown, rig.Index("stop"));
  EXPECT_LT(rig.Index("stop"), rig.Index("close"));
  EXPECT_LT(rig.Index("close"), rig.Index("destroyed"));
  EXPECT_FALSE(FindWindow("Kestrane"));
}

TEST(AppShell, MenuAboutManualAndAccelerators)
{
  ConfigHome home;
  FakeHost rig;
  // Devices have to be in place before Build creates the host and Init looks for a pair.
  rig.audio->devices[kDriverPulseAudio] = {Device(0, "PulseAudio", 2, 2, {44100}, true)};
  rig.Build();
  ASSERT_TRUE(rig.host->Init());
  AppWindow window(*rig.host, nullptr);
  window.Show();

  const std::string about = window.AboutText();
  const size_t newline = about.find('\n');
  ASSERT_NE(newline, std::string::npos);
  EXPECT_EQ(about.substr(0, newline), "Made by Tollmere");
  // The day takes two places: a day below 10 has a space where its first digit would be.
  EXPECT_TRUE(std::regex_match(about.substr(newline + 1), std::regex("Built on [A-Z][a-z]{2} [ 1-3][0-9] [0-9]{4}")))
      << about;

  // The menu bar: File and Help only.
  GtkWidget* column = gtk_bin_get_child(GTK_BIN(window.Window()));
  GList* rows = gtk_container_get_children(GTK_CONTAINER(column));
  // The menu bar is the first child of the window's column. The pointer outlives the list freed
  // next, which does not own the widget.
  GtkWidget* bar = GTK_WIDGET(rows->data);
  g_list_free(rows);
  std::vector<std::string> menus;
  GList* tops = gtk_container_get_children(GTK_CONTAINER(bar));
  for (GList* t = tops; t; t = t->next) {
    // Joins each menu and its items into one string, such as "_Help | _About | _Read Manual". The
    // underscores mark the mnemonic letters.
    std::string entry = gtk_menu_item_get_label(GTK_MENU_ITEM(t->data));
    GList* items = gtk_container_get_children(GTK_CONTAINER(gtk_menu_item_get_submenu(GTK_MENU_ITEM(t->data))));
    for (GList* i = items; i; i = i->next)
      entry += std::string(" | ") + gtk_menu_item_get_label(GTK_MENU_ITEM(i->data));
    g_list_free(items);
    menus.push_back(entry);
  }
  g_list_free(tops);
  EXPECT_EQ(menus, (std::vector<std::string>{"_File | _Preferences... | _Quit", "_Help | _About | _Read Manual"}));

  // Ctrl+E, Ctrl+B, Ctrl+D and Ctrl+F reach nothing; Ctrl+comma opens Preferences.
  for (const guint key : {GDK_KEY_e, GDK_KEY_b, GDK_KEY_d, GDK_KEY_f})
    EXPECT_FALSE(gtk_accel_groups_activate(G_OBJECT(window.Window()), key, GDK_CONTROL_MASK)) << key;
  bool preferencesShown = false;
  // Must be queued first: the accelerator call below returns only after the dialog has been
  // answered, which is why preferencesShown can be checked right after it.
  WhenShown("Preferences", [&](GtkWindow* dialog) {
    preferencesShown = true;
    gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
  });
  EXPECT_TRUE(gtk_accel_groups_activate(G_OBJECT(window.Window()), GDK_KEY_comma, GDK_CONTROL_MASK));
  EXPECT_TRUE(preferencesShown);

  struct Box {
    void (AppWindow::*command)();
    // Null stands for the About text, which holds the build date and so cannot be written here.
    const char* text;
  };
  for (const Box box : {Box{&AppWindow::ShowAbout, nullptr}, Box{&AppWindow::ShowManual, "See the manual"}}) {
    std::string shown;
    // Searches by widget type instead of using WhenShown, because the box has the title
    // "Kestrane", which the main window bears too. The callback writes to shown on this stack
    // frame, which works because the command returns only after the box is answered.
    g_timeout_add(
        20,
        [](gpointer data) -> gboolean {
          auto* text = static_cast<std::string*>(data);
          GList* windows = gtk_window_list_toplevels();
          for (GList* w = windows; w; w = w->next) {
            if (GTK_IS_MESSAGE_DIALOG(w->data) && gtk_widget_get_visible(GTK_WIDGET(w->data))) {
              gchar* t = nullptr;
              g_object_get(w->data, "text", &t, nullptr);
              *text = std::string(gtk_window_get_title(GTK_WINDOW(w->data))) + ": " + t;
              g_free(t);
              gtk_dialog_response(GTK_DIALOG(w->data), GTK_RESPONSE_OK);
              g_list_free(windows);
              return G_SOURCE_REMOVE;
            }
          }
          g_list_free(windows);
          return G_SOURCE_CONTINUE;
        },
        &shown);
    (window.*box.command)();
    EXPECT_EQ(shown, std::string("Kestrane: ") + (box.text ? box.text : about));
  }
}

TEST(AppShell, ThePreferencesDialogHoldsItsFieldsAndButtons)
{
  ConfigHome home;
  FakeHost rig;
  rig.audio->devices[kDriverPulseAudio] = {Device(0, "PulseAudio", 2, 2, {44100, 48000}, true)};
  rig.midi->inputs = {"Keys:0"};
  rig.Build();
  ASSERT_TRUE(rig.host->Init());
  AppWindow window(*rig.host, nullptr);
  window.Show();
  std::vector<std::string> labels;
  std::vector<std::string> buttonTexts;
  std::vector<bool> buttonSensitive;
  std::vector<std::string> firstItems;
  WhenShown("Preferences", [&](GtkWindow* dialog) {
    std::vector<GtkWidget*> buttons;
    std::vector<std::pair<Place, GtkWidget*>> combos;
    int grids = 0;
    CollectTexts(GTK_WIDGET(dialog), labels, buttons, combos, grids);
    // Containers need not list their children in reading order, so the combo boxes are sorted by
    // place. Only the places are compared, never the widget pointers.
    std::sort(combos.begin(), combos.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (GtkWidget* b : buttons) {
      buttonTexts.push_back(ButtonText(b));
      buttonSensitive.push_back(gtk_widget_get_sensitive(b));
    }
    for (const auto& [place, c] : combos) {
      gchar* text = gtk_combo_box_text_get_active_text(GTK_COMBO_BOX_TEXT(c));
      firstItems.push_back(text ? text : "<none>");
      g_free(text);
    }
    gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
  });
  window.OpenPreferences();
  // Only the presence of these labels is checked, not their order or number, as the walk collects
  // other labels as well.
  for (const char* label : {"Audio Device Settings", "Driver Type", "Input Device", "Output Device", "Buffer Size",
                            "Sampling Rate", "Input 1 (L)", "Input 2 (R)", "Output 1 (L)", "Output 2 (R)",
                            "MIDI Device Settings", "Input Channel", "Output Channel"})
    EXPECT_NE(std::find(labels.begin(), labels.end(), label), labels.end()) << label;
  EXPECT_EQ(buttonTexts, (std::vector<std::string>{"Config...", "Apply", "OK", "Cancel"}));
  // Matches the button texts one by one: "Config..." is greyed out with the PulseAudio driver, and
  // the other three can be pressed.
  EXPECT_EQ(buttonSensitive, (std::vector<bool>{false, true, true, true}));
  // The thirteen lists, in the order they stand in the dialog.
  EXPECT_EQ(firstItems, (std::vector<std::string>{"PulseAudio", "512", "Default Device", "Default Device", "44100", "1",
                                                  "2", "1", "2", "off", "all", "off", "all"}));
}
