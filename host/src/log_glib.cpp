// GLib's structured log records (GTK, WebKit, GIO) routed into the process's logger. Linux only:
// the Windows build has no GLib.
#include "log.hpp"

#include <glib.h>

namespace dorvane::log {

std::string_view glib_target(const char* domain) {
    return domain && *domain ? std::string_view(domain) : std::string_view("glib");
}

// The flags are a bit mask that may carry more than the level, so each level is tested by its bit,
// the most severe first. What is left, such as G_LOG_LEVEL_DEBUG, becomes Debug.
Level glib_level(int flags) {
    if (flags & (G_LOG_LEVEL_ERROR | G_LOG_LEVEL_CRITICAL))
        return Level::Error;
    if (flags & G_LOG_LEVEL_WARNING)
        return Level::Warn;
    if (flags & (G_LOG_LEVEL_MESSAGE | G_LOG_LEVEL_INFO))
        return Level::Info;
    return Level::Debug;
}

namespace {

GLogWriterOutput glib_writer(GLogLevelFlags flags, const GLogField* fields, gsize n, gpointer) {
    const char* domain = nullptr;
    std::string_view message;
    for (gsize i = 0; i < n; ++i) {
        std::string_view key = fields[i].key;
        // GLib marks a NUL-terminated value with a negative length. The domain is taken only in
        // that form because glib_target reads it as a C string, while a message with a stated
        // length is viewed by that length.
        if (key == "GLIB_DOMAIN" && fields[i].length < 0)
            domain = static_cast<const char*>(fields[i].value);
        else if (key == "MESSAGE")
            message = fields[i].length < 0
                          ? std::string_view(static_cast<const char*>(fields[i].value))
                          : std::string_view(static_cast<const char*>(fields[i].value),
                                             static_cast<std::size_t>(fields[i].length));
    }
    write(glib_target(domain), glib_level(flags), message);
    // Returned for records the filter drops as well, so GLib regards them as dealt with.
    return G_LOG_WRITER_HANDLED;
}

} // namespace

void route_glib() {
    g_log_set_writer_func(glib_writer, nullptr, nullptr);
}

} // namespace dorvane::log
