// The program's window: one GTK window holding a WebKit web view that shows our page from
// memory, with the command bridge and the link-opening facility.
//
// Settings: label "main", title "Dorvane", 1200×800, at least 800×600, a 32×32 icon of #0f3460,
// placed by the system. The web context is ephemeral (nothing is stored between runs); the page
// is served under dorvane://app/ with the content-security policy; navigation away from it is
// refused; links go to the system's handler only for http(s)/mailto/tel addresses.
//
// Thread-safety: run_window runs on the thread that called it and must be the only GTK user.
#pragma once

#include "context.hpp"

#include <expected>
#include <functional>
#include <string>
#include <string_view>

typedef struct _GtkWidget GtkWidget;

namespace dorvane::host {

struct WindowParts {
    GtkWidget* window;
    GtkWidget* view; // the WebKitWebView
};

// Test seam: lets a test wait for the window's own decisions instead of for time to pass.
// Called on the GTK thread; empty in production.
struct WindowHooks {
    // Each navigation the view asked about, and whether the window let it through (after the
    // decision was handed to the view).
    std::function<void(std::string_view uri, bool allowed)> navigation_decided;
};

// Initialises GTK, creates the window and its web view and starts loading the page; the caller
// runs the event loop. Fails when no display can be opened.
[[nodiscard]] std::expected<WindowParts, std::string>
open_window(const AppContext& context, Dispatch dispatch, WindowHooks hooks = {});

// open_window, then the event loop until the window is closed.
[[nodiscard]] std::expected<void, std::string> run_window(const AppContext& context,
                                                          Dispatch dispatch);

} // namespace dorvane::host
