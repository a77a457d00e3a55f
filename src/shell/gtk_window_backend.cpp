// GTK 3 + WebKitGTK 4.1 backend of the window shell.
// pkg-config: gtk+-3.0 webkit2gtk-4.1
//
// Each window owns a web view with its own user content manager, so the bridge knows which
// window a message comes from. Pages are served from the asset table under the "mavlin" scheme;
// the page posts commands to the script message handler "mavlin" and gets a promise of the
// reply; host events arrive as scripts evaluated in the page (see event_hub.h).
//
// Navigation policy: the web view cannot be led away from the program's own pages.
//   - Every navigation, in any frame, stays within mavlin://localhost/; any other is refused.
//   - A link the user clicks (a link-click navigation with a user gesture) or a new window the
//     user asks for (target "_blank", Ctrl/Shift-click, window.open from a click) goes to the
//     desktop's handler when the opener scope allows its URL (http, https, mailto, tel:
//     opener_service.h), started detached; the page stays where it is.
//   - Everything else that would leave the page (a script setting location, a form
//     submission, a redirect, a link or file dropped outside an editable area, which WebKit
//     turns into a navigation) is refused and opens nothing. No second web view is ever made.
//   - A drop never replaces the page: the navigation a drop causes is refused even when it
//     points at one of the program's own pages. Drops into an editable area (the code editor)
//     are the page's own affair and not touched.
//   - Nothing dropped runs: a drag whose data holds a javascript: URI is refused wherever it
//     is over the window, before WebKit has its data (see on_drag_data_received).
//
// Threads: everything here runs on the main thread.

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <csignal>

#include <memory>
#include <string>

#include "assets/serve_asset.h"
#include "logging/log.h"
#include "shell/application.h"
#include "shell/drop_policy.h"
#include "shell/main_thread.h"
#include "shell/opener_service.h"
#include "shell/reload_budget.h"
#include "shell/window_backend.h"

namespace mavlin::shell {
namespace {

constexpr const char* kScheme = "mavlin";
constexpr std::string_view kOrigin = "mavlin://localhost/";
constexpr const char* kMessageHandler = "mavlin";
constexpr std::string_view kLogTarget = "mavlin::shell::window";

// Main thread only.
int g_exit_code = 0;
bool g_exit_requested = false;

struct WindowContext {
  Application* app;
  config::WindowSettings settings;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  WebKitUserContentManager* content = nullptr;
  gint64 dropped_at = 0;  // g_get_monotonic_time() of the last drop on the web view, 0: none
  ReloadBudget reloads{};  // the page is reloaded after its web process ends, within this budget
};

// How long after a drop a navigation that no user gesture started counts as the drop's.
constexpr gint64 kDropNavigationWindow = 3 * G_USEC_PER_SEC;

// Holds the page's pending promise until the command answers.
class PendingReply {
 public:
  PendingReply(WebKitScriptMessageReply* reply, JSCContext* context)
      : reply_(webkit_script_message_reply_ref(reply)), context_(JSC_CONTEXT(g_object_ref(context))) {}
  ~PendingReply() {
    webkit_script_message_reply_unref(reply_);
    g_object_unref(context_);
  }
  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;

  void answer(const std::string& reply_json) {
    JSCValue* value = jsc_value_new_string(context_, reply_json.c_str());
    webkit_script_message_reply_return_value(reply_, value);
    g_object_unref(value);
  }

 private:
  WebKitScriptMessageReply* reply_;
  JSCContext* context_;
};

void serve_request(WebKitURISchemeRequest* request, gpointer data) {
  auto* app = static_cast<Application*>(data);
  const char* path = webkit_uri_scheme_request_get_path(request);
  auto response = assets::serve_asset(*app->context().assets, path ? path : "/");

  const auto size = response.body.size();
  auto* body = new std::vector<std::uint8_t>(std::move(response.body));
  GBytes* bytes = g_bytes_new_with_free_func(body->data(), size, [](gpointer owned) {
    delete static_cast<std::vector<std::uint8_t>*>(owned);
  }, body);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* reply = webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
  webkit_uri_scheme_response_set_status(reply, static_cast<guint>(response.status),
                                        response.status == 200 ? "OK" : "Internal Server Error");
  webkit_uri_scheme_response_set_content_type(reply, response.content_type.c_str());
  webkit_uri_scheme_request_finish_with_response(request, reply);
  g_object_unref(reply);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

gboolean on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                           gpointer data) {
  auto* window = static_cast<WindowContext*>(data);
  auto pending = std::make_shared<PendingReply>(reply, jsc_value_get_context(value));
  auto deliver = [pending](std::string reply_json) { pending->answer(reply_json); };

  PageInfo page;
  page.window_label = window->settings.label;
  page.webview_label = window->settings.label;
  const char* uri = webkit_web_view_get_uri(window->view);
  page.is_local = uri && std::string_view(uri).starts_with(kOrigin);

  if (!jsc_value_is_string(value)) {
    window->app->handle_message("", page, std::move(deliver));  // answered as malformed
    return TRUE;
  }
  gchar* text = jsc_value_to_string(value);
  window->app->handle_message(text ? text : "", page, std::move(deliver));
  g_free(text);
  return TRUE;
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  if (event != WEBKIT_LOAD_COMMITTED) return;
  auto* window = static_cast<WindowContext*>(data);
  window->app->page_changed([view](const std::string& batch, std::function<void()> done) {
    // One function body for every delivery, the batch passed as its argument: the page
    // compiles it once, where a script of its own per delivery would be a new program each
    // time. The page answers a promise that settles at its next frame; WebKit calls back once
    // it has (or the page could not run the body), on this thread.
    static constexpr const char* kDeliver =
        "return window.__mavlin_ipc ? window.__mavlin_ipc.deliver(JSON.parse(batch)) : null;";
    GVariantDict arguments;
    g_variant_dict_init(&arguments, nullptr);
    g_variant_dict_insert_value(&arguments, "batch", g_variant_new_string(batch.c_str()));
    // Ours until the call has it: whether WebKit sinks a floating reference or not, nothing
    // of a delivery stays behind.
    GVariant* argument_dict = g_variant_ref_sink(g_variant_dict_end(&arguments));
    webkit_web_view_call_async_javascript_function(
        view, kDeliver, -1, argument_dict, nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          std::unique_ptr<std::function<void()>> finished(static_cast<std::function<void()>*>(data));
          JSCValue* value =
              webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
          if (value) g_object_unref(value);
          (*finished)();
        },
        new std::function<void()>(std::move(done)));
    g_variant_unref(argument_dict);
  });
}

bool is_own_page(std::string_view uri) { return uri.starts_with(kOrigin); }

// A link the user activated, or a new window asked for by a user's click: its URL goes to the
// desktop's handler if the opener scope allows it. Anything else opens nothing.
void open_if_user_asked(Application& app, WebKitNavigationAction* action, std::string_view what) {
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
  const std::string_view target = uri ? uri : "";
  if (!webkit_navigation_action_is_user_gesture(action)) {
    log::warn(kLogTarget, std::string(what) + " to " + std::string(target) + " refused: not asked for by the user");
    return;
  }
  if (is_own_page(target)) return;
  if (auto opened = open_url(app.context().permissions, target); !opened)
    log::warn(kLogTarget, std::string(what) + " refused: " + opened.error());
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
  auto* window = static_cast<WindowContext*>(data);
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;  // WebKit's default
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));

  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    open_if_user_asked(*window->app, action, "new window");
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }

  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
  // WebKit turns a drop outside an editable area into a navigation to what was dropped: of
  // type "other", without a user gesture, like a script's. Right after a drop such a
  // navigation is the drop's, and refused even towards one of our own pages (a dragged image).
  const bool from_drop = window->dropped_at != 0 &&
                         g_get_monotonic_time() - window->dropped_at < kDropNavigationWindow &&
                         webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_OTHER &&
                         !webkit_navigation_action_is_user_gesture(action);
  if (from_drop) {
    window->dropped_at = 0;
    log::warn(kLogTarget, "dropped " + std::string(uri ? uri : "") + " refused: a drop never replaces the page");
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (uri && is_own_page(uri)) {
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  if (webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED &&
      !webkit_navigation_action_is_redirect(action)) {
    open_if_user_asked(*window->app, action, "link");
  } else {
    log::warn(kLogTarget, "navigation to " + std::string(uri ? uri : "") + " refused");
  }
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

// A drag whose data holds a javascript: URI (drop_policy.h) is refused as a whole, wherever it
// is over the window, the code editor included: WebKit runs such a URI dropped outside an
// editable area in the page, without asking on_decide_policy. WebKit asks for a drag's data when
// the drag first moves over the view and, as GTK delivers each piece, reads it in a
// "drag-data-received" handler connected after ours: so each piece is looked at here first, and
// one that holds such a URI never reaches WebKit. The drag is then marked refused (data on its
// GdkDragContext, which lives as long as the drag), told that the window takes nothing, and a
// drop of it is finished as failed before WebKit sees the drop.
constexpr const char* kRefusedDrag = "mavlin-refused-script-uri";  // char*: the URI found
constexpr const char* kDroppedDrag = "mavlin-dropped";             // set once the drag was dropped

const char* refused_script_uri(GdkDragContext* drag) {
  return static_cast<const char*>(g_object_get_data(G_OBJECT(drag), kRefusedDrag));
}

void on_drag_data_received(GtkWidget* view, GdkDragContext* drag, gint, gint, GtkSelectionData* data, guint,
                           guint time, gpointer) {
  if (!refused_script_uri(drag)) {
    gchar* target = gdk_atom_name(gtk_selection_data_get_target(data));
    gint length = 0;
    const guchar* bytes = gtk_selection_data_get_data_with_length(data, &length);
    const auto found = find_script_uri(target ? target : "",
                                       std::string_view(reinterpret_cast<const char*>(bytes), bytes && length > 0 ? length : 0));
    const std::string target_name = target ? target : "";
    g_free(target);
    if (!found) return;  // WebKit takes it
    g_object_set_data_full(G_OBJECT(drag), kRefusedDrag, g_strdup(found->c_str()), g_free);
    log::warn(kLogTarget, "drag of " + *found + " (" + target_name + ") refused: a javascript: URI is never dropped on the page");
    gdk_drag_status(drag, static_cast<GdkDragAction>(0), time);
    // Dropped before its data came: WebKit holds the drop but never gets this data.
    if (g_object_get_data(G_OBJECT(drag), kDroppedDrag)) gtk_drag_finish(drag, FALSE, FALSE, time);
  }
  g_signal_stop_emission_by_name(view, "drag-data-received");
}

gboolean on_drag_motion(GtkWidget*, GdkDragContext* drag, gint, gint, guint time, gpointer) {
  if (!refused_script_uri(drag)) return FALSE;  // WebKit decides
  gdk_drag_status(drag, static_cast<GdkDragAction>(0), time);
  return TRUE;
}

// Marks the drop, then lets WebKit go on: into an editable area the page takes it (the code
// editor inserts the text); elsewhere WebKit asks for a navigation, which on_decide_policy
// refuses. A drag found to hold a javascript: URI ends here as a failed drop.
gboolean on_drag_drop(GtkWidget*, GdkDragContext* drag, gint, gint, guint time, gpointer data) {
  if (refused_script_uri(drag)) {
    gtk_drag_finish(drag, FALSE, FALSE, time);
    return TRUE;
  }
  g_object_set_data(G_OBJECT(drag), kDroppedDrag, GINT_TO_POINTER(1));
  static_cast<WindowContext*>(data)->dropped_at = g_get_monotonic_time();
  return FALSE;
}

// window.open() and the like: never a second web view; a user's click may open its URL outside.
GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer data) {
  auto* window = static_cast<WindowContext*>(data);
  open_if_user_asked(*window->app, action, "new window");
  return nullptr;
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
      ReloadBudget::kMaxEnds, static_cast<long long>(ReloadBudget::kWindow.count()));
  gtk_window_set_title(GTK_WINDOW(dialog), "The page cannot be shown");
  g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkDialog*, gint, gpointer main_window) {
    gtk_widget_destroy(GTK_WIDGET(main_window));
  }), window->window);
  gtk_widget_show(dialog);
}

void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer data) {
  auto* window = static_cast<WindowContext*>(data);
  const char* what = reason == WEBKIT_WEB_PROCESS_CRASHED ? "web process crashed" : "web process ended";
  if (window->reloads.allow_reload(ReloadBudget::Clock::now())) {
    log::error(kLogTarget, std::string(what) + "; reloading the page");
    webkit_web_view_reload(view);
    return;
  }
  log::error(kLogTarget, std::string(what) + " again: " + std::to_string(ReloadBudget::kMaxEnds) + " ends within " +
                             std::to_string(ReloadBudget::kWindow.count()) + " s; the page is not reloaded");
  show_page_lost(window);
}

void apply_black_background(GtkWidget* window) {
  GtkCssProvider* css = gtk_css_provider_new();
  gtk_css_provider_load_from_data(css, "window { background-color: #000000; }", -1, nullptr);
  gtk_style_context_add_provider(gtk_widget_get_style_context(window), GTK_STYLE_PROVIDER(css),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(css);
}

void set_icon(GtkWidget* window, const std::array<std::uint8_t, 4096>* icon) {
  if (!icon) return;
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(icon->data(), GDK_COLORSPACE_RGB, TRUE, 8, 32, 32, 32 * 4, nullptr,
                                               nullptr);
  gtk_window_set_icon(GTK_WINDOW(window), pixbuf);
  g_object_unref(pixbuf);
}

Result<void> create_window(Application& app, WebKitWebContext* web_context, const config::WindowSettings& settings) {
  auto* window = new WindowContext{&app, settings};

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  if (!webkit_user_content_manager_register_script_message_handler_with_reply(content, kMessageHandler, nullptr)) {
    g_object_unref(content);
    delete window;
    return fail("cannot register the command bridge's message handler");
  }
  g_signal_connect(content, "script-message-with-reply-received::mavlin", G_CALLBACK(on_script_message), window);
  window->content = content;

  WebKitSettings* web_settings = webkit_settings_new();
  webkit_settings_set_enable_javascript(web_settings, settings.javascript_enabled);
  // Software compositing: the same start-up time and a good deal less memory.
  webkit_settings_set_hardware_acceleration_policy(web_settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  webkit_settings_set_enable_back_forward_navigation_gestures(web_settings, FALSE);

  window->view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context,
                                              "user-content-manager", content, "settings", web_settings, nullptr));
  g_object_unref(content);
  g_object_unref(web_settings);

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
  g_signal_connect(window->view, "load-changed", G_CALLBACK(on_load_changed), window);
  g_signal_connect(window->view, "decide-policy", G_CALLBACK(on_decide_policy), window);
  g_signal_connect(window->view, "create", G_CALLBACK(on_create), window);
  // Before WebKit's own drag handlers, which are connected after.
  g_signal_connect(window->view, "drag-data-received", G_CALLBACK(on_drag_data_received), nullptr);
  g_signal_connect(window->view, "drag-motion", G_CALLBACK(on_drag_motion), nullptr);
  g_signal_connect(window->view, "drag-drop", G_CALLBACK(on_drag_drop), window);
  g_signal_connect(window->view, "context-menu", G_CALLBACK(on_context_menu), nullptr);
  g_signal_connect(window->view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), window);
  g_signal_connect(window->window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
    auto* closing = static_cast<WindowContext*>(data);
    // Nothing may reach this window's context once it is gone.
    g_signal_handlers_disconnect_by_data(closing->content, closing);
    g_signal_handlers_disconnect_by_data(closing->view, closing);
    closing->app->page_changed({});
    delete closing;
    if (!g_exit_requested) {
      g_exit_requested = true;
      gtk_main_quit();
    }
  }), window);

  const std::string url = std::string(kOrigin) + settings.url;
  webkit_web_view_load_uri(window->view, url.c_str());
  if (settings.maximized) gtk_window_maximize(gtk_window);
  if (settings.fullscreen) gtk_window_fullscreen(gtk_window);
  if (settings.visible) gtk_widget_show_all(window->window);
  if (settings.focus) gtk_widget_grab_focus(GTK_WIDGET(window->view));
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
      if (!g_exit_requested) {
        g_exit_requested = true;
        gtk_main_quit();
      }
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
  WebKitWebContext* web_context = webkit_web_context_new_ephemeral();
  webkit_web_context_register_uri_scheme(web_context, kScheme, serve_request, &app, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context);
  webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);

  const bool set_collector_option = g_getenv(kCollectorOption) == nullptr;
  if (set_collector_option) g_setenv(kCollectorOption, "false", FALSE);
  int windows = 0;
  for (const auto& settings : app.context().config.windows) {
    if (!settings.create_at_start) continue;
    if (auto created = create_window(app, web_context, settings); !created) return fail(created.error());
    ++windows;
  }
  // Not passed on to the scripts a run starts.
  if (set_collector_option) g_unsetenv(kCollectorOption);
  if (windows == 0) return fail("no window to show");

  end_on_signals();
  gtk_main();
  g_object_unref(web_context);
  return g_exit_code;
}

void quit_event_loop(int code) {
  post_to_main([code] {
    g_exit_code = code;
    if (!g_exit_requested) {
      g_exit_requested = true;
      gtk_main_quit();
    }
  });
}

}  // namespace mavlin::shell
