#pragma once
// Page serving of the GTK backend: the "mavlin" URI scheme, whose requests are answered from the
// app's asset table (assets/serve_asset.h: the asset, or its error page with the status), and
// the origin that tells the program's own pages from the rest.
//
// Threads: main thread only (WebKit asks for every request there).

#include <webkit2/webkit2.h>

#include <string_view>

namespace mavlin::shell {

class Application;

inline constexpr const char* kPageScheme = "mavlin";
// Every page of the program is under this origin.
inline constexpr std::string_view kPageOrigin = "mavlin://localhost/";

// Whether `uri` is one of the program's own pages.
bool is_own_page(std::string_view uri);

// Serves the scheme in `web_context` from `app`'s assets, as a secure, CORS-enabled scheme.
// `app` must outlive the context. Never fails.
void register_page_scheme(WebKitWebContext* web_context, Application& app);

}  // namespace mavlin::shell
