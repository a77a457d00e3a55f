#pragma once
// A progress channel: the page creates one, passes it inside a command's arguments (as the text
// "__CHANNEL__:{id}"), and the host sends it messages in order until the page goes away.
//
// Threads: copies may be used on any thread.

#include <cstdint>
#include <memory>
#include <string_view>

#include <nlohmann/json.hpp>

#include "common/result.h"
#include "shell/event_hub.h"

namespace mavlin::shell {

class ProgressChannel {
 public:
  ProgressChannel(std::shared_ptr<EventHub> hub, std::uint32_t id, std::uint64_t page_generation)
      : hub_(std::move(hub)), id_(id), generation_(page_generation) {}

  void send(const nlohmann::json& message) const { hub_->send_to_channel(id_, generation_, message); }
  std::uint32_t id() const { return id_; }

  // Decodes argument `key` of a command as a channel of the page that sent it.
  static Result<ProgressChannel> from_arg(const std::shared_ptr<EventHub>& hub, const nlohmann::json& args,
                                          std::string_view command, std::string_view key);

 private:
  std::shared_ptr<EventHub> hub_;
  std::uint32_t id_;
  std::uint64_t generation_;
};

}  // namespace mavlin::shell
