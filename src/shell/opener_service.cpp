/*
 * Checks a URL against the opener scope and hands it to the desktop when it passes. The page's
 * command and direct callers of open_url() go through the same check, which runs the wildcard
 * matcher over the allow and deny entries. No state is kept between calls: the permission table is
 * passed in each time.
 */
#include "shell/opener_service.h"

#include "logging/log.h"
#include "platform/open_external.h"
#include "shell/command_args.h"
#include "shell/unsupported_service.h"

namespace mavlin::shell {
namespace {

constexpr std::string_view kLogTarget = "mavlin::shell::opener";

bool any_url_matches(const std::vector<nlohmann::json>& entries, std::string_view url) {
  for (const auto& entry : entries) {
    // An entry without a string "url" is passed over, and an empty list matches nothing, so an
    // empty allow list opens no URL.
    if (!entry.is_object()) continue;
    const auto pattern = entry.find("url");
    if (pattern != entry.end() && pattern->is_string() && url_pattern_matches(pattern->get_ref<const std::string&>(), url))
      return true;
  }
  return false;
}

class OpenerService final : public Service {
 public:
  std::string_view name() const override { return "opener"; }
  bool handle(std::string_view command, Invocation& invocation) override {
    if (command != "open_url") return answer_not_supported(invocation);
    auto url = string_arg(invocation.args, invocation.command, "url");
    if (!url) return invocation.responder.reject(url.error()), true;
    const auto& table = invocation.app->context().permissions;
    if (auto opened = open_url(table, url.value()); !opened) return invocation.responder.reject(opened.error()), true;
    invocation.responder.resolve(nullptr);
    return true;
  }
};

}  // namespace

bool url_pattern_matches(std::string_view pattern, std::string_view text) {
  // Iterative wildcard matching: on a mismatch, let the last "*" swallow one more character.
  std::size_t p = 0, t = 0;
  std::size_t star = std::string_view::npos, resume = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = t;
    } else if (p < pattern.size() && pattern[p] == text[t]) {
      ++p;
      ++t;
    } else if (star != std::string_view::npos) {
      // Example: "a*c" against "abcc". The star first takes nothing, then "b"; "c" meets the first
      // "c", but text is left over, so the star grows to "bc" and the last "c" matches.
      p = star + 1;
      t = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

bool opener_allows(const config::PermissionTable& table, std::string_view url) {
  const auto& scope = config::global_scope(table, "opener");
  // A deny match wins over any allow match, whatever the order of the entries.
  return any_url_matches(scope.allow, url) && !any_url_matches(scope.deny, url);
}

std::string url_not_allowed_message(std::string_view url) { return "Not allowed to open url " + std::string(url); }

Result<void> open_url(const config::PermissionTable& table, std::string_view url) {
  if (!opener_allows(table, url)) return fail(url_not_allowed_message(url));
  if (auto opened = platform::open_external(url); !opened) {
    // Only a failed launch is logged here; a refusal by the scope is just returned, for the caller
    // to report.
    log::warn(kLogTarget, opened.error());
    return opened;
  }
  return {};
}

ServicePtr make_opener_service() { return std::make_unique<OpenerService>(); }

}  // namespace mavlin::shell
