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

struct WindowMode {};
struct ServeMode {
    std::uint16_t port = 0; // 0: a free port

    bool operator==(const ServeMode&) const = default;
};
using Mode = std::variant<WindowMode, ServeMode>;

// nullopt: the arguments are for the headless front (run_cli). An error is a usage problem.
[[nodiscard]] std::expected<std::optional<Mode>, std::string>
parse_mode(const std::vector<std::string>& args);

} // namespace dorvane::host
