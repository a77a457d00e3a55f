/*
 * Builds the application's context from fixed values and the build's settings. The configuration
 * is filled first because the package details reuse its product name and version. A version that
 * does not parse makes the whole call fail, and no partly filled context is returned.
 */
#include "config/app_context.h"

#include "config/build_settings.h"
#include "config/window_icon.h"

namespace mavlin::config {
namespace {

WindowSettings main_window() {
  WindowSettings window;
  window.label = "main";
  window.url = "index.html";
  window.title = "Mavlin";
  window.width = 800;
  window.height = 600;
  return window;
}

}  // namespace

Result<AppContext> make_app_context() {
  AppContext context;
  auto& config = context.config;
  config.product_name = "Mavlin";
  const auto& settings = build_settings();
  config.version = std::string(settings.version);
  config.identifier = "js.mavlin";
  config.windows.push_back(main_window());
  config.build.dev_url = "http://localhost:1420/";
  config.build.frontend_dist = "../dist";
  config.bundle.icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns",
                         "icons/icon.ico"};
  config.bundle.external_binaries = {"bin/deno"};
  // Starts as an explicit array so that an empty endpoint list is stored as [] and not as null.
  auto endpoints = nlohmann::json::array();
  for (auto endpoint : settings.endpoints) endpoints.push_back(std::string(endpoint));
  config.plugins["updater"] = {{"endpoints", endpoints}, {"pubkey", std::string(settings.update_pubkey)}};

  // Parsed from the text already stored in config.version, which stays there as text beside the
  // parsed form in the package details.
  auto version = parse_semantic_version(config.version);
  if (!version) return fail(version.error());

  // The context only points at the table, which is constant data linked into the executable.
  context.assets = &assets::embedded_assets();
  context.default_window_icon = &kDefaultWindowIcon;
  context.package = PackageDetails{config.product_name, std::move(version).value(), "you",
                                   "A scratchpad for TypeScript and JavaScript", "mavlin"};
  context.permissions = make_permission_table();
  return context;
}

}  // namespace mavlin::config
