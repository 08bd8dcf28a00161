#include "server.hpp"

#include "http_guard.hpp"
#include "log.hpp"

#include <libsoup/soup.h>
#include <nlohmann/json.hpp>

#include <optional>

namespace dorvane::host {
namespace {

constexpr const char* log_target = "dorvane::serve";

void set_json(SoupServerMessage* msg, unsigned status, const std::string& body) {
    soup_server_message_set_status(msg, status, nullptr);
    auto* headers = soup_server_message_get_response_headers(msg);
    soup_message_headers_replace(headers, "Cache-Control", "no-store");
    soup_message_headers_replace(headers, "X-Content-Type-Options", "nosniff");
    soup_server_message_set_response(msg, "application/json", SOUP_MEMORY_COPY, body.data(),
                                     body.size());
}

void set_error(SoupServerMessage* msg, unsigned status, std::string_view text) {
    set_json(msg, status, nlohmann::json{{"error", text}}.dump());
}

std::optional<std::string_view> header(SoupMessageHeaders* h, const char* name) {
    const char* v = soup_message_headers_get_one(h, name);
    if (!v)
        return std::nullopt;
    return std::string_view(v);
}

RequestHead read_head(SoupServerMessage* msg) {
    auto* h = soup_server_message_get_request_headers(msg);
    RequestHead r;
    r.method = soup_server_message_get_method(msg);
    r.path = g_uri_get_path(soup_server_message_get_uri(msg));
    r.host = header(h, "Host");
    r.origin = header(h, "Origin");
    r.sec_fetch_site = header(h, "Sec-Fetch-Site");
    r.token = header(h, std::string(token_header).c_str());
    r.content_type = header(h, "Content-Type");
    if (soup_message_headers_get_encoding(h) == SOUP_ENCODING_CONTENT_LENGTH)
        r.content_length = static_cast<std::uint64_t>(soup_message_headers_get_content_length(h));
    return r;
}

} // namespace

struct BrowserServer::Impl {
    const PageFiles& files;
    Dispatch dispatch;
    Guard guard;
    std::string token;
    std::uint16_t port = 0;
    std::uint64_t max_body;
    SoupServer* server = nullptr;
    GMainContext* context = nullptr;

    Impl(const PageFiles& f, Dispatch d, std::string t, std::uint16_t p, std::uint64_t max)
        : files(f), dispatch(std::move(d)), guard(t, p, max), token(std::move(t)), port(p),
          max_body(max) {}

    ~Impl() {
        if (server) {
            soup_server_disconnect(server);
            g_object_unref(server);
        }
        if (context)
            g_main_context_unref(context);
    }

    static void early(SoupServer*, SoupServerMessage* msg, const char*, GHashTable*, gpointer self);
    static void handle(SoupServer*, SoupServerMessage* msg, const char* path, GHashTable*,
                       gpointer self);
    void serve_file(SoupServerMessage* msg, const char* path) const;
    void serve_command(SoupServerMessage* msg, const char* path) const;
};

namespace {

// Answers a refused request on a connection taken away from the HTTP machinery, then closes
// it: the body (too large, or of unknown length) is never read.
void refuse_and_close(SoupServerMessage* msg, const Refusal& refusal) {
    const std::string body = nlohmann::json{{"error", refusal.text}}.dump();
    const std::string response =
        "HTTP/1.1 " + std::to_string(refusal.status) + " " +
        soup_status_get_phrase(refusal.status) +
        "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
        "\r\nCache-Control: no-store\r\nX-Content-Type-Options: nosniff\r\nConnection: "
        "close\r\n\r\n" +
        body;
    GIOStream* stream = soup_server_message_steal_connection(msg);
    if (!stream)
        return;
    GOutputStream* out = g_io_stream_get_output_stream(stream);
    g_output_stream_write_all(out, response.data(), response.size(), nullptr, nullptr, nullptr);
    if (G_IS_SOCKET_CONNECTION(stream))
        g_socket_shutdown(g_socket_connection_get_socket(G_SOCKET_CONNECTION(stream)), FALSE, TRUE,
                          nullptr);
    g_io_stream_close(stream, nullptr, nullptr);
    g_object_unref(stream);
}

// A refused request whose body is small enough is still read to its end, but not kept, so the
// answer reaches the client on a clean connection.
void refuse(SoupServerMessage* msg, const Refusal& refusal) {
    set_error(msg, refusal.status, refusal.text);
    soup_message_body_set_accumulate(soup_server_message_get_request_body(msg), FALSE);
    soup_message_headers_replace(soup_server_message_get_response_headers(msg), "Connection",
                                 "close");
}

} // namespace

// Runs once the request line and headers are read, before any body byte.
void BrowserServer::Impl::early(SoupServer*, SoupServerMessage* msg, const char*, GHashTable*,
                                gpointer self) {
    auto* impl = static_cast<Impl*>(self);
    RequestHead head = read_head(msg);
    auto refusal = impl->guard.check(head);
    if (!refusal)
        return;
    DORVANE_LOG_AT(log_target, log::Level::Info, "refused {} {}: {} {}", head.method, head.path,
                   refusal->status, refusal->text);
    const bool unbounded_body = !head.content_length || *head.content_length > impl->max_body;
    if (unbounded_body && head.method != "GET" && head.method != "HEAD")
        refuse_and_close(msg, *refusal);
    else
        refuse(msg, *refusal);
}

void BrowserServer::Impl::handle(SoupServer*, SoupServerMessage* msg, const char* path, GHashTable*,
                                 gpointer self) {
    auto* impl = static_cast<Impl*>(self);
    if (is_command_path(path))
        impl->serve_command(msg, path);
    else
        impl->serve_file(msg, path);
}

void BrowserServer::Impl::serve_file(SoupServerMessage* msg, const char* path) const {
    const PageFile& file = files.lookup(path);
    DORVANE_LOG_AT(log_target, log::Level::Debug, "GET {} ({} bytes)", path, file.bytes.size());
    soup_server_message_set_status(msg, 200, nullptr);
    auto* headers = soup_server_message_get_response_headers(msg);
    soup_message_headers_replace(headers, "Content-Security-Policy", std::string(page_csp).c_str());
    soup_message_headers_replace(headers, "X-Frame-Options", "DENY");
    soup_message_headers_replace(headers, "X-Content-Type-Options", "nosniff");
    soup_message_headers_replace(headers, "Cache-Control", "no-store");
    soup_message_headers_replace(headers, "Referrer-Policy", "no-referrer");
    soup_server_message_set_response(msg, std::string(file.content_type).c_str(),
                                     SOUP_MEMORY_STATIC, file.bytes.data(), file.bytes.size());
}

namespace {

// One command call in flight. The reply may come from any thread; the answer is always written
// on the server's context, and the message is held until then.
struct Call {
    SoupServerMessage* msg;
    SoupServer* server;
    bool paused = false;
    std::optional<app::CommandResult> result;

    Call(SoupServerMessage* m, SoupServer* s)
        : msg(static_cast<SoupServerMessage*>(g_object_ref(m))),
          server(static_cast<SoupServer*>(g_object_ref(s))) {}
    ~Call() {
        g_object_unref(msg);
        g_object_unref(server);
    }
};

void answer(Call& call) {
    const auto& r = *call.result;
    if (r.ok)
        set_json(call.msg, 200, r.body);
    else
        set_error(call.msg, 422, r.body);
}

gboolean finish_on_context(gpointer data) {
    auto* call = static_cast<std::shared_ptr<Call>*>(data);
    if ((*call)->paused) {
        answer(**call);
        soup_server_message_unpause((*call)->msg);
    }
    return G_SOURCE_REMOVE;
}

void drop_call(gpointer data) {
    delete static_cast<std::shared_ptr<Call>*>(data);
}

} // namespace

void BrowserServer::Impl::serve_command(SoupServerMessage* msg, const char* path) const {
    char* name = g_uri_unescape_string(path + api_prefix.size(), "/");
    if (!name || !*name) {
        g_free(name);
        set_error(msg, 400, "The address names no command");
        return;
    }
    std::string command(name);
    g_free(name);

    GBytes* body = soup_message_body_flatten(soup_server_message_get_request_body(msg));
    gsize size = 0;
    const char* data = static_cast<const char*>(g_bytes_get_data(body, &size));
    std::string args(data ? data : "", size);
    g_bytes_unref(body);
    DORVANE_LOG_AT(log_target, log::Level::Debug, "command {}", command);

    auto call = std::make_shared<Call>(msg, server);
    GMainContext* ctx = context;
    dispatch(command, args, [call, ctx](app::CommandResult result) {
        call->result = std::move(result);
        // Runs at once when the reply comes on the context's own thread (inside dispatch),
        // otherwise queues on that context.
        g_main_context_invoke_full(ctx, G_PRIORITY_DEFAULT, finish_on_context,
                                   new std::shared_ptr<Call>(call), drop_call);
    });
    if (call->result) {
        answer(*call);
    } else {
        call->paused = true;
        soup_server_message_pause(msg);
    }
}

BrowserServer::BrowserServer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
BrowserServer::~BrowserServer() = default;

std::uint16_t BrowserServer::port() const {
    return impl_->port;
}
const std::string& BrowserServer::token() const {
    return impl_->token;
}
std::string BrowserServer::address() const {
    return "http://127.0.0.1:" + std::to_string(impl_->port) + "/#token=" + impl_->token;
}

namespace {

std::expected<SoupServer*, std::string> listen(std::uint16_t port) {
    SoupServer* server = soup_server_new(nullptr, nullptr);
    GError* error = nullptr;
    if (!soup_server_listen_local(server, port, SOUP_SERVER_LISTEN_IPV4_ONLY, &error)) {
        std::string text = std::string("cannot listen on 127.0.0.1:") + std::to_string(port) +
                           ": " + (error ? error->message : "unknown error");
        g_clear_error(&error);
        g_object_unref(server);
        return std::unexpected(text);
    }
    return server;
}

std::uint16_t bound_port(SoupServer* server) {
    GSList* uris = soup_server_get_uris(server);
    std::uint16_t port =
        uris ? static_cast<std::uint16_t>(g_uri_get_port(static_cast<GUri*>(uris->data))) : 0;
    g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
    return port;
}

} // namespace

std::expected<std::unique_ptr<BrowserServer>, std::string>
BrowserServer::start(const PageFiles& files, Dispatch dispatch, ServeOptions options) {
    if (options.token.empty()) {
        auto token = make_token();
        if (!token)
            return std::unexpected(std::string("cannot read random bytes for the token"));
        options.token = std::move(*token);
    }
    auto server = listen(options.port);
    if (!server)
        return std::unexpected(server.error());
    const std::uint16_t port = bound_port(*server);
    auto impl = std::make_unique<Impl>(files, std::move(dispatch), std::move(options.token), port,
                                       options.max_body);
    impl->server = *server;
    impl->context = g_main_context_ref_thread_default();
    soup_server_add_early_handler(impl->server, nullptr, &Impl::early, impl.get(), nullptr);
    soup_server_add_handler(impl->server, nullptr, &Impl::handle, impl.get(), nullptr);
    DORVANE_LOG_AT(log_target, log::Level::Info, "listening on 127.0.0.1:{}", port);
    return std::unique_ptr<BrowserServer>(new BrowserServer(std::move(impl)));
}

} // namespace dorvane::host
