// Gitignore-syntax rules, compiled once and matched without allocating.
//
// Each line becomes one Rule. A rule is a literal head (compared with memcmp) followed by an
// optional token list for the part from the first wildcard on. Rules without a wildcard, `*.ext`
// suffixes and `name*` prefixes never reach the token matcher.
//
// Matching follows git's behaviour, including its corner cases:
// - a rule without '/' (after dropping one trailing '/') is tried against the basename at any
//   depth; any other rule against the whole relative path, with one leading '/' dropped;
// - `**` is special only when it starts the wildcard part or follows a '/', and is followed by
//   '/' (or an escaped '/') or ends the pattern; elsewhere it is a plain `*`. Because the literal
//   head is split off first, `foo**/bar` treats the `**` as special, as git does;
// - a malformed pattern (unterminated class, unknown `[:name:]`, trailing backslash) can never
//   match in git, so it is dropped here.
#include "dorvane/scanner/ignore.hpp"

#include <array>
#include <optional>

namespace dorvane::scanner {
namespace {

constexpr std::string_view glob_specials = "*?[\\";

// One byte value set for a bracket expression.
struct ByteSet {
    std::array<std::uint64_t, 4> bits{};

    void add(unsigned char c) { bits[c >> 6] |= std::uint64_t{1} << (c & 63); }
    void remove(unsigned char c) { bits[c >> 6] &= ~(std::uint64_t{1} << (c & 63)); }
    [[nodiscard]] bool has(unsigned char c) const { return (bits[c >> 6] >> (c & 63)) & 1; }
    void add_range(unsigned char lo, unsigned char hi) {
        for (unsigned c = lo; c <= hi; ++c)
            add(static_cast<unsigned char>(c));
    }
    void invert() {
        for (auto& w : bits)
            w = ~w;
    }
};

enum class Op : std::uint8_t {
    Literal,    // bytes [a, a + b) of the pattern store
    AnyByte,    // '?': one byte other than '/'
    Class,      // '[...]': one byte of class set a ('/' never belongs to a set)
    Star,       // '*': any run of bytes without '/'
    Everything, // a trailing '**': the rest of the path, whatever it holds
    Folders,    // '**/': leading whole components ("", "x/", "x/y/", ...); "" only if may_be_empty
};

struct Token {
    Op op;
    bool has_slash = false;    // Literal: the bytes contain '/'
    bool may_be_empty = false; // Folders: written '**/' (true) or '**\/' (false)
    std::uint32_t a = 0;
    std::uint32_t b = 0;
};

enum class Form : std::uint8_t {
    Exact,  // subject == head
    Suffix, // basename ends with head ("*.ext")
    Prefix, // basename starts with head ("name*")
    Glob,   // subject starts with head, the rest matches tokens [tok_begin, tok_end)
};

struct Rule {
    std::uint32_t head_off = 0;
    std::uint32_t head_len = 0;
    std::uint32_t tok_begin = 0;
    std::uint32_t tok_end = 0;
    std::uint32_t min_len = 0; // no shorter subject can match
    Form form = Form::Exact;
    bool on_basename = false;
    bool negative = false;
    bool folders_only = false;
};

bool add_named_class(std::string_view name, ByteSet& set) {
    struct Named {
        std::string_view name;
        bool (*test)(unsigned char);
    };
    // ASCII only, like git: bytes >= 0x80 belong to no class, and "space" leaves out \v and \f.
    static constexpr Named table[] = {
        {"alnum",
         [](unsigned char c) {
             return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
         }},
        {"alpha", [](unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }},
        {"blank", [](unsigned char c) { return c == ' ' || c == '\t'; }},
        {"cntrl", [](unsigned char c) { return c < 0x20 || c == 0x7f; }},
        {"digit", [](unsigned char c) { return c >= '0' && c <= '9'; }},
        {"graph", [](unsigned char c) { return c > 0x20 && c < 0x7f; }},
        {"lower", [](unsigned char c) { return c >= 'a' && c <= 'z'; }},
        {"print", [](unsigned char c) { return c >= 0x20 && c < 0x7f; }},
        {"punct",
         [](unsigned char c) {
             return c > 0x20 && c < 0x7f &&
                    !((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'));
         }},
        {"space", [](unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }},
        {"upper", [](unsigned char c) { return c >= 'A' && c <= 'Z'; }},
        {"xdigit",
         [](unsigned char c) {
             return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
         }},
    };
    for (const auto& n : table) {
        if (n.name != name)
            continue;
        for (unsigned c = 1; c < 0x80; ++c)
            if (n.test(static_cast<unsigned char>(c)))
                set.add(static_cast<unsigned char>(c));
        return true;
    }
    return false;
}

// Parses the bracket expression whose '[' is at g[open]. Answers the index just past its ']',
// or nothing when the expression is malformed. A ']' right after '[' or '[!' is a member; a '-'
// between two members makes a range; `[:name:]` adds a named class.
std::optional<std::size_t> parse_class(std::string_view g, std::size_t open, ByteSet& set) {
    std::size_t j = open + 1;
    bool negated = j < g.size() && (g[j] == '!' || g[j] == '^');
    if (negated)
        ++j;
    int prev = -1; // the last single member, the start of a possible range
    for (bool first = true;; first = false) {
        if (j >= g.size())
            return std::nullopt;
        auto c = static_cast<unsigned char>(g[j]);
        if (c == ']' && !first)
            break;
        if (c == '\\') {
            if (++j >= g.size())
                return std::nullopt;
            c = static_cast<unsigned char>(g[j]);
        } else if (c == '-' && prev >= 0 && j + 1 < g.size() && g[j + 1] != ']') {
            if (g[++j] == '\\' && ++j >= g.size())
                return std::nullopt;
            set.add_range(static_cast<unsigned char>(prev), static_cast<unsigned char>(g[j]));
            prev = -1;
            ++j;
            continue;
        } else if (c == '[' && j + 1 < g.size() && g[j + 1] == ':') {
            const std::size_t close = g.find(']', j + 2);
            if (close == std::string_view::npos)
                return std::nullopt;
            if (close >= j + 3 && g[close - 1] == ':') {
                if (!add_named_class(g.substr(j + 2, close - 1 - (j + 2)), set))
                    return std::nullopt;
                prev = -1;
                j = close + 1;
                continue;
            }
            // No ":]" before the next ']': the '[' is an ordinary member.
        }
        set.add(c);
        prev = c;
        ++j;
    }
    if (negated)
        set.invert();
    set.remove('/');
    return j + 1;
}

// Removes trailing spaces unless the last one is escaped with a backslash. A line ending in a
// lone backslash is left as it is (the pattern can then never match).
std::string_view trim_trailing_spaces(std::string_view line) {
    std::size_t cut = std::string_view::npos; // start of the current run of spaces
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (line[i] == ' ') {
            if (cut == std::string_view::npos)
                cut = i;
            continue;
        }
        cut = std::string_view::npos;
        if (line[i] == '\\' && ++i == line.size())
            return line;
    }
    return cut == std::string_view::npos ? line : line.substr(0, cut);
}

} // namespace

struct IgnoreRules::Impl {
    std::string store; // literal bytes of every rule
    std::vector<Token> tokens;
    std::vector<ByteSet> sets;
    std::vector<Rule> rules;

    void add_line(std::string_view line);
    bool compile(std::string_view pattern, Rule& r);
    bool compile_glob(std::string_view g, Rule& r);
    [[nodiscard]] bool matches(const Rule& r, std::string_view subject) const;
    [[nodiscard]] bool glob(const Rule& r, std::string_view text) const;

    std::uint32_t keep(std::string_view bytes) {
        const auto off = static_cast<std::uint32_t>(store.size());
        store.append(bytes);
        return off;
    }
};

void IgnoreRules::Impl::add_line(std::string_view line) {
    if (line.empty() || line.front() == '#')
        return;
    if (line.back() == '\r')
        line.remove_suffix(1);
    line = trim_trailing_spaces(line.substr(0, line.find('\0')));
    Rule r;
    if (!line.empty() && line.front() == '!') {
        r.negative = true;
        line.remove_prefix(1);
    }
    if (!line.empty() && line.back() == '/') {
        r.folders_only = true;
        line.remove_suffix(1);
    }
    r.on_basename = line.find('/') == std::string_view::npos;
    if (!r.on_basename)
        line.remove_prefix(line.front() == '/' ? 1 : 0);
    if (line.empty())
        return; // can never match a non-empty path
    const std::size_t store_mark = store.size();
    const std::size_t token_mark = tokens.size();
    const std::size_t set_mark = sets.size();
    if (compile(line, r)) {
        rules.push_back(r);
        return;
    }
    store.resize(store_mark);
    tokens.resize(token_mark);
    sets.resize(set_mark);
}

bool IgnoreRules::Impl::compile(std::string_view pattern, Rule& r) {
    const std::size_t wild = pattern.find_first_of(glob_specials);
    if (wild == std::string_view::npos) {
        r.form = Form::Exact;
        r.head_off = keep(pattern);
        r.head_len = r.min_len = static_cast<std::uint32_t>(pattern.size());
        return true;
    }
    if (r.on_basename && wild == 0 && pattern[0] == '*' &&
        pattern.find_first_of(glob_specials, 1) == std::string_view::npos) {
        r.form = Form::Suffix;
        r.head_off = keep(pattern.substr(1));
        r.head_len = r.min_len = static_cast<std::uint32_t>(pattern.size() - 1);
        return true;
    }
    r.head_off = keep(pattern.substr(0, wild));
    r.head_len = static_cast<std::uint32_t>(wild);
    r.min_len = r.head_len;
    if (!compile_glob(pattern.substr(wild), r))
        return false;
    const bool lone_star = r.tok_end - r.tok_begin == 1 && tokens[r.tok_begin].op == Op::Star;
    r.form = r.on_basename && lone_star ? Form::Prefix : Form::Glob;
    return true;
}

bool IgnoreRules::Impl::compile_glob(std::string_view g, Rule& r) {
    r.tok_begin = static_cast<std::uint32_t>(tokens.size());
    // Index of the Literal token being extended, or npos. (A sentinel rather than an optional:
    // g++ 12 at -O3 warns falsely about the optional's storage.)
    constexpr std::size_t none = static_cast<std::size_t>(-1);
    std::size_t literal = none;
    auto add_byte = [&](char c) {
        if (literal == none) {
            literal = tokens.size();
            tokens.push_back({Op::Literal, false, false, keep({}), 0});
        }
        Token& t = tokens[literal];
        store.push_back(c);
        ++t.b;
        t.has_slash = t.has_slash || c == '/';
        ++r.min_len;
    };
    auto add_op = [&](Token t) {
        literal = none;
        tokens.push_back(t);
    };
    for (std::size_t i = 0; i < g.size();) {
        const char c = g[i];
        if (c == '\\') {
            if (i + 1 == g.size())
                return false;
            add_byte(g[i + 1]);
            i += 2;
        } else if (c == '?') {
            add_op({Op::AnyByte});
            ++r.min_len;
            ++i;
        } else if (c == '[') {
            ByteSet set;
            const auto next = parse_class(g, i, set);
            if (!next)
                return false;
            add_op({Op::Class, false, false, static_cast<std::uint32_t>(sets.size()), 0});
            sets.push_back(set);
            ++r.min_len;
            i = *next;
        } else if (c == '*') {
            std::size_t end = i;
            while (end < g.size() && g[end] == '*')
                ++end;
            const bool boundary = end - i >= 2 && (i == 0 || g[i - 1] == '/');
            const std::string_view rest = g.substr(end);
            if (boundary && rest.empty()) {
                add_op({Op::Everything});
            } else if (boundary && rest.starts_with('/')) {
                add_op({Op::Folders, false, true});
                ++end;
            } else if (boundary && rest.starts_with("\\/")) {
                add_op({Op::Folders, false, false});
                ++r.min_len;
                end += 2;
            } else {
                add_op({Op::Star});
            }
            i = end;
        } else {
            add_byte(c);
            ++i;
        }
    }
    r.tok_end = static_cast<std::uint32_t>(tokens.size());
    return true;
}

bool IgnoreRules::Impl::matches(const Rule& r, std::string_view subject) const {
    if (subject.size() < r.min_len)
        return false;
    const std::string_view head(store.data() + r.head_off, r.head_len);
    switch (r.form) {
    case Form::Exact:
        return subject == head;
    case Form::Suffix:
        return subject.ends_with(head);
    case Form::Prefix:
        return subject.starts_with(head);
    case Form::Glob:
        return subject.starts_with(head) && glob(r, subject.substr(head.size()));
    }
    return false;
}

// Backtracking matcher with two resume points: the latest '*' and the latest '**/'.
// - A '*' never crosses '/', and once a literal '/' after it has matched, that '*' has only one
//   possible extent, so its resume point is dropped.
// - Everything before a '**/' ends at a '/' (or is empty), and the earliest such end is as good
//   as any later one because '**/' can absorb the difference. So reaching a '**/' drops the
//   older resume points, and a failure only ever retries the latest '**/' further along.
// This keeps the work proportional to |text| times the number of tokens.
bool IgnoreRules::Impl::glob(const Rule& r, std::string_view text) const {
    constexpr std::size_t none = std::string_view::npos;
    const std::size_t n = text.size();
    std::size_t p = r.tok_begin;
    std::size_t t = 0;
    std::size_t star_p = none, star_t = 0;
    std::size_t folders_p = none, folders_t = 0;
    for (;;) {
        bool advanced = false;
        if (p == r.tok_end) {
            if (t == n)
                return true;
        } else {
            const Token& k = tokens[p];
            switch (k.op) {
            case Op::Literal:
                if (text.substr(t).starts_with(std::string_view(store.data() + k.a, k.b))) {
                    t += k.b;
                    if (k.has_slash)
                        star_p = none;
                    advanced = true;
                }
                break;
            case Op::AnyByte:
                advanced = t < n && text[t] != '/';
                t += advanced ? 1 : 0;
                break;
            case Op::Class:
                advanced = t < n && sets[k.a].has(static_cast<unsigned char>(text[t]));
                t += advanced ? 1 : 0;
                break;
            case Op::Star:
                star_p = p + 1;
                star_t = t;
                advanced = true;
                break;
            case Op::Everything:
                return true;
            case Op::Folders:
                star_p = none;
                if (!k.may_be_empty) {
                    const std::size_t slash = text.find('/', t);
                    if (slash == none)
                        return false;
                    t = slash + 1;
                }
                folders_p = p + 1;
                folders_t = t;
                advanced = true;
                break;
            }
        }
        if (advanced) {
            ++p;
            continue;
        }
        if (star_p != none && star_t < n && text[star_t] != '/') {
            t = ++star_t;
            p = star_p;
            continue;
        }
        if (folders_p == none)
            return false;
        const std::size_t slash = text.find('/', folders_t);
        if (slash == none)
            return false;
        t = folders_t = slash + 1;
        p = folders_p;
        star_p = none;
    }
}

IgnoreRules::IgnoreRules() = default;
IgnoreRules::~IgnoreRules() = default;
IgnoreRules::IgnoreRules(IgnoreRules&&) noexcept = default;
IgnoreRules& IgnoreRules::operator=(IgnoreRules&&) noexcept = default;

IgnoreRules IgnoreRules::parse(std::string_view text) {
    if (text.starts_with("\xEF\xBB\xBF"))
        text.remove_prefix(3); // UTF-8 byte order mark
    auto impl = std::make_unique<Impl>();
    while (!text.empty()) {
        const std::size_t eol = text.find('\n');
        impl->add_line(text.substr(0, eol));
        text.remove_prefix(eol == std::string_view::npos ? text.size() : eol + 1);
    }
    IgnoreRules rules;
    if (!impl->rules.empty())
        rules.impl_ = std::move(impl);
    return rules;
}

IgnoreRules IgnoreRules::from_patterns(std::span<const std::string> patterns) {
    auto impl = std::make_unique<Impl>();
    for (const auto& p : patterns)
        impl->add_line(p);
    IgnoreRules rules;
    if (!impl->rules.empty())
        rules.impl_ = std::move(impl);
    return rules;
}

bool IgnoreRules::empty() const {
    return !impl_;
}

IgnoreMatch IgnoreRules::match(std::string_view relative, bool is_folder) const {
    if (!impl_ || relative.empty())
        return IgnoreMatch::None;
    const std::size_t slash = relative.rfind('/');
    const std::string_view base =
        slash == std::string_view::npos ? relative : relative.substr(slash + 1);
    const auto& rules = impl_->rules;
    for (auto it = rules.rbegin(); it != rules.rend(); ++it) {
        if (it->folders_only && !is_folder)
            continue;
        if (impl_->matches(*it, it->on_basename ? base : relative))
            return it->negative ? IgnoreMatch::Whitelist : IgnoreMatch::Ignore;
    }
    return IgnoreMatch::None;
}

} // namespace dorvane::scanner
