#include "shell/unsupported_service.h"

#include <algorithm>
#include <set>

namespace mavlin::shell {
namespace {

class UnsupportedService final : public Service {
 public:
  explicit UnsupportedService(std::string name) : name_(std::move(name)) {}
  std::string_view name() const override { return name_; }
  bool handle(std::string_view, Invocation& invocation) override { return answer_not_supported(invocation); }

 private:
  std::string name_;
};

// "plugin:{service}|{command}" -> service; empty for anything else.
std::string_view service_of(std::string_view key) {
  constexpr std::string_view kPrefix = "plugin:";
  if (!key.starts_with(kPrefix)) return {};
  const auto bar = key.find('|');
  if (bar == std::string_view::npos) return {};
  // For "plugin:tray|new" the bar is at 11 and the prefix is 7 long, so 4 characters from 7 on
  // give "tray".
  return key.substr(kPrefix.size(), bar - kPrefix.size());
}

}  // namespace

std::string not_supported_message(std::string_view command) {
  return "Command " + std::string(command) + " is not supported by Mavlin";
}

bool answer_not_supported(Invocation& invocation) {
  invocation.responder.reject(not_supported_message(invocation.command));
  return true;
}

ServicePtr make_unsupported_service(std::string name) { return std::make_unique<UnsupportedService>(std::move(name)); }

void add_unsupported_services(AppBuilder& builder, const config::PermissionTable& table) {
  // A set, because several keys can name one service; it also gives the order of names.
  std::set<std::string, std::less<>> names;
  for (const auto& [key, grants] : table.allowed)
    if (const auto service = service_of(key); !service.empty()) names.emplace(service);
  for (const auto& name : names) {
    const auto& registered = builder.services();
    // Sees only what is registered by now, so real services must be added before this call.
    const bool carried = std::any_of(registered.begin(), registered.end(),
                                     [&](const ServicePtr& service) { return service->name() == name; });
    if (!carried) builder.service(make_unsupported_service(name));
  }
}

}  // namespace mavlin::shell
