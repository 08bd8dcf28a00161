// The eight named commands between the page and the host.
//
// One entry serves every transport (the window's script-message bridge, the loopback HTTP
// server, the command-line driver): a call is a command name plus the argument object as JSON
// text; the answer is compact JSON text or an error text.
//
// Threads: `dispatch` may be called from any thread. Synchronous commands run on the calling
// thread and call `reply` before `dispatch` returns. detect_cleanup_candidates runs on a worker
// pool of its own and calls `reply` later, from one of that pool's threads; a transport that
// must answer on its own thread hops there itself.
#pragma once

#include "dorvane/app/state.hpp"

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace dorvane::app {

struct CommandResult {
    bool ok = false;
    std::string body; // compact JSON when ok, else the error text (not JSON-quoted)

    bool operator==(const CommandResult&) const = default;
};

using Reply = std::function<void(CommandResult)>;

class Commands {
public:
    explicit Commands(std::shared_ptr<AppState> state);
    ~Commands();
    Commands(const Commands&) = delete;
    Commands& operator=(const Commands&) = delete;

    void dispatch(std::string_view name, std::string_view args_json, Reply reply);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace dorvane::app
