#pragma once
// Which data offered by a drag may never reach the web view: a `javascript:` URI. WebKit runs a
// dropped javascript: URI in the page (which holds the command bridge) without asking the
// navigation policy, so the window's drag handlers (navigation_policy_gtk.cpp) look at every piece
// of data a drag delivers before WebKit does and refuse the drag when one holds such a URI.
//
// A URI is found as a URL parser would read it: leading and trailing spaces and control
// characters (a no-break space among them, which WebKit turns into a space) do not hide it,
// nor do tabs and line breaks inside it, nor the scheme's letter case. Text is read line by
// line (a URI list, "URL\ntitle") and also as a whole; markup anywhere, its character
// references decoded; "text/x-moz-url" is UTF-16.
//
// Threads: pure functions, any thread.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace mavlin::shell {

// The javascript: URI that the data of a drag target named `target` (a GDK atom name such as
// "text/uri-list", "text/plain;charset=utf-8", "_NETSCAPE_URL", "text/html", "text/x-moz-url")
// holds, as it was offered (trimmed, at most kShownLength bytes, for the log); nothing when it
// holds none. Targets of other names are read as text.
std::optional<std::string> find_script_uri(std::string_view target, std::string_view data);

// How much of a found URI find_script_uri() answers.
inline constexpr std::size_t kShownLength = 160;

}  // namespace mavlin::shell
