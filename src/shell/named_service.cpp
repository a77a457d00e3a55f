/*
 * Supplies a service that carries only its name; it overrides no command handling, so commands get
 * whatever the Service base does.
 */
#include "shell/named_service.h"

namespace mavlin::shell {
namespace {

class NamedService final : public Service {
 public:
  explicit NamedService(std::string name) : name_(std::move(name)) {}
  std::string_view name() const override { return name_; }

 private:
  std::string name_;
};

}  // namespace

ServicePtr make_named_service(std::string name) { return std::make_unique<NamedService>(std::move(name)); }

}  // namespace mavlin::shell
