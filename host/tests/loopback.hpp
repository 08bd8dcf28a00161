// Test helpers for browser mode over real sockets: a server running on a thread of its own, and
// a client that writes a request byte for byte and reads the whole answer. Every wait is
// bounded, so a server that never answers fails the test instead of hanging it.
//
// Thread-safety: a Served is made and destroyed on one thread; port(), token() and context()
// may be read from any thread while it lives. roundtrip may run on several threads at once.
#pragma once

#include "server.hpp"

#include <glib.h>

#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

namespace dorvane::host::test_support {

struct Response {
    unsigned status = 0;
    std::string head;
    std::string body;
    bool has_header(std::string_view line) const { return head.find(line) != std::string::npos; }
};

// One request on a fresh connection; reads until the server closes it. Every read waits at
// most 10 s.
Response roundtrip(std::uint16_t port, const std::string& request);

// The "error" text of a JSON error answer; "(none)" when the body is not one.
std::string error_of(const Response& response);

// A POST of `body` to the command `name` (written into the address as given), with the token.
std::string command_request(std::uint16_t port, std::string_view token, std::string_view name,
                            std::string_view body, std::string_view extra_headers = "");

// A BrowserServer of the embedded page, started on a thread of its own whose thread-default
// main context runs until the Served is destroyed.
class Served {
  public:
    // Fails with the page's or the server's start error.
    [[nodiscard]] static std::expected<std::unique_ptr<Served>, std::string>
    start(Dispatch dispatch, ServeOptions options = {});
    ~Served();
    Served(const Served&) = delete;
    Served& operator=(const Served&) = delete;

    std::uint16_t port() const { return port_; }
    const std::string& token() const { return token_; }
    // The main context the server runs on.
    GMainContext* context() const { return context_; }

  private:
    explicit Served(PageFiles files) : files_(std::move(files)) {}

    PageFiles files_;
    std::thread thread_;
    GMainContext* context_ = nullptr;
    GMainLoop* loop_ = nullptr;
    std::uint16_t port_ = 0;
    std::string token_;
};

} // namespace dorvane::host::test_support
