/*
 * Unpacks the embedded Brotli files into memory once and then serves them by path with their
 * content type. decompress is all or nothing: one broken file or a missing start document yields
 * an error and no PageFiles. lookup depends on that check, because it falls back to the document
 * for unknown paths.
 */
#include "page_files.hpp"

#include <brotli/decode.h>

#include <array>
#include <utility>

namespace dorvane::host {
namespace {

struct TypeRule {
    std::string_view extension;
    std::string_view type;
};

constexpr std::array<TypeRule, 10> type_rules{{
    {".html", "text/html; charset=utf-8"},
    {".js", "text/javascript; charset=utf-8"},
    {".css", "text/css; charset=utf-8"},
    {".json", "application/json"},
    {".svg", "image/svg+xml"},
    {".png", "image/png"},
    {".ico", "image/x-icon"},
    {".woff2", "font/woff2"},
    {".txt", "text/plain; charset=utf-8"},
    {".wasm", "application/wasm"},
}};

std::expected<std::string, std::string> inflate(const EmbeddedFile& f) {
    std::string out(f.original_size, '\0');
    // Holds the room available on entry and the bytes written on return. A file larger than its
    // recorded size fails to decode, and a smaller one is caught by the size comparison.
    std::size_t size = out.size();
    auto rc =
        BrotliDecoderDecompress(f.size, f.data, &size, reinterpret_cast<std::uint8_t*>(out.data()));
    if (rc != BROTLI_DECODER_RESULT_SUCCESS || size != f.original_size)
        return std::unexpected(std::string("page file ") + f.path + " does not decompress");
    return out;
}

} // namespace

std::string_view content_type_for(std::string_view path) {
    // Matches the end of the path with case respected, so ".PNG" gets the generic type.
    for (const auto& rule : type_rules)
        if (path.ends_with(rule.extension))
            return rule.type;
    return "application/octet-stream";
}

std::expected<PageFiles, std::string> PageFiles::decompress(std::span<const EmbeddedFile> files) {
    PageFiles out;
    for (const auto& f : files) {
        auto bytes = inflate(f);
        if (!bytes)
            return std::unexpected(bytes.error());
        out.files_.emplace(f.path, PageFile{content_type_for(f.path), std::move(*bytes)});
    }
    if (!out.contains(document_path))
        return std::unexpected(std::string("the page has no ") + std::string(document_path));
    return out;
}

bool PageFiles::contains(std::string_view path) const {
    return files_.contains(path);
}

const PageFile& PageFiles::lookup(std::string_view path) const {
    auto it = files_.find(path);
    // An unknown path yields the start document and no error; callers that must tell the
    // difference ask contains first. The reference returned points into this object and must not
    // outlive it.
    if (it == files_.end())
        it = files_.find(document_path);
    return it->second;
}

} // namespace dorvane::host
