/*
 * Runs the command-line modes and answers an exit code: 0 for success, 1 when the work failed, 2
 * for wrong usage. Modes named by the first argument (--version, --call, --candidates) are taken
 * off first; everything else goes through parse into a ScanRequest. A comparison then opens two
 * trees, while a scan or an import yields one tree that is exported, reported or both. Reports and
 * listings are built as a complete string before emit writes them, so a failure while the trees
 * are being read leaves nothing half-printed on out.
 */
#include "cli.hpp"
#include "usage.hpp"

#include "dorvane/app/commands.hpp"
#include "dorvane/app/compare.hpp"
#include "dorvane/app/headless.hpp"
#include "dorvane/app/scan_file.hpp"
#include "dorvane/app/wire.hpp"

#include <charconv>
#include <chrono>
#include <cinttypes>
#include <ctime>
#include <future>
#include <optional>
#include <string_view>

namespace dorvane::host {
namespace {

// What the tree comes from: a scan (`--scan`), an export (`--import`) or two of either
// (`--compare`).
struct ScanRequest {
    // Besides the root set by --scan, these options also go to both sides of a comparison. An
    // import does not use them.
    app::ScanOptions options;
    bool json = false;
    // Empty means the flag was not given; parse and run_cli both test for that instead of keeping
    // a separate flag.
    std::string import_file;
    std::string export_file;
    std::vector<std::string> compare; // OLD, NEW
};

struct Usage {
    std::string problem; // empty: help was asked for
};

// Accepts text that is a decimal number from end to end. from_chars stops at the first character
// that does not fit, so "12x" parses as 12 but leaves end short of the text and is refused. Empty
// text, a sign and a value beyond 64 bits are refused too.
std::optional<std::uint64_t> parse_u64(std::string_view text) {
    std::uint64_t v = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc() || end != text.data() + text.size() || text.empty())
        return std::nullopt;
    return v;
}

// Reads the arguments from left to right and stops at the first problem, so "--help" counts only
// if nothing before it was wrong. When a flag with a value is repeated the last one wins, except
// --exclude, which collects. Checks that concern several flags together wait until the loop is
// done, which makes the order of flags irrelevant to them.
std::expected<ScanRequest, Usage> parse(const std::vector<std::string>& args) {
    ScanRequest req;
    bool have_scan = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Takes the argument after the current flag and advances the loop's own i, so the loop
        // does not read the value as a flag. The value is taken as it stands, even if it starts
        // with dashes.
        auto value = [&](std::string_view flag) -> std::expected<std::string, Usage> {
            if (i + 1 >= args.size())
                return std::unexpected(Usage{std::string(flag) + " needs a value"});
            return args[++i];
        };
        if (a == "--help" || a == "-h")
            return std::unexpected(Usage{});
        if (a == "--json") {
            req.json = true;
        } else if (a == "--follow-symlinks") {
            req.options.follow_symlinks = true;
        } else if (a == "--one-file-system" || a == "-x") {
            req.options.one_file_system = true;
        } else if (a == "--scan") {
            auto v = value(a);
            if (!v)
                return std::unexpected(v.error());
            req.options.root = *v;
            have_scan = true;
        } else if (a == "--import" || a == "--export") {
            auto v = value(a);
            if (!v)
                return std::unexpected(v.error());
            (a == "--import" ? req.import_file : req.export_file) = *v;
        } else if (a == "--compare") {
            // Both values must exist before either is read: with three arguments and the flag at
            // index 0, 0 + 2 is still below 3 and passes.
            if (i + 2 >= args.size())
                return std::unexpected(Usage{"--compare needs two values: OLD NEW"});
            req.compare = {args[i + 1], args[i + 2]};
            i += 2;
        } else if (a == "--exclude") {
            auto v = value(a);
            if (!v)
                return std::unexpected(v.error());
            req.options.exclude_patterns.push_back(*v);
        } else if (a == "--max-depth") {
            auto v = value(a);
            if (!v)
                return std::unexpected(v.error());
            auto n = parse_u64(*v);
            if (!n)
                return std::unexpected(Usage{"--max-depth takes a whole number, not '" + *v + "'"});
            req.options.max_depth = n;
        } else {
            return std::unexpected(Usage{"unknown argument '" + a + "'"});
        }
    }
    // A scan is counted by its flag, the other two by their non-empty values. An import with an
    // empty file name therefore counts as no source.
    const int sources = int(have_scan) + int(!req.import_file.empty()) + int(!req.compare.empty());
    if (sources == 0)
        return std::unexpected(Usage{"nothing to do: give --scan PATH"});
    if (sources > 1)
        return std::unexpected(Usage{"give only one of --scan, --import and --compare"});
    if (!req.compare.empty() && !req.export_file.empty())
        return std::unexpected(Usage{"--export takes a scan or an import, not a comparison"});
    return req;
}

// Divides by 1024 until the value drops below it: 1536 becomes "1.5 KiB" and 1023 stays "1023 B".
// The limit on u keeps the index inside units; the largest 64-bit value is about 16 EiB, so the
// last unit is enough.
std::string human_size(std::uint64_t bytes) {
    static constexpr const char* units[] = {"B", "KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};
    double v = static_cast<double>(bytes);
    int u = 0;
    while (v >= 1024 && u < 6)
        v /= 1024, ++u;
    char buf[32];
    // Plain bytes are printed from the integer, without a decimal place.
    if (u == 0)
        std::snprintf(buf, sizeof buf, "%" PRIu64 " B", bytes);
    else
        std::snprintf(buf, sizeof buf, "%.1f %s", v, units[u]);
    return buf;
}

// Writes all of `text` to `out`; answers the exit code: 0, or 1 when writing failed.
int emit(const std::string& text, std::FILE* out) {
    // fwrite may leave data in the stream's buffer, so an error such as a full disk can first show
    // up in the flush. Both have to succeed for exit code 0.
    const bool written = std::fwrite(text.data(), 1, text.size(), out) == text.size();
    return written && std::fflush(out) == 0 ? 0 : 1;
}

// Shows the totals of the root and then at most the first 20 children, in the order the report
// holds them; nothing is sorted here.
std::string scan_text(const app::ScanReport& report) {
    const app::NodeInfo& root = report.root;
    std::string text = root.path + "\n  size   " + human_size(root.size) + " (" +
                       std::to_string(root.size) + " bytes)\n  disk   " +
                       human_size(root.allocated) + " (" + std::to_string(root.allocated) +
                       " bytes)\n  items  " + std::to_string(root.item_count) + "\n";
    if (report.children.empty())
        return text;
    text += "\nlargest entries:\n";
    text += "        size        disk      items  name\n";
    // Holds the numeric columns, whose width is bounded even for a 20-digit count. The name can be
    // of any length and is appended to the string instead.
    char line[80];
    for (std::size_t i = 0; i < report.children.size() && i < 20; ++i) {
        const app::NodeInfo& c = report.children[i];
        std::snprintf(line, sizeof line, "  %10s  %10s  %9" PRIu64 "  ", human_size(c.size).c_str(),
                      human_size(c.allocated).c_str(), c.item_count);
        text.append(line).append(c.name);
        text.append(c.node_type == app::NodeType::Directory ? "/\n" : "\n");
    }
    return text;
}

// One line per candidate (category, size in bytes, path, description, separated by tabs) and a
// closing total line.
std::string candidates_text(const std::vector<app::CleanupCandidate>& candidates) {
    std::string text;
    std::uint64_t total = 0;
    for (const app::CleanupCandidate& c : candidates) {
        text.append(app::category_name(c.category)).append("\t");
        text.append(std::to_string(c.size)).append("\t");
        text.append(c.path).append("\t").append(c.description).append("\n");
        total += c.size;
    }
    text +=
        std::to_string(candidates.size()) + " candidates, " + std::to_string(total) + " bytes\n";
    return text;
}

// One command through the same dispatch the page uses, with a fresh state. A scan it starts is
// cancelled and settled before returning, so the process never ends under a running job.
int run_call(const std::vector<std::string>& args, std::FILE* out, std::FILE* err) {
    // The three are --call itself, the command name and its JSON arguments.
    if (args.size() != 3) {
        std::fprintf(err, "dorvane: --call needs a command name and a JSON argument object\n\n%s",
                     usage_text);
        return 2;
    }
    auto state = app::AppState::create();
    app::Commands commands(state);
    // The reply may come from another thread, so the promise carries it back to this one. The
    // callback refers to done on this stack frame, which is why the function has to block for the
    // answer before it goes on.
    std::promise<app::CommandResult> done;
    commands.dispatch(args[1], args[2],
                      [&done](app::CommandResult result) { done.set_value(std::move(result)); });
    app::CommandResult result = done.get_future().get(); // detection answers from its pool
    state->cancel_scan(); // a scan the call started ends before the process does
    (void)state->wait_for_jobs(std::chrono::seconds(30));
    result.body.push_back('\n');
    // A failed command's body goes to err, so that out carries successful answers alone.
    std::fwrite(result.body.data(), 1, result.body.size(), result.ok ? out : err);
    return result.ok ? 0 : 1;
}

// The sizes are unsigned, so the smaller is subtracted from the larger and the sign is chosen
// separately; a direct after - before would wrap around on shrinking. From 2048 to 1024 gives
// "-1.0 KiB", and no change gives "+0 B".
std::string signed_size(std::uint64_t before, std::uint64_t after) {
    return (after >= before ? "+" : "-") +
           human_size(after >= before ? after - before : before - after);
}

// Same scheme as signed_size, with the plain number: 5 items to 3 gives "-2".
std::string signed_count(std::uint64_t before, std::uint64_t after) {
    return (after >= before ? "+" : "-") +
           std::to_string(after >= before ? after - before : before - after);
}

// The totals line comes first in every case, followed by either "no change" or one line per entry
// in the order given.
std::string compare_text(const app::Comparison& c) {
    std::string text = "total  " + human_size(c.bytes_before) + " -> " + human_size(c.bytes_after) +
                       " (" + signed_size(c.bytes_before, c.bytes_after) + ", " +
                       signed_count(c.items_before, c.items_after) + " items)\n";
    if (c.entries.empty())
        return text + "\nno change\n";
    text += "\nwhat grew:\n";
    char line[96];
    for (const app::ChangedEntry& e : c.entries) {
        std::snprintf(line, sizeof line, "  %11s  %9s items  %-7s  ",
                      signed_size(e.bytes_before, e.bytes_after).c_str(),
                      signed_count(e.items_before, e.items_after).c_str(),
                      std::string(app::to_string(e.kind)).c_str());
        // Folders are marked with a trailing slash, except ".", which is printed bare.
        text.append(line).append(e.path).append(e.folder && e.path != "." ? "/\n" : "\n");
    }
    return text;
}

// `--compare OLD NEW`: each side an export file or a folder to scan now.
int run_compare(const ScanRequest& req, std::FILE* out, std::FILE* err) {
    // optional lets the loop fill each side in turn without requiring ScanTree to have a default
    // constructor. Both trees stay alive until the comparison is made.
    std::optional<scanner::ScanTree> sides[2];
    for (int i = 0; i < 2; ++i) {
        auto tree = app::open_tree(req.compare[i], req.options);
        // The first side that cannot be opened ends the run, so a bad OLD is reported without NEW
        // being read.
        if (!tree) {
            std::fprintf(err, "dorvane: %s\n", tree.error().c_str());
            return 1;
        }
        sides[i].emplace(std::move(*tree));
    }
    const app::Comparison c = app::compare_trees(*sides[0], *sides[1]);
    std::string text;
    if (req.json) {
        app::wire::write_comparison(text, c);
        text += '\n';
    } else {
        text = compare_text(c);
    }
    return emit(text, out);
}

} // namespace

// `--candidates PATH [--json]`: the detection the clean-up panel runs, printed.
int run_candidates(const std::vector<std::string>& args, std::FILE* out, std::FILE* err) {
    // The flag is recognised after the path, as the third argument.
    const bool json = args.size() == 3 && args[2] == "--json";
    if (args.size() != 2 && !json) {
        std::fprintf(err, "dorvane: --candidates needs a folder path (and optionally --json)\n\n%s",
                     usage_text);
        return 2;
    }
    const std::vector<app::CleanupCandidate> candidates = app::detect_once(args[1]);
    std::string text;
    if (json) {
        app::wire::write_candidates(text, candidates);
        text += '\n';
    } else {
        text = candidates_text(candidates);
    }
    return emit(text, out);
}

// The modes tested against args[0] work as the first argument only; further along, parse refuses
// them as unknown. What follows --version is ignored.
int run_cli(const std::vector<std::string>& args, std::FILE* out, std::FILE* err) {
    if (!args.empty() && args[0] == "--version") {
        std::fputs(version_text, out);
        return 0;
    }
    if (!args.empty() && args[0] == "--call")
        return run_call(args, out, err);
    if (!args.empty() && args[0] == "--candidates")
        return run_candidates(args, out, err);
    auto req = parse(args);
    if (!req) {
        // An empty problem is how parse reports a request for help, which is a success and goes to
        // out. Real mistakes go to err with exit code 2.
        if (req.error().problem.empty()) {
            std::fputs(help_text, out);
            return 0;
        }
        std::fprintf(err, "dorvane: %s\n\n%s", req.error().problem.c_str(), usage_text);
        return 2;
    }
    if (!req->compare.empty())
        return run_compare(*req, out, err);
    // parse has made sure that exactly one source was given and comparisons have already left, so
    // an empty import_file means a scan.
    auto tree = req->import_file.empty() ? app::scan_tree_once(req->options)
                                         : app::import_scan(req->import_file);
    if (!tree) {
        std::fprintf(err, "dorvane: %s\n", tree.error().c_str());
        return 1;
    }
    if (!req->export_file.empty()) {
        // A dash sends the export to out. The function returns right after it, even with --json,
        // so no report gets mixed into the exported data.
        if (req->export_file == "-") {
            const auto now = static_cast<std::uint64_t>(std::time(nullptr));
            if (app::write_scan_file(out, *tree, now))
                return 0;
            std::fprintf(err, "dorvane: cannot write the export to standard output\n");
            return 1;
        }
        auto written = app::export_scan(*tree, req->export_file);
        if (!written) {
            std::fprintf(err, "dorvane: %s\n", written.error().c_str());
            return 1;
        }
        // With --json the report is still printed after the file has been written.
        if (!req->json)
            return 0; // the export is the answer
    }
    const app::ScanReport report = app::report_of(*tree);
    std::string text;
    if (req->json) {
        app::wire::write_scan_report(text, report);
        text += '\n';
    } else {
        text = scan_text(report);
    }
    return emit(text, out);
}

} // namespace dorvane::host
