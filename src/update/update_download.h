#pragma once
// Downloading an announced update: the whole installer into memory, its progress reported as
// it arrives, then its signature verified. Nothing touches the disk here. The update's
// `download_bounds` hold the memory taken to its size bound (512 MiB), a larger body being
// refused by its Content-Length or as soon as the bytes pass the bound, and end a transfer that
// sends nothing for a minute.
//
// Threads: any thread (a task-pool thread in the app); `progress` is called on that thread.

#include <functional>
#include <optional>
#include <span>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/result.h"
#include "update/update_check.h"

namespace mavlin::update {

// The page's options of one download: they replace the stored update's headers and give the
// request a time limit, for this download only.
struct DownloadOptions {
  std::optional<HeaderList> headers;
  std::optional<std::chrono::milliseconds> timeout;
};

Result<DownloadOptions> read_download_options(const nlohmann::json& args, std::string_view command);

// One progress message: {"event":"Started","data":{"contentLength":n|null}},
// {"event":"Progress","data":{"chunkLength":n}} or {"event":"Finished"}.
using ProgressSink = std::function<void(const nlohmann::json& message)>;

// Downloads `update`'s installer and verifies it with the configured public key. Fails, before
// any message, when the request cannot be sent, the status is not 2xx ("`Download request
// failed with status: 404 Not Found`") or the Content-Length passes the bound; after Started
// and Progress when the body is cut short, passes the bound or stalls; after Finished when the
// signature does not hold.
Result<std::vector<unsigned char>> download_update(const PendingUpdate& update, const DownloadOptions& options,
                                                   const ProgressSink& progress);

// Appends `piece` to `buffer`, whose size with it must stay within `limit`. The capacity
// doubles as it fills, like a vector's, up to half the limit, then becomes the limit: the
// buffer never has room for more than the limit, whatever length the server announced, and
// moving it to a larger one (which holds the old bytes twice for a moment) never holds more
// than the limit either.
void append_within(std::vector<unsigned char>& buffer, std::span<const unsigned char> piece, std::size_t limit);

}  // namespace mavlin::update
