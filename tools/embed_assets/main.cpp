// embed_assets: turns the built page folder into the C++ source of the asset table.
//
//   embed_assets <page folder> <output .cpp> [--depfile <file>]
//
// Every file under the folder becomes one entry keyed "/" + its relative path ("/" separators),
// its bytes compressed as one complete Brotli stream. Every script file (".js", ".mjs") also
// gets an entry "'sha256-<base64>'" in the global hash list. The generated file defines
// mavlin::assets::embedded_assets() (src/assets/asset_table.h).
//
// The output is the same for the same files, byte for byte, and is only rewritten when its
// text changes, so that an unchanged page costs no recompilation. With --depfile the tool also
// writes a Makefile-style dependency file naming every file and folder it read, folders
// included so that a file added to or removed from the page makes the build run it again.
//
// Needs: pkg-config libbrotlienc libsodium.

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <brotli/encode.h>
#include <sodium.h>

#include "common/result.h"

namespace fs = std::filesystem;
using mavlin::fail;
using mavlin::Result;

namespace {

struct PageFile {
  std::string key;  // "/" + relative path, UTF-8, "/" separators
  fs::path path;
  std::vector<std::uint8_t> bytes;
};

struct EmbeddedFile {
  std::string key;
  std::size_t size = 0;
  std::vector<std::uint8_t> compressed;
};

// std::u8string to std::string without a change of bytes; generic_u8string() gives UTF-8 on
// every system, where generic_string() would give the ANSI code page on Windows.
std::string to_utf8(const std::u8string& text) { return std::string(text.begin(), text.end()); }

Result<std::vector<std::uint8_t>> read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return fail("cannot open " + to_utf8(path.u8string()));
  std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (in.bad()) return fail("cannot read " + to_utf8(path.u8string()));
  return bytes;
}

struct PageFolder {
  std::vector<PageFile> files;      // sorted by key, byte order
  std::vector<fs::path> folders;    // the page folder and every folder below it
};

Result<PageFolder> read_page_folder(const fs::path& root) {
  std::error_code error;
  if (!fs::is_directory(root, error)) return fail("page folder " + to_utf8(root.u8string()) + " is not a folder");

  PageFolder page;
  page.folders.push_back(root);
  for (fs::recursive_directory_iterator it(root, error), end; !error && it != end; it.increment(error)) {
    const fs::directory_entry& entry = *it;
    if (entry.is_directory()) {
      page.folders.push_back(entry.path());
      continue;
    }
    if (!entry.is_regular_file()) continue;
    auto bytes = read_file(entry.path());
    if (!bytes) return fail(bytes.error());
    page.files.push_back({"/" + to_utf8(entry.path().lexically_relative(root).generic_u8string()), entry.path(),
                          std::move(bytes).value()});
  }
  if (error) return fail("cannot list " + to_utf8(root.u8string()) + ": " + error.message());
  if (page.files.empty()) return fail("page folder " + to_utf8(root.u8string()) + " holds no files");

  // The walk's order depends on the file system; the table needs the keys' byte order, which is
  // not the order of a sorted walk either ("/assets-x.json" sorts before "/assets/a.js").
  std::sort(page.files.begin(), page.files.end(), [](const PageFile& a, const PageFile& b) { return a.key < b.key; });
  std::sort(page.folders.begin(), page.folders.end());
  return page;
}

// The smallest Brotli window that holds the whole file (a window of 2^bits - 16 bytes): the
// same compression as the largest window, and the decoder's ring buffer stays as small as the file.
int window_bits_for(std::size_t size) {
  const int bits = static_cast<int>(std::bit_width(size + 15));  // ceil(log2(size + 16))
  return std::clamp(bits, BROTLI_MIN_WINDOW_BITS, BROTLI_MAX_WINDOW_BITS);
}

Result<std::vector<std::uint8_t>> compress(const PageFile& file) {
  std::size_t size = BrotliEncoderMaxCompressedSize(file.bytes.size());
  if (size == 0) return fail(file.key + " is too large to compress");
  std::vector<std::uint8_t> compressed(size);
  if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, window_bits_for(file.bytes.size()), BROTLI_MODE_GENERIC,
                             file.bytes.size(), file.bytes.data(), &size, compressed.data()))
    return fail("Brotli could not compress " + file.key);
  compressed.resize(size);
  return compressed;
}

bool is_script(std::string_view key) { return key.ends_with(".js") || key.ends_with(".mjs"); }

// "'sha256-" + standard base64 (with padding) of the SHA-256 digest + "'": a hash source of a
// content security policy.
std::string script_hash(std::span<const std::uint8_t> bytes) {
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, bytes.data(), bytes.size());
  char base64[sodium_base64_ENCODED_LEN(crypto_hash_sha256_BYTES, sodium_base64_VARIANT_ORIGINAL)];
  sodium_bin2base64(base64, sizeof base64, digest, sizeof digest, sodium_base64_VARIANT_ORIGINAL);
  return "'sha256-" + std::string(base64) + "'";
}

// A C++ string literal for any bytes. Characters that could end the literal or start an escape
// are escaped, and so is everything outside printable ASCII, as three-digit octal (a hex escape
// would swallow hex digits that follow it).
std::string cpp_string_literal(std::string_view text) {
  std::string literal = "\"";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\' || c == '?' || byte < 0x20 || byte > 0x7E) {
      char escape[5];
      std::snprintf(escape, sizeof escape, "\\%03o", byte);
      literal += escape;
    } else {
      literal += c;
    }
  }
  return literal + "\"";
}

void append_byte_array(std::string& out, std::string_view name, std::span<const std::uint8_t> bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  constexpr std::size_t kBytesPerLine = 20;  // about 100 columns
  out += "constexpr std::uint8_t ";
  out += name;
  out += "[] = {";
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    out += i % kBytesPerLine == 0 ? "\n    " : " ";
    out += "0x";
    out += kHex[bytes[i] >> 4];
    out += kHex[bytes[i] & 0xF];
    out += ',';
  }
  out += "\n};\n\n";
}

std::string generate_source(const std::vector<EmbeddedFile>& files, const std::vector<std::string>& script_hashes) {
  std::string out;
  out +=
      "// Generated by embed_assets from the built page; do not edit.\n"
      "// Each array is one page file as one complete Brotli stream.\n\n"
      "#include <cstdint>\n"
      "#include <string_view>\n\n"
      "#include \"assets/asset_table.h\"\n\n"
      "namespace mavlin::assets {\n"
      "namespace {\n\n";
  for (std::size_t i = 0; i < files.size(); ++i) {
    out += "// " + std::to_string(files[i].size) + " bytes, " + std::to_string(files[i].compressed.size()) +
           " compressed\n";
    append_byte_array(out, "kAsset" + std::to_string(i), files[i].compressed);
  }

  out += "constexpr AssetEntry kEntries[] = {\n";
  for (std::size_t i = 0; i < files.size(); ++i)
    out += "    {" + cpp_string_literal(files[i].key) + ", kAsset" + std::to_string(i) + "},\n";
  out += "};\n\n";

  std::string global_hashes = "{}";
  if (!script_hashes.empty()) {
    out += "constexpr std::string_view kGlobalScriptHashes[] = {\n";
    for (const auto& hash : script_hashes) out += "    " + cpp_string_literal(hash) + ",\n";
    out += "};\n\n";
    global_hashes = "kGlobalScriptHashes";
  }

  // The page's HTML files carry no inline scripts, so the per-page hash map stays empty.
  out += "constexpr AssetTable kTable{kEntries, " + global_hashes + ", {}};\n\n";
  out +=
      "}  // namespace\n\n"
      "const AssetTable& embedded_assets() { return kTable; }\n\n"
      "}  // namespace mavlin::assets\n";
  return out;
}

// Makefile syntax, as Ninja and Make read it: spaces and "#" escaped by "\", "$" doubled.
std::string depfile_path(const fs::path& path) {
  std::string escaped;
  for (const char c : to_utf8(path.generic_u8string())) {
    if (c == ' ' || c == '#') escaped += '\\';
    if (c == '$') escaped += '$';
    escaped += c;
  }
  return escaped;
}

std::string generate_depfile(const fs::path& output, const PageFolder& page) {
  std::string out = depfile_path(output) + ":";
  for (const auto& folder : page.folders) out += " \\\n  " + depfile_path(folder);
  for (const auto& file : page.files) out += " \\\n  " + depfile_path(file.path);
  return out + "\n";
}

// Writes `text` unless the file already holds exactly that, through a temporary file beside it,
// so that a failed run never leaves half a file behind.
Result<void> write_if_changed(const fs::path& path, const std::string& text) {
  if (auto existing = read_file(path);
      existing && std::string_view(reinterpret_cast<const char*>(existing.value().data()), existing.value().size()) == text)
    return {};
  std::error_code error;
  if (path.has_parent_path()) fs::create_directories(path.parent_path(), error);
  fs::path temporary = path;
  temporary += ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    if (!out.flush()) return fail("cannot write " + to_utf8(temporary.u8string()));
  }
  fs::rename(temporary, path, error);
  if (error) return fail("cannot replace " + to_utf8(path.u8string()) + ": " + error.message());
  return {};
}

struct Arguments {
  fs::path page_folder;
  fs::path output;
  fs::path depfile;  // empty: none
};

Result<Arguments> parse_arguments(int argc, char** argv) {
  Arguments arguments;
  std::vector<std::string_view> positional;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (argument == "--depfile") {
      if (++i == argc) return fail("--depfile needs a file name");
      arguments.depfile = fs::path(argv[i]);
    } else {
      positional.push_back(argument);
    }
  }
  if (positional.size() != 2) return fail("usage: embed_assets <page folder> <output .cpp> [--depfile <file>]");
  arguments.page_folder = fs::path(positional[0]);
  arguments.output = fs::path(positional[1]);
  return arguments;
}

Result<void> run(const Arguments& arguments) {
  if (sodium_init() < 0) return fail("libsodium could not start");
  auto page = read_page_folder(arguments.page_folder);
  if (!page) return fail(page.error());

  std::vector<EmbeddedFile> files;
  std::vector<std::string> script_hashes;
  for (const auto& file : page.value().files) {
    auto compressed = compress(file);
    if (!compressed) return fail(compressed.error());
    files.push_back({file.key, file.bytes.size(), std::move(compressed).value()});
    if (is_script(file.key)) script_hashes.push_back(script_hash(file.bytes));
  }

  if (auto written = write_if_changed(arguments.output, generate_source(files, script_hashes)); !written)
    return written;
  if (!arguments.depfile.empty())
    return write_if_changed(arguments.depfile, generate_depfile(arguments.output, page.value()));
  return {};
}

}  // namespace

int main(int argc, char** argv) {
  auto arguments = parse_arguments(argc, argv);
  if (!arguments) {
    std::fprintf(stderr, "embed_assets: %s\n", arguments.error().c_str());
    return 2;
  }
  if (auto done = run(arguments.value()); !done) {
    std::fprintf(stderr, "embed_assets: %s\n", done.error().c_str());
    return 1;
  }
  return 0;
}
