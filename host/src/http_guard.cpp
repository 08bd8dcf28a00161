/*
 * Decides from a request's head whether the local HTTP server may serve it, and holds the helpers
 * for reading and logging requests. Guard::check answers nullopt to let a request pass, or a
 * Refusal with an HTTP status and a message; command paths go on to the stricter check_command.
 * make_token draws random token text, and constant_time_equal compares the token a request carries
 * with the one the Guard was built with.
 */
#include "http_guard.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <span>

#ifdef _WIN32
// windows.h first: bcrypt.h needs its types.
// clang-format off
#include <windows.h>
#include <bcrypt.h>
// clang-format on
#else
#include <strings.h>
#include <sys/random.h>
#endif

namespace dorvane::host {
namespace {

// Compares ASCII letters without regard to case. The sizes are compared first because the views
// need not end in a zero byte, and the one length then bounds both reads.
bool iequals(std::string_view a, std::string_view b) {
#ifdef _WIN32
    return a.size() == b.size() && ::_strnicmp(a.data(), b.data(), a.size()) == 0;
#else
    return a.size() == b.size() && ::strncasecmp(a.data(), b.data(), a.size()) == 0;
#endif
}

// "application/json; charset=utf-8" → "application/json"
std::string_view media_type(std::string_view content_type) {
    // Without a semicolon find gives npos, and substr then keeps the whole text.
    auto end = content_type.find(';');
    auto type = content_type.substr(0, end);
    while (!type.empty() && (type.back() == ' ' || type.back() == '\t'))
        type.remove_suffix(1);
    return type;
}

} // namespace

Guard::Guard(std::string token, std::uint16_t port, std::uint64_t max_body)
    : token_(std::move(token)), host_("127.0.0.1:" + std::to_string(port)),
      origin_("http://" + host_), max_body_(max_body) {}

bool is_command_path(std::string_view path) {
    return path.starts_with(api_prefix);
}

std::optional<Refusal> Guard::check(const RequestHead& r) const {
    if (!r.host || *r.host != host_ || (r.target_host && *r.target_host != host_))
        return Refusal{403, "Requests must be addressed to " + host_};
    // Browsers ask with OPTIONS before a cross-origin request that carries JSON or custom headers.
    // Refusing it means the real request is not sent.
    if (r.method == "OPTIONS")
        return Refusal{405, "OPTIONS is not served"};
    if (r.transfer_encoding)
        return Refusal{501, "Transfer-Encoding is not served: declare a Content-Length"};
    if (is_command_path(r.path))
        return check_command(r);
    if (r.method != "GET" && r.method != "HEAD")
        return Refusal{405, "Page files are read with GET"};
    return std::nullopt;
}

std::optional<Refusal> Guard::check_command(const RequestHead& r) const {
    if (r.method != "POST")
        return Refusal{405, "Commands are called with POST"};
    // Origin and Sec-Fetch-Site are judged only when present, since clients other than browsers
    // may omit them. The token below is required from everyone.
    if (r.origin && *r.origin != origin_)
        return Refusal{403, "Foreign origin"};
    if (r.sec_fetch_site && *r.sec_fetch_site != "same-origin")
        return Refusal{403, "Cross-site request"};
    if (!r.token || !constant_time_equal(*r.token, token_))
        return Refusal{403, "Missing or wrong token"};
    if (!r.content_type || !iequals(media_type(*r.content_type), "application/json"))
        return Refusal{415, "Command arguments must be sent as application/json"};
    if (!r.content_length)
        return Refusal{411, "The request must declare its Content-Length"};
    // A body of exactly max_body_ bytes is accepted.
    if (*r.content_length > max_body_)
        return Refusal{413, "Request body larger than " + std::to_string(max_body_) + " bytes"};
    return std::nullopt;
}

std::optional<Target> split_target(std::string_view target) {
    std::optional<std::string_view> host;
    if (!target.starts_with('/')) {
        constexpr std::string_view scheme = "http://";
        if (target.size() < scheme.size() || !iequals(target.substr(0, scheme.size()), scheme))
            return std::nullopt;
        target.remove_prefix(scheme.size());
        const auto end = std::min(target.find_first_of("/?#"), target.size());
        host = target.substr(0, end);
        target.remove_prefix(end);
        // Nothing, a query or a fragment follows the host directly, which stands for the root
        // path.
        if (!target.starts_with('/'))
            return Target{host, "/"};
    }
    return Target{host, target.substr(0, std::min(target.find_first_of("?#"), target.size()))};
}

// Undoes percent-encoding in a single pass: "%41" gives 4 * 16 + 1 = 65, the letter A, while
// "%2541" ends as "%41". A plus sign stays a plus sign.
std::optional<std::string> decode_command_name(std::string_view encoded) {
    auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    };
    std::string out;
    for (std::size_t i = 0; i < encoded.size(); ++i) {
        char c = encoded[i];
        if (c == '%') {
            if (i + 2 >= encoded.size())
                return std::nullopt;
            const int hi = hex(encoded[i + 1]), lo = hex(encoded[i + 2]);
            if (hi < 0 || lo < 0)
                return std::nullopt;
            c = static_cast<char>(hi * 16 + lo);
            i += 2;
        }
        // Tested after decoding, so "%2F" and "%00" are refused just like the raw characters.
        if (c == '/' || c == '\0')
            return std::nullopt;
        out += c;
    }
    return out;
}

// Keeps printable ASCII and writes every other byte as \x and two hex digits, so a newline becomes
// \x0a and cannot start a new log line. The backslash is escaped too, which keeps literal text
// distinct from an escape.
std::string escape_for_log(std::string_view text) {
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    out.reserve(text.size());
    for (char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (c >= 0x20 && c < 0x7f && c != '\\') {
            out += ch;
            continue;
        }
        out += "\\x";
        out += hex[c >> 4];
        out += hex[c & 15];
    }
    return out;
}

bool constant_time_equal(std::string_view a, std::string_view b) {
    // The length of our own token is no secret; only its content is.
    if (a.size() != b.size())
        return false;
    // Differences are gathered over the full length instead of returning at the first one, so the
    // time taken does not tell how many leading bytes matched. volatile keeps the compiler from
    // cutting the loop short.
    volatile unsigned char diff = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        diff = diff | static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

namespace {

// Fills `bytes` from the system's cryptographic random source; false when it cannot.
bool random_bytes(std::span<unsigned char> bytes) {
#ifdef _WIN32
    return BCRYPT_SUCCESS(::BCryptGenRandom(nullptr, bytes.data(), static_cast<ULONG>(bytes.size()),
                                            BCRYPT_USE_SYSTEM_PREFERRED_RNG));
#else
    std::size_t got = 0;
    while (got < bytes.size()) {
        // getrandom may deliver fewer bytes than asked for or be interrupted by a signal, so the
        // loop continues from what it has.
        ssize_t n = ::getrandom(bytes.data() + got, bytes.size() - got, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        got += static_cast<std::size_t>(n);
    }
    return true;
#endif
}

} // namespace

// Turns 32 random bytes into 64 lowercase hex digits. If the random source fails there is no
// weaker substitute: the caller gets nullopt.
std::optional<std::string> make_token() {
    std::array<unsigned char, 32> bytes{};
    if (!random_bytes(bytes))
        return std::nullopt;
    static constexpr char hex[] = "0123456789abcdef";
    std::string token;
    for (unsigned char b : bytes) {
        token += hex[b >> 4];
        token += hex[b & 15];
    }
    return token;
}

} // namespace dorvane::host
