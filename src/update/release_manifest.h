#pragma once
// The release manifest that the update service answers: which version it offers, its notes and
// publication time, and where the installer and its signature are, either per platform
// (`platforms`) or one download for every platform (top-level `url` and `signature`).
//
//   {"version": "v1.2.0", "notes": "...", "pub_date": "2024-05-01T10:00:00Z",
//    "platforms": {"windows-x86_64": {"url": "https://...", "signature": "<base64>"}}}
//
// Keys not listed are ignored; null counts as absent for every optional key.
//
// Threads: pure functions; any thread.

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "common/result.h"
#include "config/app_context.h"
#include "update/rfc3339_time.h"

namespace mavlin::update {

struct PlatformDownload {
  std::string url;        // absolute, as the URL parser normalised it
  std::string signature;  // base64 text of a minisign signature file

  bool operator==(const PlatformDownload&) const = default;
};

struct ReleaseInfo {
  config::SemanticVersion version;
  std::optional<std::string> notes;
  std::optional<Timestamp> pub_date;
  // Exactly one of the two is set: the per-platform form or the flat form.
  std::optional<std::map<std::string, PlatformDownload>> platforms;
  std::optional<PlatformDownload> flat;
};

// Reads a manifest. `version` (or `name`, but not both) is required: any number of leading
// "v" are removed and the rest must be a Semantic Versioning version. Every entry of
// `platforms` must be an object with `url` (an absolute URL) and `signature`. Without
// `platforms`, `url` and `signature` are required at the top level (kUrlNotSet,
// kSignatureNotSet); with it, a top-level `url` must still parse. A `pub_date` that is not an
// RFC 3339 date-time fails with "invalid value for `pub_date`: " and the date parser's message.
// Other failures: "missing field `version`", "duplicate field `version`", "invalid type: ...".
Result<ReleaseInfo> read_release_manifest(const nlohmann::json& manifest);

// The download for `platform_key`: its `platforms` entry, matched case-sensitively (failing
// with "the platform `{key}` was not found on the response `platforms` object"), or the flat
// form's one download.
Result<PlatformDownload> choose_download(const ReleaseInfo& release, std::string_view platform_key);

inline constexpr std::string_view kUrlNotSet = "the `url` field was not set on the updater response";
inline constexpr std::string_view kSignatureNotSet = "the `signature` field was not set on the updater response";

}  // namespace mavlin::update
