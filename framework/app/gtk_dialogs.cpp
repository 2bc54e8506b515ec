/*
 * Shows message boxes and file choosers without blocking. Each public call builds its dialog and
 * passes it with an Answer to _Show, which connects the response and lists the dialog in mOpen.
 * _OnResponse takes the entry out of the list, lets the Answer read the dialog, destroys the
 * dialog and only then runs the completion. CloseAll empties the same list without calling an
 * Answer.
 */
#include "framework/app/gtk_dialogs.h"

#include <algorithm>
#include <cctype>
#include <gtk/gtk.h>
#include <utility>

#include "framework/app/guarded.h"

namespace iplug {

using namespace igraphics;

namespace {

// The result also serves as the button's GTK response id, which lets a response be matched back to
// its button.
struct Button {
  const char* label;
  EMsgBoxResult result;
};

// The buttons of each kind of box, in the order they are shown; the first is the default.
std::vector<Button> ButtonsOf(EMsgBoxType type)
{
  switch (type) {
  case kMB_OK:
    return {{"_OK", kOK}};
  case kMB_OKCANCEL:
    return {{"_OK", kOK}, {"_Cancel", kCANCEL}};
  case kMB_ABORTRETRYIGNORE:
    return {{"_Abort", kABORT}, {"_Retry", kRETRY}, {"_Ignore", kIGNORE}};
  case kMB_YESNOCANCEL:
    return {{"_Yes", kYES}, {"_No", kNO}, {"_Cancel", kCANCEL}};
  case kMB_YESNO:
    return {{"_Yes", kYES}, {"_No", kNO}};
  case kMB_RETRYCANCEL:
    return {{"_Retry", kRETRY}, {"_Cancel", kCANCEL}};
  }
  // Reached for a value with no case above; the list is never empty, so front() on it is valid.
  return {{"_OK", kOK}};
}

// The answer when the response is none of the buttons, as when the box is closed from its frame.
// The default covers the kinds with a Cancel button.
EMsgBoxResult ClosedAnswer(EMsgBoxType type)
{
  switch (type) {
  case kMB_OK:
    return kOK;
  case kMB_YESNO:
    return kNO;
  case kMB_ABORTRETRYIGNORE:
    return kABORT;
  default:
    return kCANCEL;
  }
}

// One pattern per extension that matches it in any case ("wav" -> "*.[wW][aA][vV]"); false for no
// extensions.
bool AddPatterns(GtkFileFilter* filter, const std::string& extensions, std::string& name)
{
  const std::vector<std::string> list = FileExtensionsOf(extensions);
  for (const std::string& ext : list) {
    // Brackets are needed because GTK's patterns are case-sensitive. Characters other than letters
    // go in as they are: "mp3" gives "*.[mM][pP]3".
    std::string pattern = "*.";
    for (const char c : ext) {
      const auto u = static_cast<unsigned char>(c);
      if (std::isalpha(u))
        pattern += std::string("[") + static_cast<char>(std::tolower(u)) + static_cast<char>(std::toupper(u)) + "]";
      else
        pattern += c;
    }
    name += (name.empty() ? "" : ", ") + ext;
    gtk_file_filter_add_pattern(filter, pattern.c_str());
  }
  return !list.empty();
}

} // namespace

// Its address is the signal's data, so entries are held by pointer and do not move when mOpen
// grows.
struct GtkDialogs::Entry {
  GtkDialogs* owner;
  GtkWidget* dialog; // with a reference of ours, so it stays valid whoever destroys the dialog
  gulong handler;
  Answer answer;
};

GtkDialogs::GtkDialogs(GtkWindow* parent)
    : mParent(parent)
{
}

GtkDialogs::~GtkDialogs() { CloseAll(); }

void GtkDialogs::_Show(GtkWidget* dialog, Answer answer)
{
  g_object_ref(dialog);
  auto entry = std::make_unique<Entry>(Entry{this, dialog, 0, std::move(answer)});
  entry->handler = g_signal_connect(dialog, "response", G_CALLBACK(&GtkDialogs::_OnResponse), entry.get());
  if (mParent) {
    gtk_window_set_transient_for(GTK_WINDOW(dialog), mParent);
    gtk_window_set_destroy_with_parent(GTK_WINDOW(dialog), TRUE);
    gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER_ON_PARENT);
  } else {
    gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
  }
  gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
  mOpen.push_back(std::move(entry));
  gtk_window_present(GTK_WINDOW(dialog));
}

void GtkDialogs::_OnResponse(GtkWidget* dialog, int response, void* data)
{
  Guarded("dialog", [&] {
    auto* self = static_cast<Entry*>(data)->owner;
    const auto it = std::find_if(self->mOpen.begin(), self->mOpen.end(),
                                 [&](const std::unique_ptr<Entry>& e) { return e.get() == data; });
    if (it == self->mOpen.end())
      return;
    // Out of the list before anything runs: the completion may open another dialog, close
    // them all or end the editor (and this object).
    const std::unique_ptr<Entry> entry = std::move(*it);
    self->mOpen.erase(it);
    // No later response may arrive with this entry, which is freed when the function returns.
    g_signal_handler_disconnect(dialog, entry->handler);
    // Read while the dialog still exists: a chooser's file name is gone with it.
    std::function<void()> then = entry->answer(dialog, response);
    gtk_widget_destroy(dialog);
    g_object_unref(dialog);
    // From here only locals are used, since the completion may delete the GtkDialogs object.
    if (then)
      then();
  });
}

void GtkDialogs::CloseAll()
{
  // Taken into a local first, so anything the destruction sets off finds mOpen empty and cannot
  // disturb this loop.
  std::vector<std::unique_ptr<Entry>> open = std::move(mOpen);
  mOpen.clear();
  for (const std::unique_ptr<Entry>& entry : open) {
    g_signal_handler_disconnect(entry->dialog, entry->handler);
    gtk_widget_destroy(entry->dialog);
    g_object_unref(entry->dialog);
  }
}

void GtkDialogs::ShowMessageBox(const std::string& text, const std::string& caption, EMsgBoxType type,
                                IMsgBoxCompletionHandlerFunc completion)
{
  GtkWidget* box = gtk_message_dialog_new(mParent, GTK_DIALOG_DESTROY_WITH_PARENT, GTK_MESSAGE_OTHER, GTK_BUTTONS_NONE,
                                          "%s", text.c_str());
  gtk_window_set_title(GTK_WINDOW(box), caption.c_str());
  const std::vector<Button> buttons = ButtonsOf(type);
  for (const Button& button : buttons)
    gtk_dialog_add_button(GTK_DIALOG(box), button.label, button.result);
  gtk_dialog_set_default_response(GTK_DIALOG(box), buttons.front().result);
  // Buttons and completion are captured by value, since this call has returned before the user
  // answers.
  _Show(box, [type, buttons, completion = std::move(completion)](GtkWidget*, int response) -> std::function<void()> {
    if (!completion)
      return {};
    // Stands unless a button matches: closing a kMB_YESNO box sends GTK_RESPONSE_DELETE_EVENT and
    // so gives kNO.
    EMsgBoxResult result = ClosedAnswer(type);
    for (const Button& button : buttons) {
      if (response == button.result)
        result = button.result;
    }
    return [completion, result] { completion(result); };
  });
}

void GtkDialogs::PromptForFile(EFileAction action, const std::string& folder, const std::string& extensions,
                               FileCompletion completion)
{
  const bool save = action == EFileAction::Save;
  GtkWidget* chooser = gtk_file_chooser_dialog_new(
      save ? "Save As" : "Open", mParent, save ? GTK_FILE_CHOOSER_ACTION_SAVE : GTK_FILE_CHOOSER_ACTION_OPEN, "_Cancel",
      GTK_RESPONSE_CANCEL, save ? "_Save" : "_Open", GTK_RESPONSE_ACCEPT, nullptr);
  gtk_dialog_set_default_response(GTK_DIALOG(chooser), GTK_RESPONSE_ACCEPT);
  if (save)
    gtk_file_chooser_set_do_overwrite_confirmation(GTK_FILE_CHOOSER(chooser), TRUE);
  if (!folder.empty())
    gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(chooser), folder.c_str());
  GtkFileFilter* filter = gtk_file_filter_new();
  std::string name;
  if (AddPatterns(filter, extensions, name)) {
    gtk_file_filter_set_name(filter, name.c_str());
    gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(chooser), filter);
    GtkFileFilter* all = gtk_file_filter_new();
    gtk_file_filter_set_name(all, "All files");
    gtk_file_filter_add_pattern(all, "*");
    gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(chooser), all);
  } else {
    // A new filter carries a floating reference that a chooser would take over; with no chooser to
    // take it, it is sunk and released here, or it would leak.
    g_object_ref_sink(filter);
    g_object_unref(filter);
  }
  _Show(chooser, [completion = std::move(completion)](GtkWidget* dialog, int response) -> std::function<void()> {
    if (!completion)
      return {};
    std::string path;
    if (response == GTK_RESPONSE_ACCEPT) {
      // Null when the choice has no local path; path then stays empty, as on cancelling. The
      // returned string is ours to free.
      if (gchar* file = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) {
        path = file;
        g_free(file);
      }
    }
    return [completion, path] { completion(path); };
  });
}

} // namespace iplug
