#pragma once
// The compiled configuration: everything the program is set up with is fixed at build time and
// built into one read-only record at start-up. Nothing is read from outside the executable.
//
// Threads: built once on the configuration thread, then moved to the main thread and shared
// read-only with every thread; nothing writes to it afterwards.

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "assets/asset_table.h"
#include "common/result.h"
#include "config/permissions.h"

namespace mavlin::config {

struct SemanticVersion {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::string pre_release;
  std::string build;

  std::string to_string() const;
};

// Parses Semantic Versioning 2.0.0 text ("1.2.3-rc.1+build.5"); no leading "v".
Result<SemanticVersion> parse_semantic_version(std::string_view text);

struct Rgba {
  std::uint8_t red = 0, green = 0, blue = 0, alpha = 255;
};

struct WindowSettings {
  std::string label;
  bool create_at_start = true;
  std::string url;  // a page of the asset table, e.g. "index.html"
  std::string title;
  double width = 800;
  double height = 600;
  std::optional<double> x, y;
  bool center = false;
  bool resizable = true, maximizable = true, minimizable = true, closable = true;
  bool decorations = true;
  bool visible = true, focus = true;
  bool fullscreen = false, maximized = false, transparent = false;
  bool always_on_top = false, always_on_bottom = false, visible_on_all_workspaces = false;
  bool skip_taskbar = false, content_protected = false;
  bool shadow = true;
  Rgba background_color{0, 0, 0, 255};
  bool drag_drop_enabled = true;
  bool zoom_hotkeys_enabled = false;
  bool use_https_scheme = false;
  bool javascript_enabled = true;
  bool incognito = false;
  bool browser_extensions_enabled = false;
};

struct SecurityConfig {
  std::optional<std::string> content_security_policy;  // none: no policy header is sent
  bool freeze_prototype = false;
  bool asset_protocol_enabled = false;
  std::map<std::string, std::string> extra_headers;
};

struct BuildConfig {
  std::string dev_url;        // used only by development builds
  std::string frontend_dist;  // the built page folder, relative to the host project
};

struct BundleConfig {
  std::vector<std::string> icons;
  std::vector<std::string> external_binaries;
};

struct AppConfig {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::vector<WindowSettings> windows;
  SecurityConfig security;
  BuildConfig build;
  BundleConfig bundle;
  std::map<std::string, nlohmann::json> plugins;  // service name -> its settings
};

struct PackageDetails {
  std::string name;
  SemanticVersion version;
  std::string authors;
  std::string description;
  std::string module_name;
};

struct AppContext {
  AppConfig config;
  const assets::AssetTable* assets = nullptr;
  const std::array<std::uint8_t, 4096>* default_window_icon = nullptr;
  PackageDetails package;
  PermissionTable permissions;
};

// Builds the record. Run once, at start-up, on a thread with a large stack.
Result<AppContext> make_app_context();

}  // namespace mavlin::config
