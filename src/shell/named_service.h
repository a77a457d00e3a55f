#pragma once
// A registered service that offers the page no commands yet (its commands are added with the
// feature that needs them); it keeps its place in the registration order.

#include "shell/service.h"

namespace mavlin::shell {

ServicePtr make_named_service(std::string name);

}  // namespace mavlin::shell
