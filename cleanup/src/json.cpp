/*
 * Turns clean-up candidates, dry-run reports and outcomes into compact JSON. Each writer appends
 * to the caller's string and never clears it, so the larger writers build their objects and arrays
 * by calling the smaller ones in output order. Text values pass through write_string, which makes
 * them valid UTF-8 and escapes them; keys are literals that need no escaping.
 */
#include "dorvane/cleanup/json.hpp"

#include "dorvane/platform/path.hpp"

#include <charconv>

namespace dorvane::cleanup::json {
namespace {

// Expects valid UTF-8 and adds no quotes. Only the quote, the backslash and bytes below 0x20 are
// rewritten, so multi-byte characters pass through byte by byte.
void write_escaped(std::string& out, std::string_view text) {
    static constexpr char hex[] = "0123456789abcdef";
    for (char c : text) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (static_cast<unsigned char>(c) < 0x20) {
                out += "\\u00";
                out += hex[(c >> 4) & 0xF];
                out += hex[c & 0xF];
            } else {
                out += c;
            }
        }
    }
}

void write_bool(std::string& out, bool value) {
    out += value ? "true" : "false";
}

} // namespace

// Paths are raw bytes on some systems and need not be UTF-8, which JSON requires, so other text is
// converted first.
void write_string(std::string& out, std::string_view text) {
    out += '"';
    if (platform::is_valid_utf8(text))
        write_escaped(out, text);
    else
        write_escaped(out, platform::to_utf8(text));
    out += '"';
}

// The largest value, 18446744073709551615, has exactly 20 digits, so the conversion cannot run out
// of room. No NUL is written; the returned end marks the length.
void write_u64(std::string& out, std::uint64_t value) {
    char digits[20];
    auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    out.append(digits, end);
}

void write_candidate(std::string& out, const CleanupCandidate& candidate) {
    out += "{\"path\":";
    write_string(out, candidate.path);
    out += ",\"size\":";
    write_u64(out, candidate.size);
    out += ",\"category\":";
    write_string(out, category_name(candidate.category));
    out += ",\"description\":";
    write_string(out, candidate.description);
    // The key is left out, not written as an empty string, when the candidate is no duplicate.
    if (!candidate.duplicate_of.empty()) {
        out += ",\"duplicate_of\":";
        write_string(out, candidate.duplicate_of);
    }
    out += '}';
}

void write_candidates(std::string& out, std::span<const CleanupCandidate> candidates) {
    out += '[';
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        if (i != 0)
            out += ',';
        write_candidate(out, candidates[i]);
    }
    out += ']';
}

// The totals are taken from the report, not summed again from the items. An empty report still
// gives every key, with "items":[].
void write_dry_run(std::string& out, const DryRunReport& report) {
    out += "{\"dry_run\":true,\"items\":[";
    for (std::size_t i = 0; i < report.items.size(); ++i) {
        const DryRunItem& item = report.items[i];
        if (i != 0)
            out += ',';
        out += "{\"path\":";
        write_string(out, item.path);
        out += ",\"size\":";
        write_u64(out, item.size);
        out += ",\"will_delete\":";
        write_bool(out, item.will_delete);
        out += '}';
    }
    out += "],\"total_freed\":";
    write_u64(out, report.total_freed);
    out += ",\"total_items\":";
    write_u64(out, report.total_items);
    out += '}';
}

void write_cleanup_outcome(std::string& out, const CleanupOutcome& outcome) {
    out += "{\"removed\":";
    write_u64(out, outcome.removed);
    out += ",\"freed\":";
    write_u64(out, outcome.freed);
    out += ",\"failed\":[";
    for (std::size_t i = 0; i < outcome.failed.size(); ++i) {
        if (i != 0)
            out += ',';
        out += "{\"path\":";
        write_string(out, outcome.failed[i].path);
        out += ",\"error\":";
        write_string(out, outcome.failed[i].error);
        out += '}';
    }
    out += "]}";
}

} // namespace dorvane::cleanup::json
