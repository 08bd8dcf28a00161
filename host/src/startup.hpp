// Startup of the program's two interactive modes: the window (no arguments) and browser mode
// (`--serve [--port N]`). The headless modes (--scan, --call) stay in cli.hpp and never touch
// GTK.
//
// Order (after main has installed the logger): the shared state and the command table; the
// application context (page files decompressed, window settings) built on a thread of its own
// with an 8 MiB stack; then the event loop, which owns the process until it quits.
#pragma once

#include "context.hpp"
#include "mode.hpp"

#include <cstdint>
#include <cstdio>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace dorvane::host {

// Builds the context: decompresses the page files. Fails on a damaged page.
[[nodiscard]] std::expected<AppContext, std::string> build_context();

inline constexpr std::size_t context_stack_size = 8 * 1024 * 1024;

// Runs `fn` on a new thread whose stack reservation is `stack_size` bytes and waits for it.
// Fails with "unable to create thread with 8MiB stack: <system error>" when the thread cannot
// be made (the text names the size asked for).
[[nodiscard]] std::expected<void, std::string> run_on_thread(std::size_t stack_size,
                                                             std::function<void()> fn);

// Runs the window or browser mode to its end; answers the exit code. Fatal startup failures
// end the process with their message.
int run_interactive(const Mode& mode);

} // namespace dorvane::host
