#pragma once
// One window of the GTK backend: what its signal handlers share. window_backend_gtk.cpp makes it
// with the window and frees it when the window is destroyed, after disconnecting every handler
// that was given it; the page scheme, the bridge and the navigation policy only borrow it.
//
// Threads: main thread only.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "common/restart_budget.h"
#include "config/app_context.h"

namespace mavlin::shell {

class Application;

struct WindowContext {
  Application* app;
  config::WindowSettings settings;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;                // owned by the window
  WebKitUserContentManager* content = nullptr;  // owned by the view
  gint64 dropped_at = 0;  // g_get_monotonic_time() of the last drop on the web view, 0: none
  RestartBudget reloads;  // the page is reloaded after its web process ends, within this budget
};

}  // namespace mavlin::shell
