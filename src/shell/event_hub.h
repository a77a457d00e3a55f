#pragma once
// The event channel from host to page.
//
// Any thread may emit; events and channel messages join one queue in the order they are sent.
// When the main loop next turns, everything queued goes to the page in a single script
// evaluation: window.__mavlin_ipc.deliver([["e", name, payload], ["e", name, payload, run],
// ["c", channel, payload], ...]); the four-item form is a run's event, tagged with the run's id.
// Each item stays separate at the page's API; only the transport is batched, which is what lets
// a flood of output lines through without freezing the window.
//
// Threads: emit(), send_to_channel() and page_generation() from any thread. listen(),
// unlisten(), set_page() and deliver_pending() on the main thread only; the listener table is
// the main thread's.

#include <cstdint>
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
  using Evaluate = std::function<void(const std::string& script)>;

  static std::shared_ptr<EventHub> create() { return std::shared_ptr<EventHub>(new EventHub()); }

  void emit(std::string_view event, const nlohmann::json& payload);
  // An event of the run `run`, started for the page numbered `page_generation`: dropped once
  // that page has gone, like its channel messages.
  void emit_run_event(std::string_view event, const nlohmann::json& payload, std::uint32_t run,
                      std::uint64_t page_generation);
  void send_to_channel(std::uint32_t channel, std::uint64_t page_generation, const nlohmann::json& payload);

  // A new page replaces the old one: its listeners go, and channel messages meant for the old
  // page are dropped. `evaluate` runs a script in the page.
  void set_page(Evaluate evaluate);
  std::uint64_t page_generation() const;

  std::uint32_t listen(const std::string& event);
  void unlisten(const std::string& event, std::uint32_t id);

  // Sends everything queued now; normally called from the main loop.
  void deliver_pending();

  // The script that delivers `items` (JSON texts of the item arrays); exposed for tests.
  static std::string delivery_script(const std::vector<std::string>& items);

 private:
  EventHub() = default;

  enum class Kind { Event, RunEvent, Channel };
  struct Item {
    Kind kind;
    std::string name;               // event name
    std::uint32_t id = 0;           // the channel, or the run
    std::uint64_t generation = 0;   // page a channel message or run event belongs to
    std::string payload;            // JSON text
  };

  void enqueue(Item item);

  mutable std::mutex mutex_;  // guards pending_, scheduled_, generation_
  std::vector<Item> pending_;
  bool scheduled_ = false;
  std::uint64_t generation_ = 0;

  // Main thread only.
  Evaluate evaluate_;
  std::map<std::string, std::set<std::uint32_t>, std::less<>> listeners_;
  std::uint32_t next_listener_id_ = 1;
};

}  // namespace mavlin::shell
