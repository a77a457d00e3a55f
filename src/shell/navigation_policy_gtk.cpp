#include "shell/navigation_policy_gtk.h"

#include <string>
#include <string_view>

#include "logging/log.h"
#include "shell/application.h"
#include "shell/drop_policy.h"
#include "shell/opener_service.h"
#include "shell/page_scheme_gtk.h"

namespace mavlin::shell {
namespace {

constexpr std::string_view kLogTarget = "mavlin::shell::window";

// How long after a drop a navigation that no user gesture started counts as the drop's.
constexpr gint64 kDropNavigationWindow = 3 * G_USEC_PER_SEC;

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

}  // namespace

void connect_navigation_policy(WindowContext* window) {
  g_signal_connect(window->view, "decide-policy", G_CALLBACK(on_decide_policy), window);
  g_signal_connect(window->view, "create", G_CALLBACK(on_create), window);
  // Before WebKit's own drag handlers, which are connected after.
  g_signal_connect(window->view, "drag-data-received", G_CALLBACK(on_drag_data_received), nullptr);
  g_signal_connect(window->view, "drag-motion", G_CALLBACK(on_drag_motion), nullptr);
  g_signal_connect(window->view, "drag-drop", G_CALLBACK(on_drag_drop), window);
}

}  // namespace mavlin::shell
