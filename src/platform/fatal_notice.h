#pragma once
// Telling the user why the program is about to end, when no page is left to show it: a modal
// error dialog of the desktop's own, which blocks until the user closes it, and the same text
// on standard error.
//
// Linux: a GtkMessageDialog run in a main loop of its own (gtk_dialog_run), so it works after
// the app's loop has ended and its window has gone; without a display only standard error
// gets the text. Windows: MessageBoxW.
//
// Threads: the main thread only (GTK's thread), and not from inside a GTK signal handler that
// must not block.

#include <string>

namespace mavlin::platform {

// `title`: the dialog's title and headline; `text`: what happened and what the user can do.
// Both UTF-8; ill-formed bytes are shown as U+FFFD. Returns when the user has closed it.
void notify_fatal(const std::string& title, const std::string& text);

}  // namespace mavlin::platform
