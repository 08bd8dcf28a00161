// The Windows window: no web-view library can be built here, so the program serves its page on
// the loopback server (token, Host and Origin guards as in browser mode) and opens it in
// Microsoft Edge's app mode -- a window of its own, without tabs or address bar, on a private
// profile -- or, without Edge, in the default browser. The program lives while that window's
// browser process lives, or until Ctrl+C.
#pragma once

#include "context.hpp"

#include <expected>
#include <optional>
#include <string>

namespace dorvane::host::windows {

// msedge.exe as the system registers it (App Paths), else in its usual install folders;
// nothing when Edge is not installed.
[[nodiscard]] std::optional<std::wstring> find_edge();

// The command line that opens `url` in Edge's app mode with its own profile folder `profile`.
[[nodiscard]] std::wstring app_command_line(const std::wstring& edge, const std::string& url,
                                            const std::wstring& profile);

// Serves the page and opens the window; returns when the window's browser process ends or
// Ctrl+C is pressed. Fails when the server cannot start or no browser can be opened.
[[nodiscard]] std::expected<void, std::string> run_browser_window(const AppContext& context,
                                                                  Dispatch dispatch);

} // namespace dorvane::host::windows
