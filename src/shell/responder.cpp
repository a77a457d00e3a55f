/*
 * Carries a command's answer to the main thread. Copies of a Responder share one Slot; the reply
 * text is built on the calling thread, and answer() posts the first reply and drops the rest, the
 * destructor's own included.
 */
#include "shell/responder.h"

#include <atomic>

#include "shell/main_thread.h"

namespace mavlin::shell {

struct Responder::Slot {
  std::function<void(std::string)> deliver;
  std::atomic<bool> answered{false};

  void answer(std::string reply) {
    // The exchange sets the flag and reads its old value in one step, so of two threads answering
    // at once just one goes on.
    if (answered.exchange(true)) return;
    // The task takes a copy of deliver because the slot may be destroyed before the main thread
    // runs it.
    post_to_main([deliver = deliver, reply = std::move(reply)] { deliver(reply); });
  }

  ~Slot() { answer(error_reply("The command ended without an answer")); }
};

Responder::Responder(std::function<void(std::string)> deliver) : slot_(std::make_shared<Slot>()) {
  slot_->deliver = std::move(deliver);
}

void Responder::resolve(const nlohmann::json& value) const { slot_->answer(ok_reply(value)); }

void Responder::resolve_ordered(const nlohmann::ordered_json& value) const {
  // Bytes that are not valid UTF-8 are replaced; by default dump() would throw on them.
  slot_->answer(nlohmann::ordered_json{{"ok", true}, {"value", value}}.dump(-1, ' ', false,
                                                                           nlohmann::json::error_handler_t::replace));
}

void Responder::reject(std::string_view message) const { slot_->answer(error_reply(message)); }

std::string Responder::ok_reply(const nlohmann::json& value) {
  return nlohmann::json{{"ok", true}, {"value", value}}.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string Responder::error_reply(std::string_view message) {
  return nlohmann::json{{"ok", false}, {"error", message}}.dump(-1, ' ', false,
                                                                nlohmann::json::error_handler_t::replace);
}

}  // namespace mavlin::shell
