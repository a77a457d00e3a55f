#pragma once
// The opener service: links the page may hand to the desktop's handler.
//   open_url {url}      opens `url` if the opener's global scope allows it
//   anything else       not supported (reveal_item_in_dir)
//
// The scope is the permission table's global "opener" scope: a URL may be opened when it
// matches an allow entry's "url" pattern and no deny entry's, where "*" stands for any text
// (here "mailto:*", "tel:*", "http://*", "https://*"). The window's navigation policy
// (navigation_policy_gtk.cpp) sends the links the user activates through the same open_url().
//
// Threads: main thread.

#include <string>
#include <string_view>

#include "common/result.h"
#include "config/permissions.h"
#include "shell/service.h"

namespace mavlin::shell {

// Whether `pattern` matches all of `text`; "*" matches any text, every other character itself.
bool url_pattern_matches(std::string_view pattern, std::string_view text);

// Whether the opener's global scope in `table` lets `url` be opened.
bool opener_allows(const config::PermissionTable& table, std::string_view url);

// "Not allowed to open url {url}"
std::string url_not_allowed_message(std::string_view url);

// Opens `url` with the desktop's handler (platform::open_external, detached) when the scope
// allows it; otherwise fails with url_not_allowed_message and starts nothing.
Result<void> open_url(const config::PermissionTable& table, std::string_view url);

ServicePtr make_opener_service();

}  // namespace mavlin::shell
