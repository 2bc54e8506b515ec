/*
 * Builds the Preferences window from GTK widgets and runs it in a nested main loop. A pick in a
 * combo reaches the model through OnChanged, and Fill then copies the model's lists back into the
 * widgets, since one pick can change several lists. The buttons end gtk_dialog_run, and the loop
 * in RunPreferencesDialog turns the response into the model's Apply, Ok or Cancel. The signal
 * handlers write to a Dialog on that function's stack, so the widgets must be destroyed before it
 * returns.
 */
#include "framework/app/preferences_dialog.h"

#include <array>
#include <gtk/gtk.h>

#include "framework/app/app_window.h"
#include "framework/app/guarded.h"
#include "framework/app/iplug_app_host.h"
#include "framework/app/preferences_model.h"

namespace iplug {

namespace {

// GTK's predefined response ids are negative, so a positive id of our own cannot collide with
// them.
constexpr int kResponseApply = 1;

struct Dialog;

// The user data of one combo's signal: it tells the shared OnChanged which field was picked.
struct FieldBinding {
  Dialog* dialog;
  EPrefField field;
};

// GTK holds raw addresses of this object and of its bindings, so it must not be copied or moved
// once Combo has connected a signal.
struct Dialog {
  PreferencesModel model;
  std::array<GtkWidget*, kNumPrefFields> combos{};
  std::array<FieldBinding, kNumPrefFields> bindings{};
  bool filling = false;
  // Set by the "destroy" signal. From then on the pointers in combos must not be used.
  bool destroyed = false;

  explicit Dialog(IPlugAPPHost& host)
      : model(host)
  {
  }

  // Mirrors the model's lists; the combos' own "changed" signals are ignored meanwhile.
  void Fill()
  {
    // Clearing a combo and setting its active item both emit "changed". Without this flag each
    // would come back through OnChanged as a user's pick and start another Fill.
    filling = true;
    for (int f = 0; f < kNumPrefFields; ++f) {
      const PrefList& list = model.List(static_cast<EPrefField>(f));
      GtkComboBoxText* combo = GTK_COMBO_BOX_TEXT(combos[f]);
      gtk_combo_box_text_remove_all(combo);
      for (const std::string& item : list.items)
        gtk_combo_box_text_append_text(combo, item.c_str());
      // A selected value of -1 leaves the combo without an active item.
      gtk_combo_box_set_active(GTK_COMBO_BOX(combo), list.selected);
      gtk_widget_set_sensitive(combos[f], list.sensitive);
      // Device and port names can be much longer than the list is wide.
      const bool named = f == kPrefInputDevice || f == kPrefOutputDevice || f == kPrefMidiInput || f == kPrefMidiOutput;
      if (named && list.selected >= 0)
        gtk_widget_set_tooltip_text(combos[f], list.items[static_cast<size_t>(list.selected)].c_str());
    }
    filling = false;
  }
};

void OnChanged(GtkComboBox* combo, gpointer data)
{
  auto* binding = static_cast<FieldBinding*>(data);
  if (binding->dialog->filling)
    return;
  Guarded("Preferences", [&] {
    binding->dialog->model.Select(binding->field, gtk_combo_box_get_active(combo));
    // Refills all lists, not only the picked one: a new driver, for example, also changes the
    // devices, rates and channels.
    binding->dialog->Fill();
  });
}

// Only leaves a mark; the loop in RunPreferencesDialog acts on it once control is back there.
void OnDestroyed(GtkWidget*, gpointer data) { static_cast<Dialog*>(data)->destroyed = true; }

GtkWidget* Label(const char* text)
{
  GtkWidget* label = gtk_label_new(text);
  gtk_widget_set_halign(label, GTK_ALIGN_START);
  return label;
}

// A combo of chars characters; long items end in an ellipsis instead of widening the dialog.
GtkWidget* Combo(Dialog& dialog, EPrefField field, int chars)
{
  GtkWidget* combo = gtk_combo_box_text_new();
  GList* cells = gtk_cell_layout_get_cells(GTK_CELL_LAYOUT(combo));
  for (GList* cell = cells; cell; cell = cell->next)
    g_object_set(cell->data, "ellipsize", PANGO_ELLIPSIZE_END, "width-chars", chars, "max-width-chars", chars, nullptr);
  // The list itself belongs to the caller, while the cell renderers in it still belong to the
  // combo.
  g_list_free(cells);
  dialog.combos[field] = combo;
  dialog.bindings[field] = {&dialog, field};
  // The handler gets the address of the array slot, not of a local, so it stays valid as long as
  // the Dialog does.
  g_signal_connect(combo, "changed", G_CALLBACK(&OnChanged), &dialog.bindings[field]);
  return combo;
}

GtkWidget* Group(const char* title, GtkWidget* grid)
{
  GtkWidget* frame = gtk_frame_new(title);
  gtk_grid_set_row_spacing(GTK_GRID(grid), 4);
  gtk_grid_set_column_spacing(GTK_GRID(grid), 12);
  gtk_container_set_border_width(GTK_CONTAINER(grid), 10);
  gtk_container_add(GTK_CONTAINER(frame), grid);
  return frame;
}

// Two columns on the left (the device lists span both, the channel lists take one each) and
// one on the right, as label-above-list pairs.
GtkWidget* AudioGroup(Dialog& d, GtkWidget** config)
{
  // The four numbers of each attach are column, row, width and height. "Sampling Rate" at column
  // 2, rows 4 and 5, thus stands beside "Output Device", which spans columns 0 and 1 of the same
  // rows.
  GtkWidget* g = gtk_grid_new();
  gtk_grid_attach(GTK_GRID(g), Label("Driver Type"), 0, 0, 2, 1);
  gtk_grid_attach(GTK_GRID(g), Combo(d, kPrefDriver, 20), 0, 1, 2, 1);
  gtk_grid_attach(GTK_GRID(g), Label("Buffer Size"), 2, 0, 1, 1);
  gtk_grid_attach(GTK_GRID(g), Combo(d, kPrefBufferSize, 8), 2, 1, 1, 1);
  gtk_grid_attach(GTK_GRID(g), Label("Input Device"), 0, 2, 2, 1);
  gtk_grid_attach(GTK_GRID(g), Combo(d, kPrefInputDevice, 20), 0, 3, 2, 1);
  gtk_grid_attach(GTK_GRID(g), Label("Output Device"), 0, 4, 2, 1);
  gtk_grid_attach(GTK_GRID(g), Combo(d, kPrefOutputDevice, 20), 0, 5, 2, 1);
  gtk_grid_attach(GTK_GRID(g), Label("Sampling Rate"), 2, 4, 1, 1);
  gtk_grid_attach(GTK_GRID(g), Combo(d, kPrefSampleRate, 8), 2, 5, 1, 1);
  gtk_grid_attach(GTK_GRID(g), Label("Input 1 (L)"), 0, 6, 1, 1);
  gtk_grid_attach(GTK_GRID(g), Combo(d, kPrefInput1, 4), 0, 7, 1, 1);
  gtk_grid_attach(GTK_GRID(g), Label("Input 2 (R)"), 1, 6, 1, 1);
  gtk_grid_attach(GTK_GRID(g), Combo(d, kPrefInput2, 4), 1, 7, 1, 1);
  gtk_grid_attach(GTK_GRID(g), Label("Output 1 (L)"), 0, 8, 1, 1);
  gtk_grid_attach(GTK_GRID(g), Combo(d, kPrefOutput1, 4), 0, 9, 1, 1);
  gtk_grid_attach(GTK_GRID(g), Label("Output 2 (R)"), 1, 8, 1, 1);
  gtk_grid_attach(GTK_GRID(g), Combo(d, kPrefOutput2, 4), 1, 9, 1, 1);
  *config = gtk_button_new_with_label("Config...");
  gtk_grid_attach(GTK_GRID(g), *config, 2, 9, 1, 1);
  return Group("Audio Device Settings", g);
}

// Devices stand in column 0 and their channels in column 1; rows 0 and 1 are for input, rows 2 and
// 3 for output.
GtkWidget* MidiGroup(Dialog& d)
{
  GtkWidget* g = gtk_grid_new();
  gtk_grid_attach(GTK_GRID(g), Label("Input Device"), 0, 0, 1, 1);
  gtk_grid_attach(GTK_GRID(g), Combo(d, kPrefMidiInput, 20), 0, 1, 1, 1);
  gtk_grid_attach(GTK_GRID(g), Label("Input Channel"), 1, 0, 1, 1);
  gtk_grid_attach(GTK_GRID(g), Combo(d, kPrefMidiInChannel, 4), 1, 1, 1, 1);
  gtk_grid_attach(GTK_GRID(g), Label("Output Device"), 0, 2, 1, 1);
  gtk_grid_attach(GTK_GRID(g), Combo(d, kPrefMidiOutput, 20), 0, 3, 1, 1);
  gtk_grid_attach(GTK_GRID(g), Label("Output Channel"), 1, 2, 1, 1);
  gtk_grid_attach(GTK_GRID(g), Combo(d, kPrefMidiOutChannel, 4), 1, 3, 1, 1);
  return Group("MIDI Device Settings", g);
}

} // namespace

void RunPreferencesDialog(GtkWindow* parent, IPlugAPPHost& host)
{
  // Constructing the model already takes the values for Cancel and lists the devices, before any
  // widget exists.
  Dialog d(host);
  GtkWidget* dialog = gtk_dialog_new();
  gtk_window_set_title(GTK_WINDOW(dialog), "Preferences");
  gtk_window_set_transient_for(GTK_WINDOW(dialog), parent);
  gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
  // A main window closed meanwhile (a signal) ends the run as a Cancel; our reference keeps the
  // dialog alive until it is destroyed here.
  gtk_window_set_destroy_with_parent(GTK_WINDOW(dialog), TRUE);
  g_object_ref(dialog);
  g_signal_connect(dialog, "destroy", G_CALLBACK(&OnDestroyed), &d);
  gtk_window_set_resizable(GTK_WINDOW(dialog), FALSE);
  gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER_ON_PARENT);
  gtk_dialog_add_button(GTK_DIALOG(dialog), "Apply", kResponseApply);
  gtk_dialog_add_button(GTK_DIALOG(dialog), "OK", GTK_RESPONSE_OK);
  gtk_dialog_add_button(GTK_DIALOG(dialog), "Cancel", GTK_RESPONSE_CANCEL);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);

  GtkWidget* config = nullptr;
  GtkWidget* content = gtk_dialog_get_content_area(GTK_DIALOG(dialog));
  gtk_box_set_spacing(GTK_BOX(content), 10);
  gtk_container_set_border_width(GTK_CONTAINER(dialog), 10);
  gtk_box_pack_start(GTK_BOX(content), AudioGroup(d, &config), FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(content), MidiGroup(d), FALSE, FALSE, 0);
  // Fill writes to the combo of every field, so both groups must have been built by now.
  d.Fill();
  gtk_widget_set_sensitive(config, d.model.ConfigSensitive());
  gtk_widget_show_all(dialog);

  bool failed = false;
  while (true) {
    // Combo signals are handled inside this call, so the model may have been edited many times
    // before it returns.
    const int response = gtk_dialog_run(GTK_DIALOG(dialog));
    // The close button gives GTK_RESPONSE_DELETE_EVENT and a destroyed dialog GTK_RESPONSE_NONE.
    // Neither is Apply or OK, so both end here as a Cancel.
    if (d.destroyed || (response != kResponseApply && response != GTK_RESPONSE_OK)) {
      d.model.Cancel();
      break;
    }
    if (response == GTK_RESPONSE_OK) {
      // The result is kept until the dialog is gone, so that the message appears over the main
      // window.
      failed = !d.model.Ok();
      break;
    }
    if (!d.model.Apply())
      ShowMessageBox(GTK_WINDOW(dialog), "Error", IPlugAPPHost::kNoDevicePairMessage, true);
    // The dialog may have been destroyed since the check above, and Fill would then write to dead
    // combos.
    if (d.destroyed)
      break;
    // Apply listed the devices again and may have replaced values, so the combos must follow.
    d.Fill();
  }
  // This still runs OnDestroyed, which writes to d. Our reference is dropped only afterwards, so
  // the pointer is valid for both calls.
  gtk_widget_destroy(dialog);
  g_object_unref(dialog);
  if (failed)
    ShowMessageBox(parent, "Error", IPlugAPPHost::kNoDevicePairMessage, true);
}

} // namespace iplug
