/*
 * Carries an interactive run from its parsed mode to the end of the process. `run_interactive`
 * creates the state, loads an optional import into it, wraps the command table in a `Dispatch`,
 * then passes that and the context to the server or the window. The context is built on a helper
 * thread that is joined before startup goes on, so the steps stay in sequence.
 */
#include "startup.hpp"

#include "dorvane/app/commands.hpp"
#include "dorvane/app/scan_file.hpp"
#include "log.hpp"
#include "server.hpp"
#ifdef _WIN32
#include "browser_window.hpp"
#include "console.hpp"
#else
#ifdef DORVANE_HAVE_WINDOW
#include "window.hpp"
#endif
#include <glib-unix.h>
#include <glib.h>
#endif

#include <charconv>
#include <cstring>
#include <pthread.h>

namespace dorvane::host {
namespace {

// Whole mebibytes are shortened and other sizes stay exact: 8388608 gives "8MiB", 1000000 gives
// "1000000 bytes".
std::string size_text(std::size_t bytes) {
    if (bytes % (1024 * 1024) == 0)
        return std::to_string(bytes / (1024 * 1024)) + "MiB";
    return std::to_string(bytes) + " bytes";
}

} // namespace

std::expected<AppContext, std::string> build_context() {
    auto page = PageFiles::decompress(embedded_page_files());
    if (!page)
        return std::unexpected(page.error());
    return AppContext{std::move(*page), PackageInfo{}};
}

// The new thread gets only the address of `fn`, which lives in this frame, so once the thread
// exists the join must come before any return.
std::expected<void, std::string> run_on_thread(std::size_t stack_size, std::function<void()> fn) {
    const std::string failure = "unable to create thread with " + size_text(stack_size) + " stack";
    pthread_attr_t attr;
    if (int rc = pthread_attr_init(&attr); rc != 0)
        return std::unexpected(failure + ": " + std::strerror(rc));
    // Pthread calls return their error number instead of setting errno, so `rc` carries the first
    // failure past the attribute clean-up to the message. A rejected stack size skips the thread
    // creation.
    int rc = pthread_attr_setstacksize(&attr, stack_size);
    pthread_t thread{};
    if (rc == 0)
        rc = pthread_create(
            &thread, &attr,
            [](void* f) -> void* {
                (*static_cast<std::function<void()>*>(f))();
                return nullptr;
            },
            &fn);
    pthread_attr_destroy(&attr);
    if (rc != 0)
        return std::unexpected(failure + ": " + std::strerror(rc));
    pthread_join(thread, nullptr);
    return {};
}

namespace {

AppContext build_context_on_its_thread() {
    // Starts empty and is filled on the other thread. Read it only after `ran` is known to be
    // good: when no thread could be made, it is still empty.
    std::optional<std::expected<AppContext, std::string>> built;
    auto ran = run_on_thread(context_stack_size, [&built] { built.emplace(build_context()); });
    if (!ran)
        log::fatal(ran.error());
    if (!*built)
        log::fatal(built->error());
    return std::move(**built);
}

#ifdef _WIN32
// Ctrl+C, Ctrl+Break or closing the console.
void wait_for_stop() {
    windows::wait_for_stop();
}
#else
gboolean quit_loop(gpointer loop) {
    g_main_loop_quit(static_cast<GMainLoop*>(loop));
    return G_SOURCE_REMOVE;
}

// SIGINT or SIGTERM, in GLib's main loop (which also runs what GLib dispatches meanwhile).
void wait_for_stop() {
    // The null context means GLib's default one, where `g_unix_signal_add` also puts its sources,
    // so this loop sees both signals.
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    g_unix_signal_add(SIGINT, quit_loop, loop);
    g_unix_signal_add(SIGTERM, quit_loop, loop);
    g_main_loop_run(loop);
    g_main_loop_unref(loop);
}
#endif

int run_serve(const AppContext& context, Dispatch dispatch, ServeMode mode) {
    raise_descriptor_limit();
    ServeOptions options;
    options.port = mode.port;
    auto server = BrowserServer::start(context.page, std::move(dispatch), options);
    if (!server)
        log::fatal("error while running the application: " + server.error());
    std::printf("Dorvane is served at %s\n(open it in a browser; Ctrl+C stops the server)\n",
                (*server)->address().c_str());
    // A redirected stdout is buffered, so without the flush the address could stay unseen for as
    // long as the server waits.
    std::fflush(stdout);
    wait_for_stop();
    return 0;
}

int run_window_mode(const AppContext& context, Dispatch dispatch) {
#if defined(_WIN32)
    auto ran = windows::run_browser_window(context, std::move(dispatch));
    if (!ran)
        log::fatal("error while running the application: " + ran.error());
    return 0;
#elif defined(DORVANE_HAVE_WINDOW)
    auto ran = run_window(context, std::move(dispatch));
    if (!ran)
        log::fatal("error while running the application: " + ran.error());
    return 0;
#else
    (void)context;
    (void)dispatch;
    log::fatal("error while running the application: this build has no window; start "
               "`dorvane --serve` to use the program in a browser");
#endif
}

} // namespace

int run_interactive(const Mode& mode) {
    auto state = app::AppState::create();
    const std::string& import_file =
        std::visit([](const auto& m) -> const std::string& { return m.import_file; }, mode);
    if (!import_file.empty()) {
        auto tree = app::import_scan(import_file);
        if (!tree) {
            std::fprintf(stderr, "dorvane: %s\n", tree.error().c_str());
            std::fflush(stderr);
            std::_Exit(1);
        }
        (void)state->adopt_tree(std::move(*tree)); // no scan runs yet: never refused
    }
    // Lives until the process ends: the event loop's end ends the process without waiting for
    // scan jobs or detections that still run.
    auto* commands = new app::Commands(state);
    Dispatch dispatch = [commands](std::string_view name, std::string_view args, app::Reply reply) {
        commands->dispatch(name, args, std::move(reply));
    };
    // The window's shell keeps a reference to this local. It stays valid because `_Exit` below
    // ends the process without unwinding this frame.
    const AppContext context = build_context_on_its_thread();
    const int code = std::holds_alternative<ServeMode>(mode)
                         ? run_serve(context, std::move(dispatch), std::get<ServeMode>(mode))
                         : run_window_mode(context, std::move(dispatch));
    // `_Exit` runs no destructors or exit handlers, so buffered output is flushed by hand first.
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(code);
}

} // namespace dorvane::host
