#pragma once
// The update check: asks each configured endpoint in turn for a release manifest and decides
// whether it announces a newer version. Runs on a task-pool thread; the network is its only
// wait.
//
// Threads: check_for_update may run on any thread; it keeps no state between calls.

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/result.h"
#include "config/app_context.h"
#include "update/http_client.h"
#include "update/release_manifest.h"
#include "update/rfc3339_time.h"
#include "update/updater_config.h"

namespace mavlin::update {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// The bounds of one kind of update transfer: the largest body taken, and how long the server
// may send nothing before the transfer is given up.
struct TransferBounds {
  std::uint64_t max_body_bytes = 0;
  std::chrono::milliseconds stall_timeout{0};
};

// A manifest is a few hundred bytes; an installer a few dozen megabytes.
inline constexpr TransferBounds kManifestBounds{std::uint64_t{1} << 20, std::chrono::minutes(1)};
inline constexpr TransferBounds kDownloadBounds{std::uint64_t{512} << 20, std::chrono::minutes(1)};

// What every check starts from: the configuration and the running program.
struct UpdateSource {
  UpdaterConfig config;
  std::string product_name;
  config::SemanticVersion current_version;
  std::vector<std::string> arguments;  // the program's own command line, executable first
  std::string extra_roots_pem;         // roots trusted besides the built-in ones (tests)
  const std::atomic<bool>* cancel = nullptr;  // set when the app ends: transfers stop at once
  std::function<void()> before_exit;          // the app's exit clean-up (see PendingUpdate)
  TransferBounds manifest_bounds = kManifestBounds;  // tests make them smaller
  TransferBounds download_bounds = kDownloadBounds;
};

// The page's options of one check.
struct CheckOptions {
  HeaderList headers;
  std::optional<std::chrono::milliseconds> timeout;
  std::optional<std::string> proxy;
  std::optional<std::string> target;  // replaces both the target and the platform key
  bool allow_downgrades = false;
};

// An announced update, kept in the page's resource table until the page goes.
struct PendingUpdate {
  std::string current_version;
  std::string version;
  std::optional<Timestamp> date;
  std::optional<std::string> body;
  nlohmann::json raw_manifest;
  std::string download_url;
  std::string signature;
  std::string target;
  std::string product_name;
  HeaderList headers;
  std::optional<std::string> proxy;
  UpdaterConfig config;
  std::vector<std::string> arguments;
  std::string extra_roots_pem;
  const std::atomic<bool>* cancel = nullptr;
  // The window shell's exit clean-up, run before an installer takes over (Windows).
  std::function<void()> before_exit;
  TransferBounds download_bounds = kDownloadBounds;
};

// Reads the check's arguments: `headers` ([name, value] pairs), `timeout` (milliseconds),
// `proxy` (a URL), `target`, `allowDowngrades`; all optional.
Result<CheckOptions> read_check_options(const nlohmann::json& args, std::string_view command);

// A list of [name, value] string pairs, each a valid header.
Result<HeaderList> read_header_list(const nlohmann::json& value);

// The request an update transfer sends: the check's and the download's share everything but
// the URL, the headers, the time limit and the bounds.
HttpRequest make_request(std::string url, const HeaderList& headers, std::optional<std::chrono::milliseconds> timeout,
                         const std::optional<std::string>& proxy, std::string_view extra_roots_pem,
                         const std::atomic<bool>* cancel, const TransferBounds& bounds);

// The check itself: null when there is no update.
Result<std::optional<PendingUpdate>> check_for_update(const UpdateSource& source, const CheckOptions& options);

// The page's description of a stored update, keys in their fixed order.
Result<nlohmann::ordered_json> describe_update(const PendingUpdate& update, std::uint32_t rid);

// `headers` plus Accept `accept` when they carry no Accept header (any case).
HeaderList with_accept(HeaderList headers, std::string_view accept);

inline constexpr std::string_view kNoEndpoints = "Updater does not have any endpoints set.";
inline constexpr std::string_view kNoValidRelease = "Could not fetch a valid release JSON from the remote";
inline constexpr std::string_view kLogTarget = "mavlin::updater";

}  // namespace mavlin::update
