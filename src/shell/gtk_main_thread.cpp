// GLib backend of post_to_main. pkg-config: glib-2.0 (through gtk+-3.0).
#include <glib.h>

#include "shell/main_thread.h"

namespace mavlin::shell {

void post_to_main(std::function<void()> work) {
  auto* closure = new std::function<void()>(std::move(work));
  // The destroy-notify frees the closure even when the loop ends before it runs.
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      closure, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

}  // namespace mavlin::shell
