#include "cli.hpp"
#include "log.hpp"
#include "mode.hpp"

#include <cstdio>
#include <dlfcn.h>
#include <string>
#include <unistd.h>

namespace {

// The interactive module sits next to the executable.
std::string module_path() {
    std::string exe(4096, '\0');
    ssize_t n = ::readlink("/proc/self/exe", exe.data(), exe.size() - 1);
    if (n <= 0)
        return "libdorvane_interactive.so";
    exe.resize(static_cast<std::size_t>(n));
    return exe.substr(0, exe.rfind('/') + 1) + "libdorvane_interactive.so";
}

int run_interactive(const dorvane::host::Mode& mode) {
    const std::string path = module_path();
    void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) {
        std::fprintf(stderr, "dorvane: cannot load the window and browser mode: %s\n", ::dlerror());
        return 1;
    }
    using Entry = int (*)(const dorvane::host::Mode*);
    auto entry = reinterpret_cast<Entry>(::dlsym(module, "dorvane_run_interactive"));
    if (!entry) {
        std::fprintf(stderr, "dorvane: %s has no entry: %s\n", path.c_str(), ::dlerror());
        return 1;
    }
    return entry(&mode);
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    auto mode = dorvane::host::parse_mode(args);
    if (!mode) {
        std::fprintf(stderr, "dorvane: %s\n\nUsage: dorvane [--serve [--port N]]\n",
                     mode.error().c_str());
        return 2;
    }
    if (*mode)
        return run_interactive(**mode);
    // First of all, so that no GLib record (GIO's trash) bypasses the logger's filter.
    dorvane::log::route_glib();
    dorvane::log::install_from_environment();
    return dorvane::host::run_cli(args, stdout, stderr);
}
