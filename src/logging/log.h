#pragma once
// The process-wide logging facade. Any code writes a record as level + target + message; the
// logging service (logging_service.h) decides where records go and how they look. Until it has
// started, records are dropped.
//
// Threads: every function may be called from any thread.

#include <functional>
#include <string_view>

namespace mavlin::log {

enum class Level { Error, Warn, Info, Debug, Trace };

// The name written for a level: "ERROR", "WARN", "INFO", "DEBUG", "TRACE".
std::string_view level_name(Level level);

// True when a record of this level would be written somewhere.
bool enabled(Level level);

void write(Level level, std::string_view target, std::string_view message);

inline void error(std::string_view target, std::string_view message) { write(Level::Error, target, message); }
inline void warn(std::string_view target, std::string_view message) { write(Level::Warn, target, message); }
inline void info(std::string_view target, std::string_view message) { write(Level::Info, target, message); }
inline void debug(std::string_view target, std::string_view message) { write(Level::Debug, target, message); }

// Tests only: also hand every record to `sink` (an empty function removes it). The sink sees
// records whether or not the logging service has started.
using TestSink = std::function<void(Level level, std::string_view target, std::string_view message)>;
void set_test_sink(TestSink sink);

}  // namespace mavlin::log
