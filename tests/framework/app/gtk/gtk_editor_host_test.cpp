// The editor in a GTK window of this process, on the suite's X server: what it shows, input from
// the X server (XTest) in editor units, the knob's locked pointer, resizes within the plug-in's
// limits, a change of the scale factor, the dialogs and their completions, xdg-open and frames
// at rest.
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <sstream>
#include <string>
#include <vector>

#include "framework/app/gtk_editor_host.h"
#include "framework/graphics/icontrol.h"
#include "framework/graphics/icorner_resizer_control.h"
#include "framework/graphics/ivknob_control.h"
#include "framework/plugin/iplug_app.h"
#include "tests/support/stub_programs.h"
#include "tests/support/temp_folder.h"
#include "tests/support/x11_test_host.h"

#include <X11/keysym.h>
#include <gdk/gdkx.h>

using namespace iplug;
using namespace iplug::igraphics;

namespace {

constexpr int kWidth = 400;
constexpr int kHeight = 300;
constexpr IColor kPanel(255, 0x33, 0x66, 0x99);
constexpr IColor kPad(255, 0x99, 0x33, 0x22);
const IRECT kKnob(20, 20, 120, 120);
const IRECT kPadArea(200, 100, 380, 280);

std::uint32_t Rgb(const IColor& c) { return static_cast<std::uint32_t>(c.R << 16 | c.G << 8 | c.B); }

bool Pump(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(5))
{
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end)
      return false;
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    g_usleep(2000);
  }
  return true;
}

void PumpFor(std::chrono::milliseconds time)
{
  Pump([] { return false; }, time);
}

// Records what reaches it, in editor units.
class EventPad final : public IControl {
public:
  explicit EventPad(std::vector<std::string>& log)
      : IControl(kPadArea)
      , mLog(log)
  {
  }
  void Draw(IGraphics& g) override { g.FillRect(kPad, mRECT); }
  void OnMouseDown(float x, float y, const IMouseMod& mod) override { _Add("down", x, y, mod); }
  void OnMouseUp(float x, float y, const IMouseMod& mod) override { _Add("up", x, y, mod); }
  void OnMouseDblClick(float x, float y, const IMouseMod& mod) override { _Add("double", x, y, mod); }
  void OnMouseWheel(float x, float y, const IMouseMod& mod, float d) override
  {
    _Add(d > 0 ? "wheel+" : "wheel-", x, y, mod);
  }
  bool OnKeyDown(float, float, const IKeyPress& key) override
  {
    mLog.push_back("key " + std::to_string(key.VK) + " '" + key.utf8 + "'" + (key.C ? " ctrl" : ""));
    return true;
  }

private:
  void _Add(const char* what, float x, float y, const IMouseMod& mod)
  {
    std::ostringstream line;
    line << what << " " << std::lround(x) << "," << std::lround(y) << (mod.L ? " L" : "") << (mod.R ? " R" : "");
    mLog.push_back(line.str());
  }
  std::vector<std::string>& mLog;
};

class Panel final : public IControl {
public:
  Panel()
      : IControl(IRECT(0, 0, kWidth, kHeight))
  {
    SetIgnoreMouse(true);
  }
  void Draw(IGraphics& g) override { g.FillRect(kPanel, mRECT); }
};

Config ProbeConfig()
{
  Config c;
  c.nParams = 1;
  c.pluginName = c.productName = "EditorProbe";
  c.mfrName = "Tollmere";
  c.plugHasUI = true;
  c.plugWidth = kWidth;
  c.plugHeight = kHeight;
  c.plugMinWidth = 200;
  c.plugMinHeight = 150;
  c.plugMaxWidth = 800;
  c.plugMaxHeight = 600;
  return c;
}

// A plug-in with a small editor: a panel, a knob on the parameter "Gain", the event pad and the
// corner resizer.
class EditorProbe final : public IPlugAPP {
public:
  EditorProbe()
      : IPlugAPP(InstanceInfo{}, ProbeConfig())
  {
    GetParam(0)->InitDouble("Gain", 50.0, 0.0, 100.0, 0.1);
    SetEditorSize(kWidth, kHeight, 1.0f);
    mMakeGraphicsFunc = [this] { return new IGraphics(this, kWidth, kHeight, 60); };
    mLayoutFunc = [this](IGraphics* g) {
      g->AttachControl(new Panel());
      g->AttachControl(new IVKnobControl(kKnob, 0, "", DEFAULT_STYLE.WithShowLabel(false).WithShowValue(false)));
      g->AttachControl(new EventPad(events));
      g->AttachCornerResizer(new ICornerResizerControl(g->GetBounds(), 20.0f));
    };
  }
  // As a plug-in does, the controls take the parameter's value.
  void OnUIOpen() override
  {
    opened++;
    SendParameterValueFromDelegate(0, GetParam(0)->GetNormalized(), true);
  }
  void OnUIClose() override { closed++; }
  std::vector<std::string> events;
  int opened = 0;
  int closed = 0;
};

// A non-resizable window holding only the drawing area, as the program's window holds it.
struct EditorWindow {
  EditorWindow()
  {
    window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "EditorProbe");
    gtk_window_set_resizable(GTK_WINDOW(window), FALSE);
    area = gtk_drawing_area_new();
    gtk_container_add(GTK_CONTAINER(window), area);
  }
  ~EditorWindow()
  {
    host.reset();
    gtk_widget_destroy(window);
    PumpFor(std::chrono::milliseconds(20));
  }
  void Open()
  {
    host = GtkEditorHost::Open(area, plug);
    ASSERT_TRUE(host);
    gtk_widget_show_all(window);
    ASSERT_TRUE(Pump([&] { return gtk_widget_get_mapped(area) && host->PaintedFrames() > 0; }));
    PumpFor(std::chrono::milliseconds(100));
  }
  unsigned long Xid() const { return gdk_x11_window_get_xid(gtk_widget_get_window(window)); }
  // Device pixels of the window, from the X server.
  std::uint32_t Pixel(float editorX, float editorY)
  {
    const float s = host->GetGraphics()->GetTotalScale();
    return x.PixelAt(Xid(), static_cast<int>(editorX * s), static_cast<int>(editorY * s));
  }
  void MoveTo(float editorX, float editorY)
  {
    const float s = host->GetGraphics()->GetTotalScale();
    x.MovePointer(Xid(), static_cast<int>(std::lround(editorX * s)), static_cast<int>(std::lround(editorY * s)));
  }
  // Waits until the editor has heard n events.
  bool Events(size_t n)
  {
    return Pump([&] { return plug.events.size() >= n; });
  }
  void SizeRequest(int& w, int& h) const { gtk_widget_get_size_request(area, &w, &h); }

  kestrane::testing::X11TestHost x;
  EditorProbe plug;
  GtkWidget* window = nullptr;
  GtkWidget* area = nullptr;
  std::unique_ptr<GtkEditorHost> host;
};

GtkWindow* VisibleDialog()
{
  GtkWindow* found = nullptr;
  GList* windows = gtk_window_list_toplevels();
  for (GList* w = windows; w; w = w->next) {
    if (GTK_IS_DIALOG(w->data) && gtk_widget_get_visible(GTK_WIDGET(w->data)))
      found = GTK_WINDOW(w->data);
  }
  g_list_free(windows);
  return found;
}

void CollectButtonLabels(GtkWidget* widget, std::vector<std::string>& labels)
{
  if (GTK_IS_BUTTON(widget) && gtk_button_get_label(GTK_BUTTON(widget))) {
    labels.push_back(gtk_button_get_label(GTK_BUTTON(widget)));
    return;
  }
  if (!GTK_IS_CONTAINER(widget))
    return;
  GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
  for (GList* c = children; c; c = c->next)
    CollectButtonLabels(GTK_WIDGET(c->data), labels);
  g_list_free(children);
}

std::vector<std::string> ButtonLabels(GtkWindow* dialog)
{
  std::vector<std::string> labels;
  CollectButtonLabels(GTK_WIDGET(dialog), labels);
  return labels;
}

} // namespace

TEST(GtkEditorHost, ShowsTheEditorAndClosesIt)
{
  EditorWindow w;
  ASSERT_TRUE(w.x.Ok());
  w.Open();
  EXPECT_EQ(w.plug.opened, 1);
  EXPECT_TRUE(w.plug.HasEditor());
  int width = 0, height = 0;
  w.SizeRequest(width, height);
  EXPECT_EQ(width, kWidth);
  EXPECT_EQ(height, kHeight);
  // The window shows the editor, not an empty area.
  EXPECT_EQ(w.Pixel(300, 50), Rgb(kPanel));
  EXPECT_EQ(w.Pixel(250, 150), Rgb(kPad));
  EXPECT_EQ(w.Pixel(kWidth - 30, kHeight - 1), Rgb(kPanel));

  w.host.reset();
  EXPECT_EQ(w.plug.closed, 1);
  EXPECT_FALSE(w.plug.HasEditor());
  EXPECT_EQ(w.plug.GetUI(), nullptr);
}

TEST(GtkEditorHost, InputArrivesInEditorUnits)
{
  EditorWindow w;
  w.Open();
  IGraphics& g = *w.host->GetGraphics();
  // At a draw scale of 1.5 a window pixel is two thirds of an editor unit.
  g.Resize(kWidth, kHeight, 1.5f);
  ASSERT_TRUE(Pump([&] { return gtk_widget_get_allocated_width(w.area) == 600; }));
  PumpFor(std::chrono::milliseconds(50));
  EXPECT_EQ(w.Pixel(250, 150), Rgb(kPad));

  w.MoveTo(300, 200);
  w.x.Click(1);
  ASSERT_TRUE(w.Events(2));
  EXPECT_EQ(w.plug.events, (std::vector<std::string>{"down 300,200 L", "up 300,200 L"}));

  // A quick second press is the editor's double click; GDK's own double-click event is dropped.
  w.plug.events.clear();
  PumpFor(std::chrono::milliseconds(450));
  w.x.Click(1);
  w.x.Click(1);
  ASSERT_TRUE(w.Events(4));
  PumpFor(std::chrono::milliseconds(50));
  EXPECT_EQ(w.plug.events,
            (std::vector<std::string>{"down 300,200 L", "up 300,200 L", "double 300,200 L", "up 300,200 L"}));

  w.plug.events.clear();
  PumpFor(std::chrono::milliseconds(450));
  w.MoveTo(250, 250);
  w.x.Click(3);
  w.x.Click(4);
  w.x.Click(5);
  w.x.Click(2); // the middle button means nothing to the editor
  ASSERT_TRUE(w.Events(4));
  PumpFor(std::chrono::milliseconds(50));
  EXPECT_EQ(w.plug.events,
            (std::vector<std::string>{"down 250,250 R", "up 250,250 R", "wheel+ 250,250", "wheel- 250,250"}));

  // Keys reach the editor while the area has the focus.
  w.plug.events.clear();
  gdk_window_focus(gtk_widget_get_window(w.window), GDK_CURRENT_TIME);
  ASSERT_TRUE(Pump([&] { return gtk_window_has_toplevel_focus(GTK_WINDOW(w.window)); }));
  ASSERT_TRUE(gtk_widget_has_focus(w.area));
  w.x.TypeKey(XK_a);
  w.x.TypeKey(XK_Escape);
  w.x.Key(XK_Control_L, true);
  w.x.TypeKey(XK_e);
  w.x.Key(XK_Control_L, false);
  ASSERT_TRUE(w.Events(4));
  PumpFor(std::chrono::milliseconds(50));
  EXPECT_EQ(w.plug.events, (std::vector<std::string>{"key 65 'a'", "key 27 ''", "key 17 ''", "key 69 'e' ctrl"}));
}

TEST(GtkEditorHost, AKnobDragTurnsTheKnobAndKeepsThePointerInPlace)
{
  EditorWindow w;
  w.Open();
  const double before = w.plug.GetParam(0)->Value();
  w.MoveTo(kKnob.MW(), kKnob.MH());
  PumpFor(std::chrono::milliseconds(50));
  GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default()));
  int startX = 0, startY = 0;
  gdk_device_get_position(pointer, nullptr, &startX, &startY);

  w.x.Button(1, true);
  ASSERT_TRUE(Pump([&] { return gdk_window_get_cursor(gtk_widget_get_window(w.area)) != nullptr; }));
  // Four moves of 10 units down; each is warped back to where the drag began.
  for (int i = 0; i < 4; ++i) {
    w.MoveTo(kKnob.MW(), kKnob.MH() + 10);
    PumpFor(std::chrono::milliseconds(40));
  }
  int duringX = 0, duringY = 0;
  gdk_device_get_position(pointer, nullptr, &duringX, &duringY);
  w.x.Button(1, false);
  ASSERT_TRUE(Pump([&] { return gdk_window_get_cursor(gtk_widget_get_window(w.area)) == nullptr; }));

  EXPECT_EQ(duringX, startX);
  EXPECT_EQ(duringY, startY);
  // 40 units down of the knob's 200 for its whole range: a fifth of 0..100 off.
  EXPECT_NEAR(w.plug.GetParam(0)->Value(), before - 20.0, 0.2);
}

TEST(GtkEditorHost, ResizesFollowTheEditorWithinThePlugInsLimits)
{
  EditorWindow w;
  w.Open();
  IGraphics& g = *w.host->GetGraphics();
  struct Case {
    float scale;
    int width, height; // the area's size request
    float resultScale; // what the editor ends with
  };
  // The limits: 200 x 150 to 800 x 600 (logical units: device pixels / the scale factor).
  const Case cases[] = {{1.5f, 600, 450, 1.5f}, {3.0f, 800, 600, 2.0f}, {0.5f, 200, 150, 0.5f}, {1.0f, 400, 300, 1.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scale);
    g.Resize(kWidth, kHeight, c.scale);
    int width = 0, height = 0;
    w.SizeRequest(width, height);
    EXPECT_EQ(width, c.width);
    EXPECT_EQ(height, c.height);
    EXPECT_FLOAT_EQ(g.GetDrawScale(), c.resultScale);
    EXPECT_FLOAT_EQ(w.plug.GetEditorScale(), c.resultScale);
    // The window follows (its frame cannot resize it) and shows the editor to its corner.
    ASSERT_TRUE(Pump([&] {
      int ww = 0, wh = 0;
      gtk_window_get_size(GTK_WINDOW(w.window), &ww, &wh);
      return ww == c.width && wh == c.height;
    }));
    PumpFor(std::chrono::milliseconds(60));
    EXPECT_EQ(w.Pixel(kWidth - 30, kHeight - 1), Rgb(kPanel));
    EXPECT_EQ(w.Pixel(kPadArea.L + 1, kPadArea.T + 1), Rgb(kPad));
  }
}

TEST(GtkEditorHost, TheCornerResizerResizesTheWindowUpToTheLimit)
{
  EditorWindow w;
  w.Open();
  IGraphics& g = *w.host->GetGraphics();
  const auto windowSize = [&] {
    int ww = 0, wh = 0;
    gtk_window_get_size(GTK_WINDOW(w.window), &ww, &wh);
    return std::make_pair(ww, wh);
  };
  // Grabbed 5 units inside the corner, the corner follows the pointer in window pixels while
  // the window grows under it: 100 x 75 pixels more make a scale of 1.25.
  w.MoveTo(kWidth - 5, kHeight - 5);
  w.x.Button(1, true);
  for (int step = 1; step <= 4; ++step) {
    w.x.MovePointer(w.Xid(), kWidth - 5 + 25 * step, kHeight - 5 + 75 * step / 4);
    PumpFor(std::chrono::milliseconds(60));
  }
  w.x.Button(1, false);
  ASSERT_TRUE(Pump([&] { return windowSize() == std::make_pair(500, 375); }));
  EXPECT_FLOAT_EQ(g.GetDrawScale(), 1.25f);
  EXPECT_FLOAT_EQ(w.plug.GetEditorScale(), 1.25f);

  // Past the plug-in's largest size the window stops at it and the editor fits it.
  w.MoveTo(kWidth - 5, kHeight - 5);
  w.x.Button(1, true);
  w.x.MovePointer(w.Xid(), 1000, 900);
  PumpFor(std::chrono::milliseconds(60));
  w.x.Button(1, false);
  ASSERT_TRUE(Pump([&] { return windowSize() == std::make_pair(800, 600); }));
  EXPECT_FLOAT_EQ(g.GetDrawScale(), 2.0f);
  PumpFor(std::chrono::milliseconds(60));
  EXPECT_EQ(w.Pixel(kWidth - 30, kHeight - 2), Rgb(kPanel));
}

TEST(GtkEditorHost, AChangeOfScaleFactorReachesTheEditor)
{
  EditorWindow w;
  w.Open();
  IGraphics& g = *w.host->GetGraphics();
  EXPECT_FLOAT_EQ(g.GetScreenScale(), 1.0f);
  GdkDisplay* display = gdk_display_get_default();
  gdk_x11_display_set_window_scale(display, 2);
  ASSERT_TRUE(Pump([&] { return g.GetScreenScale() == 2.0f; }));
  // The same logical size in twice the device pixels, drawn at the new density.
  int width = 0, height = 0;
  w.SizeRequest(width, height);
  EXPECT_EQ(width, kWidth);
  EXPECT_EQ(height, kHeight);
  ASSERT_TRUE(Pump([&] { return w.x.GeometryOf(w.Xid()).width == 2 * kWidth; }));
  PumpFor(std::chrono::milliseconds(100));
  EXPECT_EQ(w.Pixel(kPadArea.L + 0.25f, kPadArea.T + 0.25f), Rgb(kPad));
  EXPECT_EQ(w.Pixel(kPadArea.L - 0.25f, kPadArea.T + 1), Rgb(kPanel));
  gdk_x11_display_set_window_scale(display, 1);
  ASSERT_TRUE(Pump([&] { return g.GetScreenScale() == 1.0f; }));
}

TEST(GtkEditorHost, MessageBoxesAnswerLaterAndCloseWithTheEditor)
{
  EditorWindow w;
  w.Open();
  IGraphics& g = *w.host->GetGraphics();
  struct Case {
    EMsgBoxType type;
    std::vector<std::string> buttons;
    int response; // a button's result, or GTK's response of a box closed otherwise
    EMsgBoxResult result;
  };
  const Case cases[] = {
      {kMB_OK, {"_OK"}, GTK_RESPONSE_DELETE_EVENT, kOK},
      {kMB_OKCANCEL, {"_OK", "_Cancel"}, kOK, kOK},
      {kMB_OKCANCEL, {"_OK", "_Cancel"}, GTK_RESPONSE_DELETE_EVENT, kCANCEL},
      {kMB_YESNO, {"_Yes", "_No"}, GTK_RESPONSE_DELETE_EVENT, kNO},
      {kMB_YESNOCANCEL, {"_Yes", "_No", "_Cancel"}, kNO, kNO},
      {kMB_ABORTRETRYIGNORE, {"_Abort", "_Retry", "_Ignore"}, kIGNORE, kIGNORE},
      {kMB_RETRYCANCEL, {"_Retry", "_Cancel"}, kRETRY, kRETRY},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    EMsgBoxResult result = kNoResult;
    g.ShowMessageBox("Failed to load <b>model</b>!", "Kestrane", c.type, [&](EMsgBoxResult r) {
      EXPECT_EQ(VisibleDialog(), nullptr) << "the box is gone when its completion runs";
      result = r;
    });
    EXPECT_EQ(result, kNoResult) << "never from inside the call";
    GtkWindow* box = nullptr;
    ASSERT_TRUE(Pump([&] { return (box = VisibleDialog()) != nullptr; }));
    EXPECT_STREQ(gtk_window_get_title(box), "Kestrane");
    EXPECT_EQ(gtk_window_get_transient_for(box), GTK_WINDOW(w.window));
    EXPECT_TRUE(gtk_window_get_modal(box));
    gchar* text = nullptr;
    gboolean markup = TRUE;
    g_object_get(box, "text", &text, "use-markup", &markup, nullptr);
    EXPECT_STREQ(text, "Failed to load <b>model</b>!");
    EXPECT_FALSE(markup);
    g_free(text);
    EXPECT_EQ(ButtonLabels(box), c.buttons);
    gtk_dialog_response(GTK_DIALOG(box), c.response);
    EXPECT_EQ(result, c.result);
  }

  // Closing the editor takes an open box with it; its completion never runs.
  bool ran = false;
  g.ShowMessageBox("still open", "Kestrane", kMB_OK, [&](EMsgBoxResult) { ran = true; });
  ASSERT_TRUE(Pump([&] { return VisibleDialog() != nullptr; }));
  w.host.reset();
  PumpFor(std::chrono::milliseconds(50));
  EXPECT_EQ(VisibleDialog(), nullptr);
  EXPECT_FALSE(ran);
}

TEST(GtkEditorHost, TheFileChooserAnswersWithThePathAndItsFolder)
{
  EditorWindow w;
  w.Open();
  IGraphics& g = *w.host->GetGraphics();
  const kestrane::testing::TempFolder temp("kestrane-gtk-editor");
  const std::filesystem::path& folder = temp.Path();
  std::ofstream(folder / "Amp.QOR") << "{}";
  struct Answer {
    bool done = false;
    std::string file;
    std::string path;
  };
  const auto prompt = [&](Answer& answer) {
    g.PromptForFile(EFileAction::Open, folder.c_str(), "qor wav",
                    [&answer](const WDL_String& file, const WDL_String& path) {
                      answer = {true, file.Get(), path.Get()};
                    });
    GtkWindow* chooser = nullptr;
    EXPECT_TRUE(Pump([&] { return (chooser = VisibleDialog()) != nullptr; }));
    return chooser;
  };

  Answer chosen;
  GtkWindow* chooser = prompt(chosen);
  ASSERT_TRUE(chooser);
  ASSERT_TRUE(GTK_IS_FILE_CHOOSER(chooser));
  EXPECT_EQ(gtk_window_get_transient_for(chooser), GTK_WINDOW(w.window));
  // The chooser reads its folder on the main loop.
  const auto chooserText = [&](gchar* (*get)(GtkFileChooser*)) {
    gchar* text = get(GTK_FILE_CHOOSER(chooser));
    std::string result = text ? text : "";
    g_free(text);
    return result;
  };
  EXPECT_TRUE(Pump([&] { return chooserText(&gtk_file_chooser_get_current_folder) == folder.string(); }));
  std::vector<std::string> filters;
  GSList* list = gtk_file_chooser_list_filters(GTK_FILE_CHOOSER(chooser));
  for (GSList* f = list; f; f = f->next)
    filters.push_back(gtk_file_filter_get_name(GTK_FILE_FILTER(f->data)));
  g_slist_free(list);
  EXPECT_EQ(filters, (std::vector<std::string>{"qor, wav", "All files"}));
  // The first filter lists the model in either case.
  GtkFileFilterInfo info{};
  info.contains = GTK_FILE_FILTER_DISPLAY_NAME;
  info.display_name = "Amp.QOR";
  EXPECT_TRUE(gtk_file_filter_filter(gtk_file_chooser_get_filter(GTK_FILE_CHOOSER(chooser)), &info));
  info.display_name = "notes.txt";
  EXPECT_FALSE(gtk_file_filter_filter(gtk_file_chooser_get_filter(GTK_FILE_CHOOSER(chooser)), &info));
  ASSERT_TRUE(gtk_file_chooser_set_filename(GTK_FILE_CHOOSER(chooser), (folder / "Amp.QOR").c_str()));
  // The chooser answers only once the selection has arrived in its list.
  ASSERT_TRUE(Pump([&] { return chooserText(&gtk_file_chooser_get_filename) == (folder / "Amp.QOR").string(); }));
  gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_ACCEPT);
  EXPECT_TRUE(chosen.done);
  EXPECT_EQ(chosen.file, (folder / "Amp.QOR").string());
  EXPECT_EQ(chosen.path, folder.string());

  Answer cancelled;
  chooser = prompt(cancelled);
  ASSERT_TRUE(chooser);
  gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_CANCEL);
  EXPECT_TRUE(cancelled.done);
  EXPECT_EQ(cancelled.file, "");
  EXPECT_EQ(cancelled.path, "");
}

TEST(GtkEditorHost, LinksAndFilesOpenWithXdgOpenOnOneArgument)
{
  EditorWindow w;
  w.Open();
  IGraphics& g = *w.host->GetGraphics();
  kestrane::testing::StubPrograms stubs("gtk-editor-host");
  stubs.Install("xdg-open");
  // The arguments of the one call, a line each.
  const auto opened = [&](const std::function<bool()>& open) {
    stubs.ClearCalls();
    if (!open())
      return std::string("<not started>");
    std::vector<std::pair<pid_t, kestrane::testing::StubPrograms::Args>> calls;
    if (!Pump([&] { return !(calls = stubs.Calls("xdg-open")).empty(); }))
      return std::string("<nothing>");
    std::string lines;
    for (const std::string& argument : calls[0].second)
      lines += argument + "\n";
    return lines;
  };
  EXPECT_EQ(opened([&] { return g.OpenURL("https://example.com/a b;c&$(d)"); }), "https://example.com/a b;c&$(d)\n");
  EXPECT_EQ(opened([&] { return g.OpenPath("/tmp/Third Party Notices.txt"); }), "/tmp/Third Party Notices.txt\n");

  // Without the opener, nothing starts and the call says so.
  std::filesystem::remove(stubs.Dir() / "xdg-open");
  EXPECT_FALSE(g.OpenURL("https://example.com/"));
}

TEST(GtkEditorHost, AnEditorAtRestDrawsNothing)
{
  EditorWindow w;
  w.Open();
  const int rest = w.host->PaintedFrames();
  PumpFor(std::chrono::milliseconds(300));
  EXPECT_EQ(w.host->PaintedFrames(), rest);
  // A value from the plug-in moves the knob at the next frame.
  w.plug.SendParameterValueFromDelegate(0, 1.0, true);
  ASSERT_TRUE(Pump([&] { return w.host->PaintedFrames() > rest; }));
  PumpFor(std::chrono::milliseconds(100));
  EXPECT_EQ(w.host->PaintedFrames(), rest + 1);
}
