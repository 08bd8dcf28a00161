/*
 * Shows the page in a GTK window and connects it to the program. `open_window` makes one `Shell`
 * and hands it as user data to the scheme handler, the two script-message handlers and the
 * navigation policy, which find the context, the dispatcher and the hooks through it. A page
 * command goes through `on_command` to the dispatcher, and its result returns through
 * `deliver_reply` on the main context, whichever thread produced it. Links reach the system by way
 * of `open_link`, whether they come as a script message or as a refused new window. `run_window`
 * adds the event loop.
 */
#include "window.hpp"

#include "log.hpp"
#include "webview_policy.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdlib>
#include <memory>

namespace dorvane::host {
namespace {

constexpr const char* shell_target = "dorvane::window";
constexpr const char* view_target = "dorvane::webview";

// Shared by the callbacks as their `data` pointer. `context` is a reference, so the caller's
// object must live as long as the view can ask for page files or commands can answer.
struct Shell {
    const AppContext& context;
    Dispatch dispatch;
    WindowHooks hooks;
    JSCContext* js = nullptr; // one context for every reply; made after the web context exists
};

// --- Page files under dorvane://app/ ------------------------------------------------------------

void serve_page_file(WebKitURISchemeRequest* request, gpointer data) {
    const auto* shell = static_cast<const Shell*>(data);
    const char* path = webkit_uri_scheme_request_get_path(request);
    // A missing path is looked up as "/". Whatever the lookup gives is sent with status 200, so
    // this handler has no error answer of its own.
    const PageFile& file = shell->context.page.lookup(path ? path : "/");
    DORVANE_LOG_AT(view_target, log::Level::Debug, "page file {} ({} bytes)", path ? path : "",
                   file.bytes.size());
    // The stream reads straight from the page's bytes: nothing is copied and, with no destroy
    // function, nothing is freed. WebKit may read after this function has returned, so the bytes
    // must stay in place and unchanged.
    GInputStream* stream =
        g_memory_input_stream_new_from_data(file.bytes.data(), file.bytes.size(), nullptr);
    WebKitURISchemeResponse* response =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(file.bytes.size()));
    webkit_uri_scheme_response_set_status(response, 200, nullptr);
    const std::string type(file.content_type);
    webkit_uri_scheme_response_set_content_type(response, type.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_replace(headers, "Content-Type", type.c_str());
    soup_message_headers_replace(headers, "Content-Security-Policy", std::string(page_csp).c_str());
    soup_message_headers_replace(headers, "X-Content-Type-Options", "nosniff");
    soup_message_headers_replace(headers, "Cache-Control", "no-store");
    webkit_uri_scheme_response_set_http_headers(response, headers); // takes ownership
    // The request takes its own reference to the response, and the response to the stream, so the
    // two unrefs below give up only ours.
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
}

// --- Command bridge
// -------------------------------------------------------------------------------

struct PendingReply {
    // One answer on its way to the main thread. It owns one reference to `reply`, taken in
    // `on_command` and given back in `drop_reply`.
    Shell* shell;
    WebKitScriptMessageReply* reply;
    app::CommandResult result;
};

// Runs once on the main context, then GLib calls `drop_reply` as the destroy function. This
// function therefore must not free `p` or release the reply itself.
gboolean deliver_reply(gpointer data) {
    auto* p = static_cast<PendingReply*>(data);
    // `body` has two meanings: the JSON answer when `ok` is set, otherwise the error text with
    // which the page's promise is rejected.
    if (p->result.ok) {
        // The answer travels as JSON text; the page parses it (faster than building objects).
        JSCValue* value = jsc_value_new_string(p->shell->js, p->result.body.c_str());
        webkit_script_message_reply_return_value(p->reply, value);
        g_object_unref(value);
    } else
        webkit_script_message_reply_return_error_message(p->reply, p->result.body.c_str());
    return G_SOURCE_REMOVE;
}

void drop_reply(gpointer data) {
    auto* p = static_cast<PendingReply*>(data);
    webkit_script_message_reply_unref(p->reply); // on the main thread, as WebKit requires
    delete p;
}

// Gives the dispatcher JSON text in every case: a null pointer, undefined, null or a value that
// has no JSON form, such as a function, becomes "{}". The caller keeps ownership of `value`.
std::string json_of(JSCValue* value) {
    if (!value || jsc_value_is_undefined(value) || jsc_value_is_null(value))
        return "{}";
    char* text = jsc_value_to_json(value, 0);
    std::string out = text ? text : "{}";
    g_free(text);
    return out;
}

gboolean on_command(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                    gpointer data) {
    auto* shell = static_cast<Shell*>(data);
    // The message comes from page script and can be of any type, so the property is read only from
    // an object. A string or number message leaves `name` null and gets the error reply below.
    JSCValue* name =
        jsc_value_is_object(message) ? jsc_value_object_get_property(message, "name") : nullptr;
    if (!name || !jsc_value_is_string(name)) {
        if (name)
            g_object_unref(name);
        webkit_script_message_reply_return_error_message(reply,
                                                         "A command call needs a command name");
        // TRUE tells WebKit that the message is handled. It is returned for errors too, because
        // the reply has already been given.
        return TRUE;
    }
    char* command = jsc_value_to_string(name);
    g_object_unref(name);
    // A call without "args" yields undefined here, which `json_of` turns into "{}".
    JSCValue* args = jsc_value_object_get_property(message, "args");
    const std::string args_json = json_of(args);
    if (args)
        g_object_unref(args);
    DORVANE_LOG_AT(view_target, log::Level::Debug, "command {}", command);

    // WebKit's own reference may end when this handler returns, while the answer can come much
    // later from another thread. The extra reference keeps the reply alive until `drop_reply`.
    // Only one is taken per command, so the callback must be called no more than once.
    webkit_script_message_reply_ref(reply);
    shell->dispatch(command, args_json, [shell, reply](app::CommandResult result) {
        // Runs inline when the reply comes on the main thread, otherwise hops there.
        g_main_context_invoke_full(nullptr, G_PRIORITY_DEFAULT, deliver_reply,
                                   new PendingReply{shell, reply, std::move(result)}, drop_reply);
    });
    // `dispatch` receives the name and the arguments as views of `command` and `args_json`, which
    // both end with this call. Work that goes on after `dispatch` returns needs copies of them.
    g_free(command);
    return TRUE;
}

// --- Links and navigation
// -------------------------------------------------------------------------

void launched(GObject*, GAsyncResult* result, gpointer) {
    GError* error = nullptr;
    if (!g_app_info_launch_default_for_uri_finish(result, &error)) {
        DORVANE_LOG_AT(shell_target, log::Level::Warn, "cannot open link: {}",
                       error ? error->message : "unknown error");
        g_clear_error(&error);
    }
}

// Both routes to the system's handler meet here, so the address check stands in one place. Refused
// addresses are only logged. A null `uri` is accepted and refused like the others.
void open_link(const char* uri) {
    if (!uri || !is_openable_link(uri)) {
        DORVANE_LOG_AT(shell_target, log::Level::Info, "not opening link {}", uri ? uri : "");
        return;
    }
    DORVANE_LOG_AT(shell_target, log::Level::Info, "opening link {}", uri);
    // The launch is asynchronous so that a slow handler does not stall the event loop; a failure
    // shows up only in the log, through `launched`.
    g_app_info_launch_default_for_uri_async(uri, nullptr, nullptr, launched, nullptr);
}

gboolean on_open_link(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                      gpointer data) {
    if (jsc_value_is_string(message)) {
        char* uri = jsc_value_to_string(message);
        open_link(uri);
        g_free(uri);
    }
    // The page is answered with undefined in each case, even when the message was no string or the
    // link was refused, so its promise settles but does not tell whether a link was opened.
    JSCValue* nothing = jsc_value_new_undefined(static_cast<Shell*>(data)->js);
    webkit_script_message_reply_return_value(reply, nothing);
    g_object_unref(nothing);
    return TRUE;
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer data) {
    // FALSE leaves response decisions to WebKit's default. The two remaining types both carry a
    // navigation decision, which makes the cast below valid.
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE)
        return FALSE;
    const auto& decided = static_cast<const Shell*>(data)->hooks.navigation_decided;
    auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    // Only navigation within the existing view can pass. A request for a new window is refused
    // even when its address is our own page.
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && uri && is_own_page_uri(uri)) {
        webkit_policy_decision_use(decision);
        if (decided)
            decided(uri, true);
        return TRUE;
    }
    if (decided)
        decided(uri ? uri : "", false);
    DORVANE_LOG_AT(view_target, log::Level::Debug, "refused navigation to {}", uri ? uri : "");
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION &&
        webkit_navigation_action_is_user_gesture(action))
        open_link(uri);
    webkit_policy_decision_ignore(decision);
    return TRUE;
}

void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer) {
    DORVANE_LOG_AT(view_target, log::Level::Error, "the web process ended (reason {})",
                   static_cast<int>(reason));
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
    if (event == WEBKIT_LOAD_FINISHED)
        DORVANE_LOG_AT(view_target, log::Level::Info, "page loaded: {}",
                       webkit_web_view_get_uri(view) ? webkit_web_view_get_uri(view) : "");
}

// --- Building the window ----------------------------------------------------------------------

WebKitUserContentManager* make_content_manager(Shell* shell) {
    WebKitUserContentManager* ucm = webkit_user_content_manager_new();
    const std::string commands(command_handler_name);
    const std::string links(open_link_handler_name);
    // The part after "::" must equal the name registered below, or the handler is never called.
    // Connecting before registering leaves no moment in which a message could arrive unheard.
    g_signal_connect(ucm, ("script-message-with-reply-received::" + commands).c_str(),
                     G_CALLBACK(on_command), shell);
    webkit_user_content_manager_register_script_message_handler_with_reply(ucm, commands.c_str(),
                                                                           nullptr);
    g_signal_connect(ucm, ("script-message-with-reply-received::" + links).c_str(),
                     G_CALLBACK(on_open_link), shell);
    webkit_user_content_manager_register_script_message_handler_with_reply(ucm, links.c_str(),
                                                                           nullptr);
    // The two null lists mean no address filter, so the script goes into each page of the top
    // frame, but not into nested frames.
    WebKitUserScript* script =
        webkit_user_script_new(injected_script, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(ucm, script);
    webkit_user_script_unref(script);
    return ucm;
}

GtkWidget* make_web_view(Shell* shell) {
    WebKitWebContext* web = webkit_web_context_new_ephemeral();
    const std::string scheme(page_scheme);
    // No destroy function is given for `shell`, because it is never freed. The scheme has to be
    // known before the first load, which `open_window` starts after this function returns.
    webkit_web_context_register_uri_scheme(web, scheme.c_str(), serve_page_file, shell, nullptr);
    // Makes WebKit treat the scheme like https, so that the page is not handled as insecure
    // content.
    webkit_security_manager_register_uri_scheme_as_secure(
        webkit_web_context_get_security_manager(web), scheme.c_str());
    shell->js = jsc_context_new();

    WebKitUserContentManager* ucm = make_content_manager(shell);
    // Both properties can be set only while the view is constructed, hence `g_object_new`. The
    // view holds its own references, so ours are released right after.
    GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web,
                                              "user-content-manager", ucm, nullptr));
    g_object_unref(ucm);
    g_object_unref(web);

    WebKitSettings* settings = webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view));
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    // The variable only has to exist: even an empty DORVANE_DEVTOOLS turns the developer tools on.
    webkit_settings_set_enable_developer_extras(settings,
                                                std::getenv("DORVANE_DEVTOOLS") != nullptr);
    // GdkRGBA takes fractions from 0 to 1: 0x1a is 26, and 26 / 255 is about 0.10. The colour
    // shows wherever the page has painted nothing yet.
    const GdkRGBA ground{0x1a / 255.0, 0x1a / 255.0, 0x2e / 255.0, 1.0};
    webkit_web_view_set_background_color(WEBKIT_WEB_VIEW(view), &ground);

    g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), shell);
    g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated),
                     nullptr);
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), nullptr);
    return view;
}

GtkWidget* make_window(const PackageInfo& package) {
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_widget_set_name(window, "main");
    gtk_window_set_title(GTK_WINDOW(window), package.product_name);
    gtk_window_set_default_size(GTK_WINDOW(window), 1200, 800);
    GdkGeometry hints{};
    hints.min_width = 800;
    hints.min_height = 600;
    gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &hints, GDK_HINT_MIN_SIZE);
    GdkPixbuf* icon = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, 32, 32);
    // The pixel is written as RRGGBBAA, so the last byte, ff, makes the icon opaque.
    gdk_pixbuf_fill(icon, 0x0f3460ffu);
    gtk_window_set_icon(GTK_WINDOW(window), icon);
    g_object_unref(icon);
    return window;
}

} // namespace

std::expected<WindowParts, std::string> open_window(const AppContext& context, Dispatch dispatch,
                                                    WindowHooks hooks) {
    // Both names are set before GTK starts, since GTK derives the window class from the program
    // name during initialisation.
    g_set_prgname(context.package.name);
    g_set_application_name(context.package.product_name);
    // The checking variant returns FALSE when no display opens, where `gtk_init` would end the
    // process. That leaves room for the hint about browser mode.
    if (!gtk_init_check(nullptr, nullptr)) {
        auto set = [](const char* name) {
            const char* v = std::getenv(name);
            return v && *v;
        };
        // An empty variable counts as unset. With DISPLAY="" and no WAYLAND_DISPLAY the message is
        // "no display"; with DISPLAY=":9" and no server there it is "cannot open the display".
        const bool no_display = !set("DISPLAY") && !set("WAYLAND_DISPLAY");
        return std::unexpected(std::string(no_display ? "no display (DISPLAY and WAYLAND_DISPLAY "
                                                        "are not set)"
                                                      : "cannot open the display") +
                               "; start `dorvane --serve` to use the program in a browser");
    }
    DORVANE_LOG_AT(shell_target, log::Level::Info, "GTK {}.{}.{}, WebKitGTK {}.{}.{}",
                   gtk_get_major_version(), gtk_get_minor_version(), gtk_get_micro_version(),
                   webkit_get_major_version(), webkit_get_minor_version(),
                   webkit_get_micro_version());
    // Lives as long as the process; late replies may still refer to it.
    auto* shell = new Shell{context, std::move(dispatch), std::move(hooks)};
    GtkWidget* window = make_window(context.package);
    GtkWidget* view = make_web_view(shell);
    gtk_container_add(GTK_CONTAINER(window), view);
    // Loading starts only now, when the scheme, the message handlers and the policy callback are
    // in place, so the first navigation already goes through `on_decide_policy`.
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), std::string(page_start_uri).c_str());
    gtk_widget_show_all(window);
    gtk_window_present(GTK_WINDOW(window));
    DORVANE_LOG_AT(shell_target, log::Level::Debug, "window shown");
    // The pointers are borrowed: GTK owns the window and the window owns the view, so both become
    // invalid once the window is destroyed.
    return WindowParts{window, view};
}

std::expected<void, std::string> run_window(const AppContext& context, Dispatch dispatch) {
    auto parts = open_window(context, std::move(dispatch));
    if (!parts)
        return std::unexpected(parts.error());
    // Closing the window does not end `gtk_main` by itself; this connection does, and it must be
    // made before the loop starts.
    g_signal_connect(parts->window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    DORVANE_LOG_AT(shell_target, log::Level::Debug, "entering the event loop");
    // The loop runs GLib's default context, so answers sent from other threads through
    // `g_main_context_invoke_full` are delivered here.
    gtk_main();
    DORVANE_LOG_AT(shell_target, log::Level::Debug, "event loop ended");
    return {};
}

} // namespace dorvane::host
