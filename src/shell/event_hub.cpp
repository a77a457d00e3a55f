#include "shell/event_hub.h"

#include <utility>

#include "shell/main_thread.h"

namespace mavlin::shell {
namespace {

std::string to_json_text(const nlohmann::json& value) {
  // Payloads are text the host produced; anything that is not UTF-8 is replaced, never thrown on.
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

void EventHub::emit(std::string_view event, const nlohmann::json& payload) {
  enqueue(Item{Kind::Event, std::string(event), 0, 0, to_json_text(payload)});
}

void EventHub::emit_run_event(std::string_view event, const nlohmann::json& payload, std::uint32_t run,
                              std::uint64_t page_generation) {
  const bool text = payload.is_string();
  const bool ends_line = text && payload.get_ref<const std::string&>().ends_with('\n');
  enqueue(Item{Kind::RunEvent, std::string(event), run, page_generation, to_json_text(payload), text, ends_line});
}

void EventHub::emit_run_lines(std::string_view event, std::string_view lines, std::uint32_t run,
                              std::uint64_t page_generation) {
  if (lines.empty()) return;
  const bool several = lines.find('\n') < lines.size() - 1;
  enqueue(Item{Kind::RunEvent, std::string(event), run, page_generation, to_json_text(std::string(lines)), true,
               lines.ends_with('\n'), several});
}

void EventHub::send_to_channel(std::uint32_t channel, std::uint64_t page_generation, const nlohmann::json& payload) {
  enqueue(Item{Kind::Channel, {}, channel, page_generation, to_json_text(payload)});
}

void EventHub::enqueue(Item item) {
  std::lock_guard lock(mutex_);
  if (item.kind == Kind::RunEvent && !closed_) in_flight_[item.id] += item.payload.size();
  pending_.push_back(std::move(item));
  schedule_locked();
}

void EventHub::schedule_locked() {
  if (scheduled_) return;
  scheduled_ = true;
  post_to_main([weak = weak_from_this()] {
    if (auto hub = weak.lock()) hub->deliver_pending();
  });
}

void EventHub::schedule_if_pending() {
  std::lock_guard lock(mutex_);
  if (!pending_.empty()) schedule_locked();
}

void EventHub::wait_for_delivery(std::uint32_t run, std::size_t limit) {
  std::unique_lock lock(mutex_);
  delivered_.wait(lock, [&] {
    if (closed_) return true;
    auto found = in_flight_.find(run);
    return found == in_flight_.end() || found->second <= limit;
  });
}

void EventHub::credit(const Credits& credits) {
  if (credits.empty()) return;
  std::lock_guard lock(mutex_);
  for (const auto& [run, bytes] : credits) {
    auto found = in_flight_.find(run);
    if (found == in_flight_.end()) continue;
    found->second -= std::min(found->second, bytes);
    if (found->second == 0) in_flight_.erase(found);
  }
  delivered_.notify_all();
}

void EventHub::close() {
  std::lock_guard lock(mutex_);
  closed_ = true;
  in_flight_.clear();
  delivered_.notify_all();
}

void EventHub::set_page(Evaluate evaluate) {
  {
    std::lock_guard lock(mutex_);
    ++generation_;
  }
  evaluate_ = std::move(evaluate);
  // The old page's last evaluation does not hold the new one up, and what it carried counts as
  // taken: the old page may never answer.
  if (evaluating_) credit(std::exchange(evaluating_sent_, {}));
  evaluating_ = 0;
  schedule_if_pending();
  listeners_.clear();
}

std::uint64_t EventHub::page_generation() const {
  std::lock_guard lock(mutex_);
  return generation_;
}

std::uint32_t EventHub::listen(const std::string& event) {
  const auto id = next_listener_id_++;
  listeners_[event].insert(id);
  return id;
}

void EventHub::unlisten(const std::string& event, std::uint32_t id) {
  auto it = listeners_.find(event);
  if (it == listeners_.end()) return;
  it->second.erase(id);
  if (it->second.empty()) listeners_.erase(it);
}

void EventHub::deliver_pending() {
  // Take what fits in one delivery; the rest waits for the next turn of the loop, so the loop
  // (and every command) gets its turn between deliveries.
  std::vector<Item> batch;
  std::uint64_t generation;
  {
    std::lock_guard lock(mutex_);
    scheduled_ = false;
    if (evaluating_) return;  // finished() schedules what is queued
    std::size_t size = 0;
    while (!pending_.empty()) {
      const std::size_t item_size = pending_.front().payload.size() + pending_.front().name.size() + 16;
      if (!batch.empty() && size + item_size > kMaxDeliveryBytes) break;
      size += item_size;
      batch.push_back(std::move(pending_.front()));
      pending_.pop_front();
    }
    generation = generation_;
  }

  Credits dropped, sent;
  std::vector<std::string> items;
  items.reserve(batch.size());
  // A run's consecutive lines of one event, joined while they last: `lines` is the JSON text of
  // their joined texts, without its closing quote.
  const Item* open = nullptr;
  std::string lines;
  bool several_lines = false;
  auto close_lines = [&] {
    if (!open) return;
    const char* kind = several_lines ? "[\"l\"," : "[\"e\",";
    items.push_back(kind + to_json_text(open->name) + "," + lines + "\"," + std::to_string(open->id) + "]");
    open = nullptr;
  };
  for (auto& item : batch) {
    // Messages for a page that has gone are not shown to the next one; an event nobody listens
    // to is lost, as it would be with no page at all.
    const bool deliverable = evaluate_ && (item.kind == Kind::Event || item.generation == generation) &&
                             (item.kind == Kind::Channel || listeners_.find(item.name) != listeners_.end());
    if (item.kind == Kind::RunEvent) (deliverable ? sent : dropped)[item.id] += item.payload.size();
    if (!deliverable) continue;
    if (item.kind == Kind::RunEvent && item.text) {
      const bool joins = open && open->ends_line && open->id == item.id && open->name == item.name;
      if (joins) {
        lines.append(item.payload, 1, item.payload.size() - 2);  // without its quotes
        several_lines = true;
      } else {
        close_lines();
        lines.assign(item.payload, 0, item.payload.size() - 1);  // without the closing quote
        several_lines = item.several_lines;
      }
      open = &item;
      continue;
    }
    close_lines();
    if (item.kind == Kind::Channel) {
      items.push_back("[\"c\"," + std::to_string(item.id) + "," + item.payload + "]");
      continue;
    }
    std::string text = "[\"e\"," + to_json_text(item.name) + "," + item.payload;
    if (item.kind == Kind::RunEvent) text += "," + std::to_string(item.id);
    items.push_back(text + "]");
  }
  close_lines();
  credit(dropped);
  if (items.empty()) return schedule_if_pending();
  const auto delivery = evaluating_ = ++deliveries_;
  evaluating_sent_ = std::move(sent);
  evaluate_(delivery_batch(items), [weak = weak_from_this(), delivery] {
    if (auto hub = weak.lock()) hub->finished(delivery);
  });
}

void EventHub::finished(std::uint64_t delivery) {
  // An evaluation of a page that has gone was counted as taken when the page went.
  if (evaluating_ != delivery) return;
  evaluating_ = 0;
  credit(std::exchange(evaluating_sent_, {}));
  // The next batch goes in a turn of the loop of its own, never from inside the callback (a
  // page may call back before evaluate returns).
  schedule_if_pending();
}

std::string EventHub::delivery_batch(const std::vector<std::string>& items) {
  std::size_t size = 2;
  for (const auto& item : items) size += item.size() + 1;
  std::string batch;
  batch.reserve(size);
  batch += '[';
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i) batch += ',';
    batch += items[i];
  }
  batch += ']';
  return batch;
}

}  // namespace mavlin::shell
