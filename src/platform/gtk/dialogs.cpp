/*
 * Runs the file choosers and message boxes that the page asks for, and answers each through its
 * FacilityReply once the user has chosen. run_chooser builds a native chooser and hands a heap
 * ChooserRun to on_chooser_response, which sends the answer and then frees both. A save whose
 * chosen name already exists goes instead through refuse_existing and on_refusal_closed, which
 * show the same chooser again on the same run. message_dialog keeps its button labels in a
 * MessageRun so that on_message_response can answer with the label of the chosen button.
 */
#include <vector>

#include "platform/files.h"
#include "platform/gtk/internal.h"
#include "platform/gtk/policy.h"
#include "records/page_path.h"

namespace qd::platform::gtk {
namespace {

// Every dialog runs asynchronously: its answer arrives through the response signal, never from a
// nested main loop.
struct ChooserRun {
  // Holds the chooser's initial reference from gtk_file_chooser_native_new; on_chooser_response
  // releases it after replying.
  GtkFileChooserNative* chooser;
  FacilityReply reply;
  // The window that the refusal box is modal to.
  GtkWindow* parent;
};

// No export replaces a file, so the save dialog never offers to: a name that exists is refused with
// the program's own words, and the dialog comes back on the same folder and name to pick again.
inline constexpr const char* kTargetExists = "目标文件已存在，请另选文件名";

// Declared ahead because refuse_existing uses it and it is defined further down.
GtkWidget* message_box(GtkWindow* parent, GtkMessageType type, const std::string& title,
                       const std::string& message);
void on_chooser_response(GtkNativeDialog* dialog, gint response, gpointer data);

// Any response closes the refusal box. The run is not freed here, because the same chooser and run
// take the next answer.
void on_refusal_closed(GtkDialog* box, gint, gpointer data) {
  gtk_widget_destroy(GTK_WIDGET(box));
  auto* run = static_cast<ChooserRun*>(data);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(run->chooser));
}

// Called before the chooser's answer is sent. Setting the folder and name first means that
// reshowing the chooser puts the user back on the refused choice. The dir and base strings are
// copies, so the caller may free `path` as soon as this returns.
void refuse_existing(ChooserRun* run, const char* path) {
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(run->chooser);
  gchar* dir = g_path_get_dirname(path);
  gchar* base = g_path_get_basename(path);
  gtk_file_chooser_set_current_folder(chooser, dir);
  gtk_file_chooser_set_current_name(chooser, base);
  GtkWidget* box = message_box(run->parent, GTK_MESSAGE_WARNING, "文件已存在", kTargetExists);
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(box),
                                           "“%s”已在 %s 中。为保护已有数据，不会覆盖已有文件。", base, dir);
  gtk_dialog_add_button(GTK_DIALOG(box), "重新选择", GTK_RESPONSE_OK);
  gtk_dialog_set_default_response(GTK_DIALOG(box), GTK_RESPONSE_OK);
  // The box answers on the run itself, which keeps the chooser alive until the final answer.
  g_signal_connect(box, "response", G_CALLBACK(on_refusal_closed), run);
  gtk_widget_show(box);
  g_free(base);
  g_free(dir);
}

// Reads args.filters as an array of { name, extensions }. A missing or non-array value adds no
// filters. Each property read returns a new reference, which is released in the same pass.
void add_filters(GtkFileChooser* chooser, JSCValue* args) {
  JSCValue* filters = jsc_value_is_object(args) ? jsc_value_object_get_property(args, "filters") : nullptr;
  if (filters && jsc_value_is_array(filters)) {
    // A missing length reads as 0, so the loop does not run.
    const auto count = number_member(filters, "length").value_or(0);
    for (int i = 0; i < static_cast<int>(count); ++i) {
      JSCValue* f = jsc_value_object_get_property_at_index(filters, static_cast<guint>(i));
      JSCValue* exts = jsc_value_is_object(f) ? jsc_value_object_get_property(f, "extensions") : nullptr;
      GtkFileFilter* filter = gtk_file_filter_new();
      gtk_file_filter_set_name(filter, string_member(f, "name").value_or("").c_str());
      bool any = false;
      if (exts && jsc_value_is_array(exts)) {
        const auto n = number_member(exts, "length").value_or(0);
        for (int k = 0; k < static_cast<int>(n); ++k) {
          JSCValue* e = jsc_value_object_get_property_at_index(exts, static_cast<guint>(k));
          if (jsc_value_is_string(e)) {
            gchar* ext = jsc_value_to_string(e);
            // A filter entry of "xlsx" becomes the pattern *.[xX][lL][sS][xX].
            gtk_file_filter_add_pattern(filter, case_insensitive_pattern(ext).c_str());
            g_free(ext);
            any = true;
          }
          g_object_unref(e);
        }
      }
      // A filter without a single string extension is dropped. Sinking its floating reference and
      // then releasing it frees the filter.
      if (any)
        gtk_file_chooser_add_filter(chooser, filter);  // takes the floating reference
      else
        g_object_ref_sink(filter), g_object_unref(filter);
      if (exts) g_object_unref(exts);
      g_object_unref(f);
    }
  }
  if (filters) g_object_unref(filters);
}

// A chosen path as the page holds it: one in a folder or with a name that is not UTF-8 comes in the
// form the page gives back to the commands.
std::string page_path_json(const char* path) {
  std::string out;
  json::put_path(out, path);
  return out;
}

// Joins items that are already JSON text. For example, the items "a" and "b" (with their quotes)
// give ["a","b"], and an empty vector gives [].
std::string json_list(const std::vector<std::string>& items) {
  std::string out(1, '[');
  for (size_t i = 0; i < items.size(); ++i) {
    if (i) out.push_back(',');
    out.append(items[i]);
  }
  out.push_back(']');
  return out;
}

// The answer is JSON text: null for a cancel, for a closed dialog or when no name is chosen; one
// path for a single choice; a list of paths when multiple selection is on. The reply's ok flag is
// true even for a cancel.
void on_chooser_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  auto* run = static_cast<ChooserRun*>(data);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  std::string answer = "null";
  if (response == GTK_RESPONSE_ACCEPT &&
      gtk_file_chooser_get_action(chooser) == GTK_FILE_CHOOSER_ACTION_SAVE) {
    gchar* name = gtk_file_chooser_get_filename(chooser);
    // The check happens before the answer is sent. When it finds the name, the function returns
    // without replying or freeing, so the user can choose again.
    const bool exists = name && path_exists_nofollow(name);
    if (exists) refuse_existing(run, name);
    g_free(name);
    if (exists) return;
  }
  if (response == GTK_RESPONSE_ACCEPT) {
    if (gtk_file_chooser_get_select_multiple(chooser)) {
      GSList* names = gtk_file_chooser_get_filenames(chooser);
      std::vector<std::string> paths;
      for (GSList* l = names; l; l = l->next) paths.push_back(page_path_json(static_cast<char*>(l->data)));
      answer = json_list(paths);
      g_slist_free_full(names, g_free);
    } else if (gchar* name = gtk_file_chooser_get_filename(chooser)) {
      answer = page_path_json(name);
      g_free(name);
    }
  }
  // Reply first, then release the chooser and the run, which nothing uses after this.
  run->reply(true, answer);
  g_object_unref(run->chooser);
  delete run;
}

void run_chooser(MainWindow& window, GtkFileChooserAction action, JSCValue* args, FacilityReply reply) {
  const bool save = action == GTK_FILE_CHOOSER_ACTION_SAVE;
  const std::string title = string_member(args, "title").value_or(save ? "保存文件" : "打开文件");
  GtkFileChooserNative* chooser =
      gtk_file_chooser_native_new(title.c_str(), window.gtk_window(), action, save ? "保存" : "打开", "取消");
  GtkFileChooser* fc = GTK_FILE_CHOOSER(chooser);
  // Only local paths are accepted, so get_filename has a file-system path to return.
  gtk_file_chooser_set_local_only(fc, TRUE);
  if (save) {
    // Its own question would offer to replace the file; the answer handler refuses the name instead.
    gtk_file_chooser_set_do_overwrite_confirmation(fc, FALSE);
    // An empty defaultPath counts as none. Only an absolute path also sets the folder:
    // /home/u/out.xlsx opens /home/u with the name out.xlsx, while out.xlsx sets only the name.
    if (auto def = string_member(args, "defaultPath"); def && !def->empty()) {
      *def = json::path_from_page(*def);
      gchar* base = g_path_get_basename(def->c_str());
      if (g_path_is_absolute(def->c_str())) {
        gchar* dir = g_path_get_dirname(def->c_str());
        gtk_file_chooser_set_current_folder(fc, dir);
        g_free(dir);
      }
      gtk_file_chooser_set_current_name(fc, base);
      g_free(base);
    }
  } else {
    // Multiple selection is offered only for opening; a save dialog always answers a single path.
    gtk_file_chooser_set_select_multiple(fc, bool_member(args, "multiple").value_or(false));
  }
  add_filters(fc, args);
  // The run is freed in on_chooser_response, after the final answer.
  auto* run = new ChooserRun{chooser, std::move(reply), window.gtk_window()};
  g_signal_connect(chooser, "response", G_CALLBACK(on_chooser_response), run);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
}

struct MessageRun {
  std::string ok_label;
  std::optional<std::string> cancel_label;
  FacilityReply reply;
};

// Every response except OK (the cancel button, Escape, closing the window) reports the cancel
// label if there is one; otherwise it reports the OK label.
void on_message_response(GtkDialog* dialog, gint response, gpointer data) {
  auto* run = static_cast<MessageRun*>(data);
  // Closing the box without a choice counts as the cancel button where there is one.
  const std::string& label =
      response == GTK_RESPONSE_OK || !run->cancel_label ? run->ok_label : *run->cancel_label;
  // The run is freed before the box is destroyed; nothing reads it after the reply.
  if (run->reply) run->reply(true, json_string(label));
  delete run;
  gtk_widget_destroy(GTK_WIDGET(dialog));
}

GtkWidget* message_box(GtkWindow* parent, GtkMessageType type, const std::string& title,
                       const std::string& message) {
  // No buttons are built in, so each caller adds its own. The "%s" format keeps a % in the message
  // from being read as a format directive.
  GtkWidget* d = gtk_message_dialog_new(parent, GTK_DIALOG_DESTROY_WITH_PARENT, type, GTK_BUTTONS_NONE, "%s",
                                        message.c_str());
  gtk_window_set_title(GTK_WINDOW(d), title.c_str());
  // The box is modal only when it has a parent window to be modal to.
  gtk_window_set_modal(GTK_WINDOW(d), parent != nullptr);
  return d;
}

}  // namespace

void open_file_dialog(MainWindow& window, JSCValue* args, FacilityReply reply) {
  run_chooser(window, GTK_FILE_CHOOSER_ACTION_OPEN, args, std::move(reply));
}

void save_file_dialog(MainWindow& window, JSCValue* args, FacilityReply reply) {
  run_chooser(window, GTK_FILE_CHOOSER_ACTION_SAVE, args, std::move(reply));
}

void message_dialog(MainWindow& window, JSCValue* args, FacilityReply reply) {
  // Any kind other than warning or error, or no kind at all, shows as info.
  const std::string kind = string_member(args, "kind").value_or("info");
  const GtkMessageType type = kind == "warning" ? GTK_MESSAGE_WARNING
                              : kind == "error" ? GTK_MESSAGE_ERROR
                                                : GTK_MESSAGE_INFO;
  auto* run = new MessageRun{string_member(args, "okLabel").value_or("确定"),
                             string_member(args, "cancelLabel"), std::move(reply)};
  GtkWidget* d = message_box(window.gtk_window(), type,
                             string_member(args, "title").value_or(window.app().config.product_name),
                             string_member(args, "message").value_or(""));
  // The cancel button is added before OK, so OK comes last in the row.
  if (run->cancel_label)
    gtk_dialog_add_button(GTK_DIALOG(d), run->cancel_label->c_str(), GTK_RESPONSE_CANCEL);
  gtk_dialog_add_button(GTK_DIALOG(d), run->ok_label.c_str(), GTK_RESPONSE_OK);
  // The caller names the button that Enter chooses and that has the focus: a question whose OK
  // button throws work away has the cancel button as its default.
  const bool cancel_default =
      run->cancel_label && string_member(args, "defaultButton").value_or("ok") == "cancel";
  gtk_dialog_set_default_response(GTK_DIALOG(d), cancel_default ? GTK_RESPONSE_CANCEL : GTK_RESPONSE_OK);
  g_signal_connect(d, "response", G_CALLBACK(on_message_response), run);
  gtk_widget_show(d);
}

void show_message(GtkWindow* parent, const std::string& message) {
  GtkWidget* d = message_box(parent, GTK_MESSAGE_INFO, "衡镜", message);
  gtk_dialog_add_button(GTK_DIALOG(d), "确定", GTK_RESPONSE_OK);
  // Any response destroys the box directly; nothing is reported back.
  g_signal_connect(d, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
  gtk_widget_show(d);
}

}  // namespace qd::platform::gtk
