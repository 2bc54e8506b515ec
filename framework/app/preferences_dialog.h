// The Preferences dialog in GTK: the view of PreferencesModel [GUI thread].
//
// "Audio Device Settings": Driver Type, Input Device, Output Device, Buffer Size, Sampling
// Rate, Input 1 (L), Input 2 (R), Output 1 (L), Output 2 (R) and a "Config..." button that
// stays insensitive; "MIDI Device Settings": Input Device, Output Device, Input Channel,
// Output Channel; buttons Apply, OK (the default) and Cancel. Every list is a drop-down.
#pragma once

typedef struct _GtkWindow GtkWindow;

namespace iplug {

class IPlugAPPHost;

// Runs the dialog modally over parent until OK, Cancel or its close button (which counts as
// Cancel). Apply keeps it open. When the audio devices do not open, an "Error" box says so.
void RunPreferencesDialog(GtkWindow* parent, IPlugAPPHost& host);

} // namespace iplug
