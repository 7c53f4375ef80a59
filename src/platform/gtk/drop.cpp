// Files dragged onto the web view reach the page as host events with absolute paths; WebKit never
// sees them (it would otherwise open the file in the view).
#include <cmath>

#include "platform/gtk/internal.h"
#include "records/page_path.h"

namespace qd::platform::gtk {
namespace {

GdkAtom uri_list() {
  return gdk_atom_intern_static_string("text/uri-list");
}

// Files dragged in from another program; the page's own drags (text, links) stay WebKit's.
bool carries_files(GtkWidget* widget, GdkDragContext* context) {
  if (gtk_drag_get_source_widget(context)) return false;
  GtkTargetList* targets = gtk_target_list_new(nullptr, 0);
  gtk_target_list_add(targets, uri_list(), 0, 0);
  const GdkAtom found = gtk_drag_dest_find_target(widget, context, targets);
  gtk_target_list_unref(targets);
  return found == uri_list();
}

std::string position_json(MainWindow& w) {
  const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(w.view()));
  return "{\"x\":" + std::to_string(std::lround(w.drag.x * scale)) +
         ",\"y\":" + std::to_string(std::lround(w.drag.y * scale)) + "}";
}

std::string paths_json(GtkSelectionData* data) {
  std::string out = "[";
  bool first = true;
  gchar** uris = gtk_selection_data_get_uris(data);
  for (gchar** u = uris; u && *u; ++u) {
    gchar* path = g_filename_from_uri(*u, nullptr, nullptr);  // local files only
    if (!path) continue;
    if (!first) out += ",";
    first = false;
    // A name that is not UTF-8 reaches the page in the form it can give back to open the file.
    json::put_path(out, path);
    g_free(path);
  }
  g_strfreev(uris);
  return out + "]";
}

gboolean send_leave(gpointer data) {
  auto* w = static_cast<MainWindow*>(data);
  w->drag.leave_source = 0;
  if (w->drag.active && !w->drag.drop_pending) {
    if (w->drag.enter_sent) w->emit("file-drop", "{\"type\":\"leave\"}");
    w->drag = MainWindow::Drag{};
  }
  return G_SOURCE_REMOVE;
}

gboolean on_motion(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time, gpointer data) {
  auto* w = static_cast<MainWindow*>(data);
  if (!carries_files(widget, context)) return FALSE;
  if (w->drag.leave_source) {
    g_source_remove(w->drag.leave_source);
    w->drag.leave_source = 0;
  }
  w->drag.x = x;
  w->drag.y = y;
  if (!w->drag.active) {
    // The paths come with the data; "enter" is sent once they arrive.
    w->drag.active = true;
    gtk_drag_get_data(widget, context, uri_list(), time);
  } else if (w->drag.enter_sent) {
    w->emit("file-drop", "{\"type\":\"over\",\"position\":" + position_json(*w) + "}");
  }
  gdk_drag_status(context, GDK_ACTION_COPY, time);
  return TRUE;
}

void on_leave(GtkWidget* widget, GdkDragContext* context, guint, gpointer data) {
  auto* w = static_cast<MainWindow*>(data);
  if (!w->drag.active || !carries_files(widget, context)) return;
  g_signal_stop_emission_by_name(widget, "drag-leave");
  // GTK sends a leave before every drop: wait a turn to see whether a drop follows.
  if (!w->drag.leave_source) w->drag.leave_source = g_idle_add(send_leave, w);
}

gboolean on_drop(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time, gpointer data) {
  auto* w = static_cast<MainWindow*>(data);
  if (!carries_files(widget, context)) return FALSE;
  if (w->drag.leave_source) {
    g_source_remove(w->drag.leave_source);
    w->drag.leave_source = 0;
  }
  w->drag.active = true;
  w->drag.drop_pending = true;
  w->drag.x = x;
  w->drag.y = y;
  gtk_drag_get_data(widget, context, uri_list(), time);
  return TRUE;
}

void on_data(GtkWidget* widget, GdkDragContext* context, gint, gint, GtkSelectionData* data, guint,
             guint time, gpointer self) {
  auto* w = static_cast<MainWindow*>(self);
  if (!w->drag.active || gtk_selection_data_get_target(data) != uri_list()) return;
  g_signal_stop_emission_by_name(widget, "drag-data-received");
  const std::string paths = paths_json(data);
  if (w->drag.drop_pending) {
    w->emit("file-drop",
            "{\"type\":\"drop\",\"paths\":" + paths + ",\"position\":" + position_json(*w) + "}");
    gtk_drag_finish(context, TRUE, FALSE, time);
    w->drag = MainWindow::Drag{};
  } else if (!w->drag.enter_sent) {
    w->drag.enter_sent = true;
    w->emit("file-drop",
            "{\"type\":\"enter\",\"paths\":" + paths + ",\"position\":" + position_json(*w) + "}");
  }
}

}  // namespace

void MainWindow::connect_drops() {
  GtkWidget* v = GTK_WIDGET(view_);
  g_signal_connect(v, "drag-motion", G_CALLBACK(on_motion), this);
  g_signal_connect(v, "drag-leave", G_CALLBACK(on_leave), this);
  g_signal_connect(v, "drag-drop", G_CALLBACK(on_drop), this);
  g_signal_connect(v, "drag-data-received", G_CALLBACK(on_data), this);
}

}  // namespace qd::platform::gtk
