/*
 * Writes a scanned tree as an ncdu-style JSON export and reads such exports back into a tree. On
 * the way out, write_scan_file walks the nodes with its own stack, and write_info turns each node
 * and its note into an information object that Sink buffers for the file. On the way in, Input
 * supplies bytes and their position, and Parser builds the tree bottom up, one Level for each open
 * folder, within the caller's ImportLimits. A fault is thrown as ParseError and becomes text in
 * run_import. Writer and parser must agree on the keys, above all on sizes and hard links.
 */
#include "dorvane/app/scan_file.hpp"

#include "dorvane/app/wire.hpp"
#include "dorvane/platform/file_reader.hpp"
#include "dorvane/platform/file_writer.hpp"
#include "dorvane/platform/fs.hpp"
#include "dorvane/platform/path.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <set>
#include <span>
#include <vector>

#ifndef DORVANE_PROGVER
// Stands in when the build defines no version; it is written to the metadata as "progver".
#define DORVANE_PROGVER "0"
#endif

namespace dorvane::app {
namespace {

using scanner::ScanNode;

// ---- export ---------------------------------------------------------------------------------

// Buffers the text and hands it to the file in large writes.
class Sink {
  public:
    // The reserve goes past the flush mark because flushing happens between entries, after the
    // text may already have crossed it.
    explicit Sink(std::FILE* out) : out_(out) { buf_.reserve(capacity + 4096); }
    // Callers keep this reference for the whole export. That works because flush empties the
    // string but does not replace it.
    std::string& text() { return buf_; }
    void maybe_flush() {
        if (buf_.size() >= capacity)
            flush();
    }
    bool flush() {
        // One short write marks the whole export as failed. The buffer is emptied all the same, so
        // the walk can run on without growing it, and the last flush reports the failure.
        if (!buf_.empty() && std::fwrite(buf_.data(), 1, buf_.size(), out_) != buf_.size())
            ok_ = false;
        buf_.clear();
        return ok_;
    }

  private:
    static constexpr std::size_t capacity = 1 << 20;
    std::FILE* out_;
    std::string buf_;
    bool ok_ = true;
};

// A name as its raw bytes: only what JSON cannot hold raw is escaped.
void write_raw_name(std::string& out, std::string_view name) {
    static constexpr char hex[] = "0123456789abcdef";
    out.push_back('"');
    // Start of the stretch not copied yet. Plain bytes are only passed over, then appended
    // together: a"b is written as a, then \", then b by the append after the loop.
    std::size_t run = 0;
    for (std::size_t i = 0; i < name.size(); ++i) {
        const auto c = static_cast<unsigned char>(name[i]);
        // Bytes from 0x80 up pass as they are, so a name that is not valid UTF-8 keeps its exact
        // bytes.
        if (c >= 0x20 && c != '"' && c != '\\')
            continue;
        out.append(name.substr(run, i - run));
        run = i + 1;
        if (c == '"' || c == '\\') {
            out.push_back('\\');
            out.push_back(static_cast<char>(c));
        } else {
            out.append("\\u00");
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 15]);
        }
    }
    out.append(name.substr(run));
    out.push_back('"');
}

// What a folder's listed entries do not account for in one measure.
template <typename Measure> std::uint64_t unlisted(const ScanNode& folder, Measure measure) {
    std::uint64_t listed = 0;
    for (const ScanNode& child : folder)
        listed += measure(child);
    // Entries may add up to more than their folder, and the unsigned difference would then wrap:
    // 10 against 7 listed gives 3, 10 against 12 gives 0.
    return measure(folder) > listed ? measure(folder) - listed : 0;
}

// A folder's own size in the file is what its listed entries do not account for: zero, except
// below a scan's depth limit, where a folder keeps its size but not its entries. Our own import
// adds it back; ncdu and gdu count it as the folder's own, so their totals agree too.
std::uint64_t unlisted_size(const ScanNode& folder) {
    return unlisted(folder, [](const ScanNode& n) { return n.size(); });
}

// A folder's own disk usage: what its entries' do not account for (the folder's own blocks).
std::uint64_t own_allocation(const ScanNode& folder) {
    return unlisted(folder, [](const ScanNode& n) { return n.allocated(); });
}

// A folder the scan left empty as another or a pseudo file system: written as ncdu writes what
// it did not enter, an information object with "excluded" (read back as an empty folder).
const char* excluded_as(const scanner::EntryNote* note) {
    if (!note)
        return nullptr;
    // Tested first, so a note with both flags is written as "kernfs".
    if (note->flags & scanner::EntryNote::pseudo_file_system)
        return "kernfs";
    if (note->flags & scanner::EntryNote::other_file_system)
        return "othfs";
    return nullptr;
}

// Writes one whole object. The first key opens it, so the name has to come first, and the closing
// brace is added at the end. Values that are zero or unset are mostly left out, as parse_info
// starts from the same defaults.
void write_info(std::string& out, const ScanNode& node, std::string_view name,
                const scanner::EntryNote* note) {
    wire::write_key(out, "name", true);
    write_raw_name(out, name);
    const bool hard_link = note && note->links > 1 && !node.is_folder();
    // Such a folder gets no size keys; leaf() would not use them when reading it back.
    if (const char* excluded = excluded_as(note)) {
        wire::write_key(out, "excluded");
        wire::write_string(out, excluded);
    } else if (!node.is_folder()) {
        wire::write_key(out, "asize");
        wire::write_u64(out, node.size());
        // Every name of a file with several carries its whole allocation; readers count it once
        // by its device and inode, as the scan did.
        wire::write_key(out, "dsize");
        // The node of a later name can hold 0 because its blocks were counted at the first, so the
        // full figure comes from the note.
        wire::write_u64(out, hard_link ? note->allocated : node.allocated());
    } else {
        // Left out when zero, the usual case for a folder whose entries are all listed.
        if (const std::uint64_t own = unlisted_size(node)) {
            wire::write_key(out, "asize");
            wire::write_u64(out, own);
        }
        if (const std::uint64_t own = own_allocation(node)) {
            wire::write_key(out, "dsize");
            wire::write_u64(out, own);
        }
    }
    if (auto t = node.last_modified()) {
        wire::write_key(out, "mtime");
        wire::write_u64(out, *t);
    }
    // Anything that is neither a folder nor a plain file gets this key, and leaf() reads it back
    // as a symlink.
    if (!node.is_folder() && node.node_type() != scanner::NodeType::File) {
        wire::write_key(out, "notreg");
        wire::write_bool(out, true);
    }
    // counted_before needs the inode together with hlnkc or a link count above 1 to recognise the
    // file under its other names.
    if (hard_link) {
        wire::write_key(out, "dev");
        wire::write_u64(out, note->device);
        wire::write_key(out, "ino");
        wire::write_u64(out, note->inode);
        wire::write_key(out, "nlink");
        wire::write_u64(out, note->links);
        wire::write_key(out, "hlnkc");
        wire::write_bool(out, true);
    }
    if (note && (note->flags & scanner::EntryNote::read_error)) {
        wire::write_key(out, "read_error");
        wire::write_bool(out, true);
    }
    out.push_back('}');
}

// What the ignore rules left out of a folder, as ncdu writes what its patterns exclude, in name
// order so that the same tree always writes the same file.
void write_excluded(std::string& out, const scanner::EntryNote* note) {
    if (!note || note->excluded_names.empty())
        return;
    // Views into the note's own strings, so that sorting neither copies the names nor changes the
    // note.
    std::vector<std::string_view> names(note->excluded_names.begin(), note->excluded_names.end());
    std::sort(names.begin(), names.end());
    for (std::string_view name : names) {
        // The folder's information object has been written before this, so a leading comma is
        // right even in a folder without entries.
        out.append(",\n");
        wire::write_key(out, "name", true);
        write_raw_name(out, name);
        wire::write_key(out, "excluded");
        wire::write_string(out, "pattern");
        out.push_back('}');
    }
}

// The root's name in the file: its path, absolute when the scan was asked for a relative one.
std::string root_name(const scanner::ScanTree& tree) {
    return platform::absolute_path(tree.root_path());
}

std::string error_text(int err) {
    return std::strerror(err);
}

// ---- import ---------------------------------------------------------------------------------

struct ParseError {
    // Thrown by Parser::fail and by Input::refill; run_import catches it and adds the source and,
    // for a fault in the text, the position.
    std::string reason;
};

// The bytes of the file (read in large chunks) or of a text in memory, one at a time, with the
// position of the next byte.
class Input {
  public:
    // The text is viewed and not copied, so it must outlive this object. With no file set, its end
    // is the end of the input.
    explicit Input(std::string_view text) : data_(text) {}
    // data_ starts empty, so the first peek() reads the first chunk.
    explicit Input(platform::FileReader& file) : file_(&file), chunk_(1 << 20) {}

    // Answers -1 at the end. The cast keeps a byte such as 0xFF at 255, so it cannot be mistaken
    // for that.
    int peek() {
        if (pos_ == data_.size() && !refill())
            return -1;
        return static_cast<unsigned char>(data_[pos_]);
    }
    int get() {
        const int c = peek();
        if (c >= 0)
            ++pos_;
        return c;
    }
    // Skips white space, counting lines (the only place a raw line break may stand).
    int skip_ws() {
        for (;;) {
            const int c = peek();
            // The byte answered is still unread; the caller takes it with get() or next().
            if (c != ' ' && c != '\t' && c != '\r' && c != '\n')
                return c;
            ++pos_;
            if (c == '\n') {
                ++line_;
                // Set after the line break has been passed, so the byte that follows it is column
                // 1.
                line_start_ = offset();
            }
        }
    }
    [[nodiscard]] std::uint64_t offset() const { return base_ + pos_; }
    [[nodiscard]] std::uint64_t line() const { return line_; }
    // Counted in bytes from 1: offset 12 on a line that starts at offset 10 is column 3.
    [[nodiscard]] std::uint64_t column() const { return offset() - line_start_ + 1; }
    // Whether reading the file failed (a fault of the file, not of its text).
    [[nodiscard]] bool read_failed() const { return read_failed_; }

  private:
    bool refill() {
        if (file_ == nullptr)
            return false;
        // Called when the chunk is used up, so its whole length moves into base_ while pos_
        // returns to 0 and offset() stays the same. At the end of the file data_ is empty, so
        // further calls add nothing.
        base_ += data_.size();
        pos_ = 0;
        data_ = {};
        auto n = file_->read(std::as_writable_bytes(std::span(chunk_)));
        if (!n) {
            // Set before the throw, because run_import asks for it to decide whether a position
            // belongs in the message.
            read_failed_ = true;
            throw ParseError{"cannot read the file: " + n.error().message()};
        }
        if (*n == 0)
            return false;
        data_ = std::string_view(chunk_.data(), *n);
        return true;
    }

    std::string_view data_;
    std::size_t pos_ = 0;
    std::uint64_t base_ = 0;
    platform::FileReader* file_ = nullptr;
    std::vector<char> chunk_;
    std::uint64_t line_ = 1;
    std::uint64_t line_start_ = 0;
    bool read_failed_ = false;
};

// The largest value taken for sizes, times and format versions, half the range of the 64-bit sums
// they go into.
constexpr std::uint64_t max_size = std::numeric_limits<std::int64_t>::max();
// Device and inode numbers are only compared, not added up, so they may use all 64 bits.
constexpr std::uint64_t identity_max = std::numeric_limits<std::uint64_t>::max();
constexpr std::size_t max_name = 255;
// The root's name is a whole path and so gets more room than the single names below it.
constexpr std::size_t max_root_name = 4096;
// Holds for keys, for the program name and for strings that are skipped, so that no text in the
// file can grow without bound.
constexpr std::size_t max_other_string = 1 << 20;

// What one information object says.
struct Info {
    std::string name;
    // Tells an entry without a name from one whose name is empty; the two are refused with
    // different reasons.
    bool has_name = false;
    std::uint64_t asize = 0;
    std::uint64_t dsize = 0;
    std::optional<std::uint64_t> mtime;
    bool notreg = false;
    // The reason as written in the file, or "yes" where the file has a plain true.
    std::string excluded;
    // Hard links: a file with several names is counted once on disk by its device and inode.
    std::optional<std::uint64_t> dev;
    std::optional<std::uint64_t> ino;
    bool hlnkc = false;
    std::uint64_t nlink = 0;
    bool read_error = false;
};

// Takes code points up to 0x10FFFF that are not surrogates, which parse_string makes sure of.
// U+20AC needs three bytes: 0xE0 | 2, 0x80 | 0x02 and 0x80 | 0x2C, that is E2 82 AC.
void append_utf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

class Parser {
  public:
    // Both arguments are kept as references and must outlive the parser.
    Parser(Input& in, const ImportLimits& limits) : in_(in), limits_(limits) {}

    // Reads [major, minor, {metadata}, [root folder]] in that order. The metadata has to come
    // before the tree because it decides how open_folder counts a folder's own size. A parser is
    // good for one call, since the results are moved out of it at the end.
    scanner::ScanTree parse() {
        expect('[', "the file does not start with '[': not an export");
        // parse_count does not skip white space itself, so this is done before each call.
        in_.skip_ws();
        const std::uint64_t major = parse_count("the format's major version");
        if (major != 1)
            fail("export format version " + std::to_string(major) +
                 " is not supported (this program reads version 1)");
        expect(',', "expected ',' after the major version");
        in_.skip_ws();
        (void)parse_count("the format's minor version");
        expect(',', "expected ',' after the minor version");
        if (in_.skip_ws() != '{')
            fail("expected the metadata object");
        parse_metadata();
        expect(',', "expected ',' after the metadata");
        if (in_.skip_ws() != '[')
            fail("the root entry must be a folder ('[')");
        parse_tree();
        expect(']', "expected ']' closing the export");
        if (in_.skip_ws() != -1)
            fail("unexpected data after the end of the export");
        // Names and child arrays live in the arena, so it has to move into the tree along with the
        // root that points into it.
        scanner::ScanTree tree(root_, std::move(root_path_), std::move(arena_));
        tree.set_notes(std::move(notes_));
        return tree;
    }

    // Does not return, which is why callers go on after a check without an else.
    [[noreturn]] void fail(std::string reason) { throw ParseError{std::move(reason)}; }

  private:
    // The state of one open folder. A level is used again by the next folder at the same depth, so
    // open_folder must reset each field, while kids keeps its memory.
    struct Level {
        ScanNode node;
        std::uint64_t device = 0; // of the entries inside (a folder's "dev", else its parent's)
        std::vector<ScanNode> kids;
        std::uint64_t size = 0;
        std::uint64_t allocated = 0;
        // A folder counts itself as one item.
        std::uint64_t items = 1;
        std::uint64_t modified = scanner::unknown_time; // see scanner::kept_time
    };

    int next() {
        const int c = in_.get();
        if (c < 0)
            fail("the file ends early (truncated?)");
        // Checked byte by byte because the length of a pipe is not known beforehand. The offset
        // already includes this byte, so a file of exactly the limit is accepted.
        if (in_.offset() > limits_.file_bytes)
            fail("the file is larger than the " + std::to_string(limits_.file_bytes >> 20) +
                 " MiB an import accepts");
        return c;
    }
    void expect(char c, const char* reason) {
        const int got = in_.skip_ws();
        if (got < 0)
            fail("the file ends early (truncated?)");
        // Compared before the byte is taken, so that the reported position is that of the wrong
        // byte.
        if (got != c)
            fail(reason);
        in_.get();
    }

    // A whole number without sign, at most `limit`.
    std::uint64_t parse_count(const char* what, std::uint64_t limit = max_size) {
        const int c = in_.peek();
        if (c < 0)
            fail("the file ends early (truncated?)");
        if (c == '-')
            fail(std::string(what) + " is negative");
        if (c < '0' || c > '9')
            fail(std::string("expected a whole number for ") + what);
        std::uint64_t v = 0;
        while (in_.peek() >= '0' && in_.peek() <= '9') {
            const int d = next() - '0';
            // The same as asking whether v * 10 + d passes the limit, but without overflowing. At
            // 9223372036854775807 with v = 922337203685477580, a 7 gives (limit - 7) / 10 = v and
            // passes; an 8 gives one less and fails. The limit must be at least 9, or the
            // subtraction would wrap.
            if (v > (limit - static_cast<std::uint64_t>(d)) / 10)
                fail(std::string(what) + " is past " + std::to_string(limit));
            v = v * 10 + static_cast<std::uint64_t>(d);
        }
        // Catches 1.5 and 1e3 here, with a reason that names the value, before the caller trips
        // over the missing separator.
        const int after = in_.peek();
        if (after == '.' || after == 'e' || after == 'E')
            fail(std::string("expected a whole number for ") + what);
        return v;
    }

    // A string; its bytes into `out` (when given), at most `limit` of them.
    void parse_string(std::string* out, std::size_t limit, const char* what) {
        if (in_.skip_ws() != '"')
            fail(std::string("expected a string for ") + what);
        in_.get();
        std::size_t length = 0;
        // The limit covers everything in `out`, so callers pass an empty string. Counting bytes
        // after the append makes a three-byte character count as three. Without `out` nothing is
        // appended, and each character or escape counts as one.
        auto put = [&](auto&& append) {
            if (out)
                append();
            if (out ? out->size() > limit : ++length > limit)
                fail(std::string(what) + " is longer than " + std::to_string(limit) + " bytes");
        };
        for (;;) {
            const int c = next();
            if (c == '"')
                return;
            // Refusing raw line breaks inside strings is what allows skip_ws alone to count lines.
            if (c < 0x20)
                fail(std::string("a raw control character in ") + what);
            if (c != '\\') {
                put([&] { out->push_back(static_cast<char>(c)); });
                continue;
            }
            const int e = next();
            char simple = 0;
            switch (e) {
            case '"':
            case '\\':
            case '/':
                simple = static_cast<char>(e);
                break;
            case 'b':
                simple = '\b';
                break;
            case 'f':
                simple = '\f';
                break;
            case 'n':
                simple = '\n';
                break;
            case 'r':
                simple = '\r';
                break;
            case 't':
                simple = '\t';
                break;
            case 'u': {
                std::uint32_t cp = parse_hex4(what);
                // A low surrogate means something only after a high one, which the next branch
                // reads together with its partner.
                if (cp >= 0xDC00 && cp <= 0xDFFF)
                    fail(std::string("an invalid \\u escape in ") + what +
                         " (a lone low surrogate)");
                if (cp >= 0xD800 && cp <= 0xDBFF) {
                    if (next() != '\\' || next() != 'u')
                        fail(std::string("an invalid \\u escape in ") + what +
                             " (a high surrogate without its low half)");
                    const std::uint32_t low = parse_hex4(what);
                    if (low < 0xDC00 || low > 0xDFFF)
                        fail(std::string("an invalid \\u escape in ") + what +
                             " (a high surrogate without its low half)");
                    cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                }
                put([&] { append_utf8(*out, cp); });
                // Goes on with the next character of the string and passes by the put() below,
                // which is for the one-byte escapes.
                continue;
            }
            default:
                fail(std::string("an invalid escape in ") + what);
            }
            put([&] { out->push_back(simple); });
        }
    }

    // Reads exactly four digits of either case, highest first: 00e9 gives 14 * 16 + 9 = 233.
    std::uint32_t parse_hex4(const char* what) {
        std::uint32_t v = 0;
        for (int i = 0; i < 4; ++i) {
            const int c = next();
            int d = c >= '0' && c <= '9'   ? c - '0'
                    : c >= 'a' && c <= 'f' ? c - 'a' + 10
                    : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                           : -1;
            if (d < 0)
                fail(std::string("an invalid \\u escape in ") + what);
            v = v * 16 + static_cast<std::uint32_t>(d);
        }
        return v;
    }

    bool parse_bool(const char* what) {
        const int c = in_.skip_ws();
        const char* word = c == 't' ? "true" : c == 'f' ? "false" : nullptr;
        if (!word)
            fail(std::string("expected true or false for ") + what);
        // The first letter was only looked at, so the whole word is read here. What follows it is
        // left to the caller's check for a separator.
        for (const char* p = word; *p; ++p)
            if (next() != *p)
                fail(std::string("expected true or false for ") + what);
        return c == 't';
    }

    // Any JSON value, read and thrown away; nesting counts against the depth limit.
    void skip_value(std::uint32_t depth) {
        // This function calls itself for nested values, so the limit also bounds how much of the
        // stack a file can use up.
        if (depth > limits_.depth)
            fail("nested deeper than " + std::to_string(limits_.depth) + " levels");
        const int c = in_.skip_ws();
        if (c == '"') {
            parse_string(nullptr, max_other_string, "a string");
        } else if (c == '{' || c == '[') {
            in_.get();
            const char close = c == '{' ? '}' : ']';
            // An empty object or array is dealt with first, because the loop below expects a key
            // or a value on each round.
            if (in_.skip_ws() == close) {
                in_.get();
                return;
            }
            for (;;) {
                if (c == '{') {
                    parse_string(nullptr, max_other_string, "a key");
                    expect(':', "expected ':' after a key");
                }
                skip_value(depth + 1);
                const int sep = in_.skip_ws();
                // Takes the separator that was just looked at, and fails here if the input ended
                // instead.
                next();
                if (sep == close)
                    return;
                if (sep != ',')
                    fail(std::string("expected ',' or '") + close + "'");
            }
        } else if (c == '-' || (c >= '0' && c <= '9')) {
            next();
            // Takes any run of characters that numbers are made of, without checking their order,
            // since the value is thrown away.
            while (true) {
                const int d = in_.peek();
                if (!((d >= '0' && d <= '9') || d == '.' || d == 'e' || d == 'E' || d == '+' ||
                      d == '-'))
                    break;
                next();
            }
        } else if (c == 't' || c == 'f') {
            (void)parse_bool("a value");
        } else if (c == 'n') {
            for (const char* p = "null"; *p; ++p)
                if (next() != *p)
                    fail("expected a value");
        } else if (c < 0) {
            fail("the file ends early (truncated?)");
        } else {
            fail("expected a value");
        }
    }

    // The metadata object: only "progname" matters (see own_sizes_count_).
    void parse_metadata() {
        in_.get(); // '{'
        if (in_.skip_ws() == '}') {
            in_.get();
            return;
        }
        for (;;) {
            key_.clear();
            parse_string(&key_, max_other_string, "a key");
            expect(':', "expected ':' after a key");
            // A program name that is not a string goes to skip_value like any other key, and
            // leaves the file treated as another program's.
            if (key_ == "progname" && in_.skip_ws() == '"') {
                std::string name;
                parse_string(&name, max_other_string, "progname");
                // Read by open_folder for each folder's "asize".
                own_sizes_count_ = name == "dorvane";
            } else {
                skip_value(1);
            }
            const int sep = in_.skip_ws();
            next();
            if (sep == '}')
                return;
            if (sep != ',')
                fail("expected ',' or '}' in the metadata");
        }
    }

    // An information object; `root` for the root entry, whose name is its path.
    void parse_info(Info& info, bool root) {
        // The same Info serves entry after entry, so it is cleared first; otherwise a size or link
        // count could carry over to an entry that lacks the key.
        info = Info{};
        expect('{', "expected an entry's information object ('{')");
        if (in_.skip_ws() == '}')
            fail("an entry has no name");
        std::string& key = key_;
        for (;;) {
            key.clear();
            parse_string(&key, max_other_string, "a key");
            expect(':', "expected ':' after a key");
            // Brings the first byte of the value into view for the branches that use peek() or
            // parse_count.
            in_.skip_ws();
            if (key == "name") {
                // parse_string appends, so without this a repeated "name" key would join both
                // names.
                info.name.clear();
                parse_string(&info.name, root ? max_root_name : max_name, "a name");
                info.has_name = true;
            } else if (key == "asize") {
                info.asize = parse_count("a size");
            } else if (key == "mtime") {
                if (in_.peek() == '-') { // before 1970: kept as unknown
                    // parse_count would refuse the minus sign. The value is read past instead, and
                    // the reset drops the time of an earlier "mtime" key.
                    skip_value(0);
                    info.mtime.reset();
                } else {
                    info.mtime = parse_count("a time");
                }
            } else if (key == "dsize") {
                info.dsize = parse_count("a size");
            } else if (key == "notreg") {
                info.notreg = parse_bool("notreg");
            } else if (key == "ino") {
                info.ino = parse_count("an inode number", identity_max);
            } else if (key == "dev") {
                info.dev = parse_count("a device number", identity_max);
            } else if (key == "nlink") {
                info.nlink = parse_count("a link count", identity_max);
            } else if (key == "hlnkc") {
                info.hlnkc = parse_bool("hlnkc");
            } else if (key == "read_error") {
                info.read_error = parse_bool("read_error");
            } else if (key == "excluded") {
                // Accepts a reason as text or a bare boolean; false leaves the entry an ordinary
                // one.
                if (in_.peek() == '"') {
                    info.excluded.clear();
                    parse_string(&info.excluded, 64, "excluded");
                } else {
                    info.excluded = parse_bool("excluded") ? "yes" : "";
                }
            } else {
                skip_value(1);
            }
            const int sep = in_.skip_ws();
            next();
            if (sep == '}')
                break;
            if (sep != ',')
                fail("expected ',' or '}' in an entry");
        }
        // Can be tested only after the closing brace, as keys may come in any order.
        if (!info.has_name)
            fail("an entry has no name");
        check_name(info.name, root);
    }

    // Names below the root become parts of path text, so a '/' or a dot name would make the path
    // point to another entry. The root's name is itself a path and is checked only for being empty
    // and for NUL.
    void check_name(std::string_view name, bool root) {
        if (name.empty())
            fail("an entry has an empty name");
        if (name.find('\0') != std::string_view::npos)
            fail("a name holds a NUL character");
        if (root)
            return;
        if (name.find('/') != std::string_view::npos)
            fail("the name '" + platform::to_utf8(name) + "' holds a '/'");
        if (name == "." || name == "..")
            fail("an entry is named '" + std::string(name) + "'");
    }

    void count_entry() {
        // Exactly limits_.entries entries are accepted. Entries left out by a pattern count as
        // well, as parse_tree calls this before it sorts them out.
        if (++entries_ > limits_.entries)
            fail("more than " + std::to_string(limits_.entries) + " entries");
    }

    Level& level(std::size_t depth) {
        // Growing may move the levels, so a Level& taken earlier must not be used after a call
        // with a greater depth.
        if (levels_.size() <= depth)
            levels_.resize(depth + 1);
        return levels_[depth];
    }

    // Starts the folder at `depth`, whose '[' is the next byte, by reading its information object
    // and resetting its level. The level above must still be open, as the device may come from it.
    void open_folder(std::size_t depth) {
        in_.get(); // '['
        // Depth counts from 0, so the root is one level. Checked before level() makes room.
        if (depth + 1 > limits_.depth)
            fail("folders nested deeper than " + std::to_string(limits_.depth) + " levels");
        parse_info(info_, depth == 0);
        count_entry();
        Level& l = level(depth);
        l.node = ScanNode{};
        l.modified = scanner::kept_time(info_.mtime);
        if (depth == 0) {
            // The tree keeps the whole path, while the root node is named by its last component
            // only.
            root_path_ = platform::to_utf8(info_.name);
            l.node.set_name(arena_.store_name(platform::last_component(info_.name)));
        } else {
            l.node.set_name(arena_.store_name(info_.name));
        }
        // Notes are found by the name's handle, so the name must be set before this.
        if (info_.read_error)
            notes_[l.node.name_handle()].flags |= scanner::EntryNote::read_error;
        l.kids.clear();
        // An entry without "dev" is taken to lie on the device of the folder around it; the root
        // falls back to 0.
        l.device = info_.dev.value_or(depth ? levels_[depth - 1].device : 0);
        // A folder's own size counts only in our own files (see unlisted_size); ncdu and gdu
        // write the folder entry's size there, which a scan does not count.
        l.size = own_sizes_count_ ? info_.asize : 0;
        l.allocated = info_.dsize; // a folder's own blocks count, as du counts them
        l.items = 1;
    }

    // Adds a finished entry to the folder at `depth`.
    void add(std::size_t depth, const ScanNode& node) {
        Level& l = levels_[depth];
        // close_folder stores the number of entries in 32 bits.
        if (l.kids.size() >= std::numeric_limits<std::uint32_t>::max())
            fail("a folder with more entries than this program can hold");
        l.kids.push_back(node);
        // A single size is at most 2^63-1, so two still fit in 64 bits but three may not. The
        // built-in reports the overflow as it adds.
        if (__builtin_add_overflow(l.size, node.size(), &l.size) ||
            __builtin_add_overflow(l.allocated, node.allocated(), &l.allocated))
            fail("sizes add up past what 64 bits hold");
        // Subfolders bring their whole count: a folder with one file and a subfolder of 3 items
        // ends at 1 + 1 + 3 = 5.
        l.items += node.item_count();
    }

    void check_duplicates(const Level& l) {
        if (l.kids.size() < 2)
            return;
        // Only views are sorted, so the entries keep the file's order. Sorting puts equal names
        // side by side: a, b, a becomes a, a, b, and adjacent_find stops at the first pair.
        names_.clear();
        for (const ScanNode& n : l.kids)
            names_.push_back(n.name_bytes());
        std::sort(names_.begin(), names_.end());
        auto dup = std::adjacent_find(names_.begin(), names_.end());
        if (dup != names_.end())
            fail("the name '" + platform::to_utf8(*dup) + "' appears twice in the folder '" +
                 platform::to_utf8(l.node.name_bytes()) + "'");
    }

    // Turns a finished level into a node. By now the totals are complete, because subfolders close
    // before the folder that holds them.
    ScanNode close_folder(std::size_t depth) {
        Level& l = levels_[depth];
        check_duplicates(l);
        const auto n = static_cast<std::uint32_t>(l.kids.size());
        // Copied into the arena at its exact length, as the level's own list is emptied for the
        // next folder at this depth.
        ScanNode* children = n ? arena_.allocate_array<ScanNode>(n) : nullptr;
        std::copy(l.kids.begin(), l.kids.end(), children);
        // Largest first; the sort is stable, so entries of equal size stay in the file's order.
        std::stable_sort(children, children + n,
                         [](const ScanNode& a, const ScanNode& b) { return a.size() > b.size(); });
        auto* fd = arena_.allocate_array<scanner::FolderData>(1);
        new (fd) scanner::FolderData{children, l.size, l.allocated, l.items, n, l.modified};
        ScanNode node = l.node;
        node.set_folder(fd);
        return node;
    }

    // Whether the file's disk usage was counted already under another of its names: only the
    // first name in the file's order keeps it, as a scan keeps it on the first name it walks.
    bool counted_before(const Info& info, std::uint64_t device) {
        // Without an inode, or without a sign of further names, the entry counts as a file of its
        // own.
        if (!info.ino || !(info.hlnkc || info.nlink > 1))
            return false;
        // The insertion is both the test and the record. With device 5 and inode 9 on two entries,
        // the first is inserted and keeps its usage, and the second is found present and gets
        // none. It must therefore run once for each entry.
        return !linked_.emplace(info.dev.value_or(device), *info.ino).second;
    }

    // What the entry's information says beyond its node, kept as a scan keeps it.
    void note_leaf(const ScanNode& node, const Info& info, std::uint64_t device) {
        std::uint8_t flags = info.read_error ? scanner::EntryNote::read_error : 0;
        // Every other reason, a bare true included, counts as another file system. "pattern" does
        // not come here, since parse_tree handles it first.
        if (info.excluded == "kernfs" || info.excluded == "frmlnk")
            flags |= scanner::EntryNote::pseudo_file_system;
        else if (!info.excluded.empty())
            flags |= scanner::EntryNote::other_file_system;
        const bool linked = info.ino && (info.hlnkc || info.nlink > 1);
        // Most plain files have nothing to add, so no note is made for them.
        if (!flags && !linked)
            return;
        scanner::EntryNote& note = notes_[node.name_handle()];
        note.flags = flags;
        if (linked) {
            note.device = info.dev.value_or(device);
            note.inode = *info.ino;
            // hlnkc may come without a link count. At least 2 is kept, so that write_info sees a
            // hard link and writes it as one again.
            note.links = std::max<std::uint64_t>(info.nlink, 2);
            // The full figure even where the node itself got 0, because an export writes it for
            // each name.
            note.allocated = info.dsize;
        }
    }

    ScanNode leaf(const Info& info, std::uint64_t device) {
        ScanNode node;
        node.set_name(arena_.store_name(info.name));
        // The entry's sizes are not used here, and its usage is not recorded as seen.
        if (!info.excluded.empty()) {
            // A mount point of another or a pseudo file system: an empty folder, as a scan
            // shows it.
            auto* fd = arena_.allocate_array<scanner::FolderData>(1);
            new (fd) scanner::FolderData{};
            fd->modified = scanner::kept_time(info.mtime);
            node.set_folder(fd);
            return node;
        }
        // A repeated hard link loses only its disk usage; its apparent size counts under each of
        // its names.
        node.set_leaf(info.notreg ? scanner::NodeType::Symlink : scanner::NodeType::File,
                      info.asize, counted_before(info, device) ? 0 : info.dsize, info.mtime,
                      arena_);
        return node;
    }

    // Reads the folders in a loop, with `depth` as the index of the open level, so deep trees do
    // not use up the stack. For [{a},{f},[{b},{g}]] it opens a, adds f, opens b, adds g, then
    // closes b into a and last closes a as the root.
    void parse_tree() {
        std::size_t depth = 0;
        open_folder(0);
        for (;;) {
            const int c = in_.skip_ws();
            if (c == ']') {
                in_.get();
                ScanNode done = close_folder(depth);
                if (depth == 0) {
                    root_ = done;
                    return;
                }
                // The closed folder becomes an entry of the one above, which brings its totals
                // along.
                add(--depth, done);
                continue;
            }
            if (c != ',') {
                if (c < 0)
                    fail("the file ends early (truncated?)");
                fail("expected ',' or ']' after an entry");
            }
            in_.get();
            const int item = in_.skip_ws();
            if (item == '[') {
                open_folder(++depth);
            } else if (item == '{') {
                // info_ can be used again here, as open_folder has already copied what it needs
                // into the level.
                parse_info(info_, false);
                count_entry();
                // It is counted against the entry limit but adds nothing to the folder's items or
                // sizes.
                if (info_.excluded == "pattern") {
                    // Not an entry of the tree, as a scan leaves it out; kept to be written again.
                    notes_[levels_[depth].node.name_handle()].excluded_names.emplace_back(
                        info_.name);
                    continue;
                }
                const ScanNode node = leaf(info_, levels_[depth].device);
                // Comes after leaf(), which stores the name that the note is filed under.
                note_leaf(node, info_, levels_[depth].device);
                add(depth, node);
            } else {
                if (item < 0)
                    fail("the file ends early (truncated?)");
                fail("expected an entry ('{' or '[')");
            }
        }
    }

    Input& in_;
    const ImportLimits& limits_;
    // Owns the names and child arrays of the nodes until parse() hands it to the tree.
    scanner::Arena arena_;
    ScanNode root_;
    std::string root_path_;
    // Indexed by depth. Levels deeper than the current one are left from closed folders and hold
    // old data until they are opened again.
    std::vector<Level> levels_;
    // Scratch space for check_duplicates, kept so that its memory is used again.
    std::vector<std::string_view> names_;
    std::string key_;
    Info info_;
    std::set<std::pair<std::uint64_t, std::uint64_t>> linked_; // device, inode of hard links seen
    scanner::EntryNotes notes_;
    bool own_sizes_count_ = false; // the file is ours
    std::uint64_t entries_ = 0;
};

std::expected<scanner::ScanTree, std::string> run_import(Input& in, const std::string& source,
                                                         const ImportLimits& limits) {
    Parser parser(in, limits);
    try {
        return parser.parse();
    } catch (const ParseError& e) {
        // After a failed read the position says nothing about the text, so it is left out.
        if (in.read_failed())
            return std::unexpected("Cannot import " + source + ": " + e.reason);
        // The offset counts the bytes already taken, so a byte refused by next()'s caller lies
        // just before it.
        return std::unexpected("Cannot import " + source + ": at byte " +
                               std::to_string(in.offset()) + " (line " + std::to_string(in.line()) +
                               ", column " + std::to_string(in.column()) + "): " + e.reason);
    } catch (const std::bad_alloc&) {
        // A file within the limits can still need more memory than there is; this answers it as a
        // failed import and does not end the program.
        return std::unexpected("Cannot import " + source + ": not enough memory");
    }
}

} // namespace

// Writes the layout that Parser::parse reads, and answers false if any write failed. The stream
// stays open for the caller.
bool write_scan_file(std::FILE* out, const scanner::ScanTree& tree, std::uint64_t timestamp) {
    Sink sink(out);
    std::string& t = sink.text();
    t.append("[1,2,");
    wire::write_key(t, "progname", true);
    wire::write_string(t, "dorvane");
    wire::write_key(t, "progver");
    wire::write_string(t, DORVANE_PROGVER);
    wire::write_key(t, "timestamp");
    wire::write_u64(t, timestamp);
    // Closes the metadata object and opens the root folder, whose ']' comes from the loop below.
    t.append("},\n[");
    write_info(t, tree.root(), root_name(tree), tree.note(tree.root()));

    // Depth first without recursion: a scanned tree may be deeper than the stack allows.
    struct Frame {
        const ScanNode* folder;
        // Where to go on in this folder once the subfolder above it on the stack is finished.
        const ScanNode* next;
        const ScanNode* end;
    };
    std::vector<Frame> stack{{&tree.root(), tree.root().begin(), tree.root().end()}};
    while (!stack.empty()) {
        Frame& f = stack.back();
        if (f.next == f.end) {
            // Left-out names come after the real entries, while the folder's array is still open.
            write_excluded(t, tree.note(*f.folder));
            t.push_back(']');
            stack.pop_back();
            continue;
        }
        // Moves on before a push, because push_back may reallocate the stack and leave f dangling.
        const ScanNode& child = *f.next++;
        t.append(",\n");
        const scanner::EntryNote* note = tree.note(child);
        // A folder the scan did not enter is written as a bare object without an array; leaf()
        // makes an empty folder of it again.
        if (child.is_folder() && !excluded_as(note)) {
            t.push_back('[');
            write_info(t, child, child.name_bytes(), note);
            stack.push_back({&child, child.begin(), child.end()});
        } else {
            write_info(t, child, child.name_bytes(), note);
        }
        sink.maybe_flush();
    }
    t.append("]\n");
    // fwrite may leave bytes in the stream's own buffer, so a full disk can show up only at the
    // fflush.
    return sink.flush() && std::fflush(out) == 0;
}

std::expected<void, std::string> export_scan(const scanner::ScanTree& tree, const std::string& path,
                                             bool replace_existing) {
    const auto now = static_cast<std::uint64_t>(std::time(nullptr));
    // Standard output has no file to protect, so replace_existing plays no part here.
    if (path == "-") {
        if (!write_scan_file(stdout, tree, now))
            return std::unexpected(std::string("cannot write the export to standard output"));
        return {};
    }
    const std::string failure = "cannot write the export to " + path + ": ";
    // Testing for an empty path first is what makes back() valid.
    if (path.empty() || platform::is_path_separator(path.back()))
        return std::unexpected(failure + "give a file name");
    // If nothing can be learned about the path, as for a new file, the export goes on and creating
    // the file decides.
    if (auto md = platform::metadata(path); md && md->kind == platform::EntryKind::Folder)
        return std::unexpected(failure + "it is a folder");
    auto file = platform::FileWriter::create_for(path);
    if (!file)
        return std::unexpected(failure + file.error().message());
    // Cleared so that an error number left by an earlier call is not reported for this write.
    errno = 0;
    if (!write_scan_file(file->stream(), tree, now)) {
        // Saved at once, as discarding the file may change errno.
        const int err = errno;
        file->discard();
        return std::unexpected(failure + (err ? error_text(err) : "the write failed"));
    }
    // Reached only after a complete write, so a failed export does not get as far as replacing an
    // existing file.
    if (auto done =
            file->commit(replace_existing ? platform::Overwrite::Yes : platform::Overwrite::No);
        !done)
        return std::unexpected(failure + done.error().message());
    return {};
}

std::expected<scanner::ScanTree, std::string> import_scan(const std::string& path,
                                                          const ImportLimits& limits) {
    const std::string failure = "Cannot import " + path + ": ";
    // What the path names decides the refusals that need no reading; a pipe reads as a file
    // whose size is not known in advance.
    const auto md = platform::metadata(path);
    // Missing metadata is no refusal yet; opening the file then gives the actual reason.
    if (md && md->kind == platform::EntryKind::Folder)
        return std::unexpected(failure + "it is a folder, not an export");
    auto file = platform::FileReader::open_stream(path);
    if (!file)
        return std::unexpected(failure + file.error().message());
    // Refuses a file of known size before any of it is parsed. For a pipe, or a file that grows
    // meanwhile, Parser::next applies the same limit.
    if (md && md->length > limits.file_bytes)
        return std::unexpected(failure + "the file is " + std::to_string(md->length) +
                               " bytes, more than the " + std::to_string(limits.file_bytes >> 20) +
                               " MiB an import accepts");
    // Holds a pointer to the open file, which stays alive here until run_import is done.
    Input in(*file);
    return run_import(in, path, limits);
}

std::expected<scanner::ScanTree, std::string>
import_scan_text(std::string_view text, const std::string& source, const ImportLimits& limits) {
    // Only views the text, which is enough because the parser copies names into its arena before
    // this returns.
    Input in(text);
    return run_import(in, source, limits);
}

} // namespace dorvane::app
