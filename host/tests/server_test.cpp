// The loopback server end to end over real sockets: requests are written byte for byte, so a
// test can send what no browser would (a foreign Host, a body it never finishes).
#include "server.hpp"

#include "loopback.hpp"

#include <glib.h>
#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <thread>

namespace dorvane::host {
namespace {

using test_support::error_of;
using test_support::roundtrip;

class ServerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ServeOptions opts;
        opts.max_body = 1024;
        auto served = test_support::Served::start(
            [this](auto n, auto a, auto r) { dispatch(n, a, std::move(r)); }, opts);
        ASSERT_TRUE(served) << served.error();
        served_ = std::move(*served);
        port_ = served_->port();
        token_ = served_->token();
    }

    void TearDown() override {
        served_.reset();
        for (auto& t : repliers_)
            t.join();
    }

    // The command side as the server sees it: "echo" answers its arguments, "fail" an error,
    // "later" answers from another thread after the server has gone back to its loop, any
    // other name "Command {} not found".
    void dispatch(std::string_view name, std::string_view args, app::Reply reply) {
        if (name == "echo")
            return reply({true, std::string(args)});
        if (name == "fail")
            return reply({false, "Boom \"quoted\""});
        if (name == "later") {
            std::lock_guard lock(mutex_);
            repliers_.emplace_back([this, reply, a = std::string(args)] {
                if (!loop_went_on())
                    ADD_FAILURE() << "the server's loop never ran again";
                reply({true, "[" + a + "]"});
            });
            return;
        }
        reply({false, "Command " + std::string(name) + " not found"});
    }

    // Waits (bounded) until the server's context has run a source queued now. It runs one
    // source at a time, so by then the request that is being dispatched has been handed back
    // to the loop.
    bool loop_went_on() const {
        auto ran = std::make_shared<std::promise<void>>();
        auto done = ran->get_future();
        g_main_context_invoke_full(
            served_->context(), G_PRIORITY_DEFAULT,
            [](gpointer p) {
                (*static_cast<std::shared_ptr<std::promise<void>>*>(p))->set_value();
                return G_SOURCE_REMOVE;
            },
            new std::shared_ptr<std::promise<void>>(ran),
            [](gpointer p) { delete static_cast<std::shared_ptr<std::promise<void>>*>(p); });
        return done.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    }

    std::string host() const { return "127.0.0.1:" + std::to_string(port_); }

    std::string call(const std::string& name, const std::string& body,
                     const std::string& extra_headers = "") const {
        return test_support::command_request(port_, token_, name, body, extra_headers);
    }

    std::unique_ptr<test_support::Served> served_;
    std::uint16_t port_ = 0;
    std::string token_;
    std::mutex mutex_;
    std::vector<std::thread> repliers_;
};

TEST_F(ServerTest, CommandsAnswerTheirValueOrTheirErrorText) {
    auto ok = roundtrip(port_, call("echo", R"({"path":"/tmp"})"));
    EXPECT_EQ(ok.status, 200u);
    EXPECT_EQ(ok.body, R"({"path":"/tmp"})");

    auto failed = roundtrip(port_, call("fail", "{}"));
    EXPECT_EQ(failed.status, 422u);
    EXPECT_EQ(error_of(failed), "Boom \"quoted\"");

    auto unknown = roundtrip(port_, call("no%20such", "{}"));
    EXPECT_EQ(unknown.status, 422u);
    EXPECT_EQ(error_of(unknown), "Command no such not found");
}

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

// The body goes to the dispatch exactly as sent, whatever it holds: the command reads it, so a
// call answers the same over HTTP as over every other transport.
TEST_F(ServerTest, BodiesReachTheDispatchAsSent) {
    for (const char* body : {"not json", "[1,2]", "", "{\"a\":", "null"}) {
        auto r = roundtrip(port_, call("echo", body));
        EXPECT_EQ(r.status, 200u) << body;
        EXPECT_EQ(r.body, body);
    }
}

TEST_F(ServerTest, RefusedRequestsNeverReachACommand) {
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
        EXPECT_FALSE(r.has_header("Access-Control-Allow")) << c.name;
    }
}

// The server must answer from the headers alone: the test sends them and no body byte, and
// waits for the answer. A server that read (or buffered) the body first would never answer.
TEST_F(ServerTest, AnOversizedBodyIsRefusedBeforeItIsRead) {
    const std::string head = "POST /api/echo HTTP/1.1\r\nHost: " + host() +
                             "\r\nContent-Type: application/json\r\nX-Dorvane-Token: " + token_ +
                             "\r\nContent-Length: 100000000\r\n\r\n";
    auto r = roundtrip(port_, head);
    EXPECT_EQ(r.status, 413u);
    EXPECT_TRUE(r.has_header("Connection: close"));

    auto chunked =
        roundtrip(port_, "POST /api/echo HTTP/1.1\r\nHost: " + host() +
                             "\r\nContent-Type: application/json\r\nX-Dorvane-Token: " + token_ +
                             "\r\nTransfer-Encoding: chunked\r\n\r\n");
    EXPECT_EQ(chunked.status, 411u);
}

TEST_F(ServerTest, PageFilesComeWithTheirGuardsAndUnknownPathsGetTheDocument) {
    auto doc = roundtrip(port_, "GET /some/deep/link?x=1 HTTP/1.1\r\nHost: " + host() +
                                    "\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(doc.status, 200u);
    EXPECT_NE(doc.body.find("<div id=\"root\"></div>"), std::string::npos);
    EXPECT_TRUE(doc.has_header("Content-Type: text/html; charset=utf-8"));
    EXPECT_TRUE(doc.has_header(
        "Content-Security-Policy: default-src 'self'; style-src 'self' 'unsafe-inline'"));
    EXPECT_TRUE(doc.has_header("X-Frame-Options: DENY"));
    EXPECT_TRUE(doc.has_header("X-Content-Type-Options: nosniff"));
    EXPECT_TRUE(doc.has_header("Cache-Control: no-store"));

    auto post = roundtrip(port_, "POST /index.html HTTP/1.1\r\nHost: " + host() +
                                     "\r\nConnection: close\r\nContent-Length: 0\r\n\r\n");
    EXPECT_EQ(post.status, 405u);
}

} // namespace
} // namespace dorvane::host
