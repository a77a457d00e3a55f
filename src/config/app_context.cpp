#include "config/app_context.h"

#include "config/window_icon.h"

namespace mavlin::config {
namespace {

constexpr const char* kUpdateEndpoint = "https://updates.mavlin.js.org/updatemanifests/latest.json";
// The minisign public key that release installers are signed with (base64 of the key file).
constexpr const char* kUpdatePublicKey =
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXk6IDYxNDEzQTVCMjQyMTQzQzIKUldUQ1F5RWtXenBCWVlHY3dW"
    "aVFIdGFwR0dUN3lpeEVodlRrZ3Z3SFEvZ1NtNVpaZ1JreHE3R2UK";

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
  config.version = "0.1.0";
  config.identifier = "js.mavlin";
  config.windows.push_back(main_window());
  config.build.dev_url = "http://localhost:1420/";
  config.build.frontend_dist = "../dist";
  config.bundle.icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns",
                         "icons/icon.ico"};
  config.bundle.external_binaries = {"bin/deno"};
  config.plugins["updater"] = {{"endpoints", {kUpdateEndpoint}}, {"pubkey", kUpdatePublicKey}};

  auto version = parse_semantic_version(config.version);
  if (!version) return fail(version.error());

  context.assets = &assets::embedded_assets();
  context.default_window_icon = &kDefaultWindowIcon;
  context.package = PackageDetails{config.product_name, std::move(version).value(), "you",
                                   "A scratchpad for TypeScript and JavaScript", "mavlin"};
  context.permissions = make_permission_table();
  return context;
}

}  // namespace mavlin::config
