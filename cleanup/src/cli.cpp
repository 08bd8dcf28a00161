/*
 * Detects cleanup candidates below one folder and writes them to a stream, as JSON or as
 * tab-separated lines closed by a count and byte total. The whole text is built in memory first,
 * so output starts only after detection ends.
 */
#include "dorvane/cleanup/cli.hpp"

#include "dorvane/cleanup/candidates.hpp"
#include "dorvane/cleanup/json.hpp"

#include <string>

namespace dorvane::cleanup {
namespace {

std::string as_table(const std::vector<CleanupCandidate>& candidates) {
    std::string text;
    std::uint64_t total = 0;
    for (const CleanupCandidate& c : candidates) {
        text.append(category_name(c.category)).append("\t");
        text.append(std::to_string(c.size)).append("\t");
        text.append(c.path).append("\t").append(c.description).append("\n");
        total += c.size;
    }
    text +=
        std::to_string(candidates.size()) + " candidates, " + std::to_string(total) + " bytes\n";
    return text;
}

} // namespace

int run_candidates_cli(std::string_view path, bool json, std::FILE* out) {
    const std::vector<CleanupCandidate> candidates = detect_candidates(std::string(path));
    std::string text;
    if (json) {
        json::write_candidates(text, candidates);
        text += '\n';
    } else {
        text = as_table(candidates);
    }
    // Buffered output may fail only when flushed, so both a short write and a failed flush give
    // exit code 1.
    const bool written = std::fwrite(text.data(), 1, text.size(), out) == text.size();
    return written && std::fflush(out) == 0 ? 0 : 1;
}

} // namespace dorvane::cleanup
