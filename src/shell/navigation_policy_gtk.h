#pragma once
// Navigation policy of the GTK backend: the web view cannot be led away from the program's own
// pages.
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
//   - Nothing dropped runs: a drag whose data holds a javascript: URI (drop_policy.h) is
//     refused wherever it is over the window, before WebKit has its data.
// Every refusal is logged (target mavlin::shell::window) with what was refused and why.
//
// Threads: main thread only.

#include "shell/window_context_gtk.h"

namespace mavlin::shell {

// Connects the policy's handlers to `window`'s web view: before WebKit's own drag handlers,
// which are connected after, so the view must be new.
void connect_navigation_policy(WindowContext* window);

}  // namespace mavlin::shell
