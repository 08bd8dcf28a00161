// The checks that every request to the loopback server passes before anything else happens.
//
// Browser mode listens on 127.0.0.1 where any local program and any web page the user visits can
// reach it. A request is served only when:
// - its Host is exactly "127.0.0.1:PORT" (stops DNS rebinding), and so is the host of an
//   absolute request target ("POST http://host:port/api/..."), which HTTP ranks above Host;
// - it is not OPTIONS (no pre-flight is ever granted);
// - it carries no Transfer-Encoding (its body would have no length known in advance);
// - page files: GET or HEAD (the server also refuses a body on them);
// - commands (/api/...): POST; an Origin, if sent, is our own origin and a Sec-Fetch-Site, if
//   sent, is "same-origin"; the token header equals the start-up token (compared in constant
//   time); the body is declared application/json with a Content-Length within the limit (a
//   chunked body of unknown length is refused), so nothing beyond the limit is ever read.
//
// Thread-safety: Guard is immutable after construction; check() may run on any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace dorvane::host {

inline constexpr std::string_view token_header = "X-Dorvane-Token";
inline constexpr std::string_view api_prefix = "/api/";

// What the guard reads of a request: its line and headers, before any body byte.
struct RequestHead {
    std::string_view method;
    std::string_view path; // as received, without the query
    std::optional<std::string_view> host;
    std::optional<std::string_view> target_host; // host[:port] of an absolute-form target
    bool transfer_encoding = false;              // any Transfer-Encoding header
    std::optional<std::string_view> origin;
    std::optional<std::string_view> sec_fetch_site;
    std::optional<std::string_view> token;
    std::optional<std::string_view> content_type;
    std::optional<std::uint64_t> content_length; // nullopt: not declared (e.g. chunked)
};

struct Refusal {
    unsigned status;
    std::string text;

    bool operator==(const Refusal&) const = default;
};

class Guard {
  public:
    Guard(std::string token, std::uint16_t port, std::uint64_t max_body);

    // nullopt: the request may go on; otherwise the status and text to answer with.
    [[nodiscard]] std::optional<Refusal> check(const RequestHead& request) const;

    [[nodiscard]] const std::string& origin() const { return origin_; }

  private:
    [[nodiscard]] std::optional<Refusal> check_command(const RequestHead& request) const;

    std::string token_;
    std::string host_;
    std::string origin_;
    std::uint64_t max_body_;
};

[[nodiscard]] bool is_command_path(std::string_view path);

// A request target split into the parts the guard judges.
struct Target {
    std::optional<std::string_view> host; // set for the absolute form "http://host:port/path"
    std::string_view path;                // percent-encoded, without query and fragment
};

// Splits an origin-form ("/path?query") or absolute-form ("http://host:port/path") target;
// nullopt for anything else (another scheme, "*", an authority alone).
[[nodiscard]] std::optional<Target> split_target(std::string_view target);

// Percent-decodes a command name; nullopt when an escape is malformed or decodes to "/" or NUL.
[[nodiscard]] std::optional<std::string> decode_command_name(std::string_view encoded);

// A request's text as it may go to a terminal: every byte outside printable ASCII, and the
// backslash, written as \xHH.
[[nodiscard]] std::string escape_for_log(std::string_view text);

// Compares without an early exit, so the time taken does not tell how much of a guess was right.
[[nodiscard]] bool constant_time_equal(std::string_view a, std::string_view b);

// 256 random bits from the kernel as 64 lower-case hex digits; nullopt if the kernel refuses.
[[nodiscard]] std::optional<std::string> make_token();

} // namespace dorvane::host
