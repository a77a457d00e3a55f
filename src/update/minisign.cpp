/*
 * Checks a block of data against a signature and a public key that each arrive as base64 text of a
 * whole minisign file. Each outer text is decoded and checked as UTF-8, then split into lines
 * whose inner base64 must have an exact decoded length, which fixes where every field lies. The
 * key ids are compared next, then the signature over the data or its digest, and last the
 * signature over the trusted comment. The first failing step ends the check with its own message.
 * No state is shared between calls except libsodium's own initialisation.
 */
#include "update/minisign.h"

#include <sodium.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "common/utf8_text.h"

namespace mavlin::update {
namespace {

constexpr std::size_t kKeyIdSize = 8;
constexpr std::size_t kAlgorithmSize = 2;
constexpr std::size_t kPublicKeyLineSize = kAlgorithmSize + kKeyIdSize + crypto_sign_PUBLICKEYBYTES;  // 42
constexpr std::size_t kSignatureLineSize = kAlgorithmSize + kKeyIdSize + crypto_sign_BYTES;           // 74
constexpr std::string_view kTrustedCommentPrefix = "trusted comment: ";

using KeyId = std::array<unsigned char, kKeyIdSize>;

// Keeps only what verification needs: the two algorithm bytes are checked while reading and then
// dropped.
struct PublicKey {
  KeyId key_id{};
  std::array<unsigned char, crypto_sign_PUBLICKEYBYTES> key{};
};

struct Signature {
  bool signs_digest = false;  // "ED": the signature covers BLAKE2b-512 of the data
  KeyId key_id{};
  std::array<unsigned char, crypto_sign_BYTES> signature{};
  std::string trusted_comment;
  std::array<unsigned char, crypto_sign_BYTES> global_signature{};
};

// The lines of a minisign file, each up to a line feed, a final carriage return dropped. The
// text after the last line feed is a line too when it is not empty.
class LineReader {
 public:
  // Holds a view, as do the lines handed out, so the text must outlive the reader and its lines.
  explicit LineReader(std::string_view text) : rest_(text) {}

  // "a\r\nb\n" gives "a", then "b", then nothing. A blank line between two feeds is still returned
  // as an empty line, so it counts when callers rely on line positions.
  std::optional<std::string_view> next() {
    if (rest_.empty()) return std::nullopt;
    const auto feed = rest_.find('\n');
    std::string_view line = rest_.substr(0, feed);
    rest_ = feed == std::string_view::npos ? std::string_view() : rest_.substr(feed + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    return line;
  }

 private:
  std::string_view rest_;
};

Error invalid_encoding() { return fail(std::string(kInvalidMinisignEncoding)); }
Error unsupported_algorithm() { return fail(std::string(kUnsupportedSignatureAlgorithm)); }

// "=" counts as a symbol here, so misplaced padding is reported as a padding problem and not as a
// foreign character.
bool is_base64_symbol(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/' ||
         c == '=';
}

// One of the two outer texts (key or signature): base64 of a minisign file that is UTF-8 text.
Result<std::string> decode_minisign_file(std::string_view base64) {
  auto decoded = decode_canonical_base64(base64);
  if (!decoded) return fail(decoded.error());
  // The contents are handled as text lines from here on, so bytes that decode but are not UTF-8
  // are refused before any line is read.
  if (!is_valid_utf8(decoded.value()))
    return fail("The base64 value `" + std::string(base64) +
                "` could not be decoded to UTF-8 text; provide a valid base64 string that holds the contents "
                "of the signature file as text");
  return std::move(decoded).value();
}

// A base64 line inside a minisign file that must decode to exactly `size` bytes.
std::optional<std::string> decode_fixed_line(std::optional<std::string_view> line, std::size_t size) {
  // Accepting a missing line lets callers pass `lines.next()` straight in; a missing line and a
  // malformed one end the same way.
  if (!line) return std::nullopt;
  auto decoded = decode_canonical_base64(*line);
  // The exact size is what allows callers to slice the result at fixed offsets with no further
  // length checks.
  if (!decoded || decoded.value().size() != size) return std::nullopt;
  return std::move(decoded).value();
}

template <std::size_t N>
void copy_bytes(std::array<unsigned char, N>& to, std::string_view from) {
  // Copies N bytes whatever the length of `from`, so the caller must pass a view of at least N
  // bytes.
  std::memcpy(to.data(), from.data(), N);
}

// Of the 42 decoded bytes, 0-1 are the algorithm, 2-9 the key id and 10-41 the key. Lines after
// the second are not looked at.
Result<PublicKey> read_public_key(std::string_view file) {
  LineReader lines(file);
  if (!lines.next()) return invalid_encoding();  // untrusted comment
  const auto line = decode_fixed_line(lines.next(), kPublicKeyLineSize);
  if (!line) return invalid_encoding();
  const std::string_view bytes = *line;
  // A key may carry either marker. The choice between plain data and digest is taken from the
  // signature alone.
  if (bytes[0] != 'E' || (bytes[1] != 'd' && bytes[1] != 'D')) return unsupported_algorithm();
  PublicKey key;
  copy_bytes(key.key_id, bytes.substr(kAlgorithmSize, kKeyIdSize));
  copy_bytes(key.key, bytes.substr(kAlgorithmSize + kKeyIdSize));
  return key;
}

// Reads four lines in a fixed order. In the 74 bytes of the second, the signature starts at offset
// 10 and runs to the end.
Result<Signature> read_signature(std::string_view file) {
  LineReader lines(file);
  if (!lines.next()) return invalid_encoding();  // untrusted comment
  const auto line = decode_fixed_line(lines.next(), kSignatureLineSize);
  if (!line) return invalid_encoding();
  const std::string_view bytes = *line;
  if (bytes[0] != 'E' || (bytes[1] != 'd' && bytes[1] != 'D')) return unsupported_algorithm();
  Signature signature;
  signature.signs_digest = bytes[1] == 'D';
  copy_bytes(signature.key_id, bytes.substr(kAlgorithmSize, kKeyIdSize));
  copy_bytes(signature.signature, bytes.substr(kAlgorithmSize + kKeyIdSize));

  const auto comment_line = lines.next();
  // The prefix has 17 characters, so a line that holds just the prefix passes and gives an empty
  // comment.
  if (!comment_line || comment_line->size() <= 16 || !comment_line->starts_with(kTrustedCommentPrefix))
    return invalid_encoding();
  // The prefix is cut off because the global signature covers only the text after it. LineReader
  // has already dropped a final carriage return, so that is not part of the signed text either.
  signature.trusted_comment = std::string(comment_line->substr(kTrustedCommentPrefix.size()));

  const auto global = decode_fixed_line(lines.next(), crypto_sign_BYTES);
  if (!global) return invalid_encoding();
  copy_bytes(signature.global_signature, *global);
  return signature;
}

bool ed25519_verifies(const unsigned char* signature, const unsigned char* message, std::size_t size,
                      const PublicKey& key) {
  static const unsigned char kNothing = 0;  // libsodium is handed a real address even for no bytes
  // libsodium returns 0 for a valid signature and -1 otherwise, hence the comparison.
  return crypto_sign_verify_detached(signature, size == 0 ? &kNothing : message, size, key.key.data()) == 0;
}

}  // namespace

Result<std::string> decode_canonical_base64(std::string_view text) {
  // Three bytes for every four symbols, plus three so that an incomplete group or an empty text
  // still has room: 8 symbols give a buffer of 9 bytes, 5 symbols one of 6.
  std::string bytes(text.size() / 4 * 3 + 3, '\0');
  std::size_t size = 0;
  const char* end = nullptr;
  const int status = sodium_base642bin(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size(), text.data(),
                                       text.size(), nullptr, &size, &end, sodium_base64_VARIANT_ORIGINAL);
  const std::size_t stopped_at = end ? static_cast<std::size_t>(end - text.data()) : 0;
  // When it is given an end pointer, libsodium reports success even if it stopped before the end
  // of the text, so the position has to be compared as well as the status.
  if (status != 0 || stopped_at != text.size()) {
    if (stopped_at < text.size() && !is_base64_symbol(text[stopped_at])) {
      const auto symbol = static_cast<unsigned char>(text[stopped_at]);
      char shown[16];
      // Only visible ASCII is shown as itself; a space or a line feed would be lost in the message
      // and appears as "byte 0x20" or "byte 0x0A".
      if (symbol > 0x20 && symbol < 0x7F)
        std::snprintf(shown, sizeof shown, "`%c`", symbol);
      else
        std::snprintf(shown, sizeof shown, "byte 0x%02X", symbol);
      return fail("Invalid base64: invalid symbol " + std::string(shown) + " at offset " +
                  std::to_string(stopped_at));
    }
    return fail("Invalid base64: wrong length, padding or last symbol at offset " + std::to_string(stopped_at));
  }
  bytes.resize(size);

  // libsodium already refuses set bits after the last byte; encoding again makes the rule
  // that only the canonical text is accepted independent of the decoder.
  std::string again(sodium_base64_ENCODED_LEN(size, sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(again.data(), again.size(), reinterpret_cast<const unsigned char*>(bytes.data()), size,
                    sodium_base64_VARIANT_ORIGINAL);
  again.resize(again.size() - 1);  // the terminating NUL
  if (again != text) return fail("Invalid base64: the text is not in canonical form");
  return bytes;
}

Result<void> verify_update_signature(std::span<const unsigned char> data, std::string_view signature_base64,
                                     std::string_view pubkey_base64) {
  // Calling this again is harmless: libsodium returns 1 when it is already initialised, and only a
  // negative value is a failure.
  if (sodium_init() < 0) return fail("libsodium could not be initialised");

  const auto key_file = decode_minisign_file(pubkey_base64);
  if (!key_file) return fail(key_file.error());
  const auto key = read_public_key(key_file.value());
  if (!key) return fail(key.error());

  const auto signature_file = decode_minisign_file(signature_base64);
  if (!signature_file) return fail(signature_file.error());
  const auto signature = read_signature(signature_file.value());
  if (!signature) return fail(signature.error());

  // This tells a wrong key apart from a bad signature. The ids are in neither signed message, so
  // equal ids prove nothing and the checks below still decide.
  if (key.value().key_id != signature.value().key_id) return fail(std::string(kSignatureKeyMismatch));

  const auto& sig = signature.value();
  bool verified;
  // The message handed to Ed25519 is either the 64-byte digest or the data itself, and it must
  // match how the signature was made.
  if (sig.signs_digest) {
    std::array<unsigned char, crypto_generichash_BYTES_MAX> digest{};  // 64 bytes: BLAKE2b-512
    crypto_generichash(digest.data(), digest.size(), data.data(), data.size(), nullptr, 0);
    verified = ed25519_verifies(sig.signature.data(), digest.data(), digest.size(), key.value());
  } else {
    verified = ed25519_verifies(sig.signature.data(), data.data(), data.size(), key.value());
  }
  if (!verified) return fail(std::string(kSignatureVerificationFailed));

  // The global signature covers the 64 raw signature bytes followed by the comment, so a
  // 10-character comment gives a 74-byte message. This binds the comment to this one signature.
  std::string signed_comment(reinterpret_cast<const char*>(sig.signature.data()), sig.signature.size());
  signed_comment += sig.trusted_comment;
  if (!ed25519_verifies(sig.global_signature.data(), reinterpret_cast<const unsigned char*>(signed_comment.data()),
                        signed_comment.size(), key.value()))
    return fail(std::string(kSignatureVerificationFailed));
  return {};
}

}  // namespace mavlin::update
