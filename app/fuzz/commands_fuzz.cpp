// libFuzzer target for the command dispatch: arbitrary command names and argument texts.
//
// Input: the command name, a newline, then the argument text; an input without a newline is a
// name with an empty argument text. Every call is checked for:
//   - exactly one reply, and for every command but the detection one before dispatch returns;
//   - a success answer that is one complete JSON value;
//   - an error text that is valid UTF-8, since it travels inside a JSON string.
// Sanitizers catch the rest. Nothing on the disk is harmed or walked at length: the clean-up
// work is replaced by fakes that echo their input (so the answer writers still see fuzzed
// paths), the trash traps if it is ever reached, and every scan is cancelled at its first folder
// listing, and its job has ended before the next input.
#include "dorvane/app/commands.hpp"
#include "dorvane/platform/path.hpp"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <future>
#include <memory>
#include <string>
#include <string_view>

namespace {

using namespace dorvane;

std::vector<cleanup::CleanupCandidate> fake_detect(const std::string& path,
                                                   cleanup::DetectControl&) {
    std::vector<cleanup::CleanupCandidate> found;
    for (std::uint8_t c = 0; c < 5; ++c)
        found.push_back({path + "/" + std::to_string(c), path.size() * 0x0123456789abcdefULL,
                         static_cast<cleanup::CleanupCategory>(c), "about " + path});
    return found;
}

cleanup::DryRunReport fake_dry_run(std::span<const std::string> paths) {
    cleanup::DryRunReport report;
    for (const std::string& p : paths) {
        report.items.push_back({p, ~std::uint64_t{0} - p.size(), p.size() % 2 == 0});
        report.total_freed += p.size();
    }
    report.total_items = report.items.size();
    return report;
}

// Fails the whole call for an odd number of paths, else reports every path as failed.
std::expected<cleanup::CleanupOutcome, std::string>
fake_clean_up(std::span<const std::string> paths, std::span<const std::string>,
              const cleanup::TrashFunction&) {
    if (paths.size() % 2 == 1)
        return std::unexpected("nothing moved: " + paths.front());
    cleanup::CleanupOutcome outcome;
    for (const std::string& p : paths)
        outcome.failed.push_back({p, "kept: " + p});
    return outcome;
}

struct Harness {
    std::shared_ptr<app::AppState> state = app::AppState::create();
    // Nothing is ever launched: the file manager stand-in only says no.
    app::Commands commands{state, work(), 2,
                           [](const std::string&) -> std::expected<void, std::string> {
                               return std::unexpected(std::string("not in the fuzz target"));
                           }};

    Harness() {
        scanner::ScanHooks hooks;
        hooks.before_listing = [s = state.get()](const std::string&) { s->cancel_scan(); };
        state->set_scan_hooks(hooks);
    }

    static app::CleanupWork work() {
        app::CleanupWork w;
        w.detect = fake_detect;
        w.dry_run = fake_dry_run;
        w.clean_up = fake_clean_up;
        w.trash = [](const std::string&, std::string_view) -> std::expected<void, std::string> {
            __builtin_trap(); // the fuzz target must never move anything
        };
        return w;
    }
};

void check(const app::CommandResult& result) {
    if (result.ok) {
        if (!nlohmann::json::accept(result.body)) {
            std::fprintf(stderr, "answer is not JSON: %s\n", result.body.c_str());
            __builtin_trap();
        }
    } else if (!platform::is_valid_utf8(result.body)) {
        std::fprintf(stderr, "error text is not UTF-8\n");
        __builtin_trap();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Harness* harness = new Harness(); // lives for the process; never destroyed
    std::string_view input(reinterpret_cast<const char*>(data), size);
    std::size_t cut = input.find('\n');
    std::string_view name = input.substr(0, cut);
    std::string_view args =
        cut == std::string_view::npos ? std::string_view{} : input.substr(cut + 1);

    auto replies = std::make_shared<int>(0);
    auto promise = std::make_shared<std::promise<app::CommandResult>>();
    auto future = promise->get_future();
    harness->commands.dispatch(name, args, [replies, promise](app::CommandResult r) {
        if (++*replies > 1)
            __builtin_trap(); // a second reply
        promise->set_value(std::move(r));
    });
    const bool async = name == "detect_cleanup_candidates";
    if (!async && future.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
        __builtin_trap(); // a synchronous command returned without replying
    if (future.wait_for(std::chrono::seconds(30)) != std::future_status::ready)
        __builtin_trap();
    app::CommandResult result = future.get();
    check(result);
    if (name == "start_scan" && result.ok) {
        harness->state->cancel_scan();
        if (!harness->state->wait_for_jobs(std::chrono::seconds(30)))
            __builtin_trap(); // a scan that does not stop when cancelled
    }
    return 0;
}
