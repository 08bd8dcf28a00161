#include "cli.hpp"
#include "log.hpp"
#include "mode.hpp"
#include "usage.hpp"

#include <cstdio>
#include <string>

#ifdef _WIN32
#include "startup.hpp"

#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <shellapi.h>
#else
#include <dlfcn.h>
#include <filesystem>
#include <unistd.h>
#endif

namespace {

#ifdef _WIN32
// The arguments as the system holds them (UTF-16), as UTF-8 texts: the narrow argv would be in
// the console's code page and lose every name outside it.
std::vector<std::string> arguments(int, char**) {
    std::vector<std::string> args;
    int count = 0;
    wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    for (int i = 1; wide && i < count; ++i) {
        const int size =
            ::WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, nullptr, 0, nullptr, nullptr);
        std::string arg(size > 0 ? static_cast<std::size_t>(size - 1) : 0, '\0');
        if (size > 1)
            ::WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, arg.data(), size, nullptr, nullptr);
        args.push_back(std::move(arg));
    }
    ::LocalFree(wide);
    return args;
}

// Output is UTF-8 bytes exactly as on Linux (no "\r\n" rewriting, so an export written to
// standard output is byte for byte the file), and a console shows it as UTF-8.
void prepare_output() {
    ::_setmode(::_fileno(stdout), _O_BINARY);
    ::_setmode(::_fileno(stderr), _O_BINARY);
    ::SetConsoleOutputCP(CP_UTF8);
}

// One executable: the interactive modes are linked in.
int start_interactive(const dorvane::host::Mode& mode) {
    dorvane::log::install_from_environment();
    return dorvane::host::run_interactive(mode);
}
#else
std::vector<std::string> arguments(int argc, char** argv) {
    return {argv + 1, argv + argc};
}

void prepare_output() {}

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

int start_interactive(const dorvane::host::Mode& mode) {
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
#endif

} // namespace

int main(int argc, char** argv) {
    prepare_output();
    const std::vector<std::string> args = arguments(argc, argv);
    auto mode = dorvane::host::parse_mode(args);
    if (!mode) {
        std::fprintf(stderr, "dorvane: %s\n\n%s", mode.error().c_str(), dorvane::host::usage_text);
        return 2;
    }
    if (*mode)
        return start_interactive(**mode);
#ifndef _WIN32
    // First of all, so that no GLib record (GTK, WebKit) bypasses the logger's filter.
    dorvane::log::route_glib();
#endif
    dorvane::log::install_from_environment();
    return dorvane::host::run_cli(args, stdout, stderr);
}
