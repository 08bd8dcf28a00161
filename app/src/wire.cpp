/*
 * Builds the JSON text of the replies by appending straight to the caller's string, with no
 * document object in between. Writers for strings, numbers and keys carry the larger ones for node
 * records, scan status, reports and comparisons. The first key of an object also writes its
 * opening brace and later keys write the comma before them, while the closing brace is left to the
 * function that began the object. Array commas come from the loops. The order of calls alone
 * therefore keeps the text well formed.
 */
#include "dorvane/app/wire.hpp"

#include "dorvane/app/compare.hpp"
#include "dorvane/platform/path.hpp"

#include <charconv>

namespace dorvane::app::wire {

namespace {

// Writes `text` quoted and escaped. ASCII needs no check; at the first byte that is not ASCII
// the rest is checked once, and repaired when it is not well-formed UTF-8. The ASCII part before
// it cannot hold or end an ill-formed sequence, so repairing only the rest gives the same text
// as repairing the whole.
void write_escaped(std::string& out, std::string_view text, bool checked) {
    static constexpr char hex[] = "0123456789abcdef";
    std::size_t run = 0; // start of the pending run of bytes that need no escape
    for (std::size_t i = 0; i < text.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        // Setting the flag makes the validity check run at most once per string, however many
        // non-ASCII bytes follow.
        if (c >= 0x80 && !checked) {
            checked = true;
            if (!platform::is_valid_utf8(text.substr(i))) {
                // The pending run must go out before the repaired rest, or the text before the bad
                // byte would be lost. For "bad\xff\xfe" this appends "bad" at i = 3, and the call
                // below writes the two replacement characters. That call passes true, so the
                // recursion is never more than one level deep.
                out.append(text.substr(run, i - run));
                return write_escaped(out, platform::to_utf8(text.substr(i)), true);
            }
        }
        // Bytes from 0x80 up pass through unescaped, as JSON text may hold UTF-8 directly.
        if (c >= 0x20 && c != '"' && c != '\\')
            continue;
        out.append(text.substr(run, i - run));
        // The next run starts behind the escaped byte. For a"b the quote at i = 1 flushes a, run
        // becomes 2, and the b goes out with the final append.
        run = i + 1;
        switch (c) {
        case '"':
            out.append("\\\"");
            break;
        case '\\':
            out.append("\\\\");
            break;
        case '\n':
            out.append("\\n");
            break;
        case '\r':
            out.append("\\r");
            break;
        case '\t':
            out.append("\\t");
            break;
        case '\b':
            out.append("\\b");
            break;
        case '\f':
            out.append("\\f");
            break;
        default:
            out.append("\\u00");
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 15]);
        }
    }
    // When the last byte was escaped, run equals the size; substr allows that and yields an empty
    // view.
    out.append(text.substr(run));
}

} // namespace

void write_string(std::string& out, std::string_view text) {
    out.push_back('"');
    write_escaped(out, text, false);
    out.push_back('"');
}

void write_u64(std::string& out, std::uint64_t value) {
    // The largest 64-bit value has 20 digits, so the conversion cannot run out of room and ec
    // needs no check.
    char buf[24];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
    out.append(buf, end);
}

void write_bool(std::string& out, bool value) {
    out.append(value ? "true" : "false");
}

// The key is copied without escaping, so it must be plain text with no quote, backslash or control
// character. Pass first as true exactly once per object, since that is what opens it.
void write_key(std::string& out, std::string_view key, bool first) {
    out.push_back(first ? '{' : ',');
    out.push_back('"');
    out.append(key);
    out.append("\":");
}

namespace {

// An absent value becomes null, which keeps it distinct from a real 0.
void write_optional_u64(std::string& out, const std::optional<std::uint64_t>& v) {
    if (v)
        write_u64(out, *v);
    else
        out.append("null");
}

// What a node record says beside its name and path; filled from a tree node or from a copied
// NodeInfo, so both answers share one writer and one key order.
struct RecordFields {
    std::uint64_t size;
    std::uint64_t allocated;
    scanner::NodeType node_type;
    std::uint64_t item_count;
    std::optional<std::uint64_t> last_modified;
    std::uint64_t child_count;
};

// One node record; `name` and `path` as UTF-8 text. With `identity`, the record ends with the
// item's identity (null when empty).
void write_record(std::string& out, std::string_view name, std::string_view path,
                  const RecordFields& f, const std::string* identity = nullptr) {
    write_key(out, "name", true);
    write_string(out, name);
    write_key(out, "path");
    write_string(out, path);
    write_key(out, "size");
    write_u64(out, f.size);
    write_key(out, "allocated");
    write_u64(out, f.allocated);
    write_key(out, "node_type");
    write_string(out, scanner::to_string(f.node_type));
    write_key(out, "item_count");
    write_u64(out, f.item_count);
    write_key(out, "last_modified");
    write_optional_u64(out, f.last_modified);
    write_key(out, "child_count");
    write_u64(out, f.child_count);
    // A null pointer leaves the key out altogether, which differs from a key holding null.
    if (identity != nullptr) {
        write_key(out, "identity");
        write_optional_text(out, *identity);
    }
    out.push_back('}');
}

void write_node(std::string& out, std::string_view name, std::string_view path,
                const scanner::ScanNode& node, const std::string& identity) {
    // The values fill RecordFields by position. Four of its fields share one integer type, so a
    // swapped pair would compile and silently report wrong numbers; keep this order in step with
    // the struct, here and in write_node_info.
    write_record(out, name, path,
                 {node.size(), node.allocated(), node.node_type(), node.item_count(),
                  node.last_modified(), node.child_count()},
                 &identity);
}

} // namespace

void write_optional_text(std::string& out, std::string_view text) {
    // Only for texts where empty means unknown; a text that may properly be empty belongs in
    // write_string.
    if (text.empty())
        out.append("null");
    else
        write_string(out, text);
}

void write_node_info(std::string& out, const scanner::NodeInfo& info, const std::string* identity) {
    write_record(out, info.name, info.path,
                 {info.size, info.allocated, info.node_type, info.item_count, info.last_modified,
                  info.child_count},
                 identity);
}

void write_node_infos(std::string& out, std::span<const scanner::NodeInfo> infos) {
    out.push_back('[');
    for (std::size_t i = 0; i < infos.size(); ++i) {
        if (i)
            out.push_back(',');
        // No identity is passed, so these records lack that key, unlike the ones write_children
        // produces.
        write_node_info(out, infos[i]);
    }
    out.push_back(']');
}

// Identities are matched to children by position, so they must be in the folder's iteration order.
// The list may be shorter than the folder: children past its end get the empty text, which is
// written as null.
void write_children(std::string& out, const scanner::ScanNode& folder, std::string_view folder_path,
                    std::span<const std::string> identities) {
    static const std::string unknown;
    // One path buffer for all children: the folder's path, then each name (the tree queries'
    // join rule).
    std::string path(folder_path);
    const std::size_t base = path.size();
    out.push_back('[');
    std::size_t i = 0;
    for (const scanner::ScanNode& child : folder) {
        if (i != 0)
            out.push_back(',');
        // Cuts the previous child's name off again. With the folder "/r", the child "big" makes
        // the buffer "/r/big" with its name at offset 3; resizing to 2 restores "/r" for the next
        // one.
        path.resize(base);
        const std::size_t name = platform::append_name_text(path, child.name_bytes());
        // The name is a view into the path buffer and is taken only after the append, which may
        // move the buffer. It must not be kept past this call, as the next round overwrites it.
        write_node(out, std::string_view(path).substr(name), path, child,
                   i < identities.size() ? identities[i] : unknown);
        ++i;
    }
    out.push_back(']');
}

void write_scan_status(std::string& out, const ScanStatus& status) {
    write_key(out, "is_scanning", true);
    write_bool(out, status.is_scanning);
    write_key(out, "current_path");
    write_string(out, status.current_path);
    write_key(out, "files_scanned");
    write_u64(out, status.files_scanned);
    write_key(out, "bytes_scanned");
    write_u64(out, status.bytes_scanned);
    write_key(out, "error");
    // Tests for presence, not for content: an error that is set but empty is written as "", where
    // write_optional_text would give null.
    if (status.error)
        write_string(out, *status.error);
    else
        out.append("null");
    write_key(out, "has_result");
    write_bool(out, status.has_result);
    out.push_back('}');
}

void write_scan_report(std::string& out, const ScanReport& report) {
    write_key(out, "root", true);
    write_node_info(out, report.root);
    write_key(out, "children");
    write_node_infos(out, report.children);
    out.push_back('}');
}

void write_comparison(std::string& out, const Comparison& c) {
    write_key(out, "bytes_before", true);
    write_u64(out, c.bytes_before);
    write_key(out, "bytes_after");
    write_u64(out, c.bytes_after);
    write_key(out, "items_before");
    write_u64(out, c.items_before);
    write_key(out, "items_after");
    write_u64(out, c.items_after);
    write_key(out, "entries");
    out.push_back('[');
    for (std::size_t i = 0; i < c.entries.size(); ++i) {
        const ChangedEntry& e = c.entries[i];
        if (i)
            out.push_back(',');
        // Each entry is an object of its own, so its first key opens a new brace inside the array.
        write_key(out, "path", true);
        write_string(out, e.path);
        write_key(out, "change");
        write_string(out, to_string(e.kind));
        write_key(out, "folder");
        write_bool(out, e.folder);
        write_key(out, "bytes_before");
        write_u64(out, e.bytes_before);
        write_key(out, "bytes_after");
        write_u64(out, e.bytes_after);
        write_key(out, "items_before");
        write_u64(out, e.items_before);
        write_key(out, "items_after");
        write_u64(out, e.items_after);
        out.push_back('}');
    }
    // Closes the entries array and then the outer object opened by bytes_before.
    out.append("]}");
}

// Without a node the object ends after found and disk_usage, so a reader must look at found before
// it expects sizes or children.
void write_counterpart(std::string& out, const scanner::ScanNode* before, bool disk_usage) {
    write_key(out, "found", true);
    write_bool(out, before != nullptr);
    write_key(out, "disk_usage");
    write_bool(out, disk_usage);
    if (before) {
        // Shared by the folder and its children. Its first key starts with a comma, so the object
        // must already hold a key when this is called.
        auto sizes = [&out](const scanner::ScanNode& node) {
            write_key(out, "size");
            write_u64(out, node.size());
            write_key(out, "allocated");
            write_u64(out, node.allocated());
            write_key(out, "items");
            write_u64(out, node.item_count());
        };
        sizes(*before);
        write_key(out, "children");
        out.push_back('[');
        bool first = true;
        // Lists the direct children only; what lies deeper shows just through their totals.
        for (const scanner::ScanNode& child : *before) {
            if (!first)
                out.push_back(',');
            first = false;
            write_key(out, "name", true);
            // These are the raw name bytes, which may not be valid UTF-8; write_string repairs
            // them on the way out.
            write_string(out, child.name_bytes());
            sizes(child);
            write_key(out, "folder");
            write_bool(out, child.is_folder());
            out.push_back('}');
        }
        out.push_back(']');
    }
    out.push_back('}');
}

} // namespace dorvane::app::wire
