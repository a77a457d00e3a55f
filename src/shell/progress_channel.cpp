/*
 * Turns a command's text argument into a channel tied to the page generation current at decoding;
 * text that does not parse becomes an error.
 */
#include "shell/progress_channel.h"

#include <charconv>

#include "shell/command_args.h"

namespace mavlin::shell {

Result<ProgressChannel> ProgressChannel::from_arg(const std::shared_ptr<EventHub>& hub, const nlohmann::json& args,
                                                  std::string_view command, std::string_view key) {
  auto text = string_arg(args, command, key);
  if (!text) return fail(text.error());
  constexpr std::string_view prefix = "__CHANNEL__:";
  const std::string_view value = text.value();
  std::uint32_t id = 0;
  if (value.starts_with(prefix)) {
    const auto digits = value.substr(prefix.size());
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), id);
    // The number must fill the rest of the text: "__CHANNEL__:7" gives 7, while 7x stops early and
    // 4294967296 overflows the 32-bit id.
    if (error == std::errc() && end == digits.data() + digits.size() && !digits.empty())
      return ProgressChannel(hub, id, hub->page_generation());
  }
  return fail(invalid_args_message(command, key, "invalid channel value `" + text.value() + "`"));
}

}  // namespace mavlin::shell
