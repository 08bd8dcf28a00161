// The real window and web view, driven through the page's own script context. Needs a display:
// skipped without one (ui/e2e/window.sh runs it under Xvfb).
#include "window.hpp"

#include "dorvane/app/commands.hpp"
#include "page_files.hpp"
#include "startup.hpp"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace dorvane::host {
namespace {

// Runs the main loop until `done` or 20 s have passed. `done` is checked after every event the
// loop handles: whatever it waits for (a load, a script's answer) arrives as such an event, and
// the deadline is one too, so the blocking iteration always wakes.
template <class F> bool spin_until(F done) {
    // The timer callback writes to this local through a plain pointer, so the timer must not
    // outlive the call.
    bool expired = false;
    const guint deadline = g_timeout_add_seconds(
        20,
        [](gpointer flag) {
            *static_cast<bool*>(flag) = true;
            return G_SOURCE_REMOVE;
        },
        &expired);
    while (!done() && !expired)
        g_main_context_iteration(nullptr, TRUE);
    // A timer that fired has removed itself by returning G_SOURCE_REMOVE. Only one that is still
    // pending is removed here, or it would later write to `expired` after this frame is gone.
    if (!expired)
        g_source_remove(deadline);
    // The last iteration can both fire the deadline and fulfil `done`; asking once more counts
    // that as success.
    return !expired || done();
}

class WindowTest : public ::testing::Test {
  protected:
    // Builds one window for the whole suite, so the page and the recorded decisions carry over
    // from test to test. Without a display `view_` stays null, which SetUp turns into a skip of
    // each test.
    static void SetUpTestSuite() {
        const char* display = std::getenv("DISPLAY");
        if (!display || !*display)
            return;
        auto built = build_context();
        ASSERT_TRUE(built) << built.error();
        context_ = new AppContext(std::move(*built));
        commands_ = new app::Commands(app::AppState::create());
        WindowHooks hooks;
        hooks.navigation_decided = [](std::string_view uri, bool allowed) {
            decisions_.emplace_back(uri, allowed);
        };
        auto parts = open_window(
            *context_,
            [](std::string_view n, std::string_view a, app::Reply r) {
                commands_->dispatch(n, a, r);
            },
            std::move(hooks));
        ASSERT_TRUE(parts) << parts.error();
        view_ = WEBKIT_WEB_VIEW(parts->view);
        // The tests run scripts in the page, so its document has to be loaded before the first of
        // them starts.
        ASSERT_TRUE(spin_until([] { return !webkit_web_view_is_loading(view_); }));
    }

    void SetUp() override {
        if (!view_)
            GTEST_SKIP() << "no display";
    }

    // Runs an async function body in the page; answers its result as JSON text.
    static std::string run_js(const char* body) {
        // Empty until the callback has run, which is what the wait below looks at. The callback is
        // a plain C function pointer and cannot capture, so it gets the address of `result` as its
        // user data.
        std::optional<std::string> result;
        webkit_web_view_call_async_javascript_function(
            view_, body, -1, nullptr, nullptr, nullptr, nullptr,
            [](GObject* view, GAsyncResult* res, gpointer out) {
                GError* error = nullptr;
                JSCValue* value = webkit_web_view_call_async_javascript_function_finish(
                    WEBKIT_WEB_VIEW(view), res, &error);
                auto* text = static_cast<std::optional<std::string>*>(out);
                // A null value means that the script threw or could not run. The message becomes
                // the result, so a failing comparison shows it.
                if (!value) {
                    *text = std::string("script failed: ") + (error ? error->message : "?");
                    g_clear_error(&error);
                    return;
                }
                // The result is JSON, so a string arrives with its quotes: `return "blocked"` is
                // compared with "\"blocked\"". A value without a JSON form, such as undefined,
                // gives null here.
                char* json = jsc_value_to_json(value, 0);
                *text = json ? json : "undefined";
                g_free(json);
                g_object_unref(value);
            },
            &result);
        EXPECT_TRUE(spin_until([&] { return result.has_value(); }));
        return result.value_or("timeout");
    }

    static inline AppContext* context_ = nullptr;
    static inline app::Commands* commands_ = nullptr;
    static inline WebKitWebView* view_ = nullptr;
    // The window's navigation decisions, in order (GTK thread only).
    static inline std::vector<std::pair<std::string, bool>> decisions_;
};

TEST_F(WindowTest, BridgeAnswersCommandsWithPromises) {
    EXPECT_EQ(run_js(R"(
        const text = await window.webkit.messageHandlers.dorvane.postMessage(
            {name: "scan_status", args: {}});
        return JSON.parse(text).is_scanning;)"),
              "false");
    // An unknown command must reject the promise; "resolved" would show that the error came back
    // as an ordinary answer.
    EXPECT_EQ(run_js(R"(
        try {
            await window.webkit.messageHandlers.dorvane.postMessage({name: "nope", args: {}});
            return "resolved";
        } catch (e) { return e.message; })"),
              "\"Command nope not found\"");
}

TEST_F(WindowTest, UnknownPathsServeTheDocumentUnderThePolicy) {
    EXPECT_EQ(run_js(R"(
        const r = await fetch("/no/such/file");
        const text = await r.text();
        return [r.status, r.headers.get("content-security-policy"),
                text.includes('<div id="root"></div>')];)"),
              "[200,\"" + std::string(page_csp) + "\",true]");
    EXPECT_EQ(run_js(R"(
        const s = document.createElement("script");
        s.textContent = "document.body.dataset.inline = 'ran'";
        document.head.append(s);
        await new Promise(r => setTimeout(r, 100));
        return document.body.dataset.inline ?? "blocked";)"),
              "\"blocked\"");
}

TEST_F(WindowTest, NavigationAwayFromThePageIsRefused) {
    // Drops the decisions of earlier loads, so that the search below finds only what this test
    // causes.
    decisions_.clear();
    run_js(R"(location.href = "https://example.com/"; return 0;)");
    // An empty optional means not decided yet, which differs from a decision that refused.
    auto example = [] {
        for (const auto& [uri, allowed] : decisions_)
            if (uri == "https://example.com/")
                return std::optional<bool>(allowed);
        return std::optional<bool>();
    };
    // The decision may arrive after the script has already answered, so it is waited for
    // separately.
    ASSERT_TRUE(spin_until([&] { return example().has_value(); }));
    EXPECT_FALSE(*example()) << "the window let the navigation through";
    EXPECT_STREQ(webkit_web_view_get_uri(view_), "dorvane://app/index.html");
}

} // namespace
} // namespace dorvane::host
