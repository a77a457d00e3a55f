/*
 * Answers the page's updater commands, starting each on the main thread and doing the slow work on
 * the task pool. A successful setup() has to come first, since it builds the source that handle()
 * requires and the checks share. A check stores the update it finds in the page's resource table
 * and answers with its description; a download looks that update up by resource id, then either
 * installs it at once or stores the bytes under an id of their own. A later install needs both
 * ids. Bad arguments and unknown ids are rejected before any task starts.
 */
#include "update/updater_service.h"

#include <filesystem>

#include "config/app_context.h"
#include "config/installer_kind.h"
#include "logging/log.h"
#include "platform/paths.h"
#include "shell/command_args.h"
#include "shell/main_thread.h"
#include "shell/progress_channel.h"
#include "update/install_update.h"
#include "update/install_in_place.h"
#include "update/update_check.h"
#include "update/update_download.h"

namespace mavlin::update {
namespace {

// A verified download kept for a later "install".
struct DownloadedInstaller {
  // Shared, so that an install task copies a pointer instead of the whole installer and keeps the
  // bytes alive if the table lets go of them meanwhile.
  std::shared_ptr<const std::vector<unsigned char>> bytes;
};

std::string invalid_resource(std::uint32_t rid) { return "resource id " + std::to_string(rid) + " is invalid"; }

// A failed step of an update: logged with its text, so that the log says what the page is told.
void fail_update(const shell::Responder& responder, std::string_view step, const std::string& version,
                 const std::string& error) {
  log::error(kLogTarget, "failed to " + std::string(step) + " update " + version + ": " + error);
  responder.reject(error);
}

class UpdaterService final : public shell::Service {
 public:
  explicit UpdaterService(UpdaterServiceOptions options) : options_(std::move(options)) {}

  std::string_view name() const override { return "updater"; }

  Result<void> setup(shell::ServiceHost& app) override {
    const auto& context = app.context();
    auto section = context.config.plugins.find("updater");
    // A missing entry is read as an empty object, which read_updater_config refuses because
    // `pubkey` is required; set-up therefore fails without an updater entry.
    auto config = read_updater_config(section == context.config.plugins.end() ? nlohmann::json::object() : section->second);
    if (!config) return fail(config.error());
    // Created only once the configuration has been accepted, so a null `source_` means that set-up
    // has not succeeded.
    source_ = std::make_shared<UpdateSource>();
    source_->config = std::move(config).value();
    source_->product_name = context.config.product_name;
    source_->current_version = context.package.version;
    source_->arguments = options_.arguments;
    source_->extra_roots_pem = options_.extra_roots_pem;
    // A raw pointer: options_ shares ownership of the flag, and the tasks and stored updates that
    // copy the pointer rely on the flag staying alive.
    source_->cancel = options_.cancel.get();
    source_->before_exit = options_.before_exit;
    return {};
  }

  bool handle(std::string_view command, shell::Invocation& invocation) override {
    if (!source_) return false;  // not set up: as if the service had no commands
    if (command == "check") {
      check(invocation);
    } else if (command == "download_and_install" || command == "download") {
      download(invocation, command == "download_and_install");
    } else if (command == "install") {
      install(invocation);
    } else {
      return false;
    }
    return true;
  }

 private:
  // Why this installation must not update itself, if it must not.
  static std::optional<std::string> not_ours_to_update() {
    // Without the program's path its folder cannot be examined, so this failure counts as a reason
    // too.
    auto executable = platform::executable_path();
    if (!executable) return executable.error();
    const auto kind = config::installer_kind();
    // An unknown kind is no reason in itself: check_installable gets an empty name and decides.
    const auto name = kind ? config::installer_kind_name(*kind) : std::string_view();
    auto installable = check_installable(executable.value().parent_path(), name);
    if (!installable) return installable.error();
    return std::nullopt;
  }

  void check(shell::Invocation& invocation) {
    auto options = read_check_options(invocation.args, invocation.command);
    if (!options) return invocation.responder.reject(options.error());
    // The task can still be running after this call returns, so it takes copies of what it needs
    // and not the reference to `invocation`.
    auto app = invocation.app;
    const auto page = invocation.page;
    auto responder = invocation.responder;
    auto source = source_;
    app->spawn([app, page, responder, source, options = std::move(options).value()] {
      if (auto reason = not_ours_to_update()) {
        log::info(kLogTarget, "not checking for updates: " + *reason);
        return responder.resolve(nullptr);
      }
      auto found = check_for_update(*source, options);
      if (!found) {
        log::warn(kLogTarget, "the update check failed: " + found.error());
        return responder.reject(found.error());
      }
      if (!found.value()) return responder.resolve(nullptr);
      // The resource table belongs to the main thread, so a found update goes there to be stored.
      // `mutable` lets the captured update be moved out of the closure.
      shell::post_to_main([app, page, responder, update = std::move(*found.value())]() mutable {
        auto& application = *app;
        // A page that has gone away gets no answer; the next page checks for itself.
        if (application.events()->page_generation() != page) return;
        auto stored = std::make_shared<const PendingUpdate>(std::move(update));
        // Stored before it is described, because the description carries the resource id.
        const auto rid = application.resources().add(stored);
        auto description = describe_update(*stored, rid);
        if (!description) return responder.reject(description.error());
        responder.resolve_ordered(description.value());
      });
    });
  }

  void download(shell::Invocation& invocation, bool and_install) {
    auto& application = *invocation.app;
    auto rid = shell::u32_arg(invocation.args, invocation.command, "rid");
    if (!rid) return invocation.responder.reject(rid.error());
    // The type asked for has to be the one check() stores, a shared pointer to a const
    // PendingUpdate.
    auto stored = application.resources().get<std::shared_ptr<const PendingUpdate>>(rid.value());
    if (!stored) return invocation.responder.reject(invalid_resource(rid.value()));
    auto channel = shell::ProgressChannel::from_arg(application.events(), invocation.args, invocation.command, "onEvent");
    if (!channel) return invocation.responder.reject(channel.error());
    auto options = read_download_options(invocation.args, invocation.command);
    if (!options) return invocation.responder.reject(options.error());

    auto app = invocation.app;
    const auto page = invocation.page;
    auto responder = invocation.responder;
    // Copying the shared pointer here, still on the main thread, keeps the update alive for the
    // task even if the page and its table entries go.
    app->spawn([app, page, responder, and_install, update = *stored, channel = std::move(channel).value(),
                options = std::move(options).value()] {
      // The callback borrows `channel` by reference, which holds because download_update calls it
      // only while it runs.
      auto bytes = download_update(*update, options, [&](const nlohmann::json& message) { channel.send(message); });
      if (!bytes) return fail_update(responder, "download", update->version, bytes.error());
      if (and_install) {
        if (auto installed = install_update(*update, bytes.value()); !installed)
          return fail_update(responder, "install", update->version, installed.error());
        log::info(kLogTarget, "installed version " + update->version + "; it runs from the next start");
        // Nothing goes into the resource table on this path, so the task answers directly, without
        // a trip to the main thread.
        return responder.resolve(nullptr);
      }
      // Moved into shared ownership, so that posting, storing and installing pass a pointer and
      // never copy the installer.
      auto kept = std::make_shared<const std::vector<unsigned char>>(std::move(bytes).value());
      shell::post_to_main([app, page, responder, kept] {
        auto& application = *app;
        // Without this test the installer would be added to the table after the page that asked
        // for it had gone, and nobody would hold its id.
        if (application.events()->page_generation() != page) return;
        // The answer is the bare id, which the page hands back as `bytesRid` to install.
        responder.resolve(application.resources().add(DownloadedInstaller{kept}));
      });
    });
  }

  void install(shell::Invocation& invocation) {
    auto& application = *invocation.app;
    auto update_rid = shell::u32_arg(invocation.args, invocation.command, "updateRid");
    if (!update_rid) return invocation.responder.reject(update_rid.error());
    auto bytes_rid = shell::u32_arg(invocation.args, invocation.command, "bytesRid");
    if (!bytes_rid) return invocation.responder.reject(bytes_rid.error());
    auto update = application.resources().get<std::shared_ptr<const PendingUpdate>>(update_rid.value());
    if (!update) return invocation.responder.reject(invalid_resource(update_rid.value()));
    auto installer = application.resources().get<DownloadedInstaller>(bytes_rid.value());
    if (!installer) return invocation.responder.reject(invalid_resource(bytes_rid.value()));
    auto responder = invocation.responder;
    // Both shared pointers are copied on the main thread, so the installation needs neither the
    // table nor the page once it has started.
    invocation.app->spawn([responder, update = *update, bytes = installer->bytes] {
      if (auto installed = install_update(*update, *bytes); !installed)
        return fail_update(responder, "install", update->version, installed.error());
      log::info(kLogTarget, "installed version " + update->version + "; it runs from the next start");
      responder.resolve(nullptr);
    });
  }

  UpdaterServiceOptions options_;
  // Null until setup() succeeds and only read afterwards, which lets checks on several pool
  // threads share it without a lock.
  std::shared_ptr<UpdateSource> source_;
};

}  // namespace

shell::ServicePtr make_updater_service(UpdaterServiceOptions options) {
  return std::make_unique<UpdaterService>(std::move(options));
}

}  // namespace mavlin::update
