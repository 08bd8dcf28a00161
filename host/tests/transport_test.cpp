// One call, every transport: the command dispatch itself, the command line's --call and browser
// mode's HTTP answer the same text for the same call, also for calls that fail. (The window's
// bridge hands its argument text to the same dispatch; window_test covers its wiring.)
#include "cli.hpp"
#include "context.hpp"
#include "loopback.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <future>
#include <memory>
#include <mutex>

namespace dorvane::app {

void PrintTo(const CommandResult& result, std::ostream* os) {
    *os << (result.ok ? "answer " : "error ") << result.body;
}

} // namespace dorvane::app

namespace dorvane::host {
namespace {

using namespace std::chrono_literals;

struct Row {
    const char* label;
    std::string name;
    std::string args;
    bool ok; // how the call must end, so that three equal failures cannot pass for success
};

const std::string missing = "/no/such/dorvane-transport";

const Row table[] = {
    {"answered at once", "scan_status", "{}", true},
    {"with a parameter", "get_node_children", R"({"path":"/"})", true},
    {"starts a scan", "start_scan",
     R"({"options":{"root":")" + missing + R"(","follow_symlinks":false,"exclude_patterns":[]}})",
     true},
    {"answered from the detection pool", "detect_cleanup_candidates",
     R"({"path":")" + missing + R"("})", true},
    {"dry run of nothing", "dry_run_cleanup", R"({"paths":[]})", true},
    {"arguments a list", "get_node_children", "[]", false},
    {"arguments null", "dry_run_cleanup", "null", false},
    {"arguments malformed", "get_node_children", R"({"path":)", false},
    {"arguments empty", "cleanup_selected", "", false},
    // A command without a parameter reads no argument text, whatever it holds.
    {"parameterless, arguments a list", "scan_status", "[]", true},
    {"parameterless, arguments null", "get_root_info", "null", true},
    {"parameterless, arguments empty", "cancel_scan", "", true},
    {"arguments a list, command with a parameter", "start_scan", "[1,2]", false},
    {"unknown command", "no_such_command", "{}", false},
    {"parameter missing", "get_node_children", "{}", false},
    {"parameter mistyped", "dry_run_cleanup", R"({"paths":"/tmp"})", false},
    {"nested parameter mistyped", "start_scan", R"({"options":7})", false},
};

// A fresh state and command table; the scan a call started has ended when it is destroyed.
struct Backend {
    std::shared_ptr<app::AppState> state = app::AppState::create();
    std::unique_ptr<app::Commands> commands = std::make_unique<app::Commands>(state);

    ~Backend() {
        commands.reset();
        state->cancel_scan();
        EXPECT_TRUE(state->wait_for_jobs(30s));
    }
};

app::CommandResult through_dispatch(const Row& row) {
    Backend backend;
    auto promise = std::make_shared<std::promise<app::CommandResult>>();
    auto reply = promise->get_future();
    backend.commands->dispatch(
        row.name, row.args, [promise](app::CommandResult r) { promise->set_value(std::move(r)); });
    if (reply.wait_for(30s) != std::future_status::ready)
        return {false, "no reply"};
    return reply.get();
}

std::string slurp(std::FILE* f) {
    std::rewind(f);
    std::string s;
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;)
        s.append(buf, n);
    std::fclose(f);
    return s;
}

// The line the command line printed, without its newline: the answer on standard output with
// exit code 0, the error text on standard error with exit code 1.
app::CommandResult through_command_line(const Row& row) {
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    const int code = run_cli({"--call", row.name, row.args}, out, err);
    const bool ok = code == 0;
    std::string printed = slurp(ok ? out : err);
    slurp(ok ? err : out);
    if ((code != 0 && code != 1) || !printed.ends_with('\n'))
        return {false, "exit code " + std::to_string(code) + ": " + printed};
    printed.pop_back();
    return {ok, printed};
}

class Transports : public ::testing::Test {
  protected:
    void SetUp() override {
        auto served = test_support::Served::start(
            [this](std::string_view name, std::string_view args, app::Reply reply) {
                std::lock_guard lock(mutex_);
                backend_->commands->dispatch(name, args, std::move(reply));
            });
        ASSERT_TRUE(served) << served.error();
        served_ = std::move(*served);
    }

    void TearDown() override {
        served_.reset();
        backend_.reset();
    }

    // 200 carries the answer, 422 the error text; any other status is a transport's own answer
    // and fails the comparison.
    app::CommandResult through_http(const Row& row) {
        {
            std::lock_guard lock(mutex_);
            backend_ = std::make_unique<Backend>();
        }
        auto response = test_support::roundtrip(
            served_->port(),
            test_support::command_request(served_->port(), served_->token(), row.name, row.args));
        {
            std::lock_guard lock(mutex_);
            backend_.reset();
        }
        if (response.status == 200)
            return {true, response.body};
        if (response.status == 422)
            return {false, test_support::error_of(response)};
        return {false, "HTTP " + std::to_string(response.status) + ": " + response.body};
    }

    std::unique_ptr<test_support::Served> served_;
    std::mutex mutex_;
    std::unique_ptr<Backend> backend_; // the current row's, behind mutex_
};

TEST_F(Transports, EveryCallAnswersTheSameTextOnEveryTransport) {
    for (const Row& row : table) {
        SCOPED_TRACE(row.label);
        const app::CommandResult direct = through_dispatch(row);
        EXPECT_EQ(direct.ok, row.ok) << direct.body;
        EXPECT_EQ(through_command_line(row), direct);
        EXPECT_EQ(through_http(row), direct);
    }
}

} // namespace
} // namespace dorvane::host
