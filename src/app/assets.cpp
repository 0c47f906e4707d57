/*
 * Looks up a packed file by its exact path and unpacks it with Brotli into a string, and
 * separately derives a content type from a name's ending. The table is passed in by the caller, so
 * the lookup keeps no state between calls and unpacks afresh each time.
 */
#include "app/assets.h"

#include <brotli/decode.h>

#include <array>
#include <utility>

std::optional<std::string> load_asset(std::span<const AssetEntry> table, std::string_view path) {
    for (const AssetEntry& entry : table) {
        if (path != entry.path) continue;
        BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
        if (state == nullptr) return std::nullopt;
        std::string out;
        size_t available_in = entry.size;
        const uint8_t* next_in = entry.brotli;
        BrotliDecoderResult result;
        // Each pass offers an empty 64 KiB chunk and goes on while the decoder has more to give.
        // Data that ends early yields NEEDS_MORE_INPUT, which leaves the loop and counts as
        // failure below.
        do {
            std::array<uint8_t, 65536> chunk;
            size_t available_out = chunk.size();
            uint8_t* next_out = chunk.data();
            result = BrotliDecoderDecompressStream(state, &available_in, &next_in, &available_out,
                                                   &next_out, nullptr);
            // Only the filled part is kept: with 536 bytes still available, 65000 are appended.
            out.append(reinterpret_cast<char*>(chunk.data()), chunk.size() - available_out);
        } while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT);
        // Freed before the result is judged, so success and failure both release the decoder.
        BrotliDecoderDestroyInstance(state);
        if (result != BROTLI_DECODER_RESULT_SUCCESS) return std::nullopt;
        return out;
    }
    return std::nullopt;
}

std::string content_type_for(std::string_view path) {
    static const std::pair<std::string_view, std::string_view> types[] = {
        {".html", "text/html; charset=utf-8"},
        {".js", "text/javascript; charset=utf-8"},
        {".mjs", "text/javascript; charset=utf-8"},
        {".css", "text/css; charset=utf-8"},
        {".json", "application/json"},
        {".svg", "image/svg+xml"},
        {".png", "image/png"},
        {".jpg", "image/jpeg"},
        {".jpeg", "image/jpeg"},
        {".gif", "image/gif"},
        {".webp", "image/webp"},
        {".ico", "image/x-icon"},
        {".woff", "font/woff"},
        {".woff2", "font/woff2"},
        {".ttf", "font/ttf"},
        {".txt", "text/plain; charset=utf-8"},
    };
    // The dot is part of the suffix, so "a.mjs" does not match ".js". Matching is case-sensitive:
    // "A.PNG" gets the fallback type.
    for (const auto& [suffix, type] : types)
        if (path.ends_with(suffix)) return std::string(type);
    return "application/octet-stream";
}
