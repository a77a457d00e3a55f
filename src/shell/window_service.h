#pragma once
// The window service: the page's queries about its window.
//   title {label?}   the title of the window `label` (default: the calling window)
//   anything else    not supported (the other granted queries; every command that changes a
//                    window is refused by the permission table before it gets here)
//
// No command may change a title, so a window's title is the one it was created with.
//
// Threads: main thread.

#include "shell/service.h"

namespace mavlin::shell {

ServicePtr make_window_service();

}  // namespace mavlin::shell
