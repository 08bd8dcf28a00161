#include "cli.hpp"
#include "log.hpp"
#include "startup.hpp"

#include <cstdio>

int main(int argc, char** argv) {
    // First of all, so that no GLib record (GTK, WebKit, GIO) bypasses the logger's filter.
    dorvane::log::route_glib();
    dorvane::log::install_from_environment();
    std::vector<std::string> args(argv + 1, argv + argc);
    auto mode = dorvane::host::parse_mode(args);
    if (!mode) {
        std::fprintf(stderr, "dorvane: %s\n\nUsage: dorvane [--serve [--port N]]\n",
                     mode.error().c_str());
        return 2;
    }
    if (*mode)
        return dorvane::host::run_interactive(**mode);
    return dorvane::host::run_cli(args, stdout, stderr);
}
