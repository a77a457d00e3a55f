#pragma once
// The event channel from host to page.
//
// Any thread may emit; events and channel messages join one queue in the order they are sent,
// and when the main loop next turns they go to the page in batches of at most
// kMaxDeliveryBytes, one evaluation at a time. The items of a batch and how the page takes them
// apart: docs/architecture.md, "Wire protocol".
//
// Flow control: the hub counts, per run, the bytes of its events that are queued or handed to
// the page in an evaluation that has not finished yet. A run's pump waits in
// wait_for_delivery() while that count is above its window, so a script can never write
// faster than the page takes its output; other runs and every command go on meanwhile.
// Events that are dropped (nobody listens, their page has gone) count as taken.
//
// Threads: emit(), emit_run_event(), emit_run_lines(), send_to_channel(), page_generation(), wait_for_delivery()
// and close() from any thread. listen(), unlisten(), set_page() and deliver_pending() on the
// main thread only; the listener table is the main thread's.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace mavlin::shell {

class EventHub : public std::enable_shared_from_this<EventHub> {
 public:
  // Hands `batch` (a JSON array of items) to the page's window.__mavlin_ipc.deliver and calls
  // `done` on the main thread once the page has run it (or could not): exactly once, always.
  using Evaluate = std::function<void(const std::string& batch, std::function<void()> done)>;

  // The most one evaluation carries (a single larger item still goes, alone).
  static constexpr std::size_t kMaxDeliveryBytes = 256 * 1024;

  static std::shared_ptr<EventHub> create() { return std::shared_ptr<EventHub>(new EventHub()); }

  void emit(std::string_view event, const nlohmann::json& payload);
  // An event of the run `run`, started for the page numbered `page_generation`: dropped once
  // that page has gone, like its channel messages.
  void emit_run_event(std::string_view event, const nlohmann::json& payload, std::uint32_t run,
                      std::uint64_t page_generation);
  // Consecutive text lines of the run, as AppHandle::emit_run_lines says: one queued item, each
  // line still an event of its own at the page.
  void emit_run_lines(std::string_view event, std::string_view lines, std::uint32_t run,
                      std::uint64_t page_generation);
  void send_to_channel(std::uint32_t channel, std::uint64_t page_generation, const nlohmann::json& payload);

  // Blocks the caller while more than `limit` bytes of `run`'s events are queued or on their
  // way into the page. Returns at once after close().
  void wait_for_delivery(std::uint32_t run, std::size_t limit);

  // The event loop has ended: nothing will be delivered any more, so nobody waits for it.
  void close();

  // A new page replaces the old one: its listeners go, and channel messages meant for the old
  // page are dropped. `evaluate` runs a script in the page.
  void set_page(Evaluate evaluate);
  std::uint64_t page_generation() const;

  std::uint32_t listen(const std::string& event);
  void unlisten(const std::string& event, std::uint32_t id);

  // Sends what is queued now, up to kMaxDeliveryBytes, unless an evaluation is still running
  // in the page; what is left goes once it has finished. Normally called from the main loop.
  void deliver_pending();

  // The batch that delivers `items` (JSON texts of the item arrays): a JSON array.
  static std::string delivery_batch(const std::vector<std::string>& items);

 private:
  EventHub() = default;

  enum class Kind { Event, RunEvent, Channel };
  struct Item {
    Kind kind;
    std::string name;               // event name
    std::uint32_t id = 0;           // the channel, or the run
    std::uint64_t generation = 0;   // page a channel message or run event belongs to
    std::string payload;            // JSON text
    bool text = false;              // the payload is a JSON string
    bool ends_line = false;         // ... ending with a line feed
    bool several_lines = false;     // ... holding more than one line
  };
  using Credits = std::map<std::uint32_t, std::size_t>;  // run -> bytes

  void enqueue(Item item);
  void schedule_locked();
  void schedule_if_pending();
  void credit(const Credits& credits);
  void finished(std::uint64_t delivery);

  mutable std::mutex mutex_;  // guards everything below up to the main thread's part
  std::deque<Item> pending_;
  bool scheduled_ = false;
  std::uint64_t generation_ = 0;
  Credits in_flight_;  // per run: bytes queued or in an unfinished evaluation
  bool closed_ = false;
  std::condition_variable delivered_;

  // Main thread only.
  Evaluate evaluate_;
  std::uint64_t deliveries_ = 0;  // evaluations started so far
  std::uint64_t evaluating_ = 0;  // the one the page is running, 0 for none
  Credits evaluating_sent_;       // ... and the bytes of runs it carries
  std::map<std::string, std::set<std::uint32_t>, std::less<>> listeners_;
  std::uint32_t next_listener_id_ = 1;
};

}  // namespace mavlin::shell
