#include "cli.hpp"
#include "log.hpp"
#include "mode.hpp"
#include "usage.hpp"

#include <cstdio>
#include <dlfcn.h>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

constexpr const char* module_name = "libdorvane_interactive.so";

// The interactive module: next to the executable in a build tree; once installed, in the
// program's private library folder, DORVANE_MODULE_DIR relative to the executable's folder
// (so an installation works under any prefix).
std::string module_path() {
    std::error_code ec;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec)
        return module_name;
    const std::filesystem::path beside = exe.parent_path() / module_name;
    if (::access(beside.c_str(), F_OK) == 0)
        return beside;
    return (exe.parent_path() / DORVANE_MODULE_DIR / module_name).lexically_normal();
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
        std::fprintf(stderr, "dorvane: %s\n\n%s", mode.error().c_str(), dorvane::host::usage_text);
        return 2;
    }
    if (*mode)
        return run_interactive(**mode);
    // First of all, so that no GLib record (GTK, WebKit) bypasses the logger's filter.
    dorvane::log::route_glib();
    dorvane::log::install_from_environment();
    return dorvane::host::run_cli(args, stdout, stderr);
}
