// GTK 3 + WebKitGTK 4.1 backend of the window shell: the windows, their signals, the page's
// crash reloads, and the event loop. pkg-config: gtk+-3.0 webkit2gtk-4.1
//
// Each window owns a web view with its own user content manager, so the bridge knows which
// window a message comes from. The parts of a window live beside this file: pages are served
// from the asset table under the "mavlin" scheme (page_scheme_gtk.h), commands and events travel
// through the bridge (bridge_delivery_gtk.h), and the view cannot be led away from the
// program's pages (navigation_policy_gtk.h).
//
// A page whose web process ends is reloaded, at most twice within 30 s; on the third end within
// 30 s a dialog says "The page cannot be shown" and closing it closes the window. Closing the
// window, SIGTERM, SIGINT and SIGHUP end the event loop.
//
// Threads: everything here runs on the main thread, except quit_event_loop, which posts itself
// there.

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <csignal>
#include <cstddef>
#include <memory>
#include <string>

#include "logging/log.h"
#include "shell/application.h"
#include "shell/bridge_delivery_gtk.h"
#include "shell/gobject_ptr_gtk.h"
#include "shell/main_thread.h"
#include "shell/navigation_policy_gtk.h"
#include "shell/page_scheme_gtk.h"
#include "shell/window_backend.h"
#include "shell/window_context_gtk.h"

namespace mavlin::shell {
namespace {

constexpr std::string_view kLogTarget = "mavlin::shell::window";

// After this many ends of its web process within kPageEndWindow, a page is not reloaded again.
constexpr std::size_t kPageEndsToGiveUp = 3;
constexpr std::chrono::seconds kPageEndWindow{30};

// Main thread only.
int g_exit_code = 0;
bool g_exit_requested = false;

// Ends the event loop, once: whatever asks first (the window closing, a signal, an exit request).
void quit_once() {
  if (g_exit_requested) return;
  g_exit_requested = true;
  gtk_main_quit();
}

// The page is the whole interface: no navigation or reload entries in its context menu.
gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*, gpointer) {
  for (GList* item = webkit_context_menu_get_items(menu); item;) {
    auto* entry = static_cast<WebKitContextMenuItem*>(item->data);
    item = item->next;
    switch (webkit_context_menu_item_get_stock_action(entry)) {
      case WEBKIT_CONTEXT_MENU_ACTION_GO_BACK:
      case WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD:
      case WEBKIT_CONTEXT_MENU_ACTION_STOP:
      case WEBKIT_CONTEXT_MENU_ACTION_RELOAD: webkit_context_menu_remove(menu, entry); break;
      default: break;
    }
  }
  return FALSE;
}

// Tells the user, in a dialog over the window, that the page will not come back; the page's
// last picture is taken away, so nothing dead looks alive. Closing the dialog closes the window
// (and so ends the app, as closing the window does).
void show_page_lost(WindowContext* window) {
  gtk_widget_hide(GTK_WIDGET(window->view));
  GtkWidget* dialog = gtk_message_dialog_new(
      GTK_WINDOW(window->window), GTK_DIALOG_DESTROY_WITH_PARENT, GTK_MESSAGE_ERROR, GTK_BUTTONS_CLOSE,
      "The page cannot be shown");
  gtk_message_dialog_format_secondary_text(
      GTK_MESSAGE_DIALOG(dialog),
      "Its web process ended %zu times within %lld seconds, so it is not started again. "
      "The log file has the details.",
      kPageEndsToGiveUp, static_cast<long long>(kPageEndWindow.count()));
  gtk_window_set_title(GTK_WINDOW(dialog), "The page cannot be shown");
  g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkDialog*, gint, gpointer main_window) {
    gtk_widget_destroy(GTK_WIDGET(main_window));
  }), window->window);
  gtk_widget_show(dialog);
}

void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer data) {
  auto* window = static_cast<WindowContext*>(data);
  const char* what = reason == WEBKIT_WEB_PROCESS_CRASHED ? "web process crashed" : "web process ended";
  if (window->reloads.allow_restart(RestartBudget::Clock::now())) {
    log::error(kLogTarget, std::string(what) + "; reloading the page");
    webkit_web_view_reload(view);
    return;
  }
  log::error(kLogTarget, std::string(what) + " again: " + std::to_string(kPageEndsToGiveUp) + " ends within " +
                             std::to_string(kPageEndWindow.count()) + " s; the page is not reloaded");
  show_page_lost(window);
}

void on_window_destroyed(GtkWidget*, gpointer data) {
  auto* closing = static_cast<WindowContext*>(data);
  // Nothing may reach this window's context once it is gone.
  g_signal_handlers_disconnect_by_data(closing->content, closing);
  g_signal_handlers_disconnect_by_data(closing->view, closing);
  closing->app->page_changed({});
  delete closing;
  quit_once();
}

void apply_black_background(GtkWidget* window) {
  GObjectPtr<GtkCssProvider> css(gtk_css_provider_new());
  gtk_css_provider_load_from_data(css.get(), "window { background-color: #000000; }", -1, nullptr);
  gtk_style_context_add_provider(gtk_widget_get_style_context(window), GTK_STYLE_PROVIDER(css.get()),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

void set_icon(GtkWidget* window, const std::array<std::uint8_t, 4096>* icon) {
  if (!icon) return;
  GObjectPtr<GdkPixbuf> pixbuf(gdk_pixbuf_new_from_data(icon->data(), GDK_COLORSPACE_RGB, TRUE, 8, 32, 32, 32 * 4,
                                                        nullptr, nullptr));
  gtk_window_set_icon(GTK_WINDOW(window), pixbuf.get());
}

Result<void> create_window(Application& app, WebKitWebContext* web_context, const config::WindowSettings& settings) {
  auto window = std::make_unique<WindowContext>(
      WindowContext{&app, settings, nullptr, nullptr, nullptr, 0, RestartBudget(kPageEndsToGiveUp, kPageEndWindow)});

  GObjectPtr<WebKitUserContentManager> content(webkit_user_content_manager_new());
  if (auto connected = connect_bridge(content.get(), window.get()); !connected) return fail(connected.error());
  window->content = content.get();

  GObjectPtr<WebKitSettings> web_settings(webkit_settings_new());
  webkit_settings_set_enable_javascript(web_settings.get(), settings.javascript_enabled);
  // Software compositing: the same start-up time and a good deal less memory.
  webkit_settings_set_hardware_acceleration_policy(web_settings.get(), WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  webkit_settings_set_enable_back_forward_navigation_gestures(web_settings.get(), FALSE);

  window->view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context, "user-content-manager",
                                              content.get(), "settings", web_settings.get(), nullptr));
  // The view holds them from here on.
  content.reset();
  web_settings.reset();

  const auto& color = settings.background_color;
  const GdkRGBA background{color.red / 255.0, color.green / 255.0, color.blue / 255.0, color.alpha / 255.0};
  webkit_web_view_set_background_color(window->view, &background);

  window->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* gtk_window = GTK_WINDOW(window->window);
  gtk_window_set_title(gtk_window, settings.title.c_str());
  gtk_window_set_default_size(gtk_window, static_cast<gint>(settings.width), static_cast<gint>(settings.height));
  gtk_window_set_resizable(gtk_window, settings.resizable);
  gtk_window_set_decorated(gtk_window, settings.decorations);
  gtk_window_set_deletable(gtk_window, settings.closable);
  gtk_window_set_keep_above(gtk_window, settings.always_on_top);
  gtk_window_set_keep_below(gtk_window, settings.always_on_bottom);
  gtk_window_set_skip_taskbar_hint(gtk_window, settings.skip_taskbar);
  if (settings.x && settings.y) gtk_window_move(gtk_window, static_cast<gint>(*settings.x), static_cast<gint>(*settings.y));
  if (settings.center) gtk_window_set_position(gtk_window, GTK_WIN_POS_CENTER);
  apply_black_background(window->window);
  set_icon(window->window, app.context().default_window_icon);

  gtk_container_add(GTK_CONTAINER(window->window), GTK_WIDGET(window->view));
  connect_event_delivery(window.get());
  connect_navigation_policy(window.get());
  g_signal_connect(window->view, "context-menu", G_CALLBACK(on_context_menu), nullptr);
  g_signal_connect(window->view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), window.get());
  // From here the window owns its context: on_window_destroyed frees it.
  WindowContext* shown = window.release();
  g_signal_connect(shown->window, "destroy", G_CALLBACK(on_window_destroyed), shown);

  const std::string url = std::string(kPageOrigin) + settings.url;
  webkit_web_view_load_uri(shown->view, url.c_str());
  if (settings.maximized) gtk_window_maximize(gtk_window);
  if (settings.fullscreen) gtk_window_fullscreen(gtk_window);
  if (settings.visible) gtk_widget_show_all(shown->window);
  if (settings.focus) gtk_widget_grab_focus(GTK_WIDGET(shown->view));
  return {};
}

// SIGTERM (a session ending, `kill`), SIGINT (Ctrl+C in a terminal) and SIGHUP (the terminal
// going away) end the app as closing its window does, so its scripts end with it.
void end_on_signals() {
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
    g_unix_signal_add(signal, [](gpointer data) -> gboolean {
      const int received = GPOINTER_TO_INT(data);
      log::info(kLogTarget, std::string("received ") + (received == SIGTERM ? "SIGTERM" : received == SIGINT ? "SIGINT" : "SIGHUP") +
                                "; closing");
      quit_once();
      return G_SOURCE_CONTINUE;
    }, GINT_TO_POINTER(signal));
  }
}

}  // namespace

// The web process's JavaScript engine collects the whole heap every time, not only the young
// generation most times. A stream of output renders the output view every frame, and what each
// render leaves for the next one is alive when a young-generation collection comes, so the engine
// moves it to its old generation, which it collects only every minute or two: the web process
// then grew by 100-150 MiB and fell back, over and over. Whole-heap collections (a heap of some
// 35 MiB; about 19 ms each, on other threads mostly, pauses of 2.7 ms on average) keep it flat.
// The engine reads the option from the environment the web process starts with, so it is set
// only while the windows are made (their pages' loads start it), and a user's own value stands.
constexpr const char* kCollectorOption = "JSC_useGenerationalGC";

Result<int> run_event_loop(Application& app) {
  GError* error = nullptr;
  if (!gtk_init_with_args(nullptr, nullptr, nullptr, nullptr, nullptr, &error)) {
    std::string message = error ? error->message : "cannot initialise GTK (is a display available?)";
    if (error) g_error_free(error);
    return fail("cannot open the window system: " + message);
  }

  // An ephemeral context keeps no caches or site data on disk: the log file is the only state.
  GObjectPtr<WebKitWebContext> web_context(webkit_web_context_new_ephemeral());
  register_page_scheme(web_context.get(), app);

  const bool set_collector_option = g_getenv(kCollectorOption) == nullptr;
  if (set_collector_option) g_setenv(kCollectorOption, "false", FALSE);
  int windows = 0;
  for (const auto& settings : app.context().config.windows) {
    if (!settings.create_at_start) continue;
    if (auto created = create_window(app, web_context.get(), settings); !created) return fail(created.error());
    ++windows;
  }
  // Not passed on to the scripts a run starts.
  if (set_collector_option) g_unsetenv(kCollectorOption);
  if (windows == 0) return fail("no window to show");

  end_on_signals();
  gtk_main();
  return g_exit_code;
}

void quit_event_loop(int code) {
  post_to_main([code] {
    g_exit_code = code;
    quit_once();
  });
}

}  // namespace mavlin::shell
