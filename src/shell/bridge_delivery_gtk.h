#pragma once
// The bridge's transport in the GTK backend, both ways. Commands: the page posts each message
// to the script message handler "mavlin" of its window's user content manager and gets a promise
// of the reply; the message goes to Application::handle_message with what the window knows of
// the page, and the reply settles the promise. Events: every page the window commits becomes
// the event hub's page (Application::page_changed), which hands its batches to
// window.__mavlin_ipc.deliver through one function body evaluated in the page.
//
// Threads: main thread only.

#include <webkit2/webkit2.h>

#include "common/result.h"
#include "shell/window_context_gtk.h"

namespace mavlin::shell {

// Registers the message handler on `content` (before a web view is made with it) and sends what
// it receives to `window`'s app. Fails with "cannot register the command bridge's message
// handler" when WebKit refuses the name.
Result<void> connect_bridge(WebKitUserContentManager* content, WindowContext* window);

// Delivers the app's events to the pages that `window`'s web view commits.
void connect_event_delivery(WindowContext* window);

}  // namespace mavlin::shell
