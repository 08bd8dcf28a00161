// Micro-benchmarks of the command dispatch, answer text included:
//   - get_node_children of a folder with 100,000 children (budget 50 ms per call);
//   - scan_status while a scan runs (budget 50 us per call).
// The fixture is made once in a temporary folder and removed at the end.
#include "dorvane/app/commands.hpp"
#include "dorvane/test_support/temp_tree.hpp"

#include <benchmark/benchmark.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace {

using namespace dorvane;

constexpr int child_count = 100'000;

// root/big holds 100,000 files of distinct sizes; root/later is an empty folder at which the
// status benchmark holds its scan.
struct Fixture {
    test_support::TempTree tree;
    std::string root = tree.root();
    Fixture() {
        tree.folder("later");
        char name[64];
        for (int i = 0; i < child_count; ++i) {
            std::snprintf(name, sizeof name, "big/file-%06d.dat", i);
            tree.file(name, i % 4096);
        }
    }
    std::string scan_args() const {
        return R"({"options":{"root":")" + root +
               R"(","follow_symlinks":false,"exclude_patterns":[]}})";
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

app::CommandResult call(app::Commands& commands, std::string_view name, std::string_view args) {
    app::CommandResult out;
    commands.dispatch(name, args, [&out](app::CommandResult r) { out = std::move(r); });
    return out;
}

void BM_GetNodeChildren100k(benchmark::State& bench) {
    Fixture& f = fixture();
    auto state = app::AppState::create();
    app::Commands commands(state);
    if (!call(commands, "start_scan", f.scan_args()).ok)
        return bench.SkipWithError("no scan");
    if (!state->wait_for_jobs(std::chrono::minutes(1)) || !state->scan_status().has_result)
        return bench.SkipWithError("scan did not finish");

    const std::string args = R"({"path":")" + f.root + R"(/big"})";
    std::size_t answer_bytes = 0;
    for (auto _ : bench) {
        app::CommandResult r = call(commands, "get_node_children", args);
        answer_bytes = r.body.size();
        benchmark::DoNotOptimize(r.body.data());
    }
    if (state->node_children(f.root + "/big").size() != child_count)
        bench.SkipWithError("wrong number of children");
    bench.counters["answer_bytes"] = static_cast<double>(answer_bytes);
}
BENCHMARK(BM_GetNodeChildren100k)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// Holds a scan at the listing of one folder until released (at most a minute, so a benchmark
// that fails early cannot hang the run).
struct Gate {
    std::mutex m;
    std::condition_variable cv;
    bool released = false;
    void hold() {
        std::unique_lock lock(m);
        cv.wait_for(lock, std::chrono::minutes(1), [&] { return released; });
    }
    void release() {
        std::lock_guard lock(m);
        released = true;
        cv.notify_all();
    }
};

void BM_ScanStatusWhileScanning(benchmark::State& bench) {
    Fixture& f = fixture();
    auto state = app::AppState::create();
    auto gate = std::make_shared<Gate>();
    scanner::ScanHooks hooks;
    hooks.before_listing = [gate, later = f.root + "/later"](const std::string& p) {
        if (p == later)
            gate->hold();
    };
    state->set_scan_hooks(hooks);
    app::Commands commands(state);
    if (!call(commands, "start_scan", f.scan_args()).ok)
        return bench.SkipWithError("no scan");

    std::size_t scanning = 0;
    for (auto _ : bench) {
        app::CommandResult r = call(commands, "scan_status", "{}");
        scanning += r.body.starts_with(R"({"is_scanning":true)");
        benchmark::DoNotOptimize(r.body.data());
    }
    gate->release();
    state->cancel_scan();
    (void)state->wait_for_jobs(std::chrono::minutes(1));
    if (scanning != static_cast<std::size_t>(bench.iterations()))
        bench.SkipWithError("the scan was not running throughout");
}
BENCHMARK(BM_ScanStatusWhileScanning)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
