// Shows platform::notify_fatal's notice as the app shows it when it cannot start again after a
// restart: after a window and a GTK main loop of its own have come and gone. Ends with 0 once
// the notice has been closed (at once without a display).
//
//   fatal_notice_probe TITLE TEXT
#include <gtk/gtk.h>

#include <string>

#include "platform/fatal_notice.h"

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  const std::string title = argv[1], text = argv[2];
  // Without a display there is no window to come and go; the notice is asked for all the same.
  if (!gtk_init_check(nullptr, nullptr)) {
    mavlin::platform::notify_fatal(title, text);
    return 0;
  }
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "probe window");
  gtk_widget_show_all(window);
  g_timeout_add(300, [](gpointer) -> gboolean {
    gtk_main_quit();
    return G_SOURCE_REMOVE;
  }, nullptr);
  gtk_main();
  gtk_widget_destroy(window);
  mavlin::platform::notify_fatal(title, text);
  return 0;
}
