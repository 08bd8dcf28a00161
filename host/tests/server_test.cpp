// The loopback server end to end over real sockets: requests are written byte for byte, so a
// test can send what no browser would (a foreign Host, a body it never finishes).
#include "server.hpp"

#include <glib.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <arpa/inet.h>
#include <condition_variable>
#include <future>
#include <mutex>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace dorvane::host {
namespace {

struct Response {
    unsigned status = 0;
    std::string head;
    std::string body;
    bool has_header(std::string_view line) const { return head.find(line) != std::string::npos; }
};

// One request on a fresh connection; reads until the server closes it. Every read waits at
// most 10 s, so a server that waits for bytes that never come fails the test instead of
// hanging it.
Response roundtrip(std::uint16_t port, const std::string& request) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    timeval tv{10, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    EXPECT_EQ(::send(fd, request.data(), request.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(request.size()));
    std::string raw;
    char buf[65536];
    for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;)
        raw.append(buf, n);
    ::close(fd);
    Response r;
    auto split = raw.find("\r\n\r\n");
    if (split == std::string::npos)
        return r;
    r.head = raw.substr(0, split);
    r.body = raw.substr(split + 4);
    std::sscanf(r.head.c_str(), "HTTP/1.%*d %u", &r.status);
    return r;
}

std::string error_of(const Response& r) {
    auto j = nlohmann::json::parse(r.body, nullptr, false);
    return j.is_object() && j.contains("error") ? j["error"].get<std::string>() : "(none)";
}

class ServerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        auto parsed = PageFiles::decompress(embedded_page_files());
        ASSERT_TRUE(parsed) << parsed.error();
        files_.emplace(std::move(*parsed));
        std::promise<std::expected<std::pair<std::uint16_t, std::string>, std::string>> started;
        auto ready = started.get_future();
        loop_thread_ = std::thread([this, &started] { run_loop(started); });
        auto info = ready.get();
        ASSERT_TRUE(info) << info.error();
        port_ = info->first;
        token_ = info->second;
    }

    void TearDown() override {
        if (loop_) {
            g_main_context_invoke(
                ctx_,
                [](gpointer l) {
                    g_main_loop_quit(static_cast<GMainLoop*>(l));
                    return G_SOURCE_REMOVE;
                },
                loop_);
        }
        if (loop_thread_.joinable())
            loop_thread_.join();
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
            repliers_.emplace_back([reply, a = std::string(args)] {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                reply({true, "[" + a + "]"});
            });
            return;
        }
        reply({false, "Command " + std::string(name) + " not found"});
    }

    void run_loop(auto& started) {
        ctx_ = g_main_context_new();
        g_main_context_push_thread_default(ctx_);
        {
            ServeOptions opts;
            opts.max_body = 1024;
            auto server = BrowserServer::start(
                *files_, [this](auto n, auto a, auto r) { dispatch(n, a, std::move(r)); }, opts);
            if (!server) {
                started.set_value(std::unexpected(server.error()));
            } else {
                loop_ = g_main_loop_new(ctx_, FALSE);
                started.set_value(std::pair{(*server)->port(), (*server)->token()});
                g_main_loop_run(loop_);
                g_main_loop_unref(loop_);
            }
        }
        g_main_context_pop_thread_default(ctx_);
        g_main_context_unref(ctx_);
    }

    std::string host() const { return "127.0.0.1:" + std::to_string(port_); }

    std::string call(const std::string& name, const std::string& body,
                     const std::string& extra_headers = "") const {
        return "POST /api/" + name + " HTTP/1.1\r\nHost: " + host() +
               "\r\nConnection: close\r\nContent-Type: application/json\r\nX-Dorvane-Token: " +
               token_ + "\r\n" + extra_headers + "Content-Length: " + std::to_string(body.size()) +
               "\r\n\r\n" + body;
    }

    std::optional<PageFiles> files_;
    std::thread loop_thread_;
    GMainContext* ctx_ = nullptr;
    GMainLoop* loop_ = nullptr;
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

TEST_F(ServerTest, BodiesThatAreNotAJsonObjectGetAClearError) {
    for (const char* body : {"not json", "[1,2]", "", "{\"a\":"}) {
        auto r = roundtrip(port_, call("echo", body));
        EXPECT_EQ(r.status, 400u) << body;
        EXPECT_EQ(error_of(r), "The request body is not a JSON object") << body;
    }
    // The server is still serving.
    EXPECT_EQ(roundtrip(port_, call("echo", "{}")).status, 200u);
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
