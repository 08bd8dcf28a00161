#include "server.hpp"

#include "http_guard.hpp"
#include "log.hpp"

// poll() rather than select(): the descriptor limit is raised in browser mode, and select()
// cannot watch descriptors beyond 1023.
#define CPPHTTPLIB_USE_POLL
#define CPPHTTPLIB_LISTEN_BACKLOG 128
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <future>
#include <list>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace dorvane::host {
namespace {

// --- The system's sockets ------------------------------------------------------------------------
// Winsock names the same calls differently and reports errors apart from errno.
#ifdef _WIN32
constexpr int shut_both = SD_BOTH;
constexpr int shut_write = SD_SEND;

int poll_sockets(pollfd* p, unsigned long n, int timeout_ms) {
    return ::WSAPoll(p, n, timeout_ms);
}

int socket_error() {
    return ::WSAGetLastError();
}

bool interrupted(int error) {
    return error == WSAEINTR;
}

bool retry_accept(int error) {
    return error == WSAEINTR || error == WSAEWOULDBLOCK || error == WSAECONNRESET;
}
#else
constexpr int shut_both = SHUT_RDWR;
constexpr int shut_write = SHUT_WR;

int poll_sockets(pollfd* p, nfds_t n, int timeout_ms) {
    return ::poll(p, n, timeout_ms);
}

int socket_error() {
    return errno;
}

bool interrupted(int error) {
    return error == EINTR;
}

bool retry_accept(int error) {
    return error == EINTR || error == EAGAIN || error == ECONNABORTED;
}
#endif

std::string socket_error_text(int error) {
    return std::system_category().message(error);
}

void close_socket(socket_t fd) {
    httplib::detail::close_socket(fd);
}

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr const char* log_target = "dorvane::serve";

// Bounds of one connection. A page polls every few hundred milliseconds, so an idle
// connection that waits five seconds is not coming back soon.
constexpr std::size_t requests_per_connection = 100;
constexpr auto idle_timeout = 5s;             // before a request's first byte
constexpr time_t io_timeout_seconds = 5;      // one read or one write
constexpr auto head_deadline = 10s;           // from a request's first byte to its blank line
constexpr std::size_t head_limit = 64 * 1024; // request line and headers together

// --- Connections ---------------------------------------------------------------------------------

enum class Phase {
    queued,  // accepted, waiting for its thread
    idle,    // waiting for a request's first byte: may be closed to make room
    reading, // reading a request's head
    busy,    // the request was judged: answering it (a command may take long)
    closing, // shut down to make room; its thread will close it
};

struct Connection {
    socket_t fd;
    Phase phase = Phase::queued;
    Clock::time_point since = Clock::now();
    // Per request, on the connection's own thread only:
    httplib::Stream* stream = nullptr;
    bool judged = false;                    // the server's handler saw the request
    bool refused = false;                   // the request was refused: the connection ends
    std::uint64_t discard_before_close = 0; // declared body bytes that may be read away
    bool head_done = false;
};

// Every live connection and the threads that serve them. At most `cap` connections live at once;
// each gets a thread of its own (made when needed, kept for the next one).
class Connections {
  public:
    using Serve = std::function<void(Connection&)>;

    Connections(std::size_t cap, Serve serve) : cap_(cap), serve_(std::move(serve)) {}

    ~Connections() { stop(); }

    // Waits until one more connection may be accepted, closing the oldest idle one when the cap
    // is reached. False once stopping.
    bool wait_for_room() {
        std::unique_lock lock(mutex_);
        for (;;) {
            if (stopping_)
                return false;
            if (live_.size() < cap_)
                return true;
            if (!close_oldest_idle_locked())
                changed_.wait(lock);
            else
                changed_.wait(lock, [&] { return stopping_ || live_.size() < cap_; });
        }
    }

    // Closes the oldest idle connection, if any (to free a descriptor), then waits at most
    // `pause` or until a connection ends.
    void back_off(std::chrono::milliseconds pause) {
        std::unique_lock lock(mutex_);
        const std::size_t before = live_.size();
        close_oldest_idle_locked();
        changed_.wait_for(lock, pause, [&] { return stopping_ || live_.size() < before; });
    }

    void add(socket_t fd) {
        std::lock_guard lock(mutex_);
        if (stopping_) {
            close_socket(fd);
            return;
        }
        live_.push_back(Connection{fd});
        queue_.push_back(std::prev(live_.end()));
        // Every queued connection has a thread waiting for it, so none waits behind another.
        if (queue_.size() > waiting_threads_)
            threads_.emplace_back([this] { work(); });
        work_.notify_one();
    }

    void set_phase(Connection& c, Phase phase) {
        std::lock_guard lock(mutex_);
        if (c.phase == Phase::closing)
            return;
        c.phase = phase;
        c.since = Clock::now();
        if (phase == Phase::idle)
            changed_.notify_all();
    }

    void stop() {
        std::vector<std::thread> threads;
        {
            std::lock_guard lock(mutex_);
            if (stopping_ && threads_.empty())
                return;
            stopping_ = true;
            for (auto& c : live_)
                ::shutdown(c.fd, shut_both);
            threads.swap(threads_);
            work_.notify_all();
            changed_.notify_all();
        }
        for (auto& t : threads)
            t.join();
    }

  private:
    using Entry = std::list<Connection>::iterator;

    bool close_oldest_idle_locked() {
        Entry oldest = live_.end();
        for (auto it = live_.begin(); it != live_.end(); ++it)
            if (it->phase == Phase::idle && (oldest == live_.end() || it->since < oldest->since))
                oldest = it;
        if (oldest == live_.end())
            return false;
        // Wakes its thread, which closes the descriptor: closing it here could close a number
        // that the thread is about to use again.
        ::shutdown(oldest->fd, shut_both);
        oldest->phase = Phase::closing;
        return true;
    }

    void work() {
        std::unique_lock lock(mutex_);
        for (;;) {
            ++waiting_threads_;
            work_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
            --waiting_threads_;
            if (queue_.empty())
                return; // stopping
            Entry c = queue_.front();
            queue_.erase(queue_.begin());
            if (stopping_)
                ::shutdown(c->fd, shut_both);
            lock.unlock();
            serve_(*c);
            lock.lock();
            close_socket(c->fd);
            live_.erase(c);
            changed_.notify_all();
        }
    }

    const std::size_t cap_;
    const Serve serve_;
    std::mutex mutex_;
    std::condition_variable work_;    // a queued connection or stopping
    std::condition_variable changed_; // a connection ended or went idle, or stopping
    std::list<Connection> live_;
    std::vector<Entry> queue_;
    std::vector<std::thread> threads_;
    std::size_t waiting_threads_ = 0;
    bool stopping_ = false;
};

thread_local Connection* current = nullptr;

// The connection's socket as httplib reads it, with the request head bounded in bytes and in
// time: past either bound, reads fail and the request ends.
class BoundedStream final : public httplib::Stream {
  public:
    explicit BoundedStream(Connection& c)
        : inner_(c.fd, io_timeout_seconds, 0, io_timeout_seconds, 0), connection_(c),
          deadline_(Clock::now() + head_deadline) {}

    bool is_readable() const override { return inner_.is_readable(); }
    bool is_writable() const override { return inner_.is_writable(); }
    ssize_t read(char* ptr, std::size_t size) override {
        if (!connection_.head_done) {
            if (head_bytes_ >= head_limit || Clock::now() > deadline_)
                return -1;
            size = std::min(size, head_limit - head_bytes_);
        }
        const ssize_t n = inner_.read(ptr, size);
        if (n > 0 && !connection_.head_done)
            head_bytes_ += static_cast<std::size_t>(n);
        return n;
    }
    ssize_t write(const char* ptr, std::size_t size) override { return inner_.write(ptr, size); }
    void get_remote_ip_and_port(std::string& ip, int& port) const override {
        inner_.get_remote_ip_and_port(ip, port);
    }
    void get_local_ip_and_port(std::string& ip, int& port) const override {
        inner_.get_local_ip_and_port(ip, port);
    }
    socket_t socket() const override { return inner_.socket(); }

  private:
    httplib::detail::SocketStream inner_;
    Connection& connection_;
    Clock::time_point deadline_;
    std::size_t head_bytes_ = 0;
};

// Reads exactly `size` bytes into `out` (or discards them when `out` is null).
bool read_exactly(httplib::Stream& stream, std::uint64_t size, std::string* out) {
    char buf[16384];
    while (size > 0) {
        const ssize_t n =
            stream.read(buf, static_cast<std::size_t>(std::min<std::uint64_t>(size, sizeof buf)));
        if (n <= 0)
            return false;
        if (out)
            out->append(buf, static_cast<std::size_t>(n));
        size -= static_cast<std::uint64_t>(n);
    }
    return true;
}

// Waits for the first byte of the next request (or the peer's end, or a shutdown).
bool wait_readable(socket_t fd, std::chrono::milliseconds timeout) {
    pollfd p{fd, POLLIN, 0};
    for (;;) {
        const int rc = poll_sockets(&p, 1, static_cast<int>(timeout.count()));
        if (rc < 0 && interrupted(socket_error()))
            continue;
        return rc > 0;
    }
}

void set_json(httplib::Response& res, int status, const std::string& body) {
    res.status = status;
    res.set_header("Cache-Control", "no-store");
    res.set_header("X-Content-Type-Options", "nosniff");
    res.set_content(body, "application/json");
}

void set_error(httplib::Response& res, int status, std::string_view text) {
    set_json(res, status, nlohmann::json{{"error", text}}.dump());
}

std::optional<std::uint64_t> parse_length(const std::string& text) {
    if (text.empty() || text.size() > 19 || text.find_first_not_of("0123456789") != text.npos)
        return std::nullopt;
    return std::stoull(text);
}

std::optional<std::string_view> single_header(const httplib::Request& req, const char* name) {
    if (req.get_header_value_count(name) != 1)
        return std::nullopt;
    auto it = req.headers.find(name);
    return std::string_view(it->second);
}

} // namespace

struct BrowserServer::Impl : httplib::Server {
    const PageFiles& files;
    Dispatch dispatch;
    std::optional<Guard> guard; // made once the port is known
    std::string token;
    std::uint16_t port = 0;
    std::uint64_t max_body;
    socket_t listen_fd = INVALID_SOCKET;
    int wake_fd = -1; // Linux: an eventfd that wakes the acceptor; Windows polls `stopping`
    std::atomic<bool> stopping{false};
    Connections connections;
    std::thread acceptor;

    Impl(const PageFiles& f, Dispatch d, std::string t, std::uint64_t max, std::size_t cap)
        : files(f), dispatch(std::move(d)), token(std::move(t)), max_body(max),
          connections(cap, [this](Connection& c) { serve_connection(c); }) {
        set_keep_alive_max_count(requests_per_connection);
        set_keep_alive_timeout(
            std::chrono::duration_cast<std::chrono::seconds>(idle_timeout).count());
        set_read_timeout(io_timeout_seconds);
        set_write_timeout(io_timeout_seconds);
        set_payload_max_length(static_cast<std::size_t>(max));
        // Every request is answered here, before httplib reads any body byte.
        set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
            handle(req, res);
            return HandlerResponse::Handled;
        });
        // A client that waits for "100 Continue" is judged first: a refused one gets its
        // refusal instead.
        set_expect_100_continue_handler(
            [this](const httplib::Request& req, httplib::Response& res) {
                return judge(req, res) ? 100 : res.status;
            });
        // What httplib refuses itself (a request line it cannot read, a head too long) gets the
        // same JSON error form.
        set_error_handler(HandlerWithResponse([](const httplib::Request&, httplib::Response& res) {
            if (res.body.empty())
                set_error(res, res.status, "Malformed request");
            return HandlerResponse::Unhandled;
        }));
        // httplib offers keep-alive on every answer; a refused request's connection closes.
        set_post_routing_handler([](const httplib::Request&, httplib::Response& res) {
            if (res.get_header_value("Connection") == "close")
                res.headers.erase("Keep-Alive");
        });
        // Refusals judged here are logged with their reason (see judge); what httplib refused
        // itself is logged from here.
        set_logger([](const httplib::Request& req, const httplib::Response& res) {
            const bool unread = current && !current->judged;
            const auto level = unread ? log::Level::Info : log::Level::Debug;
            DORVANE_LOG_AT(log_target, level, "{} {} {} -> {}", escape_for_log(req.method),
                           escape_for_log(req.target), escape_for_log(req.version), res.status);
        });
    }

    ~Impl() override { stop_serving(); }

    void stop_serving() {
        stopping = true;
#ifndef _WIN32
        if (wake_fd >= 0) {
            const std::uint64_t one = 1;
            (void)!::write(wake_fd, &one, sizeof one);
        }
#endif
        // The acceptor may wait for room rather than for the listener: stopping the connections
        // wakes it there too.
        connections.stop();
        if (acceptor.joinable())
            acceptor.join();
#ifndef _WIN32
        if (wake_fd >= 0)
            ::close(wake_fd);
        wake_fd = -1;
#endif
        const socket_t fd = svr_sock_.exchange(INVALID_SOCKET);
        if (fd != INVALID_SOCKET)
            close_socket(fd);
    }

    // Binds 127.0.0.1:port (0: any free port) and starts accepting.
    std::expected<void, std::string> open(std::uint16_t wanted);
    void accept_loop();
    void serve_connection(Connection& c);
    // Judges the head; false (with `res` filled and the connection marked) when refused.
    bool judge(const httplib::Request& req, httplib::Response& res);
    void handle(const httplib::Request& req, httplib::Response& res);
    void serve_file(const httplib::Request& req, httplib::Response& res, std::string_view path);
    void serve_command(httplib::Response& res, std::string_view path, std::uint64_t length);
};

std::expected<void, std::string> BrowserServer::Impl::open(std::uint16_t wanted) {
    // Only SO_REUSEADDR: httplib's default SO_REUSEPORT would let another process of the user
    // bind the same port and take a share of the connections.
    set_socket_options([](socket_t sock) {
        int yes = 1;
#ifdef _WIN32
        // Windows: SO_REUSEADDR would let another socket take the port over; the exclusive use
        // is the safe default there.
        ::setsockopt(sock, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&yes),
                     sizeof yes);
#else
        ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
#endif
    });
    errno = 0;
    const int bound = wanted == 0 ? bind_to_any_port("127.0.0.1")
                                  : (bind_to_port("127.0.0.1", wanted) ? wanted : -1);
    if (bound <= 0) {
        const int error = socket_error();
        return std::unexpected("cannot listen on 127.0.0.1:" + std::to_string(wanted) + ": " +
                               (error ? socket_error_text(error) : "unknown error"));
    }
    port = static_cast<std::uint16_t>(bound);
    guard.emplace(token, port, max_body);
    listen_fd = svr_sock_;
#ifndef _WIN32
    wake_fd = ::eventfd(0, EFD_CLOEXEC);
    if (wake_fd < 0)
        return std::unexpected(std::string("cannot make an event descriptor: ") +
                               std::strerror(errno));
#endif
    acceptor = std::thread([this] { accept_loop(); });
    return {};
}

void BrowserServer::Impl::accept_loop() {
    auto pause = 5ms;
    while (!stopping) {
        if (!connections.wait_for_room())
            return;
#ifdef _WIN32
        // No descriptor to wake a poll with: the listener is polled in short turns.
        pollfd p[1] = {{listen_fd, POLLIN, 0}};
        const int polled = poll_sockets(p, 1, 200);
#else
        pollfd p[2] = {{listen_fd, POLLIN, 0}, {wake_fd, POLLIN, 0}};
        const int polled = poll_sockets(p, 2, -1);
#endif
        if (polled < 0 && !interrupted(socket_error())) {
            connections.back_off(pause);
            continue;
        }
        if (stopping)
            return;
        if (polled <= 0 || p[0].revents == 0)
            continue;
#ifdef _WIN32
        const socket_t fd = ::accept(listen_fd, nullptr, nullptr);
        if (fd != INVALID_SOCKET)
            ::SetHandleInformation(reinterpret_cast<HANDLE>(fd), HANDLE_FLAG_INHERIT, 0);
#else
        const socket_t fd = ::accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
#endif
        if (fd != INVALID_SOCKET) {
            pause = 5ms;
            connections.add(fd);
            continue;
        }
        const int error = socket_error();
        if (retry_accept(error))
            continue;
        // Out of descriptors (or memory): free an idle connection and wait a little longer each
        // time; the listener stays, so the server goes on once the table has room again.
        DORVANE_LOG_AT(log_target, log::Level::Warn, "cannot accept a connection: {}",
                       socket_error_text(error));
        connections.back_off(pause);
        pause = std::min(pause * 2, std::chrono::milliseconds(500));
    }
}

void BrowserServer::Impl::serve_connection(Connection& c) {
    current = &c;
    connections.set_phase(c, Phase::idle);
    for (std::size_t n = 0; n < requests_per_connection && !stopping; ++n) {
        if (!wait_readable(c.fd, idle_timeout))
            break;
        connections.set_phase(c, Phase::reading);
        BoundedStream stream(c);
        c.stream = &stream;
        c.judged = c.refused = c.head_done = false;
        c.discard_before_close = 0;
        bool closed = false;
        const bool ok = process_request(stream, n + 1 == requests_per_connection, closed, nullptr);
        // A request that httplib refused itself, or that was refused here, ends the connection:
        // whatever follows its head is not to be read as another request.
        const bool refused = !c.judged || c.refused;
        if (refused && ok) {
            ::shutdown(c.fd, shut_write);
            // A small declared body is read away, so the answer reaches the client on a clean
            // close instead of being cut by a reset.
            if (c.discard_before_close > 0)
                read_exactly(stream, c.discard_before_close, nullptr);
        }
        c.stream = nullptr;
        if (!ok || closed || refused)
            break;
        connections.set_phase(c, Phase::idle);
    }
    current = nullptr;
}

bool BrowserServer::Impl::judge(const httplib::Request& req, httplib::Response& res) {
    Connection& c = *current;
    c.judged = true;
    c.head_done = true;
    connections.set_phase(c, Phase::busy);

    auto refuse = [&](const Refusal& refusal) {
        DORVANE_LOG_AT(log_target, log::Level::Info, "refused {} {}: {} {}",
                       escape_for_log(req.method), escape_for_log(req.target), refusal.status,
                       refusal.text);
        set_error(res, static_cast<int>(refusal.status), refusal.text);
        res.set_header("Connection", "close");
        c.refused = true;
        return false;
    };

    auto target = split_target(req.target);
    if (!target)
        return refuse({400, "The request target is not a path"});
    RequestHead head;
    head.method = req.method;
    head.path = target->path;
    head.target_host = target->host;
    head.host = single_header(req, "Host");
    head.origin = single_header(req, "Origin");
    head.sec_fetch_site = single_header(req, "Sec-Fetch-Site");
    head.token = single_header(req, std::string(token_header).c_str());
    head.content_type = single_header(req, "Content-Type");
    head.transfer_encoding = req.has_header("Transfer-Encoding");
    if (req.has_header("Content-Length")) {
        auto length = single_header(req, "Content-Length");
        auto parsed = length ? parse_length(std::string(*length)) : std::nullopt;
        if (!parsed)
            return refuse({400, "The Content-Length is not a single number"});
        head.content_length = *parsed;
    }
    auto refusal = guard->check(head);
    if (!refusal && !is_command_path(head.path) && head.content_length.value_or(0) > 0)
        refusal = Refusal{400, "Page requests carry no body"};
    if (refusal) {
        if (!head.transfer_encoding && head.content_length.value_or(0) <= max_body)
            c.discard_before_close = head.content_length.value_or(0);
        return refuse(*refusal);
    }
    return true;
}

void BrowserServer::Impl::handle(const httplib::Request& req, httplib::Response& res) {
    // A client that asked for "100 Continue" was judged already.
    if (!current->judged && !judge(req, res))
        return;
    if (current->refused)
        return;
    const Target target = *split_target(req.target);
    if (is_command_path(target.path)) {
        const std::uint64_t length = req.has_header("Content-Length")
                                         ? *parse_length(req.get_header_value("Content-Length"))
                                         : 0;
        serve_command(res, target.path, length);
    } else {
        serve_file(req, res, target.path);
    }
}

void BrowserServer::Impl::serve_file(const httplib::Request& req, httplib::Response& res,
                                     std::string_view path) {
    const PageFile& file = files.lookup(path);
    DORVANE_LOG_AT(log_target, log::Level::Debug, "{} {} ({} bytes)", req.method,
                   escape_for_log(path), file.bytes.size());
    res.status = 200;
    res.set_header("Content-Security-Policy", std::string(page_csp));
    res.set_header("X-Frame-Options", "DENY");
    res.set_header("X-Content-Type-Options", "nosniff");
    res.set_header("Cache-Control", "no-store");
    res.set_header("Referrer-Policy", "no-referrer");
    res.set_content(file.bytes, std::string(file.content_type));
}

void BrowserServer::Impl::serve_command(httplib::Response& res, std::string_view path,
                                        std::uint64_t length) {
    // The body, exactly as long as declared (the guard has bounded it), read only now.
    std::string args;
    args.reserve(static_cast<std::size_t>(length));
    if (!read_exactly(*current->stream, length, &args)) {
        current->refused = true; // the rest of the body never came: the connection ends
        return set_error(res, 400, "The request body ended before its Content-Length");
    }
    auto name = decode_command_name(path.substr(api_prefix.size()));
    if (!name || name->empty())
        return set_error(res, 400, "The address names no command");
    // The argument text goes to the dispatch unread: every transport then answers the same
    // call with the same text.
    DORVANE_LOG_AT(log_target, log::Level::Debug, "command {}", escape_for_log(*name));

    // The reply may come on this thread (inside dispatch) or later on another one.
    auto promise = std::make_shared<std::promise<app::CommandResult>>();
    auto reply = promise->get_future();
    dispatch(*name, args,
             [promise](app::CommandResult result) { promise->set_value(std::move(result)); });
    const app::CommandResult result = reply.get();
    if (result.ok)
        set_json(res, 200, result.body);
    else
        set_error(res, 422, result.body);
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

#ifdef _WIN32
// Windows sockets are handles, not entries of a descriptor table with a limit to raise.
constexpr std::uint64_t windows_socket_budget = 1024;

std::uint64_t descriptor_limit() {
    return windows_socket_budget;
}
#else
std::uint64_t descriptor_limit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return 1024;
    return limit.rlim_cur;
}
#endif

} // namespace

#ifdef _WIN32
std::uint64_t raise_descriptor_limit() {
    return descriptor_limit();
}
#else
std::uint64_t raise_descriptor_limit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        if (::setrlimit(RLIMIT_NOFILE, &limit) != 0)
            DORVANE_LOG_AT(log_target, log::Level::Warn, "cannot raise the descriptor limit: {}",
                           std::strerror(errno));
    }
    return descriptor_limit();
}
#endif

std::expected<std::unique_ptr<BrowserServer>, std::string>
BrowserServer::start(const PageFiles& files, Dispatch dispatch, ServeOptions options) {
    if (options.token.empty()) {
        auto token = make_token();
        if (!token)
            return std::unexpected(std::string("cannot read random bytes for the token"));
        options.token = std::move(*token);
    }
    const std::size_t cap =
        options.max_connections
            ? options.max_connections
            : static_cast<std::size_t>(std::clamp<std::uint64_t>(descriptor_limit() / 4, 4, 256));

    auto impl = std::make_unique<Impl>(files, std::move(dispatch), std::move(options.token),
                                       options.max_body, cap);
    if (auto opened = impl->open(options.port); !opened)
        return std::unexpected(opened.error());
    const std::uint16_t port = impl->port;
    DORVANE_LOG_AT(log_target, log::Level::Info,
                   "listening on 127.0.0.1:{} ({} connections at most)", port, cap);
    return std::unique_ptr<BrowserServer>(new BrowserServer(std::move(impl)));
}

} // namespace dorvane::host
