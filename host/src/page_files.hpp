// The page's files, carried inside the executable as Brotli-compressed bytes and served from
// memory, decompressed, under their paths ("/index.html", "/assets/index-<hash>.js", ...).
//
// Thread-safety: PageFiles is immutable once built; lookups may run on any thread.
#pragma once

#include <cstddef>
#include <expected>
#include <map>
#include <span>
#include <string>
#include <string_view>

namespace dorvane::host {

// One compressed file as the build embedded it.
struct EmbeddedFile {
    const char* path; // serving path, starting with "/"
    const unsigned char* data;
    std::size_t size;
    std::size_t original_size;
};

// The table the build generated from the page's output folder.
[[nodiscard]] std::span<const EmbeddedFile> embedded_page_files();

// The content-security policy sent with every page file, by the loopback server and by the
// window's page scheme alike: nothing from elsewhere, no framing by any page, no <base> and no
// form submission anywhere.
inline constexpr std::string_view page_csp =
    "default-src 'self'; style-src 'self' 'unsafe-inline'; frame-ancestors 'none'; "
    "base-uri 'none'; form-action 'none'";

inline constexpr std::string_view document_path = "/index.html";

struct PageFile {
    std::string_view content_type;
    std::string bytes;
};

[[nodiscard]] std::string_view content_type_for(std::string_view path);

class PageFiles {
  public:
    // Decompresses every file. Fails when a file does not decompress to its recorded size or
    // when there is no document.
    [[nodiscard]] static std::expected<PageFiles, std::string>
    decompress(std::span<const EmbeddedFile> files);

    // The file served at `path`; any path that is not a page file (including "/") answers the
    // document, so the page starts whatever address was opened.
    [[nodiscard]] const PageFile& lookup(std::string_view path) const;

    // Whether `path` names a page file itself rather than falling back to the document.
    [[nodiscard]] bool contains(std::string_view path) const;

  private:
    std::map<std::string, PageFile, std::less<>> files_;
};

} // namespace dorvane::host
