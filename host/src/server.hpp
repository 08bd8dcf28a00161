// Browser mode: the page files and the commands served over HTTP on 127.0.0.1.
//
// Wire format of a command call:
//   POST /api/<name>            (name percent-encoded)
//   Content-Type: application/json
//   X-Dorvane-Token: <token>    (the token handed to the page in the address's fragment)
//   body: the argument object, e.g. {"path":"/home"}, handed to the dispatch unread (the
//         command reads it, so a body that is not an object gets the same argument error as
//         through any other transport)
// Answers: 200 with the command's JSON value; 422 with {"error": text} when the command fails
// (the text is the command's error text, e.g. "Command nope not found"); 400, 403, 405, 411,
// 413, 415 or 501 with {"error": text} when the request itself is refused (see http_guard.hpp).
// Every other path is a page file (GET/HEAD); an unknown path answers the document.
//
// Hostile clients: a request is judged from its line and headers before any body byte is read;
// a refused request is answered and its connection closed, its body never read. The request
// head is bounded in size and time, idle connections time out, each connection serves a bounded
// number of requests, and the number of connections is capped: at the cap, the oldest idle
// connection is closed to make room, and a full descriptor table makes the server back off and
// go on accepting.
//
// Thread-safety: the server runs on threads of its own (one accepting, one per connection up to
// the cap); `dispatch` is called on a connection's thread and may reply from any thread, the
// connection waits for the reply. A long command holds only its own connection. start() and
// the destructor may run on any thread; the destructor waits for the commands in flight.
#pragma once

#include "context.hpp"
#include "page_files.hpp"

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace dorvane::host {

struct ServeOptions {
    std::uint16_t port = 0; // 0: the system picks a free port
    std::uint64_t max_body = 16 * 1024 * 1024;
    std::string token;               // empty: a fresh random token
    std::size_t max_connections = 0; // 0: a quarter of the descriptor limit, 4 to 256
};

class BrowserServer {
  public:
    // Listens on 127.0.0.1 and serves until destroyed. `files` must outlive the server. Fails
    // with a readable text (port taken, ...).
    [[nodiscard]] static std::expected<std::unique_ptr<BrowserServer>, std::string>
    start(const PageFiles& files, Dispatch dispatch, ServeOptions options);

    ~BrowserServer();
    BrowserServer(const BrowserServer&) = delete;
    BrowserServer& operator=(const BrowserServer&) = delete;

    [[nodiscard]] std::uint16_t port() const;
    [[nodiscard]] const std::string& token() const;
    // The address to open: "http://127.0.0.1:PORT/#token=TOKEN".
    [[nodiscard]] std::string address() const;

    struct Impl;

  private:
    explicit BrowserServer(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

// Raises the process's soft limit of open descriptors to its hard limit, so that a burst of
// connections does not starve the scans. Answers the soft limit in force afterwards.
std::uint64_t raise_descriptor_limit();

} // namespace dorvane::host
