/*
 * Runs real scans over a temporary tree and checks what AppState reports before, during and after
 * them. A scan works in the background, so tests wait for its stored outcome through wait_idle
 * before comparing a final status. Where the moment matters, a hook on before_listing stops the
 * scan at one chosen folder with a Gate, which makes the state in the middle of a scan repeatable.
 * The last test drops that control and lets threads race, checking only what must hold in any
 * order.
 */
#include "dorvane/app/state.hpp"
#include "dorvane/platform/path.hpp"

#include "dorvane/test_support/gate.hpp"
#include "dorvane/test_support/temp_tree.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <thread>

namespace dorvane::app {
namespace {

using namespace std::chrono_literals;

// A small tree on disk, removed at the end.
struct Fixture {
    test_support::TempTree tree;
    // Must stay below `tree`: members are initialised in declaration order, and this one reads the
    // tree.
    std::string root = tree.root();
    // The path the scan reports for the entry `name` of the root.
    std::string at(const std::string& name) const { return platform::join_path(root, name); }
    // Makes 20 folders of 10 files with 10 bytes each: 200 files, 2000 bytes. The totals expected
    // in the tests follow from these numbers.
    Fixture() {
        for (int d = 0; d < 20; ++d)
            for (int f = 0; f < 10; ++f)
                tree.file("d" + std::to_string(d) + "/f" + std::to_string(f), 10);
    }
};

scanner::ScanOptions opts(const std::string& root) {
    scanner::ScanOptions o;
    o.root = root;
    return o;
}

// Waits (bounded) until the newest scan has stored its outcome, then answers the status.
ScanStatus wait_idle(const AppState& state) {
    // ADD_FAILURE rather than a fatal ASSERT, which cannot be used in a function that returns a
    // value. After a timeout the caller still gets the current status.
    if (!state.wait_for_outcome(30s))
        ADD_FAILURE() << "scan did not end";
    return state.scan_status();
}

using test_support::Gate;

TEST(AppState, IdleStatusAndQueriesWithoutTree) {
    auto state = AppState::create();
    EXPECT_EQ(state->scan_status(), ScanStatus{});
    EXPECT_EQ(state->root_info(), std::nullopt);
    EXPECT_TRUE(state->node_children("/").empty());
    state->cancel_scan(); // changes nothing visible
    EXPECT_EQ(state->scan_status(), ScanStatus{});
    EXPECT_TRUE(state->wait_for_outcome(0ms)) << "no scan, nothing to wait for";
    EXPECT_TRUE(state->wait_for_jobs(0ms));
}

TEST(AppState, SuccessfulScanKeepsLastProgress) {
    Fixture f;
    auto state = AppState::create();
    ASSERT_TRUE(state->start_scan(opts(f.root)));
    ScanStatus s = wait_idle(*state);
    EXPECT_TRUE(s.has_result);
    EXPECT_EQ(s.error, std::nullopt);
    // Folders count too: 200 files plus the 20 folders below the root.
    EXPECT_EQ(s.files_scanned, 220u);
    EXPECT_EQ(s.bytes_scanned, 2000u);
    EXPECT_EQ(s.current_path, f.root);
    ASSERT_TRUE(state->root_info());
    EXPECT_EQ(state->root_info()->size, 2000u);
    // The root is asked for with a trailing separator here, and its 20 folders must still be
    // found.
    EXPECT_EQ(state->node_children(f.root + platform::path_separator).size(), 20u);
}

TEST(AppState, FailedScansReportTheRootAsSent) {
    for (std::string root : {std::string("/no/such/dorvane/path"), std::string()}) {
        auto state = AppState::create();
        ASSERT_TRUE(state->start_scan(opts(root)));
        ScanStatus s = wait_idle(*state);
        EXPECT_FALSE(s.has_result);
        EXPECT_EQ(s.error, "Path not found: " + root);
    }
}

TEST(AppState, SecondStartIsRefusedAndStartResetsTheStatus) {
    Fixture f;
    auto state = AppState::create();
    ASSERT_TRUE(state->start_scan(opts(f.root)));
    wait_idle(*state);
    ASSERT_TRUE(state->scan_status().has_result);

    Gate gate;
    scanner::ScanHooks hooks;
    hooks.before_listing = [&](const std::string& p) {
        if (p == f.at("d3"))
            gate.arrive();
    };
    // Installed after the first scan has ended, so only the second one stops at d3.
    state->set_scan_hooks(hooks);
    ASSERT_TRUE(state->start_scan(opts(f.root)));
    // Read before waiting for the gate: the reset must be visible as soon as start_scan returns.
    // The scan cannot have finished by then, since it has to pass d3 first.
    ScanStatus fresh = state->scan_status();
    EXPECT_TRUE(fresh.is_scanning);
    EXPECT_FALSE(fresh.has_result); // the previous tree is dropped at start
    EXPECT_EQ(fresh.error, std::nullopt);
    ASSERT_TRUE(gate.wait_reached());
    // The first scan is known to be held at this point, so the refusal does not depend on timing.
    auto refused = state->start_scan(opts(f.root));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "Scan already in progress");
    gate.release();
    EXPECT_TRUE(wait_idle(*state).has_result);
}

TEST(AppState, CancelledJobNeverWritesIntoTheNextScan) {
    Fixture f;
    auto state = AppState::create();
    // Shared with the hooks: the cancelled job may outlive this test's frame.
    auto gate = std::make_shared<Gate>();
    // The post-increment yields 0 just once, so only the first listing of d5 blocks and later ones
    // pass straight through.
    auto blocked_once = std::make_shared<std::atomic<int>>(0);
    scanner::ScanHooks hooks;
    hooks.before_listing = [gate, blocked_once, target = f.at("d5")](const std::string& p) {
        if (p == target && (*blocked_once)++ == 0)
            gate->arrive();
    };
    state->set_scan_hooks(hooks);
    ASSERT_TRUE(state->start_scan(opts(f.root)));
    ASSERT_TRUE(gate->wait_reached());

    state->cancel_scan();
    EXPECT_FALSE(state->scan_status().is_scanning); // at once

    // A new scan of a missing root starts while the old job is still held.
    ASSERT_TRUE(state->start_scan(opts(f.at("missing"))));
    // Returns although the old job is still held, because wait_for_outcome follows the newest scan
    // while wait_for_jobs also covers cancelled ones.
    ScanStatus second = wait_idle(*state);
    EXPECT_EQ(second.error, "Path not found: " + f.at("missing"));
    EXPECT_FALSE(state->wait_for_jobs(0ms)) << "the old job is still held, so still running";
    gate->release();
    ASSERT_TRUE(state->wait_for_jobs(30s)); // the old job has ended: it wrote whatever it would
    // Compares the whole status, so a late write by the old job to any compared field would show
    // up.
    EXPECT_EQ(state->scan_status(), second);
}

TEST(AppState, CancelShowsCancelledError) {
    Fixture f;
    auto state = AppState::create();
    Gate gate;
    scanner::ScanHooks hooks;
    hooks.before_listing = [&](const std::string& p) {
        if (p == f.at("d2"))
            gate.arrive();
    };
    state->set_scan_hooks(hooks);
    ASSERT_TRUE(state->start_scan(opts(f.root)));
    ASSERT_TRUE(gate.wait_reached());
    // Cancelling before the release matters: a released scan could complete first and leave a
    // result instead of the error.
    state->cancel_scan();
    gate.release();
    ScanStatus s = wait_idle(*state);
    EXPECT_EQ(s.error, "Scan was cancelled");
    EXPECT_FALSE(s.has_result);
}

// Thread 0 keeps starting scans, thread 1 cancels on each third round (20 times in 60), and thread
// 2 only reads. All three also check the status they see.
TEST(AppState, RacingCommandsStayConsistent) {
    Fixture f;
    auto state = AppState::create();
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 3; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 60 && !stop; ++i) {
                // The result is ignored because a refusal is normal while another scan runs.
                if (t == 0)
                    (void)state->start_scan(opts(f.root));
                if (t == 1 && i % 3 == 0)
                    state->cancel_scan();
                ScanStatus s = state->scan_status();
                if (s.has_result) {
                    EXPECT_FALSE(s.is_scanning);
                    EXPECT_EQ(s.error, std::nullopt);
                    auto root = state->root_info();
                    // The status and the root come from two separate calls, and a start in between
                    // drops the tree. A missing root is therefore fine, but a root that is present
                    // must have the full size.
                    if (root) {
                        EXPECT_EQ(root->size, 2000u);
                    }
                }
                (void)state->node_children(f.root);
                std::this_thread::yield();
            }
        });
    for (auto& th : threads)
        th.join();
    // The race may leave a scan running, which would make the next start be refused.
    state->cancel_scan();
    ASSERT_TRUE(state->start_scan(opts(f.root)));
    EXPECT_TRUE(wait_idle(*state).has_result);
    EXPECT_TRUE(state->wait_for_jobs(30s)) << "a cancelled job never ended";
}

} // namespace
} // namespace dorvane::app
