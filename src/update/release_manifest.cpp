/*
 * Turns the JSON manifest of a release into a checked ReleaseInfo and picks the download for one
 * platform from it. Reading goes field by field, and the first problem ends it with a message that
 * names the field. Small helpers separate an absent optional field from one of the wrong type. The
 * result holds either the per-platform map or the single flat download, and choosing a download
 * relies on that split.
 */
#include "update/release_manifest.h"

#include <algorithm>
#include <utility>

#include "update/endpoint_url.h"
#include "update/json_fields.h"

namespace mavlin::update {
namespace {

using nlohmann::json;

// There are three outcomes: a failure for a wrong type, an empty optional for an absent field, and
// the text. Callers must therefore test the Result first and the optional inside it second.
Result<std::optional<std::string>> optional_string(const json& object, std::string_view key) {
  const json* value = optional_json_field(object, key);
  if (!value) return std::optional<std::string>();
  if (!value->is_string()) return wrong_json_type(*value, "a string", key);
  return std::optional<std::string>(value->get<std::string>());
}

Result<std::string> absolute_url(const std::string& text, std::string_view path) {
  auto url = parse_absolute_url(text);
  if (!url) return fail("invalid value for `" + std::string(path) + "`: " + url.error());
  return url;
}

Result<config::SemanticVersion> read_version(const json& manifest) {
  const json* version = json_field(manifest, "version");
  const json* name = json_field(manifest, "name");
  // Both keys fill the same field, so having both is reported as a duplicate and having neither as
  // missing, each time under the name `version`.
  if (version && name) return fail("duplicate field `version`");
  if (!version && !name) return fail("missing field `version`");
  const std::string_view key = version ? "version" : "name";
  const json& value = version ? *version : *name;
  if (!value.is_string()) return wrong_json_type(value, "a version string", key);

  std::string_view text = value.get_ref<const std::string&>();
  // "vv1.2.0" loses two characters and "1.2.0" none. For a text of nothing but "v" the search
  // finds no position, and the minimum then removes the whole text instead of running past its
  // end.
  text.remove_prefix(std::min(text.find_first_not_of('v'), text.size()));
  auto parsed = config::parse_semantic_version(text);
  if (!parsed) return fail("invalid value for `" + std::string(key) + "`: " + parsed.error());
  return parsed;
}

Result<std::optional<Timestamp>> read_pub_date(const json& manifest) {
  auto text = optional_string(manifest, "pub_date");
  if (!text) return fail(text.error());
  if (!text.value()) return std::optional<Timestamp>();
  auto time = parse_rfc3339(*text.value());
  if (!time) return fail("invalid value for `pub_date`: " + time.error());
  return std::optional<Timestamp>(time.value());
}

Result<PlatformDownload> read_platform_download(const json& entry, const std::string& path) {
  if (!entry.is_object()) return wrong_json_type(entry, "an object with `url` and `signature`", path);
  PlatformDownload download;
  // Both fields are checked before either is read, because indexing a const JSON object with a
  // missing key is undefined behaviour in nlohmann::json.
  for (const char* key : {"url", "signature"}) {
    const json* value = json_field(entry, key);
    if (!value) return fail("missing field `" + std::string(key) + "` in `" + path + "`");
    if (!value->is_string()) return wrong_json_type(*value, "a string", path + "." + key);
  }
  // The path names the exact spot in the message, for example `platforms.windows-x86_64.url`.
  auto url = absolute_url(entry["url"].get<std::string>(), path + ".url");
  if (!url) return fail(url.error());
  download.url = std::move(url).value();
  download.signature = entry["signature"].get<std::string>();
  return download;
}

Result<std::optional<std::map<std::string, PlatformDownload>>> read_platforms(const json& manifest) {
  using Platforms = std::map<std::string, PlatformDownload>;
  const json* platforms = optional_json_field(manifest, "platforms");
  // An absent map gives an empty optional, while `{}` gives a map with no entries. The second
  // still counts as the per-platform form, so choosing a download then fails with the platform
  // message.
  if (!platforms) return std::optional<Platforms>();
  if (!platforms->is_object()) return wrong_json_type(*platforms, "a map of platform keys to downloads", "platforms");
  Platforms read;
  for (const auto& [key, entry] : platforms->items()) {
    auto download = read_platform_download(entry, "platforms." + key);
    // One malformed entry rejects the whole manifest, even when it belongs to a platform other
    // than the running one.
    if (!download) return fail(download.error());
    read.emplace(key, std::move(download).value());
  }
  return std::optional<Platforms>(std::move(read));
}

}  // namespace

// The order of the reads decides which error is reported when several fields are wrong: version,
// notes, date, platforms, then the top-level URL and signature.
Result<ReleaseInfo> read_release_manifest(const json& manifest) {
  if (!manifest.is_object())
    return fail("invalid type: " + describe_json_value(manifest) + ", expected a release manifest object");

  ReleaseInfo release;
  auto version = read_version(manifest);
  if (!version) return fail(version.error());
  release.version = std::move(version).value();

  auto notes = optional_string(manifest, "notes");
  if (!notes) return fail(notes.error());
  release.notes = std::move(notes).value();

  auto pub_date = read_pub_date(manifest);
  if (!pub_date) return fail(pub_date.error());
  release.pub_date = pub_date.value();

  auto platforms = read_platforms(manifest);
  if (!platforms) return fail(platforms.error());
  release.platforms = std::move(platforms).value();

  // These are read even when `platforms` is present, so a wrong type or an unparsable URL at the
  // top level still fails the manifest.
  auto url = optional_string(manifest, "url");
  if (!url) return fail(url.error());
  auto signature = optional_string(manifest, "signature");
  if (!signature) return fail(signature.error());
  std::optional<std::string> parsed_url;
  if (url.value()) {
    auto parsed = absolute_url(*url.value(), "url");
    if (!parsed) return fail(parsed.error());
    parsed_url = std::move(parsed).value();
  }

  // The flat form is filled only without `platforms`, which keeps exactly one of the two forms
  // set.
  if (!release.platforms) {
    if (!parsed_url) return fail(std::string(kUrlNotSet));
    if (!signature.value()) return fail(std::string(kSignatureNotSet));
    release.flat = PlatformDownload{std::move(*parsed_url), std::move(*signature.value())};
  }
  return release;
}

Result<PlatformDownload> choose_download(const ReleaseInfo& release, std::string_view platform_key) {
  if (release.platforms) {
    const auto found = release.platforms->find(std::string(platform_key));
    if (found == release.platforms->end())
      return fail("the platform `" + std::string(platform_key) + "` was not found on the response `platforms` object");
    return found->second;
  }
  if (release.flat) return *release.flat;
  // Reached only for a ReleaseInfo with neither form set, which read_release_manifest does not
  // produce.
  return fail(std::string(kUrlNotSet));
}

}  // namespace mavlin::update
