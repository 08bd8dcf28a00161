// Which of the program's modes the arguments ask for. Kept apart from the interactive code so
// that the headless front can decide without loading GTK, WebKit or the HTTP server.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace dorvane::host {

struct WindowMode {
    std::string import_file; // non-empty: the window opens on this export instead of a scan

    bool operator==(const WindowMode&) const = default;
};
struct ServeMode {
    std::uint16_t port = 0;  // 0: a free port
    std::string import_file; // as WindowMode's

    bool operator==(const ServeMode&) const = default;
};
using Mode = std::variant<WindowMode, ServeMode>;

// nullopt: the arguments are for the headless front (run_cli). An error is a usage problem.
// `--import FILE` alone opens the window on an export; `--serve` takes `--import FILE` too.
// `--import FILE` with any other option is headless (it prints or re-exports the import).
[[nodiscard]] std::expected<std::optional<Mode>, std::string>
parse_mode(const std::vector<std::string>& args);

} // namespace dorvane::host
