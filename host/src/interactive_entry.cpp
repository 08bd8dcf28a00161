// The entry of the interactive module (window and browser mode). The executable loads this
// module only when one of those modes is asked for, so the headless modes never map GTK,
// WebKit or the HTTP server: that keeps their start fast and their memory to what the scan needs.
#include "log.hpp"
#include "startup.hpp"

extern "C" __attribute__((visibility("default"))) int
dorvane_run_interactive(const dorvane::host::Mode* mode) {
    // First of all, so that no GLib record (GTK, WebKit, GIO) bypasses the logger's filter.
    dorvane::log::route_glib();
    dorvane::log::install_from_environment();
    return dorvane::host::run_interactive(*mode);
}
