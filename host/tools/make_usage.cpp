// Build tool: turns the command-line description (host/usage.txt) into the C++ source of the
// `--help`, usage and `--version` texts and into the manual page, so that the two are written
// from one source and cannot drift apart.
//
//   make_usage USAGE_TXT VERSION DATE OUT_CPP OUT_MAN
//
// Fails (exit 1, message with the line number) on a malformed description, a help line wider
// than 79 columns or a character outside ASCII.
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

constexpr std::size_t max_columns = 79;

// One unindented `kind: term` line and the indented fields below it. An empty `usage` or `help`
// counts as not given.
struct Entry {
    std::string kind;
    std::string term;
    std::string usage;
    std::string help;
    std::vector<std::string> man; // paragraphs
    // Where the entry starts, for errors found only after the whole text has been read.
    int line = 0;
};

struct Description {
    // The printing functions read these with at(), which relies on parse having refused a
    // description that lacks one of the four.
    std::map<std::string, std::string> fields; // name, summary, copyright, license
    std::vector<Entry> entries;                // everything else, in file order
};

// The exception main catches and turns into a message and exit code 1.
struct Failure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

std::string trim(const std::string& s) {
    const auto b = s.find_first_not_of(" \t");
    if (b == std::string::npos)
        return "";
    return s.substr(b, s.find_last_not_of(" \t") - b + 1);
}

[[noreturn]] void fail_at(int line, const std::string& what) {
    throw Failure("usage.txt:" + std::to_string(line) + ": " + what);
}

const std::vector<std::string> header_kinds = {"name", "summary", "copyright", "license"};
// help_text and man_page pick entries by these same strings. A kind added only here would be
// accepted by parse but get no section in either text.
const std::vector<std::string> entry_kinds = {"description", "mode", "option",  "environment",
                                              "exit",        "file", "see-also"};

bool one_of(const std::vector<std::string>& set, const std::string& s) {
    return std::find(set.begin(), set.end(), s) != set.end();
}

// An unindented line sets a header field or starts an entry; an indented one opens a field of the
// latest entry or continues the open field. What concerns whole entries is checked after the last
// line, when their fields are complete.
Description parse(std::istream& in) {
    Description d;
    std::string raw;
    int line = 0;
    // Points into the last entry, whose strings may move when a vector grows. It is therefore
    // cleared before an entry is added and set anew after each added paragraph.
    std::string* field = nullptr; // the field a continuation line extends
    while (std::getline(in, raw)) {
        ++line;
        // Taken as unsigned char, because bytes from 0x80 up would be negative where plain char is
        // signed. A carriage return is below 0x20 and is refused as well.
        for (unsigned char c : raw)
            if (c >= 0x80 || (c < 0x20 && c != '\t'))
                fail_at(line, "only printable ASCII is allowed");
        const std::string text = trim(raw);
        // Blank and `#` lines leave `field` alone, so a field may continue after them. The test is
        // on the trimmed text, so an indented `#` line is skipped too.
        if (text.empty() || text[0] == '#')
            continue;
        const bool indented = raw[0] == ' ' || raw[0] == '\t';
        const auto colon = text.find(':');
        // Only the first colon splits, so a value may hold more of them. Continuation text with a
        // colon is still taken whole, unless the part before the colon is `usage`, `help` or
        // `man`.
        const std::string key = colon == std::string::npos ? "" : text.substr(0, colon);
        const std::string value = colon == std::string::npos ? "" : trim(text.substr(colon + 1));
        if (!indented) {
            field = nullptr;
            if (one_of(header_kinds, key)) {
                d.fields[key] = value;
            } else if (one_of(entry_kinds, key)) {
                d.entries.push_back(Entry{key, value, "", "", {}, line});
            } else {
                fail_at(line, "unknown kind '" + key + "'");
            }
            continue;
        }
        if (key == "usage" || key == "help" || key == "man") {
            if (d.entries.empty())
                fail_at(line, "field '" + key + "' outside an entry");
            Entry& e = d.entries.back();
            if (key == "usage") {
                e.usage = value;
                field = &e.usage;
            } else if (key == "help") {
                e.help = value;
                field = &e.help;
            } else {
                // Each `man:` line adds a paragraph, whereas a repeated `usage:` or `help:`
                // replaces the earlier text.
                e.man.push_back(value);
                field = &e.man.back();
            }
        } else if (field) {
            *field += " " + text;
        } else {
            fail_at(line, "indented text outside a field");
        }
    }
    // A missing header has no line of its own, so the error names the last line read.
    for (const auto& k : header_kinds)
        if (!d.fields.count(k))
            fail_at(line, "missing '" + k + ":'");
    for (const Entry& e : d.entries) {
        // These four kinds each get a row in the help text. help_text also relies on this check
        // when it computes the column width.
        const bool listed =
            e.kind == "mode" || e.kind == "option" || e.kind == "environment" || e.kind == "exit";
        if (listed && e.help.empty())
            fail_at(e.line, "'" + e.term + "' needs a help: line");
        if (e.kind == "mode" && e.usage.empty())
            fail_at(e.line, "mode '" + e.term + "' needs a usage: line");
        if (e.kind != "see-also" && e.man.empty())
            fail_at(e.line, "'" + e.term + "' needs a man: paragraph");
        // Each paragraph is counted by itself, since a code span cannot run on into the next one:
        // roff_paragraph starts every paragraph outside code.
        std::vector<std::string> texts = e.man;
        texts.push_back(e.help);
        for (const std::string& t : texts)
            if (std::count(t.begin(), t.end(), '`') % 2 != 0)
                fail_at(e.line, "'" + (e.term.empty() ? e.kind : e.term) +
                                    "' has a ` without its closing `");
    }
    return d;
}

// `code` -> code, for the plain help text.
std::string plain(const std::string& s) {
    std::string out;
    std::remove_copy(s.begin(), s.end(), std::back_inserter(out), '`');
    return out;
}

std::vector<std::string> words(const std::string& s) {
    std::istringstream in(s);
    std::vector<std::string> out;
    for (std::string w; in >> w;)
        out.push_back(w);
    return out;
}

// Fills `text` into lines of at most max_columns, the first starting with `first`, the others
// with `indent`.
std::string wrap(const std::string& text, const std::string& first, const std::string& indent) {
    std::string out = first;
    std::size_t column = first.size();
    bool line_empty = true;
    for (const std::string& w : words(text)) {
        // The 1 is the space before the word: at column 70 a word of 8 characters ends at 79 and
        // fits, one of 9 goes to the next line. A word too long for any line is put out unbroken,
        // as an empty line never wraps.
        if (!line_empty && column + 1 + w.size() > max_columns) {
            out += "\n" + indent;
            column = indent.size();
            line_empty = true;
        }
        if (!line_empty) {
            out += ' ';
            ++column;
        }
        out += w;
        column += w.size();
        line_empty = false;
    }
    return out + "\n";
}

const char* section_title(const std::string& kind) {
    if (kind == "mode")
        return "Modes:";
    if (kind == "option")
        return "Options:";
    if (kind == "environment")
        return "Environment:";
    return "Exit status:";
}

std::string usage_lines(const Description& d) {
    std::string out;
    bool first = true;
    for (const Entry& e : d.entries) {
        if (e.kind != "mode")
            continue;
        // Both leads are 7 columns wide, so the modes line up. Continuation lines are indented
        // past the program name that a usage starts with: for a name of 7 letters, by 7 + 7 + 1 =
        // 15 columns.
        const std::string lead = first ? "Usage: " : "  or:  ";
        const std::string program = d.fields.at("name");
        out += wrap(e.usage, lead, std::string(lead.size() + program.size() + 1, ' '));
        first = false;
    }
    return out;
}

std::string help_text(const Description& d) {
    std::string out = usage_lines(d);
    for (const Entry& e : d.entries)
        if (e.kind == "description")
            out += wrap(plain(e.help), "", "");
    // One width for all sections, so that their help texts share a column. A longest term of 13
    // characters gives 2 + 13 + 2 = 17.
    std::size_t width = 0;
    for (const Entry& e : d.entries)
        if (!e.help.empty() && e.kind != "description")
            width = std::max(width, e.term.size());
    const std::size_t column = 2 + width + 2;
    for (const char* kind : {"mode", "option", "environment", "exit"}) {
        out += std::string("\n") + section_title(kind) + "\n";
        for (const Entry& e : d.entries) {
            if (e.kind != kind)
                continue;
            std::string row = "  " + e.term;
            // Only ever pads: `column` exceeds the length of every row here, because each listed
            // entry has a help text and so was counted in `width`.
            row.resize(column, ' ');
            row += plain(e.help);
            // Rows are not wrapped but refused. With the help starting after 17 columns, 62
            // characters are left for it, backquotes not counted.
            if (row.size() > max_columns)
                fail_at(e.line, "the help line for '" + e.term + "' is " +
                                    std::to_string(row.size()) + " columns wide, more than " +
                                    std::to_string(max_columns));
            out += row + "\n";
        }
    }
    return out + "\nFull documentation: man " + d.fields.at("name") + "\n";
}

std::string version_text(const Description& d, const std::string& version) {
    return d.fields.at("name") + " " + version + "\n" + d.fields.at("copyright") + "\n" +
           d.fields.at("license") + "\n" +
           "This is free software: you are free to change and redistribute it.\n"
           "There is NO WARRANTY, to the extent permitted by law.\n";
}

// Writes one string literal per line of text, each on its own source line; the compiler joins
// neighbouring literals into one. Empty text yields no literal at all, so callers must pass some.
std::string c_literal(const std::string& text) {
    std::string out;
    std::size_t start = 0;
    while (start < text.size()) {
        const auto end = text.find('\n', start);
        const std::string line = text.substr(start, end == std::string::npos ? end : end - start);
        out += "\n    \"";
        for (char c : line) {
            if (c == '"' || c == '\\')
                out += '\\';
            out += c;
        }
        out += end == std::string::npos ? "\"" : "\\n\"";
        // Continues after the newline. Text that ends in one stops the loop here, without an extra
        // empty literal.
        start = end == std::string::npos ? text.size() : end + 1;
    }
    return out;
}

// --- The manual page --------------------------------------------------------------------------

// Text for troff: a backslash printed as such. In code (option names, paths) a hyphen is a
// minus sign, so that it is neither hyphenated nor turned into a dash and can be searched for.
std::string roff_escape(const std::string& s, bool code) {
    std::string out;
    for (char c : s) {
        if (c == '\\')
            out += "\\e";
        else if (c == '-' && code)
            out += "\\-";
        else
            out += c;
    }
    return out;
}

std::string roff_text(const std::string& s) {
    return roff_escape(s, false);
}

std::string roff_code(const std::string& s) {
    return roff_escape(s, true);
}

// A paragraph with `code` spans set in bold.
std::string roff_paragraph(const std::string& s) {
    std::string out;
    bool code = false;
    std::string piece;
    // Must run before `code` is toggled, since it formats the piece by the state in which it was
    // collected.
    auto flush = [&] {
        out += code ? "\\fB" + roff_code(piece) + "\\fR" : roff_text(piece);
        piece.clear();
    };
    for (char c : s) {
        if (c == '`') {
            flush();
            code = !code;
        } else {
            piece += c;
        }
    }
    flush();
    // troff takes a line starting with a dot or an apostrophe as a request; the zero-width \& in
    // front makes it text. Looking at the first character is enough, as parse joins a paragraph
    // into a single line.
    if (!out.empty() && (out[0] == '.' || out[0] == '\''))
        out = "\\&" + out;
    return out;
}

// True for FILE or MAX-SIZE, false for text with lower-case letters or digits and for words
// starting with a hyphen, which roff_term treats as options.
bool is_metavariable(const std::string& w) {
    return !w.empty() && std::all_of(w.begin(), w.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || c == '-' || c == '_';
    }) && w[0] != '-';
}

// A synopsis or term: option names bold, metavariables italic, brackets and the rest roman.
std::string roff_term(const std::string& s, const std::string& program) {
    std::string out;
    std::string word;
    auto flush = [&] {
        if (word.empty())
            return;
        if (word[0] == '-' || word == program)
            out += "\\fB" + roff_code(word) + "\\fR";
        else if (is_metavariable(word))
            out += "\\fI" + roff_code(word) + "\\fR";
        else
            out += roff_text(word);
        word.clear();
    };
    for (char c : s) {
        // Separators end a word and are copied as they are: "[--root DIR]" becomes
        // "[\fB\-\-root\fR \fIDIR\fR]", and the dots of "FILE..." stay roman. `=` is not among
        // them, so "--root=DIR" is bold as a whole.
        if (c == ' ' || c == '[' || c == ']' || c == ',' || c == '|' || c == '.') {
            flush();
            out += c;
        } else {
            word += c;
        }
    }
    flush();
    return out;
}

std::string upper(std::string s) {
    // toupper is undefined for negative values other than EOF, hence the unsigned char.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::toupper(c); });
    return s;
}

std::string man_page(const Description& d, const std::string& version, const std::string& date) {
    const std::string name = d.fields.at("name");
    std::ostringstream out;
    out << ".\\\" Generated from host/usage.txt by make_usage: edit that file, not this one.\n"
        << ".TH " << upper(name) << " 1 " << date << " \"" << name << ' ' << version
        << "\" \"User Commands\"\n"
        << ".nh\n"
        << ".SH NAME\n"
        << name << " \\- " << roff_text(d.fields.at("summary")) << "\n"
        << ".SH SYNOPSIS\n";
    // One line per mode; a line that wraps continues indented under its options.
    out << ".in +8n\n";
    // `.ti` shifts only the next output line, so each mode starts at the margin while its wrapped
    // lines keep the 8n indent.
    for (const Entry& e : d.entries)
        if (e.kind == "mode")
            out << ".ti -8n\n" << roff_term(e.usage, name) << "\n";
    out << ".in -8n\n";
    // The first paragraph follows the `.TP` tag directly; `.IP` keeps the later ones at the same
    // indent instead of returning to the margin.
    auto paragraphs = [&](const Entry& e) {
        for (std::size_t i = 0; i < e.man.size(); ++i)
            out << (i ? ".IP\n" : "") << roff_paragraph(e.man[i]) << "\n";
    };
    out << ".SH DESCRIPTION\n";
    for (const Entry& e : d.entries) {
        if (e.kind != "description")
            continue;
        for (const std::string& p : e.man)
            out << ".PP\n" << roff_paragraph(p) << "\n";
    }
    // The order here is the order on the page. A heading is written even when no entry has its
    // kind.
    const std::pair<const char*, const char*> sections[] = {
        {"mode", "MODES"},       {"option", "OPTIONS"}, {"environment", "ENVIRONMENT"},
        {"exit", "EXIT STATUS"}, {"file", "FILES"},
    };
    for (const auto& [kind, title] : sections) {
        out << ".SH " << title << "\n";
        for (const Entry& e : d.entries) {
            if (e.kind != kind)
                continue;
            // These terms are literal text. roff_term would take an environment variable such as
            // HOME for a metavariable and set it in italics.
            const bool literal = e.kind == "file" || e.kind == "exit" || e.kind == "environment";
            out << ".TP\n"
                << (literal ? "\\fB" + roff_code(e.term) + "\\fR" : roff_term(e.term, name))
                << "\n";
            paragraphs(e);
        }
    }
    // Collected first, because the heading appears only if there are any and each line but the
    // last ends in a comma.
    std::vector<std::string> see_also;
    for (const Entry& e : d.entries)
        if (e.kind == "see-also")
            see_also.push_back(e.term);
    if (!see_also.empty()) {
        out << ".SH SEE ALSO\n";
        for (std::size_t i = 0; i < see_also.size(); ++i) {
            // The term has the form name(section). `.BR` sets its arguments alternately bold and
            // roman without a space between, so "man(1)" is written as ".BR man (1)".
            const auto paren = see_also[i].find('(');
            out << ".BR " << roff_code(see_also[i].substr(0, paren)) << " "
                << see_also[i].substr(paren) << (i + 1 < see_also.size() ? "," : "") << "\n";
        }
    }
    out << ".SH COPYRIGHT\n"
        << roff_text(d.fields.at("copyright")) << "\n.br\n"
        << roff_text(d.fields.at("license")) << "\n";
    return out.str();
}

void write_file(const std::string& path, const std::string& content) {
    // Binary mode keeps line ends as "\n" on Windows too.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
    // Flushing brings buffered write errors to light; a file that could not be opened also shows
    // up here, since the stream has stayed in its failed state.
    if (!out.flush())
        throw Failure("cannot write " + path);
}

} // namespace

int main(int argc, char** argv) {
    // Five arguments and the program name. Wrong use exits with 2, apart from the 1 of a failed
    // run.
    if (argc != 6) {
        std::fprintf(stderr, "usage: make_usage USAGE_TXT VERSION DATE OUT_CPP OUT_MAN\n");
        return 2;
    }
    try {
        std::ifstream in(argv[1]);
        if (!in)
            throw Failure(std::string("cannot read ") + argv[1]);
        const Description d = parse(in);
        const std::string version = argv[2];
        // Built before anything is written, so a malformed description or a help line that is too
        // wide leaves both output files untouched.
        const std::string help = help_text(d);
        const std::string usage =
            usage_lines(d) + "Try '" + d.fields.at("name") + " --help' for more information.\n";
        write_file(argv[4], "// Generated from host/usage.txt by make_usage: edit that file.\n"
                            "#include \"usage.hpp\"\n\n"
                            "namespace dorvane::host {\n\n"
                            "const char* const help_text =" +
                                c_literal(help) +
                                ";\n\n"
                                "const char* const usage_text =" +
                                c_literal(usage) +
                                ";\n\n"
                                "const char* const version_text =" +
                                c_literal(version_text(d, version)) +
                                ";\n\n"
                                "} // namespace dorvane::host\n");
        write_file(argv[5], man_page(d, version, argv[3]));
    } catch (const Failure& f) {
        std::fprintf(stderr, "make_usage: %s\n", f.what());
        return 1;
    }
    return 0;
}
