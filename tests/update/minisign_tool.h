#pragma once
// Key pairs and signatures made by the real `minisign` program, for the tests of update
// signature checking. Every file lives in the caller's temporary folder; failures throw, so a
// test that uses these fails with the command that went wrong.

#include <sodium.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <string_view>

#include "support/temp_folder.h"

namespace mavlin::testing {

struct MinisignKeyPair {
  std::filesystem::path public_key;
  std::filesystem::path secret_key;
};

inline std::string read_whole_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline std::string to_base64(std::string_view bytes) {
  std::string text(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(text.data(), text.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  text.pop_back();  // the terminating NUL
  return text;
}

inline std::string from_base64(std::string_view text) {
  std::string bytes(text.size(), '\0');
  std::size_t size = 0;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size(), text.data(), text.size(),
                        nullptr, &size, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0)
    throw std::runtime_error("not base64: " + std::string(text));
  bytes.resize(size);
  return bytes;
}

inline std::string shell_quoted(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

inline void run_minisign(const std::string& arguments) {
  const std::string command = "minisign " + arguments + " </dev/null >/dev/null 2>&1";
  if (std::system(command.c_str()) != 0) throw std::runtime_error("failed: " + command);
}

// A new key pair without password, named `name`.pub and `name`.key in `folder`.
inline MinisignKeyPair make_minisign_key_pair(const TempFolder& folder, const std::string& name) {
  MinisignKeyPair pair{folder.path() / (name + ".pub"), folder.path() / (name + ".key")};
  run_minisign("-G -f -W -p " + shell_quoted(pair.public_key.string()) + " -s " +
               shell_quoted(pair.secret_key.string()));
  return pair;
}

struct SignOptions {
  bool legacy = false;           // "Ed" (signs the data) instead of the default "ED" (signs its digest)
  std::string trusted_comment;   // empty: minisign's own (timestamp and file name)
};

// The signature file text for `data_file`, written beside it as `data_file`.minisig.
inline std::string minisign_signature(const std::filesystem::path& data_file, const MinisignKeyPair& key,
                                      const SignOptions& options = {}) {
  const auto signature_file = data_file.string() + ".minisig";
  std::string arguments = "-S -s " + shell_quoted(key.secret_key.string()) + " -m " +
                          shell_quoted(data_file.string()) + " -x " + shell_quoted(signature_file);
  if (options.legacy) arguments += " -l";
  if (!options.trusted_comment.empty()) arguments += " -t " + shell_quoted(options.trusted_comment);
  run_minisign(arguments);
  return read_whole_file(signature_file);
}

}  // namespace mavlin::testing
