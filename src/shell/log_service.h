#pragma once
// The logging service: when set up it starts the process-wide log outputs (standard output and
// "{product name}.log" in {local data folder}/{identifier}/logs), and it offers the page the
// command "log".

#include <optional>

#include "logging/log.h"
#include "shell/service.h"

namespace mavlin::shell {

// `level_filter`: the least severe level written, or none for every level.
ServicePtr make_log_service(std::optional<log::Level> level_filter);

}  // namespace mavlin::shell
