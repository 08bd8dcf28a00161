#include "cli.hpp"
#include "usage.hpp"

#include "dorvane/app/commands.hpp"
#include "dorvane/app/wire.hpp"
#include "dorvane/cleanup/cli.hpp"
#include "dorvane/platform/fs.hpp"
#include "dorvane/scanner/engine.hpp"

#include <charconv>
#include <chrono>
#include <cinttypes>
#include <future>
#include <optional>
#include <string_view>

namespace dorvane::host {
namespace {

struct ScanRequest {
    scanner::ScanOptions options;
    bool json = false;
};

struct Usage {
    std::string problem; // empty: help was asked for
};

std::optional<std::uint64_t> parse_u64(std::string_view text) {
    std::uint64_t v = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc() || end != text.data() + text.size() || text.empty())
        return std::nullopt;
    return v;
}

std::expected<ScanRequest, Usage> parse(const std::vector<std::string>& args) {
    ScanRequest req;
    bool have_scan = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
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
        } else if (a == "--scan") {
            auto v = value(a);
            if (!v)
                return std::unexpected(v.error());
            req.options.root = *v;
            have_scan = true;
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
    if (!have_scan)
        return std::unexpected(Usage{"nothing to do: give --scan PATH"});
    return req;
}

std::string human_size(std::uint64_t bytes) {
    static constexpr const char* units[] = {"B", "KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};
    double v = static_cast<double>(bytes);
    int u = 0;
    while (v >= 1024 && u < 6)
        v /= 1024, ++u;
    char buf[32];
    if (u == 0)
        std::snprintf(buf, sizeof buf, "%" PRIu64 " B", bytes);
    else
        std::snprintf(buf, sizeof buf, "%.1f %s", v, units[u]);
    return buf;
}

void print_text(const scanner::ScanTree& tree, std::FILE* out) {
    const scanner::NodeInfo root = scanner::root_info(tree);
    std::fprintf(out, "%s\n  size   %s (%" PRIu64 " bytes)\n  items  %" PRIu64 "\n",
                 root.path.c_str(), human_size(root.size).c_str(), root.size, root.item_count);
    auto children = scanner::node_children(tree, root.path);
    if (children.empty())
        return;
    std::fprintf(out, "\nlargest entries:\n");
    for (std::size_t i = 0; i < children.size() && i < 20; ++i) {
        const auto& c = children[i];
        std::fprintf(out, "  %10s  %9" PRIu64 " items  %s%s\n", human_size(c.size).c_str(),
                     c.item_count, c.name.c_str(),
                     c.node_type == scanner::NodeType::Directory ? "/" : "");
    }
}

void print_json(const scanner::ScanTree& tree, std::FILE* out) {
    std::string text = "{\"root\":";
    const scanner::NodeInfo root = scanner::root_info(tree);
    app::wire::write_node_info(text, root);
    text += ",\"children\":";
    auto children = scanner::node_children(tree, root.path);
    app::wire::write_node_infos(text, children);
    text += "}\n";
    std::fwrite(text.data(), 1, text.size(), out);
}

// One command through the same dispatch the page uses, with a fresh state. A scan it starts is
// cancelled and settled before returning, so the process never ends under a running job.
int run_call(const std::vector<std::string>& args, std::FILE* out, std::FILE* err) {
    if (args.size() != 3) {
        std::fprintf(err, "dorvane: --call needs a command name and a JSON argument object\n\n%s",
                     usage_text);
        return 2;
    }
    auto state = app::AppState::create();
    app::Commands commands(state);
    std::promise<app::CommandResult> done;
    commands.dispatch(args[1], args[2],
                      [&done](app::CommandResult result) { done.set_value(std::move(result)); });
    app::CommandResult result = done.get_future().get(); // detection answers from its pool
    if (args[1] == "start_scan" && result.ok)
        (void)app::cancel_and_settle(*state, std::chrono::seconds(30));
    result.body.push_back('\n');
    std::fwrite(result.body.data(), 1, result.body.size(), result.ok ? out : err);
    return result.ok ? 0 : 1;
}

} // namespace

// `--candidates PATH [--json]`: the detection the clean-up panel runs, printed.
int run_candidates(const std::vector<std::string>& args, std::FILE* out, std::FILE* err) {
    const bool json = args.size() == 3 && args[2] == "--json";
    if (args.size() != 2 && !json) {
        std::fprintf(err, "dorvane: --candidates needs a folder path (and optionally --json)\n\n%s",
                     usage_text);
        return 2;
    }
    return cleanup::run_candidates_cli(args[1], json, out);
}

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
        if (req.error().problem.empty()) {
            std::fputs(help_text, out);
            return 0;
        }
        std::fprintf(err, "dorvane: %s\n\n%s", req.error().problem.c_str(), usage_text);
        return 2;
    }
    platform::raise_descriptor_limit();
    std::atomic<bool> cancel{false};
    auto tree = scanner::scan(req->options, cancel, {});
    if (!tree) {
        std::fprintf(err, "dorvane: %s\n", tree.error().text().c_str());
        return 1;
    }
    if (req->json)
        print_json(*tree, out);
    else
        print_text(*tree, out);
    return 0;
}

} // namespace dorvane::host
