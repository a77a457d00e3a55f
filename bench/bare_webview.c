// The yardstick of bench_startup.mjs: the least a window like the app's can do. One GTK 3
// window of the app's size with one WebKitGTK 4.1 web view, set up as the app sets up its own
// (ephemeral context, a custom URI scheme registered as secure and CORS-enabled, software
// compositing, black background, the same default size), serving a page of two files from
// memory through that scheme: an index.html and one small module script, which draws what the
// bench looks for: a 170 px sidebar and an editing area with a two-line grey placeholder
// where typed text shows in the editor's code colour. Nothing else: no services, no bridge,
// no log, no compression.
//
// Given a folder, it serves that folder's files instead (index.html first), read from disk as
// they are asked for: the bench's floor page (web/bench/floor), the app's libraries with
// nothing of the app, is measured in the same window.
//
// Usage: bare_webview [folder]   (closes with its window, or on SIGTERM/SIGINT)
// Threads: everything runs on the main thread.
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <string.h>
#include <webkit2/webkit2.h>

static const char kIndexHtml[] =
    "<!doctype html>\n"
    "<html lang=\"en\">\n"
    "  <head>\n"
    "    <meta charset=\"UTF-8\" />\n"
    "    <meta name=\"viewport\" content=\"width=device-width, initial-scale=1.0\" />\n"
    "    <title>Bare</title>\n"
    "    <script type=\"module\" crossorigin src=\"/assets/main.js\"></script>\n"
    "  </head>\n"
    "  <body style=\"margin:0;background:#000;color:#fff\"></body>\n"
    "</html>\n";

// Builds the page: a sidebar and an editing area at the places of the app's.
static const char kMainJs[] =
    "const style = document.createElement('style');\n"
    "style.textContent = `\n"
    "  .layout { display: grid; grid-template-columns: 170px 1fr; height: 100vh; }\n"
    "  nav { background: #171717; border-right: 1px solid #262626; }\n"
    "  main { background: #0a0a0a; }\n"
    "  textarea { box-sizing: border-box; width: 100%; height: 100%; margin: 0; border: 0; outline: 0;\n"
    "    resize: none; background: transparent; color: #79c0ff; caret-color: #c9d1d9;\n"
    "    font: 16px monospace; line-height: 1.4; padding: 4px 2px 0 6px; }\n"
    "  textarea::placeholder { color: #888; }\n"
    "`;\n"
    "document.head.append(style);\n"
    "const layout = document.createElement('div');\n"
    "layout.className = 'layout';\n"
    "const nav = document.createElement('nav');\n"
    "const main = document.createElement('main');\n"
    "const editor = document.createElement('textarea');\n"
    "editor.spellcheck = false;\n"
    "editor.placeholder = '// Type your TypeScript code here\\n// Press Ctrl + R to run';\n"
    "main.append(editor);\n"
    "layout.append(nav, main);\n"
    "document.body.append(layout);\n";

static const char* content_type_of(const char* path) {
  static const char* const kTypes[][2] = {
      {".html", "text/html"}, {".js", "text/javascript"}, {".css", "text/css"},
      {".svg", "image/svg+xml"}, {".woff2", "font/woff2"}, {".woff", "font/woff"},
  };
  for (size_t i = 0; i < sizeof kTypes / sizeof kTypes[0]; i++)
    if (g_str_has_suffix(path, kTypes[i][0])) return kTypes[i][1];
  return "application/octet-stream";
}

static void finish(WebKitURISchemeRequest* request, GBytes* bytes, const char* content_type) {
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* reply = webkit_uri_scheme_response_new(stream, (gint64)g_bytes_get_size(bytes));
  webkit_uri_scheme_response_set_status(reply, 200, "OK");
  webkit_uri_scheme_response_set_content_type(reply, content_type);
  webkit_uri_scheme_request_finish_with_response(request, reply);
  g_object_unref(reply);
  g_object_unref(stream);
}

// Serves `folder`'s file at the request's path; a path that leaves the folder or names no file
// there is answered with an error.
static void serve_from_folder(WebKitURISchemeRequest* request, const char* folder) {
  const char* path = webkit_uri_scheme_request_get_path(request);
  if (!path || strstr(path, "..")) {
    GError* refused = g_error_new(G_IO_ERROR, G_IO_ERROR_PERMISSION_DENIED, "not in the served folder: %s",
                                  path ? path : "(no path)");
    webkit_uri_scheme_request_finish_error(request, refused);
    g_error_free(refused);
    return;
  }
  char* file = g_build_filename(folder, strcmp(path, "/") == 0 ? "index.html" : path, NULL);
  gchar* body = NULL;
  gsize size = 0;
  GError* error = NULL;
  if (g_file_get_contents(file, &body, &size, &error)) {
    GBytes* bytes = g_bytes_new_take(body, size);
    finish(request, bytes, content_type_of(file));
    g_bytes_unref(bytes);
  } else {
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
  }
  g_free(file);
}

static void serve_request(WebKitURISchemeRequest* request, gpointer folder) {
  if (folder) {
    serve_from_folder(request, folder);
    return;
  }
  const char* path = webkit_uri_scheme_request_get_path(request);
  const gboolean script = path && strcmp(path, "/assets/main.js") == 0;
  GBytes* bytes = script ? g_bytes_new_static(kMainJs, sizeof kMainJs - 1)
                         : g_bytes_new_static(kIndexHtml, sizeof kIndexHtml - 1);
  finish(request, bytes, script ? "text/javascript" : "text/html");
  g_bytes_unref(bytes);
}

static gboolean quit_on_signal(gpointer unused) {
  (void)unused;
  gtk_main_quit();
  return G_SOURCE_REMOVE;
}

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);

  WebKitWebContext* context = webkit_web_context_new_ephemeral();
  char* folder = argc > 1 ? argv[1] : NULL;
  webkit_web_context_register_uri_scheme(context, "bare", serve_request, folder, NULL);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, "bare");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "bare");

  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  WebKitWebView* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "settings",
                                                     settings, NULL));
  g_object_unref(settings);
  const GdkRGBA black = {0, 0, 0, 1};
  webkit_web_view_set_background_color(view, &black);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "Bare");
  gtk_window_set_default_size(GTK_WINDOW(window), 800, 600);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  g_unix_signal_add(SIGTERM, quit_on_signal, NULL);
  g_unix_signal_add(SIGINT, quit_on_signal, NULL);

  webkit_web_view_load_uri(view, "bare://localhost/index.html");
  gtk_widget_show_all(window);
  gtk_widget_grab_focus(GTK_WIDGET(view));
  gtk_main();
  g_object_unref(context);
  return 0;
}
