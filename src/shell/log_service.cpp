#include "shell/log_service.h"

#include "logging/log_file.h"
#include "platform/data_folder.h"
#include "shell/command_args.h"

namespace mavlin::shell {
namespace {

constexpr std::string_view kLogTarget = "mavlin::logging";

class LogService final : public Service {
 public:
  explicit LogService(std::optional<log::Level> level_filter) : level_filter_(level_filter) {}

  std::string_view name() const override { return "log"; }

  Result<void> setup(ServiceHost& app) override {
    auto data = platform::local_data_folder();
    if (!data) return fail(data.error());
    const auto& config = app.context().config;
    // The app's folder holds the log and the scripts' scratch folder: the user's alone, as
    // start_logging() makes "logs" and the file in it.
    log::LogFileSettings settings;
    settings.folder = data.value() / config.identifier / "logs";
    auto app_folder = platform::make_private_folders(data.value(), config.identifier);
    if (!app_folder) return fail("cannot create log folder " + settings.folder.string() + ": " + app_folder.error());
    settings.file_name = config.product_name + ".log";
    settings.level_filter = level_filter_;
    auto started = log::start_logging(settings);
    if (!started) return fail(started.error());
    for (const auto& note : app_folder.value()) log::warn(kLogTarget, note);
    return {};
  }

  // log { level: 1 trace .. 5 error, message, location? }
  bool handle(std::string_view command, Invocation& invocation) override {
    if (command != "log") return false;
    auto level = u32_arg(invocation.args, invocation.command, "level");
    if (!level) return invocation.responder.reject(level.error()), true;
    auto message = string_arg(invocation.args, invocation.command, "message");
    if (!message) return invocation.responder.reject(message.error()), true;
    static constexpr log::Level levels[] = {log::Level::Trace, log::Level::Debug, log::Level::Info,
                                            log::Level::Warn, log::Level::Error};
    if (level.value() < 1 || level.value() > 5)
      return invocation.responder.reject(invalid_args_message(invocation.command, "level",
                                                              "invalid value: integer `" + std::to_string(level.value()) +
                                                                  "`, expected a level from 1 to 5")),
             true;
    // The location goes into the record's target field as it is: the record formatter escapes
    // "[" and "]" there, so it cannot close the field and forge the level after it.
    std::string target = "webview";
    if (auto location = invocation.args.find("location"); location != invocation.args.end() && location->is_string())
      target += ":" + location->get<std::string>();
    log::write(levels[level.value() - 1], target, message.value());
    invocation.responder.resolve(nullptr);
    return true;
  }

 private:
  std::optional<log::Level> level_filter_;
};

}  // namespace

ServicePtr make_log_service(std::optional<log::Level> level_filter) {
  return std::make_unique<LogService>(level_filter);
}

}  // namespace mavlin::shell
