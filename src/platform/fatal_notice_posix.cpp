// GTK backend of fatal_notice.h.
#include "platform/fatal_notice.h"

#include <gtk/gtk.h>

#include <cstdio>

#include "common/utf8_text.h"

namespace mavlin::platform {

void notify_fatal(const std::string& title, const std::string& text) {
  const std::string valid_title = to_valid_utf8(title);
  const std::string valid_text = to_valid_utf8(text);
  std::fprintf(stderr, "%s: %s\n", valid_title.c_str(), valid_text.c_str());
  std::fflush(stderr);
  // Already set up by the app's window; a program without a display gets false here and has
  // said it on standard error.
  if (!gtk_init_check(nullptr, nullptr)) return;

  GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_CLOSE, "%s",
                                             valid_title.c_str());
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", valid_text.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), valid_title.c_str());
  gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
  gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
  gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
  // Lets the window system take the dialog down before the process ends.
  while (gtk_events_pending()) gtk_main_iteration();
}

}  // namespace mavlin::platform
