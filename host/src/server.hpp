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
// 413 or 415 with {"error": text} when the request itself is refused (see http_guard.hpp).
// Every other path is a page file (GET/HEAD); an unknown path answers the document.
//
// Thread-safety: start() and the server's destruction run on one thread, whose thread-default
// GLib main context serves the requests. Command replies may arrive on any thread; they are
// carried back to that context before the answer is written.
#pragma once

#include "context.hpp"
#include "page_files.hpp"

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
    std::string token; // empty: a fresh random token
};

class BrowserServer {
  public:
    // Listens on 127.0.0.1 and serves in the calling thread's default main context until
    // destroyed. `files` must outlive the server. Fails with a readable text (port taken, ...).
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

} // namespace dorvane::host
