#pragma once
// Handing work to the main (GTK) thread. Fire and forget: the caller never waits for the work,
// so a worker can never deadlock against the main thread. Work posted after the event loop has
// ended never runs.
//
// Threads: post_to_main may be called from any thread, including the main thread, where the
// work still runs later, from the event loop, never inside the caller.

#include <functional>

namespace mavlin::shell {

void post_to_main(std::function<void()> work);

}  // namespace mavlin::shell
