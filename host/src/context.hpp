// What the interactive front ends (the window and browser mode) are handed: the application
// context built once at startup, and the one command entry every transport calls.
//
// Thread-safety: an AppContext is immutable once built and may be read from any thread. A
// Dispatch may be called from any thread; it forwards to app::Commands::dispatch, whose contract
// (one reply per call, possibly later and from another thread) it keeps.
#pragma once

#include "dorvane/app/commands.hpp"
#include "page_files.hpp"
#include "version.hpp"

#include <functional>
#include <string_view>

namespace dorvane::host {

// Package information carried by the host.
struct PackageInfo {
    const char* name = "dorvane";
    const char* version = DORVANE_VERSION;
    const char* description = "A fast, modern disk space analyzer";
    const char* product_name = "Dorvane";
};

// Everything the event loop needs, built once before it starts.
struct AppContext {
    PageFiles page;
    PackageInfo package;
};

// A command call: the command's name, its argument text exactly as the transport received it,
// and where its answer goes.
using Dispatch = std::function<void(std::string_view name, std::string_view args_json, app::Reply)>;

} // namespace dorvane::host
