#include "assets/get_asset.h"

#include <algorithm>
#include <array>
#include <memory>
#include <span>

#include <brotli/decode.h>

namespace mavlin::assets {
namespace {

constexpr std::size_t kChunkSize = 4096;

struct DecoderDeleter {
  void operator()(BrotliDecoderState* state) const { BrotliDecoderDestroyInstance(state); }
};
using Decoder = std::unique_ptr<BrotliDecoderState, DecoderDeleter>;

std::optional<std::vector<std::uint8_t>> decompress(std::span<const std::uint8_t> compressed) {
  Decoder decoder(BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
  if (!decoder) return std::nullopt;

  // Sized first to the compressed length and grown as the output comes: fonts come out about as
  // long as they went in, text a few times longer.
  std::vector<std::uint8_t> result;
  result.reserve(compressed.size());
  std::array<std::uint8_t, kChunkSize> output;

  std::size_t fed = 0;  // bytes of `compressed` handed to the decoder so far
  const std::uint8_t* next_in = nullptr;
  std::size_t available_in = 0;
  for (;;) {
    if (available_in == 0 && fed < compressed.size()) {
      next_in = compressed.data() + fed;
      available_in = std::min(kChunkSize, compressed.size() - fed);
      fed += available_in;
    }
    std::uint8_t* next_out = output.data();
    std::size_t available_out = output.size();
    const BrotliDecoderResult status = BrotliDecoderDecompressStream(
        decoder.get(), &available_in, &next_in, &available_out, &next_out, nullptr);
    result.insert(result.end(), output.data(), next_out);

    switch (status) {
      case BROTLI_DECODER_RESULT_SUCCESS:
        // One value is one stream: bytes after its end mean the table is not what the build wrote.
        if (available_in != 0 || fed != compressed.size()) return std::nullopt;
        return result;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
        break;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:
        // The decoder has taken every byte it was given; with none left the stream is cut short.
        if (fed == compressed.size()) return std::nullopt;
        break;
      case BROTLI_DECODER_RESULT_ERROR:
      default:
        return std::nullopt;
    }
  }
}

}  // namespace

std::optional<std::vector<std::uint8_t>> get_asset(const AssetTable& table, std::string_view key) {
  const AssetEntry* entry = find_entry(table, key);
  if (entry == nullptr) return std::nullopt;
  return decompress(entry->compressed);
}

}  // namespace mavlin::assets
