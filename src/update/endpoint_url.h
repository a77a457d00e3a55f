#pragma once
// The addresses the updater works with: parsing absolute URLs (libcurl's URL parser), the
// placeholders of the configured endpoints, and the platform names put into them and looked up
// in a release manifest.
//
// Threads: pure functions; any thread.

#include <string>
#include <string_view>

#include "common/result.h"

namespace mavlin::update {

struct ParsedUrl {
  std::string normalised;  // the URL as the parser writes it back (scheme in lower case, dot segments resolved)
  std::string scheme;      // in lower case, e.g. "https"
};

// Parses `text` as an absolute URL: a scheme followed by "://" and a host (any scheme, so
// that the syntax alone decides). Fails with "invalid URL `text`: " and the parser's message.
Result<ParsedUrl> parse_url(std::string_view text);

// parse_url's normalised URL.
Result<std::string> parse_absolute_url(std::string_view text);

// `version_text` with the control characters 0x00-0x1F, 0x7F, "+" and every byte above 0x7F
// written as "%" and two upper-case hex digits; everything else as it is.
std::string encode_version_for_url(std::string_view version_text);

// `url` with every occurrence of, in this order, "%7B%7Bcurrent_version%7D%7D",
// "%7B%7Btarget%7D%7D", "%7B%7Barch%7D%7D", "{{current_version}}", "{{target}}" and "{{arch}}"
// replaced by the encoded version, the target and the arch. The percent-encoded forms are
// placeholders that URL normalisation encoded.
std::string substitute_placeholders(std::string_view url, std::string_view encoded_version, std::string_view target,
                                    std::string_view arch);

// The operating system this build runs on, as named in update requests: "linux", "windows",
// "darwin".
std::string_view update_target();

// The processor architecture this build runs on: "x86_64", "aarch64", "i686", "armv7".
std::string_view update_arch();

// The key of this build in a release manifest's `platforms`: target, "-", arch
// ("linux-x86_64", "windows-x86_64").
std::string platform_key();

}  // namespace mavlin::update
