/*
 * Sorts the arguments into window mode, serve mode or neither, looking only at their number and
 * the first one before it reads the options of --serve. Files named by --import are passed on
 * unopened.
 */
#include "mode.hpp"

#include <charconv>

namespace dorvane::host {
namespace {

std::expected<std::uint16_t, std::string> parse_port(std::string_view text) {
    unsigned value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The end check refuses trailing characters as in "80x", and the range check must come before
    // the cast, which would turn 65536 into 0.
    if (text.empty() || ec != std::errc() || end != text.data() + text.size() || value > 65535)
        return std::unexpected("--port takes a port number from 0 to 65535, not '" +
                               std::string(text) + "'");
    return static_cast<std::uint16_t>(value);
}

} // namespace

std::expected<std::optional<Mode>, std::string> parse_mode(const std::vector<std::string>& args) {
    if (args.empty())
        return Mode{WindowMode{}};
    if (args.size() == 2 && args[0] == "--import")
        return Mode{WindowMode{args[1]}};
    if (args[0] != "--serve")
        return std::nullopt;
    ServeMode serve;
    for (std::size_t i = 1; i < args.size(); ++i) {
        // The name is checked before its value, so a stray last word is reported as unknown and
        // not as lacking a value.
        if (args[i] != "--port" && args[i] != "--import")
            return std::unexpected("unknown argument '" + args[i] + "'");
        if (i + 1 >= args.size())
            return std::unexpected(args[i] + " needs a value");
        if (args[i] == "--import") {
            // Steps over the value as well; a repeated option overwrites the earlier one.
            serve.import_file = args[++i];
            continue;
        }
        auto port = parse_port(args[++i]);
        if (!port)
            return std::unexpected(port.error());
        serve.port = *port;
    }
    return Mode{serve};
}

} // namespace dorvane::host
