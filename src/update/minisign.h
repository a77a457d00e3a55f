#pragma once
// Verification of update downloads against the configured update key, in the minisign format.
//
// Both the key and the signature arrive as base64 text of a complete minisign file (as written
// by `minisign -G` and `minisign -S`), not as the file itself:
//
//   public key file:  untrusted comment line
//                     base64 of 42 bytes: "Ed" | 8-byte key id | 32-byte Ed25519 key
//   signature file:   untrusted comment line
//                     base64 of 74 bytes: "Ed" or "ED" | 8-byte key id | 64-byte signature
//                     "trusted comment: " and the comment
//                     base64 of 64 bytes: the global signature over signature | comment
//
// "Ed" signs the data itself (legacy), "ED" its BLAKE2b-512 digest; both are accepted.
//
// Threads: pure functions; any thread.

#include <span>
#include <string>
#include <string_view>

#include "common/result.h"

namespace mavlin::update {

// Succeeds when `signature_base64` is a valid signature of `data` made with the key of
// `pubkey_base64`. Fails with one of these texts:
//   the base64 decoder's message             key or signature text is not canonical base64
//   a message quoting the base64 value       the decoded text is not UTF-8
//   kInvalidMinisignEncoding                 malformed key or signature file
//   kUnsupportedSignatureAlgorithm           algorithm bytes other than "Ed" or "ED"
//   kSignatureKeyMismatch                    the key ids differ
//   kSignatureVerificationFailed             a signature does not verify
Result<void> verify_update_signature(std::span<const unsigned char> data, std::string_view signature_base64,
                                     std::string_view pubkey_base64);

inline constexpr std::string_view kInvalidMinisignEncoding = "Invalid encoding in minisign data";
inline constexpr std::string_view kUnsupportedSignatureAlgorithm =
    "This signature algorithm is not supported by this implementation";
inline constexpr std::string_view kSignatureKeyMismatch =
    "The signature was created with a different key than the one provided";
inline constexpr std::string_view kSignatureVerificationFailed = "The signature verification failed";

// Decodes standard base64 (RFC 4648 alphabet, "=" padding) and accepts only its canonical
// form: no missing or extra padding, no non-zero bits after the last byte, no other
// characters. Fails with a message naming the problem.
Result<std::string> decode_canonical_base64(std::string_view text);

}  // namespace mavlin::update
