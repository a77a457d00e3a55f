/*
 * Checks the verification of update signatures against keys and signatures made by the real
 * minisign program, and tests decode_canonical_base64 on its own. The fixture makes two key pairs
 * and three signatures over the same data once for the suite; the tests then alter lines or bytes
 * in copies of those texts and compare the result with the expected error. A signature file has
 * four lines (untrusted comment, signature, trusted comment, global signature) and a key file has
 * two, counted from 0 here. Both files are base64-encoded as a whole before they reach
 * verify_update_signature.
 */
#include "update/minisign.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "support/temp_folder.h"
#include "update/minisign_tool.h"

namespace mavlin::update {
namespace {

using testing::from_base64;
using testing::MinisignKeyPair;
using testing::read_whole_file;
using testing::to_base64;

// The span only views the caller's characters, so the text must outlive it. Its length comes from
// the view and not from a terminating NUL.
std::span<const unsigned char> bytes_of(std::string_view text) {
  return {reinterpret_cast<const unsigned char*>(text.data()), text.size()};
}

// Line `index` (from 0) of a minisign file, without its line feed.
std::string line_of(const std::string& file, std::size_t index) {
  // Line `index` must exist. When find gives npos, adding 1 wraps `start` to 0 and the search
  // begins again at the first line.
  std::size_t start = 0;
  for (std::size_t i = 0; i < index; ++i) start = file.find('\n', start) + 1;
  // On a last line without a line feed find gives npos; the count is then larger than what is
  // left, and substr stops at the end of the file.
  return file.substr(start, file.find('\n', start) - start);
}

// `file` with line `index` replaced by `line`.
std::string with_line(const std::string& file, std::size_t index, const std::string& line) {
  std::size_t start = 0;
  for (std::size_t i = 0; i < index; ++i) start = file.find('\n', start) + 1;
  const auto end = file.find('\n', start);
  // The tail starts at the line feed itself, so the replaced line keeps its ending and later lines
  // keep their index, even when `line` is empty.
  return file.substr(0, start) + line + (end == std::string::npos ? "" : file.substr(end));
}

// `file` with the base64 line `index` decoded, changed by `change`, and encoded again.
template <typename Change>
std::string with_decoded_line_changed(const std::string& file, std::size_t index, Change change) {
  // Because the result is encoded again, a changed line is still well-formed base64. Dropping one
  // of the 42 key bytes, for example, gives a line that decodes to 41 bytes, which tests the size
  // check and not the base64 decoder.
  std::string bytes = from_base64(line_of(file, index));
  change(bytes);
  return with_line(file, index, to_base64(bytes));
}

std::string with_crlf(const std::string& file) {
  std::string out;
  for (char c : file) out += c == '\n' ? std::string("\r\n") : std::string(1, c);
  return out;
}

// The members are static because running minisign for each test would repeat the same work. Tests
// share them, so a test must alter a copy and leave the originals as they are.
class UpdateSignature : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The folder comes first: the key pairs, the data file and the signatures are all written into
    // it.
    folder_ = std::make_unique<testing::TempFolder>();
    key_ = testing::make_minisign_key_pair(*folder_, "update");
    other_key_ = testing::make_minisign_key_pair(*folder_, "other");
    data_ = "MZ installer bytes\n\x00\x01\xfe\xff and more";
    data_ += std::string(5000, 'x');
    const auto data_file = folder_->write_file("installer.exe", data_);
    key_file_ = read_whole_file(key_.public_key);
    // This call and the next write the same installer.exe.minisig. Each returns the text it has
    // read back, so the later one can overwrite the file without changing the earlier string.
    prehashed_ = testing::minisign_signature(data_file, key_, {.trusted_comment = "version 1.2.0"});
    legacy_ = testing::minisign_signature(data_file, key_, {.legacy = true, .trusted_comment = "version 1.2.0"});
    other_ = testing::minisign_signature(data_file, other_key_);
  }
  // A static pointer would otherwise hold the folder until the program exits.
  static void TearDownTestSuite() { folder_.reset(); }

  static Result<void> verify(std::string_view data, const std::string& signature_file, const std::string& key_file) {
    // The data goes in raw, while the two files are encoded here. Tests of the outer base64 text
    // itself must therefore call verify_update_signature directly.
    return verify_update_signature(bytes_of(data), to_base64(signature_file), to_base64(key_file));
  }

  static inline std::unique_ptr<testing::TempFolder> folder_;
  static inline MinisignKeyPair key_, other_key_;
  static inline std::string data_, key_file_, prehashed_, legacy_, other_;
};

TEST_F(UpdateSignature, BothAlgorithmsVerifyForTheSameDataAndKey) {
  // The first two decoded bytes name the algorithm. Without these two checks, a minisign that
  // ignored the legacy option would make the loop test one algorithm twice.
  ASSERT_EQ(from_base64(line_of(prehashed_, 1)).substr(0, 2), "ED");
  ASSERT_EQ(from_base64(line_of(legacy_, 1)).substr(0, 2), "Ed");
  for (const auto* signature : {&prehashed_, &legacy_}) {
    const auto verified = verify(data_, *signature, key_file_);
    EXPECT_TRUE(verified.ok()) << verified.error() << "\n" << *signature;
  }
}

TEST_F(UpdateSignature, EmptyDataVerifies) {
  const auto file = folder_->write_file("empty.bin", "");
  for (bool legacy : {false, true}) {
    // With an empty trusted_comment the -t option is left out, so minisign writes its own comment
    // here. This is not a test of an empty comment.
    const auto signature = testing::minisign_signature(file, key_, {.legacy = legacy, .trusted_comment = ""});
    const auto verified = verify("", signature, key_file_);
    EXPECT_TRUE(verified.ok()) << verified.error();
    // One byte in place of none must fail, which shows that empty data is really checked and not
    // simply let through.
    EXPECT_EQ(verify("x", signature, key_file_).error(), kSignatureVerificationFailed);
  }
}

TEST_F(UpdateSignature, AcceptsCarriageReturnsAndIgnoresTheUntrustedComments) {
  EXPECT_TRUE(verify(data_, with_crlf(prehashed_), with_crlf(key_file_)).ok());
  EXPECT_TRUE(verify(data_, with_crlf(legacy_), key_file_).ok());
  const auto changed_signature = with_line(prehashed_, 0, "untrusted comment: anything at all");
  const auto changed_key = with_line(key_file_, 0, "");
  const auto verified = verify(data_, changed_signature, changed_key);
  EXPECT_TRUE(verified.ok()) << verified.error();
  // Neither file needs its final line feed.
  std::string unterminated = prehashed_;
  while (unterminated.back() == '\n') unterminated.pop_back();
  EXPECT_TRUE(verify(data_, unterminated, key_file_).ok());
}

TEST_F(UpdateSignature, ASignatureOfAnotherKeyIsNamedAsSuch) {
  EXPECT_EQ(verify(data_, other_, key_file_).error(), kSignatureKeyMismatch);
  // The same signature verifies with its own key, so the mismatch above comes from the key and not
  // from a bad signature.
  EXPECT_TRUE(verify(data_, other_, read_whole_file(other_key_.public_key)).ok());
}

TEST_F(UpdateSignature, AnyAlterationFailsTheVerification) {
  std::string altered_data = data_;
  // The middle of the data lies in the long run of `x`; flipping the lowest bit turns one of them
  // into `y` and leaves the size unchanged.
  altered_data[altered_data.size() / 2] ^= 0x01;
  // These are the eight id bytes of key_file_, which follow the two algorithm bytes. The last case
  // writes them over the id in other_, so that the ids agree and the failure must come from the
  // signature itself, not from kSignatureKeyMismatch.
  const std::string other_key_id = from_base64(line_of(key_file_, 1)).substr(2, 8);

  struct Case {
    const char* name;
    std::string data;
    std::string signature;
  };
  const std::vector<Case> cases = {
      {"one altered byte of the data, ED", altered_data, prehashed_},
      {"one altered byte of the data, Ed", altered_data, legacy_},
      {"one byte more data", data_ + "!", prehashed_},
      {"trusted comment altered", data_, with_line(prehashed_, 2, "trusted comment: version 9.9.9")},
      {"trusted comment altered, Ed", data_, with_line(legacy_, 2, "trusted comment: version 1.2.0 ")},
      {"global signature altered", data_,
       with_decoded_line_changed(prehashed_, 3, [](std::string& bytes) { bytes[10] ^= 0x40; })},
      {"signature bytes altered", data_,
       with_decoded_line_changed(prehashed_, 1, [](std::string& bytes) { bytes[40] ^= 0x01; })},
      {"ED relabelled as Ed", data_,
       with_decoded_line_changed(prehashed_, 1, [](std::string& bytes) { bytes[1] = 'd'; })},
      {"Ed relabelled as ED", data_,
       with_decoded_line_changed(legacy_, 1, [](std::string& bytes) { bytes[1] = 'D'; })},
      {"another key's signature under this key's id", data_,
       with_decoded_line_changed(other_, 1, [&](std::string& bytes) { bytes.replace(2, 8, other_key_id); })},
  };
  for (const auto& c : cases) {
    const auto verified = verify(c.data, c.signature, key_file_);
    EXPECT_FALSE(verified.ok()) << c.name;
    // EXPECT lets the remaining cases run after a failure, and the message is compared only when
    // there is an error.
    if (!verified.ok()) {
      EXPECT_EQ(verified.error(), kSignatureVerificationFailed) << c.name;
    }
  }
}

TEST_F(UpdateSignature, MalformedKeysAndSignaturesAreRejectedWithTheirReason) {
  // Two messages cover the table: one for a file whose lines, base64 or sizes are wrong, the other
  // for a line of the right size with an unknown algorithm.
  const std::string encoding(kInvalidMinisignEncoding);
  const std::string algorithm(kUnsupportedSignatureAlgorithm);
  const auto change_key = [&](auto change) { return with_decoded_line_changed(key_file_, 1, change); };
  const auto change_signature = [&](std::size_t line, auto change) {
    return with_decoded_line_changed(prehashed_, line, change);
  };
  const std::string key_line = line_of(key_file_, 1);
  const std::string signature_line = line_of(prehashed_, 1);

  struct Case {
    const char* name;
    std::string key_file;
    std::string signature_file;
    std::string message;
  };
  // Each case breaks one file and leaves the other valid, so the message can only come from the
  // broken one. The swapped lines are valid base64 of the wrong size, 74 bytes for 42 or the
  // reverse, and must give the encoding message. The trusted comment prefix is 17 bytes with its
  // space, so the 16 bytes without it are refused.
  const std::vector<Case> cases = {
      // the key file
      {"key: comment line only", line_of(key_file_, 0) + "\n", prehashed_, encoding},
      {"key: empty", "", prehashed_, encoding},
      {"key: empty key line", line_of(key_file_, 0) + "\n\n", prehashed_, encoding},
      {"key: key line of 41 bytes", change_key([](std::string& b) { b.pop_back(); }), prehashed_, encoding},
      {"key: key line of 43 bytes", change_key([](std::string& b) { b.push_back('k'); }), prehashed_, encoding},
      {"key: key line is not base64", with_line(key_file_, 1, "*" + key_line.substr(1)), prehashed_, encoding},
      {"key: key line without its padding", with_line(key_file_, 1, key_line.substr(0, key_line.size() - 1)),
       prehashed_, encoding},
      {"key: signature line in place of the key", with_line(key_file_, 1, signature_line), prehashed_, encoding},
      {"key: algorithm Ex", change_key([](std::string& b) { b[1] = 'x'; }), prehashed_, algorithm},
      {"key: algorithm ed", change_key([](std::string& b) { b[0] = 'e'; }), prehashed_, algorithm},
      // the signature file
      {"signature: empty", key_file_, "", encoding},
      {"signature: comment line only", key_file_, line_of(prehashed_, 0) + "\n", encoding},
      {"signature: global signature missing", key_file_,
       line_of(prehashed_, 0) + "\n" + signature_line + "\n" + line_of(prehashed_, 2) + "\n", encoding},
      {"signature: trusted comment missing", key_file_,
       line_of(prehashed_, 0) + "\n" + signature_line + "\n", encoding},
      {"signature: signature line of 73 bytes", key_file_, change_signature(1, [](std::string& b) { b.pop_back(); }),
       encoding},
      {"signature: signature line of 75 bytes", key_file_,
       change_signature(1, [](std::string& b) { b.push_back('s'); }), encoding},
      {"signature: key line in place of the signature", key_file_, with_line(prehashed_, 1, key_line), encoding},
      {"signature: algorithm EX", key_file_, change_signature(1, [](std::string& b) { b[1] = 'X'; }), algorithm},
      {"signature: algorithm Fd", key_file_, change_signature(1, [](std::string& b) { b[0] = 'F'; }), algorithm},
      {"signature: no trusted comment prefix", key_file_, with_line(prehashed_, 2, "version 1.2.0"), encoding},
      {"signature: prefix without its space", key_file_, with_line(prehashed_, 2, "trusted comment:version 1.2.0"),
       encoding},
      {"signature: sixteen bytes of prefix", key_file_, with_line(prehashed_, 2, "trusted comment:"), encoding},
      {"signature: global signature of 63 bytes", key_file_,
       change_signature(3, [](std::string& b) { b.pop_back(); }), encoding},
      {"signature: global signature is not base64", key_file_,
       with_line(prehashed_, 3, line_of(prehashed_, 3) + "\t"), encoding},
  };
  for (const auto& c : cases) {
    // The signature file goes before the key file here, the reverse of the order in Case. Both are
    // strings, so a swap would still compile.
    const auto verified = verify(data_, c.signature_file, c.key_file);
    EXPECT_FALSE(verified.ok()) << c.name;
    if (!verified.ok()) {
      EXPECT_EQ(verified.error(), c.message) << c.name;
    }
  }
}

TEST_F(UpdateSignature, AnEmptyTrustedCommentIsStillSigned) {
  // "trusted comment: " alone (17 bytes) is a valid line; the global signature covers the empty
  // comment, so another comment no longer verifies.
  const auto file = folder_->write_file("plain.bin", "plain");
  // The comment is `x` because an empty option would make minisign write its own.
  const auto signature = testing::minisign_signature(file, key_, {.trusted_comment = "x"});
  EXPECT_TRUE(verify("plain", signature, key_file_).ok());
  // Failing as a verification, and not as an encoding error, shows that the bare prefix was
  // parsed.
  EXPECT_EQ(verify("plain", with_line(signature, 2, "trusted comment: "), key_file_).error(),
            kSignatureVerificationFailed);
}

TEST_F(UpdateSignature, TheOuterTextsMustBeCanonicalBase64OfUtf8Text) {
  const auto data = bytes_of(data_);
  const auto signature = to_base64(prehashed_);
  const auto key = to_base64(key_file_);

  // Each text is tried in both places: a foreign symbol in front, a trailing line feed, a length
  // that is no longer a multiple of four, and plain words with a space.
  for (const std::string& bad : {std::string("!") + key, key + "\n", key.substr(1), std::string("not base64")}) {
    const auto as_key = verify_update_signature(data, signature, bad);
    EXPECT_TRUE(as_key.error().starts_with("Invalid base64")) << bad << ": " << as_key.error();
    const auto as_signature = verify_update_signature(data, bad, key);
    EXPECT_TRUE(as_signature.error().starts_with("Invalid base64")) << bad << ": " << as_signature.error();
  }

  // A key file whose size leaves one byte for the last base64 group ends in a group with four
  // unused bits: the canonical text verifies, the same bytes with one of those bits set do not.
  std::string comment = line_of(key_file_, 0);
  // Lengthening the untrusted comment changes the size without affecting verification; at most two
  // `!` are needed.
  std::string longer_key_file = key_file_;
  while (longer_key_file.size() % 3 != 1) longer_key_file = with_line(key_file_, 0, comment += "!");
  const std::string canonical = to_base64(longer_key_file);
  ASSERT_TRUE(canonical.ends_with("=="));
  EXPECT_TRUE(verify_update_signature(data, signature, canonical).ok());
  static constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string non_canonical = canonical;
  // The symbol before the two padding signs carries two bits of data and four unused bits.
  char& last = non_canonical[non_canonical.size() - 3];
  // Unused bits of zero make the symbol's index a multiple of 16, so the next symbol sets just the
  // lowest of them. A last byte 0x0A, for example, is `Cg==`, and `Ch==` would give a lenient
  // decoder the same byte.
  ASSERT_EQ(kAlphabet.find(last) % 16, 0u);
  last = kAlphabet[kAlphabet.find(last) + 1];
  const auto rejected = verify_update_signature(data, signature, non_canonical);
  EXPECT_TRUE(rejected.error().starts_with("Invalid base64")) << rejected.error();

  // The outer base64 is valid here, but 0xFF and 0xFE can never occur in UTF-8.
  const std::string not_utf8 = to_base64(std::string("untrusted comment: \xff\xfe\n") + line_of(key_file_, 1));
  const auto quoted = verify_update_signature(data, signature, not_utf8);
  // The message must quote the base64 text as it was given, not the undecodable bytes.
  EXPECT_NE(quoted.error().find("`" + not_utf8 + "`"), std::string::npos) << quoted.error();
  EXPECT_NE(quoted.error().find("UTF-8"), std::string::npos) << quoted.error();
  // The message is the same for both arguments, so it does not tell which one was at fault.
  EXPECT_EQ(verify_update_signature(data, not_utf8, key).error(), quoted.error());
}

TEST(CanonicalBase64, AcceptsOnlyTheCanonicalForm) {
  struct Case {
    const char* text;
    const char* bytes;  // nullptr: rejected
  };
  // `Q` is 010000, so `QQ==` holds 01000001 (`A`) and four zero bits; `R` is 010001 and sets one
  // of them. In the same way `J` in `QUJ=` sets one of two unused bits. An empty string as the
  // expected value means accepted with no bytes, unlike nullptr.
  const Case cases[] = {
      {"", ""},        {"QQ==", "A"},     {"QUI=", "AB"},     {"QUJD", "ABC"},     {"+/+/", "\xfb\xff\xbf"},
      {"QR==", nullptr},                  // unused bits set
      {"QUJ=", nullptr},                  // unused bits set
      {"QQ", nullptr},                    // padding missing
      {"QQ=", nullptr},                   // padding short
      {"QQ===", nullptr},                 // padding long
      {"Q===", nullptr},                  // a lone symbol
      {"QQ==QQ==", nullptr},              // text after the padding
      {" QQ==", nullptr},                 // white space
      {"QQ==\n", nullptr},                //
      {"-_-_", nullptr},                  // URL-safe alphabet
      {"QU!D", nullptr},                  //
  };
  for (const auto& c : cases) {
    const auto decoded = decode_canonical_base64(c.text);
    if (c.bytes) {
      ASSERT_TRUE(decoded.ok()) << c.text << ": " << decoded.error();
      EXPECT_EQ(decoded.value(), c.bytes) << c.text;
    } else {
      EXPECT_FALSE(decoded.ok()) << c.text;
    }
  }
  // A printable symbol is quoted as it is, a control character as its hex value. Offsets count
  // from 0 in the encoded text.
  EXPECT_EQ(decode_canonical_base64("QU!D").error(), "Invalid base64: invalid symbol `!` at offset 2");
  EXPECT_EQ(decode_canonical_base64("QQ==\n").error(), "Invalid base64: invalid symbol byte 0x0A at offset 4");
}

}  // namespace
}  // namespace mavlin::update
