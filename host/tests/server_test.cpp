// The loopback server end to end over real sockets: requests are written byte for byte, so a
// test can send what no browser would (a foreign Host, a body it never finishes).
#include "server.hpp"

#include "loopback.hpp"

#include "log.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <arpa/inet.h>
#include <condition_variable>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <future>
#include <mutex>
#include <netinet/in.h>
#include <sstream>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace dorvane::host {
namespace {

using test_support::error_of;
using test_support::Response;
using test_support::roundtrip;

// The command side as the server sees it: "echo" answers its arguments, "fail" an error,
// "later" answers from another thread after dispatch has returned, any other name
// "Command {} not found".
struct FakeCommands {
    // Guards repliers, so that dispatch may run on several threads at once. The destructor takes
    // no lock and so must run after the last dispatch.
    std::mutex mutex;
    std::vector<std::thread> repliers;

    // A std::thread destroyed while still joinable ends the process, so each replier is joined
    // first.
    ~FakeCommands() {
        for (auto& t : repliers)
            t.join();
    }

    // Calls reply once on every path, either before returning or, for "later", from a thread kept
    // in repliers.
    void dispatch(std::string_view name, std::string_view args, app::Reply reply) {
        if (name == "echo")
            return reply({true, std::string(args)});
        if (name == "fail")
            return reply({false, "Boom \"quoted\""});
        if (name == "later") {
            std::lock_guard lock(mutex);
            // args is only a view, so the thread takes a string of its own; reply is captured by
            // copy because dispatch returns before it is called.
            repliers.emplace_back([reply, a = std::string(args)] { reply({true, "[" + a + "]"}); });
            return;
        }
        reply({false, "Command " + std::string(name) + " not found"});
    }
};

// Decompresses the embedded page once per process, on the first call, and hands out the same
// object from then on, so the reference outlives each server started with it. Without a page no
// server test can run, hence the abort.
const PageFiles& page_files() {
    static const PageFiles files = [] {
        auto parsed = PageFiles::decompress(embedded_page_files());
        if (!parsed) {
            std::fprintf(stderr, "%s\n", parsed.error().c_str());
            std::abort();
        }
        return std::move(*parsed);
    }();
    return files;
}

// Starts a server on the shared page files. On failure it records a test failure and returns null,
// so callers still have to check the pointer before using it.
std::unique_ptr<BrowserServer> start_server(Dispatch dispatch, ServeOptions opts = {}) {
    // A max_body left at its default becomes 1024, which lets a short request cross the limit.
    // Passing the default value explicitly has the same effect; any other value is kept.
    if (opts.max_body == ServeOptions{}.max_body)
        opts.max_body = 1024;
    auto server = BrowserServer::start(page_files(), std::move(dispatch), opts);
    if (!server) {
        ADD_FAILURE() << server.error();
        return nullptr;
    }
    return std::move(*server);
}

// Builds a complete command request. The name goes into the address unchanged, so the caller does
// any percent-encoding, and extra_headers must end each of its lines with \r\n because
// Content-Length follows directly. "Connection: close" matters because roundtrip reads until the
// server closes the connection.
std::string call_request(std::uint16_t port, const std::string& token, const std::string& name,
                         const std::string& body, const std::string& extra_headers = "") {
    return "POST /api/" + name + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
           "\r\nConnection: close\r\nContent-Type: application/json\r\nX-Dorvane-Token: " + token +
           "\r\n" + extra_headers + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" +
           body;
}

// Gives each test a fresh server wired to its own FakeCommands, with the port and token copied out
// for building requests by hand.
class ServerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        server_ = start_server(
            [this](auto n, auto a, auto r) { commands_.dispatch(n, a, std::move(r)); });
        ASSERT_TRUE(server_);
        port_ = server_->port();
        token_ = server_->token();
    }

    // Stops the server while commands_, which its callback reaches through this, is still intact.
    void TearDown() override { server_.reset(); }

    std::string host() const { return "127.0.0.1:" + std::to_string(port_); }

    std::string call(const std::string& name, const std::string& body,
                     const std::string& extra_headers = "") const {
        return call_request(port_, token_, name, body, extra_headers);
    }

    FakeCommands commands_; // outlives the server, which waits for the calls in flight
    std::unique_ptr<BrowserServer> server_;
    std::uint16_t port_ = 0;
    std::string token_;
};

TEST_F(ServerTest, CommandsAnswerTheirValueOrTheirErrorText) {
    auto ok = roundtrip(port_, call("echo", R"({"path":"/tmp"})"));
    EXPECT_EQ(ok.status, 200u);
    EXPECT_EQ(ok.body, R"({"path":"/tmp"})");

    auto failed = roundtrip(port_, call("fail", "{}"));
    EXPECT_EQ(failed.status, 422u);
    EXPECT_EQ(error_of(failed), "Boom \"quoted\"");

    // The name arrives decoded: "no%20such" in the address is dispatched as "no such". An unknown
    // name is the command side's own error, so it gives 422 like "fail" and not 404.
    auto unknown = roundtrip(port_, call("no%20such", "{}"));
    EXPECT_EQ(unknown.status, 422u);
    EXPECT_EQ(error_of(unknown), "Command no such not found");
}

// Two late replies are in flight on separate connections. Each answer carries its own argument, 1
// or 2, so replies delivered to the wrong connection would show.
TEST_F(ServerTest, ALateReplyFromAnotherThreadIsAnswered) {
    auto a = std::async(std::launch::async,
                        [&] { return roundtrip(port_, call("later", "{\"n\":1}")); });
    auto b = roundtrip(port_, call("later", "{\"n\":2}"));
    EXPECT_EQ(b.status, 200u);
    EXPECT_EQ(b.body, "[{\"n\":2}]");
    auto ra = a.get();
    EXPECT_EQ(ra.status, 200u);
    EXPECT_EQ(ra.body, "[{\"n\":1}]");
}

// The server does not parse the body: cut-off JSON, plain text and an empty body with
// Content-Length 0 all come back from "echo" unchanged with 200.
TEST_F(ServerTest, BodiesReachTheDispatchAsSent) {
    for (const char* body : {"not json", "[1,2]", "", "{\"a\":", "null"}) {
        auto r = roundtrip(port_, call("echo", body));
        EXPECT_EQ(r.status, 200u) << body;
        EXPECT_EQ(r.body, body);
    }
}

TEST_F(ServerTest, RefusedRequestsNeverReachACommand) {
    // Every row addresses "echo", which would answer 200 if it were reached. The wrong-token row
    // swaps the 64 characters of the token for others of the same length, so nothing but its value
    // differs. The GET and OPTIONS rows carry no token and still expect 405, not 403, so the
    // method is judged before the token; the OPTIONS row shows the same for a foreign Origin.
    struct {
        const char* name;
        std::string request;
        unsigned status;
    } cases[] = {
        {"no token",
         "POST /api/echo HTTP/1.1\r\nHost: " + host() +
             "\r\nConnection: close\r\nContent-Type: application/json\r\nContent-Length: "
             "2\r\n\r\n{}",
         403},
        {"wrong token",
         call("echo", "{}").replace(call("echo", "{}").find(token_), 64, std::string(64, '0')),
         403},
        {"foreign host",
         "POST /api/echo HTTP/1.1\r\nHost: attacker.example:" + std::to_string(port_) +
             "\r\nConnection: close\r\n\r\n",
         403},
        {"foreign origin", call("echo", "{}", "Origin: http://127.0.0.1:1\r\n"), 403},
        {"get", "GET /api/echo HTTP/1.1\r\nHost: " + host() + "\r\nConnection: close\r\n\r\n", 405},
        {"options",
         "OPTIONS /api/echo HTTP/1.1\r\nHost: " + host() +
             "\r\nConnection: close\r\nOrigin: http://evil\r\n"
             "Access-Control-Request-Method: POST\r\n\r\n",
         405},
    };
    for (const auto& c : cases) {
        auto r = roundtrip(port_, c.request);
        EXPECT_EQ(r.status, c.status) << c.name;
        EXPECT_NE(error_of(r), "(none)") << c.name;
        // Without these headers a browser does not let a page of another origin read the answer,
        // and a refused preflight must not carry them either.
        EXPECT_FALSE(r.has_header("Access-Control-Allow")) << c.name;
    }
}

// The server must answer from the headers alone: the test sends them and no body byte, and
// waits for the answer. A server that read (or buffered) the body first would never answer.
TEST_F(ServerTest, AnOversizedBodyIsRefusedBeforeItIsRead) {
    // The declared 100000000 bytes are far over the limit of 1024. The request does not ask for
    // the connection to be closed, so roundtrip gets its end of input only because the server
    // closes by itself.
    const std::string head = "POST /api/echo HTTP/1.1\r\nHost: " + host() +
                             "\r\nContent-Type: application/json\r\nX-Dorvane-Token: " + token_ +
                             "\r\nContent-Length: 100000000\r\n\r\n";
    auto r = roundtrip(port_, head);
    EXPECT_EQ(r.status, 413u);
    EXPECT_TRUE(r.has_header("Connection: close"));

    // A chunked body announces no total that could be held against max_body, so it is refused for
    // its framing with 501 and not for its size with 413.
    auto chunked =
        roundtrip(port_, "POST /api/echo HTTP/1.1\r\nHost: " + host() +
                             "\r\nContent-Type: application/json\r\nX-Dorvane-Token: " + token_ +
                             "\r\nTransfer-Encoding: chunked\r\n\r\n");
    EXPECT_EQ(chunked.status, 501u);
}

TEST_F(ServerTest, PageFilesComeWithTheirGuardsAndUnknownPathsGetTheDocument) {
    // The path names no file and has a query string; both still lead to the document, as a link
    // into the page's own routes needs.
    auto doc = roundtrip(port_, "GET /some/deep/link?x=1 HTTP/1.1\r\nHost: " + host() +
                                    "\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(doc.status, 200u);
    EXPECT_NE(doc.body.find("<div id=\"root\"></div>"), std::string::npos);
    EXPECT_TRUE(doc.has_header("Content-Type: text/html; charset=utf-8"));
    // has_header is a plain substring search over the head, so this matches the start of the
    // policy, and the directives below are found wherever they stand in it.
    EXPECT_TRUE(doc.has_header(
        "Content-Security-Policy: default-src 'self'; style-src 'self' 'unsafe-inline'"));
    for (const char* directive :
         {"frame-ancestors 'none'", "base-uri 'none'", "form-action 'none'"})
        EXPECT_TRUE(doc.has_header(directive)) << directive;
    EXPECT_TRUE(doc.has_header("X-Frame-Options: DENY"));
    EXPECT_TRUE(doc.has_header("X-Content-Type-Options: nosniff"));
    EXPECT_TRUE(doc.has_header("Cache-Control: no-store"));

    // The Host is right and the length is 0, which leaves the method as the reason for the 405.
    auto post = roundtrip(port_, "POST /index.html HTTP/1.1\r\nHost: " + host() +
                                     "\r\nConnection: close\r\nContent-Length: 0\r\n\r\n");
    EXPECT_EQ(post.status, 405u);
}

// Resident memory of this process in KiB, or 0 when the status file has no VmRSS line. substr(6)
// drops "VmRSS:", and stoull skips the blanks and stops at the unit.
std::uint64_t rss_kib() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("VmRSS:"))
            return std::stoull(line.substr(6));
    return 0;
}

// A page request or a command with a body of unknown or excessive length is answered from its
// head alone: the test sends no body byte and still gets its answer.
TEST_F(ServerTest, BodiesOfUnknownOrExcessiveLengthAreRefusedBeforeTheyAreRead) {
    // Ends after the Host line without the blank line that closes a head, so each row adds its own
    // headers and then that blank line. It asks for no close, so the "Connection: close" checked
    // below is the server's own decision.
    const std::string base = " HTTP/1.1\r\nHost: " + host() + "\r\n";
    const std::string command =
        "Content-Type: application/json\r\nX-Dorvane-Token: " + token_ + "\r\n";
    // The rows fix which rule wins. A page request with a declared body gets 400 whatever its
    // size, while a command is measured: 1025 is one byte over the limit of 1024 and gets 413.
    // Transfer-Encoding gives 501 even beside a valid Content-Length. A missing length is 411; two
    // lengths that disagree, or a negative one, are 400.
    struct {
        const char* name;
        std::string request;
        unsigned status;
    } cases[] = {
        {"GET with a declared body", "GET /" + base + "Content-Length: 1000000000000\r\n\r\n", 400},
        {"HEAD with a declared body",
         "HEAD /index.html" + base + "Content-Length: 1000000000000\r\n\r\n", 400},
        {"GET with a chunked body", "GET /" + base + "Transfer-Encoding: chunked\r\n\r\n", 501},
        {"HEAD with a chunked body", "HEAD /" + base + "Transfer-Encoding: chunked\r\n\r\n", 501},
        {"command with a chunked body",
         "POST /api/echo" + base + command + "Transfer-Encoding: chunked\r\n\r\n", 501},
        {"command with both framings",
         "POST /api/echo" + base + command +
             "Content-Length: 2\r\nTransfer-Encoding: chunked\r\n\r\n",
         501},
        {"command without a length", "POST /api/echo" + base + command + "\r\n", 411},
        {"command over the limit",
         "POST /api/echo" + base + command + "Content-Length: 1025\r\n\r\n", 413},
        {"two lengths",
         "POST /api/echo" + base + command + "Content-Length: 2\r\nContent-Length: 3\r\n\r\n", 400},
        {"length not a number", "POST /api/echo" + base + command + "Content-Length: -1\r\n\r\n",
         400},
    };
    for (const auto& c : cases) {
        auto r = roundtrip(port_, c.request);
        EXPECT_EQ(r.status, c.status) << c.name;
        if (!c.request.starts_with("HEAD")) { // a HEAD answer has no body
            EXPECT_NE(error_of(r), "(none)") << c.name;
        }
        EXPECT_TRUE(r.has_header("Connection: close")) << c.name;
        EXPECT_FALSE(r.has_header("Keep-Alive")) << c.name;
    }
    // A GET without a body, or with an empty one, is a page request as before.
    EXPECT_EQ(
        roundtrip(port_, "GET /" + base + "Connection: close\r\nContent-Length: 0\r\n\r\n").status,
        200u);
}

// The body that follows a refused head is never kept: 256 MiB streamed after a GET that
// declares a terabyte leave the process's resident memory where it was.
TEST_F(ServerTest, MemoryStaysFlatWhileARefusedBodyIsStreamed) {
    // The server runs inside the test process, so a body it buffered would show up in this figure.
    const std::uint64_t before = rss_kib();
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port_);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    // Bounds each send to 10 s: a server that kept the connection open without reading would
    // otherwise block the loop once the socket buffers are full.
    timeval tv{10, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    const std::string head =
        "GET / HTTP/1.1\r\nHost: " + host() + "\r\nContent-Length: 1000000000000\r\n\r\n";
    ASSERT_EQ(::send(fd, head.data(), head.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(head.size()));
    const std::string chunk(1 << 20, ' ');
    std::uint64_t sent = 0;
    // Offers 256 chunks of 1 MiB. The first sends may succeed although the server has refused the
    // request, because the kernel buffers take the bytes.
    for (int i = 0; i < 256; ++i) {
        // MSG_NOSIGNAL turns a send on a closed connection into an error return; the default
        // SIGPIPE would end the whole test process.
        ssize_t n = ::send(fd, chunk.data(), chunk.size(), MSG_NOSIGNAL);
        if (n <= 0)
            break; // the server closed the connection: the rest is refused
        sent += static_cast<std::uint64_t>(n);
    }
    ::close(fd);
    // The total falls short of 268435456 bytes only if a send failed or was cut short, which is
    // the sign that the server stopped taking the body.
    EXPECT_LT(sent, 256u << 20) << "the server read a body it had refused";
    // Allows 16 MiB of unrelated growth, far less than the 256 MiB offered.
    EXPECT_LT(rss_kib(), before + 16 * 1024);
    EXPECT_EQ(roundtrip(port_, call("echo", "{}")).status, 200u);
}

// "POST /api/echo" is 14 characters long, so replace(0, 14, ...) swaps just the method and target.
// The Host header stays correct in every request here, which leaves the address in the target as
// the reason for each refusal: another host or another port gives 403, another scheme 400.
TEST_F(ServerTest, AnAbsoluteTargetIsJudgedByItsOwnHostToo) {
    const std::string p = std::to_string(port_);
    auto foreign = roundtrip(
        port_, call("echo", "{}").replace(0, 14, "POST http://evil.example:" + p + "/api/echo"));
    EXPECT_EQ(foreign.status, 403u);
    auto other_port =
        roundtrip(port_, call("echo", "{}").replace(0, 14, "POST http://127.0.0.1:1/api/echo"));
    EXPECT_EQ(other_port.status, 403u);
    auto own = roundtrip(
        port_, call("echo", "{}").replace(0, 14, "POST http://127.0.0.1:" + p + "/api/echo"));
    EXPECT_EQ(own.status, 200u);
    EXPECT_EQ(own.body, "{}");
    auto other_scheme =
        roundtrip(port_, "GET ftp://127.0.0.1:" + p + "/ HTTP/1.1\r\nHost: " + host() +
                             "\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(other_scheme.status, 400u);
}

// A dry run that the test holds does not hold up scan_status on another connection.
TEST(Server, ALongCommandDoesNotHoldUpScanStatus) {
    // The dry run signals reached once it has started and then waits for release. A promise can be
    // set only once, so this callback supports a single dry run.
    std::promise<void> reached, release;
    // A shared_future can be copied into the callback, and the callback itself stays copyable; a
    // plain future can only be moved.
    std::shared_future<void> released = release.get_future().share();
    app::CleanupWork work;
    work.dry_run = [&reached, released](std::span<const std::string>) {
        reached.set_value();
        // Bounded, so the command still ends if an assertion leaves the test before release is
        // set.
        released.wait_for(std::chrono::seconds(30));
        return app::CleanupWork::DryRunReport{};
    };
    app::Commands commands(app::AppState::create(), work);
    auto server = start_server(
        [&commands](auto n, auto a, auto r) { commands.dispatch(n, a, std::move(r)); });
    ASSERT_TRUE(server);
    const auto port = server->port();
    const auto token = server->token();

    // Runs on another thread because roundtrip blocks until the answer is there. Its reads wait at
    // most 10 s, so the status requests below must finish within that time.
    auto dry_run = std::async(std::launch::async, [&] {
        return roundtrip(port, call_request(port, token, "dry_run_cleanup", R"({"paths":["/x"]})"));
    });
    // Without this wait the status requests could be answered before the dry run had even begun,
    // and the test would prove nothing.
    ASSERT_EQ(reached.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
    for (int i = 0; i < 3; ++i) {
        auto status = roundtrip(port, call_request(port, token, "scan_status", "{}"));
        EXPECT_EQ(status.status, 200u);
        EXPECT_NE(status.body.find("\"is_scanning\":false"), std::string::npos) << status.body;
    }
    // A wait of zero seconds only asks for the state: timeout means the dry run is still
    // unanswered after three status answers.
    EXPECT_EQ(dry_run.wait_for(std::chrono::seconds(0)), std::future_status::timeout)
        << "the dry run was not held while scan_status answered";
    release.set_value();
    auto answered = dry_run.get();
    EXPECT_EQ(answered.status, 200u);
    // Stops the server while commands, which its callback refers to, still exists.
    server.reset();
}

// A server in a child process, so that its descriptor limit and its standard error are its own.
struct ChildServer {
    pid_t pid = -1;
    int stop_fd = -1; // closing it ends the child
    std::uint16_t port = 0;
    std::string token;

    // The order matters: closing stop_fd gives the child the end of input it waits for, and only
    // then can waitpid return. Reversed, both processes would wait for each other.
    ~ChildServer() {
        if (stop_fd >= 0)
            ::close(stop_fd);
        if (pid > 0) {
            int status = 0;
            ::waitpid(pid, &status, 0);
        }
    }
};

// Starts the child; `descriptors` > 0 sets its soft and hard descriptor limit; a non-empty
// `log_path` receives its standard error with the server's records from info up.
void spawn(ChildServer& child, rlim_t descriptors, const std::string& log_path, ServeOptions opts) {
    // ready carries the port and token from the child to the parent; nothing is ever written to
    // stop, only its closing counts. The assertions here return from spawn alone, so callers check
    // HasFailure() before they use the child.
    int ready[2], stop[2];
    ASSERT_EQ(::pipe2(ready, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(stop, O_CLOEXEC), 0);
    (void)page_files(); // decompressed before the fork
    child.pid = ::fork();
    ASSERT_GE(child.pid, 0);
    if (child.pid == 0) {
        ::close(ready[0]);
        ::close(stop[1]);
        if (!log_path.empty()) {
            // O_CLOEXEC applies to this descriptor only, not to the copy dup2 makes as 2. The
            // redirection comes before the log is installed so that its records go to the file.
            int fd = ::open(log_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
            ::dup2(fd, 2);
            log::install("dorvane::serve=info", "never");
        }
        // Set before the server starts, so it lives under the limit from the beginning.
        // Descriptors inherited through the fork count towards it as well.
        if (descriptors) {
            rlimit limit{descriptors, descriptors};
            if (::setrlimit(RLIMIT_NOFILE, &limit) != 0)
                ::_exit(3);
        }
        FakeCommands commands;
        auto server = BrowserServer::start(
            page_files(), [&](auto n, auto a, auto r) { commands.dispatch(n, a, std::move(r)); },
            opts);
        if (!server)
            ::_exit(2);
        // One line such as "40123 <token>", split again at the blank by the parent. If the child
        // exits before this point, the pipe closes empty and the parent sees port 0.
        const std::string info = std::to_string((*server)->port()) + " " + (*server)->token();
        (void)!::write(ready[1], info.data(), info.size());
        ::close(ready[1]);
        // Blocks until the parent closes its end of stop, while the server goes on answering.
        // _exit then skips the exit handlers and buffered output that the fork copied from the
        // test process.
        char c;
        (void)!::read(stop[0], &c, 1);
        ::_exit(0);
    }
    ::close(ready[1]);
    ::close(stop[0]);
    child.stop_fd = stop[1];
    char buf[128] = {};
    std::size_t got = 0;
    // Reads until end of file, which arrives only because the parent has closed its own copy of
    // ready[1]. One byte of buf is held back so that the text stays zero-terminated.
    for (ssize_t n; (n = ::read(ready[0], buf + got, sizeof buf - 1 - got)) > 0;)
        got += static_cast<std::size_t>(n);
    ::close(ready[0]);
    std::istringstream in(buf);
    int port = 0;
    in >> port >> child.token;
    ASSERT_GT(port, 0) << "the child server did not start";
    child.port = static_cast<std::uint16_t>(port);
}

// Returns a connected socket that the caller must close, or -1 after closing the socket itself.
int connect_to(std::uint16_t port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 ? fd
                                                                               : (::close(fd), -1);
}

// 60 connections that never send a byte, against a server whose whole descriptor table holds
// 48: the server runs out of descriptors, closes idle connections to make room and answers the
// next real request. Its connection cap is set above the table so that the table is what fills.
TEST(Server, IdleConnectionsBeyondTheDescriptorTableDoNotStopIt) {
    ChildServer child;
    ServeOptions opts;
    opts.max_connections = 100;
    spawn(child, 48, "", opts);
    ASSERT_FALSE(HasFailure());
    std::vector<int> idle;
    for (int i = 0; i < 60; ++i) {
        // Connecting needs only a place in the server's listen queue, not an accept, so it can
        // succeed while the server has no descriptor to spare.
        int fd = connect_to(child.port);
        ASSERT_GE(fd, 0) << "connection " << i;
        idle.push_back(fd);
    }
    // Sent while all 60 idle connections are still open on this side, so room can come only from
    // the server closing some of them.
    auto r = roundtrip(child.port, call_request(child.port, child.token, "echo", R"({"n":1})"));
    EXPECT_EQ(r.status, 200u);
    EXPECT_EQ(r.body, R"({"n":1})");
    for (int fd : idle)
        ::close(fd);
    // And once more after the burst has gone.
    EXPECT_EQ(roundtrip(child.port, call_request(child.port, child.token, "echo", "{}")).status,
              200u);
}

// Request lines go to the log with their control characters escaped: a method or a target
// holding a terminal escape never reaches the terminal as one.
TEST(Server, ControlCharactersInLoggedRequestLinesAreEscaped) {
    // A writable array, because mkstemp puts the real name in place of the X characters. The
    // descriptor is closed at once, as the child opens the file by its path.
    char tmpl[] = "/tmp/dorvane-serve-log-XXXXXX";
    int fd = ::mkstemp(tmpl);
    ASSERT_GE(fd, 0);
    ::close(fd);
    const std::string path = tmpl;
    {
        // The inner scope ends the child and waits for it, so the log is complete before it is
        // read below.
        ChildServer child;
        spawn(child, 0, path, {});
        ASSERT_FALSE(HasFailure());
        const std::string host = "127.0.0.1:" + std::to_string(child.port);
        // The method holds a raw ESC byte. The request is refused with 400, yet its line must
        // still appear in the log.
        auto bad_method = roundtrip(child.port, "X\x1b[2J / HTTP/1.1\r\nHost: " + host +
                                                    "\r\nConnection: close\r\n\r\n");
        EXPECT_EQ(bad_method.status, 400u);
        // Here the target holds ESC and BEL, and the foreign Host makes it a 403, so a second kind
        // of refusal is covered.
        auto bad_target = roundtrip(child.port, "POST /api/\x1b]0;owned\x07 HTTP/1.1\r\nHost: "
                                                "evil.example\r\nConnection: close\r\n\r\n");
        EXPECT_EQ(bad_target.status, 403u);
    }
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    ::unlink(path.c_str());
    const std::string log = text.str();
    EXPECT_EQ(log.find('\x1b'), std::string::npos) << log;
    EXPECT_EQ(log.find('\x07'), std::string::npos) << log;
    // The doubled backslash stands for a literal one: the single ESC byte is logged as the four
    // characters \x1b, with the text around it unchanged.
    EXPECT_NE(log.find("X\\x1b[2J"), std::string::npos) << log;
    EXPECT_NE(log.find("/api/\\x1b]0;owned\\x07"), std::string::npos) << log;
}

} // namespace
} // namespace dorvane::host
