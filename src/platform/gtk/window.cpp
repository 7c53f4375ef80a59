/*
 * Creates a GTK toplevel window holding a WebKit view, loads kOrigin plus "/" plus the entry's url
 * into it, and implements the layout operations in physical pixels. Sizes read from GTK are
 * multiplied by the scale factor; sizes sent to GTK are divided by it through to_units. Events
 * reach the page only for names registered through listen, by running a script that calls the
 * page's host object; close requests and focus changes take that path. destroyed_ is set by the
 * destroy signal and guards emit, destroy and the destructor, so the widget is destroyed only
 * once, while the reference taken at construction keeps window_ valid until the destructor.
 */
#include <cmath>

#include "platform/gtk/internal.h"
#include "platform/gtk/policy.h"

namespace qd::platform::gtk {
namespace {

// A null monitor gives nullopt. Otherwise every field is multiplied by the integer scale: a work
// area of 1920x1040 at (0,40) at scale 2 becomes 3840x2080 at (0,80). Negative products clamp to 0
// before the unsigned cast.
std::optional<WorkArea> work_area_of(GdkMonitor* monitor) {
  if (!monitor) return std::nullopt;
  GdkRectangle r;
  gdk_monitor_get_workarea(monitor, &r);
  const int scale = gdk_monitor_get_scale_factor(monitor);
  WorkArea a;
  a.x = r.x * scale;
  a.y = r.y * scale;
  a.width = static_cast<uint32_t>(std::max(0, r.width * scale));
  a.height = static_cast<uint32_t>(std::max(0, r.height * scale));
  return a;
}

// GTK sizes windows in its own device-independent units; physical pixels divide by the scale.
int to_units(double physical, int scale) {
  // The scale is clamped to 1 so a zero or negative value never divides, and lround rounds halves
  // away from zero: 1921 physical pixels at scale 2 give 960.5, then 961 units.
  return static_cast<int>(std::lround(physical / std::max(scale, 1)));
}

}  // namespace

MainWindow::MainWindow(App::Impl& app, const WindowEntry& entry, bool automation) : app_(app) {
  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  // Sinking the floating reference makes the window owned here, so window_ stays a valid object
  // after gtk_widget_destroy until the destructor's unref.
  g_object_ref_sink(window_);
  gtk_window_set_title(GTK_WINDOW(window_), entry.title.c_str());
  gtk_window_set_role(GTK_WINDOW(window_), entry.label.c_str());
  gtk_window_set_resizable(GTK_WINDOW(window_), entry.resizable);
  gtk_window_set_decorated(GTK_WINDOW(window_), entry.decorations);
  gtk_window_set_default_size(GTK_WINDOW(window_), static_cast<int>(entry.width),
                              static_cast<int>(entry.height));
  // Hints are set only when at least one minimum is given; a missing one becomes 0.
  if (entry.min_width || entry.min_height) {
    GdkGeometry g{};
    g.min_width = static_cast<int>(entry.min_width.value_or(0));
    g.min_height = static_cast<int>(entry.min_height.value_or(0));
    gtk_window_set_geometry_hints(GTK_WINDOW(window_), nullptr, &g, GDK_HINT_MIN_SIZE);
  }

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  install_bridge(content, app_);
  WebKitSettings* settings = webkit_settings_new();
  // The automation flag turns on developer extras and console output, and it is also passed to
  // secure_web_view, so the context menu keeps its inspect entry only in that mode.
  g_object_set(settings, "enable-developer-extras", automation, "enable-write-console-messages-to-stdout",
               automation, "javascript-can-access-clipboard", TRUE,
               "javascript-can-open-windows-automatically", FALSE, "enable-back-forward-navigation-gestures",
               FALSE, "allow-file-access-from-file-urls", FALSE, "allow-universal-access-from-file-urls",
               FALSE, "enable-dns-prefetching", FALSE, "enable-html5-local-storage", TRUE, "default-charset",
               "UTF-8", nullptr);
  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", app_.web_context,
                                       "user-content-manager", content, "settings", settings,
                                       "is-controlled-by-automation", automation, nullptr));
  // The view received these objects as construction properties; these unrefs release the
  // references returned by the _new calls.
  g_object_unref(settings);
  g_object_unref(content);
  // The policy handlers are connected before load_uri, so the very first navigation already passes
  // through them.
  secure_web_view(view_, app_, automation);
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  gtk_widget_show(GTK_WIDGET(view_));
  if (entry.drag_drop) connect_drops();

  g_signal_connect(window_, "delete-event", G_CALLBACK(on_delete), this);
  g_signal_connect(window_, "destroy", G_CALLBACK(on_destroy), this);
  g_signal_connect(window_, "notify::is-active", G_CALLBACK(on_active), this);

  // For an entry url "index.html" this gives kOrigin followed by "/index.html".
  std::string start = std::string(kOrigin) + "/" + entry.url;
  webkit_web_view_load_uri(view_, start.c_str());
  if (entry.visible) gtk_widget_show(window_);
}

// A pending drag leave timeout is removed first so it cannot fire on a freed object. Handlers are
// disconnected before destroying, so on_destroy does not run for this object and does not quit the
// main loop; the final unref balances the ref_sink in the constructor.
MainWindow::~MainWindow() {
  if (drag.leave_source) g_source_remove(drag.leave_source);
  if (!destroyed_) {
    destroyed_ = true;
    g_signal_handlers_disconnect_by_data(window_, this);
    gtk_widget_destroy(window_);
  }
  g_object_unref(window_);
}

// Does nothing once the window is destroyed or while no listener wants the event. The event name
// is quoted as JSON, but the payload is inserted verbatim, so it must already be valid JSON such
// as "null" or "true". The result of the script is not awaited.
void MainWindow::emit(const std::string& event, const std::string& payload_json) {
  if (destroyed_ || !has_listener(event)) return;
  const std::string script = "window.__QUANDREL_HOST__&&window.__QUANDREL_HOST__.emit(" + json_string(event) +
                             "," + payload_json + ")";
  webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                      nullptr, nullptr, nullptr, nullptr);
}

// Ids only increase and are never reused. One event can hold several ids, and has_listener stays
// true while any of them remains.
int MainWindow::listen(const std::string& event) {
  const int id = next_listener_++;
  listeners_[id] = event;
  return id;
}

void MainWindow::unlisten(int id) {
  listeners_.erase(id);
}

bool MainWindow::has_listener(const std::string& event) const {
  for (const auto& [id, e] : listeners_)
    if (e == event) return true;
  return false;
}

// Destroying the widget fires on_destroy, which sets destroyed_ and quits the main loop.
void MainWindow::destroy() {
  if (!destroyed_) gtk_widget_destroy(window_);
}

gboolean MainWindow::on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  auto* self = static_cast<MainWindow*>(data);
  // While the page listens it decides, and destroys the window itself when its handlers allow it.
  if (self->has_listener("close-requested")) {
    self->emit("close-requested", "null");
    return TRUE;
  }
  // FALSE lets GTK go on and destroy the window.
  return FALSE;
}

void MainWindow::on_destroy(GtkWidget*, gpointer data) {
  auto* self = static_cast<MainWindow*>(data);
  self->destroyed_ = true;
  // The end of this window ends the whole GTK main loop.
  gtk_main_quit();
}

void MainWindow::on_active(GObject*, GParamSpec*, gpointer data) {
  auto* self = static_cast<MainWindow*>(data);
  const bool active = gtk_window_is_active(self->gtk_window());
  // The property notification can repeat the same state; only an actual change is sent to the
  // page.
  if (active == self->focused_) return;
  self->focused_ = active;
  self->emit("window-focus", active ? "true" : "false");
}

Result<std::optional<WorkArea>> MainWindow::current_monitor() {
  GdkDisplay* display = gtk_widget_get_display(window_);
  if (!display) return err("无法取得显示器信息");
  // Realizing creates the GdkWindow even for a hidden window, so a monitor can be asked for before
  // show. Without a GdkWindow the answer is nullopt.
  gtk_widget_realize(window_);
  GdkWindow* gdk = gtk_widget_get_window(window_);
  return work_area_of(gdk ? gdk_display_get_monitor_at_window(display, gdk) : nullptr);
}

Result<std::optional<WorkArea>> MainWindow::primary_monitor() {
  GdkDisplay* display = gtk_widget_get_display(window_);
  if (!display) return err("无法取得显示器信息");
  // A display without a primary monitor answers nullopt, not an error.
  return work_area_of(gdk_display_get_primary_monitor(display));
}

Result<PhysicalSize> MainWindow::outer_size() {
  gtk_widget_realize(window_);
  GdkWindow* gdk = gtk_widget_get_window(window_);
  if (!gdk) return err("无法取得窗口尺寸");
  GdkRectangle frame;
  gdk_window_get_frame_extents(gdk, &frame);
  auto inner = inner_size();
  // An error from inner_size is passed on as it is.
  if (!inner) return inner;
  const int scale = gdk_window_get_scale_factor(gdk);
  // Before the window manager has framed it the extents are the bare window's.
  PhysicalSize s{static_cast<uint32_t>(std::max(0, frame.width * scale)),
                 static_cast<uint32_t>(std::max(0, frame.height * scale))};
  // Raising the frame to the inner size keeps the outer size from ever being smaller than the
  // inner size.
  s.width = std::max(s.width, inner->width);
  s.height = std::max(s.height, inner->height);
  return s;
}

Result<PhysicalSize> MainWindow::inner_size() {
  int w = 0, h = 0;
  // The size is in GTK units and is multiplied by the widget's scale: 800x600 at scale 2 gives
  // 1600x1200.
  gtk_window_get_size(gtk_window(), &w, &h);
  const int scale = gtk_widget_get_scale_factor(window_);
  return PhysicalSize{static_cast<uint32_t>(std::max(0, w * scale)),
                      static_cast<uint32_t>(std::max(0, h * scale))};
}

Result<double> MainWindow::scale_factor() {
  // GTK reports only whole scale factors, so this is always an integer value.
  return static_cast<double>(gtk_widget_get_scale_factor(window_));
}

Result<void> MainWindow::set_min_size_physical(uint32_t width, uint32_t height) {
  const int scale = gtk_widget_get_scale_factor(window_);
  GdkGeometry g{};
  g.min_width = to_units(width, scale);
  g.min_height = to_units(height, scale);
  // Each call replaces the earlier minimum hints, including those set in the constructor.
  gtk_window_set_geometry_hints(gtk_window(), nullptr, &g, GDK_HINT_MIN_SIZE);
  return ok();
}

Result<void> MainWindow::set_size_physical(uint32_t width, uint32_t height) {
  const int scale = gtk_widget_get_scale_factor(window_);
  // Clamped to 1 because a tiny physical size, such as 1 pixel at scale 2 (0.5, then 1) or 0, must
  // not reach GTK as 0 units.
  gtk_window_resize(gtk_window(), std::max(1, to_units(width, scale)), std::max(1, to_units(height, scale)));
  return ok();
}

// Logical sizes are already GTK units, so they are only rounded and clamped, never scaled.
Result<void> MainWindow::set_size_logical(double width, double height) {
  gtk_window_resize(gtk_window(), std::max(1, static_cast<int>(std::lround(width))),
                    std::max(1, static_cast<int>(std::lround(height))));
  return ok();
}

Result<void> MainWindow::set_position_physical(int32_t x, int32_t y) {
  const int scale = gtk_widget_get_scale_factor(window_);
  // Coordinates are divided the same way: x = -3 at scale 2 gives -1.5, then -2.
  gtk_window_move(gtk_window(), to_units(x, scale), to_units(y, scale));
  return ok();
}

Result<void> MainWindow::show() {
  gtk_widget_show(window_);
  // Showing maps the window; presenting also raises it and asks for focus.
  gtk_window_present(gtk_window());
  return ok();
}

}  // namespace qd::platform::gtk
