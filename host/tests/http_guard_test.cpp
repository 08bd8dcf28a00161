/*
 * Tests the checks that decide, from a request's head alone, whether the loopback server answers
 * it. The table cases start from a command request that passes, change it, and expect either
 * service or a given HTTP status; two instantiations share one test body. The remaining tests
 * cover the helpers around that decision: splitting the target, decoding command names, escaping
 * text for the log, comparing secrets and making tokens.
 */
#include "http_guard.hpp"

#include <gtest/gtest.h>

#include <set>

namespace dorvane::host {
namespace {

// RequestHead holds views: every text a case puts there lives for the whole program.
const std::string token(64, 'a');
// As long as the right token, so a check of the length alone would let it through.
const std::string wrong_token(64, 'b');
// Agrees with the token in each of its 63 characters, so a comparison that stops at the shorter
// text would accept it.
const std::string token_prefix(63, 'a');

// Valid in every respect for a guard on port 8123, so a refusal in the table comes from what the
// case changed. Keep the port here and in the test body the same.
RequestHead good_command() {
    RequestHead r;
    r.method = "POST";
    r.path = "/api/scan_status";
    r.host = "127.0.0.1:8123";
    r.origin = "http://127.0.0.1:8123";
    r.sec_fetch_site = "same-origin";
    r.token = token;
    r.content_type = "application/json";
    r.content_length = 2;
    return r;
}

// The name becomes part of the test's name, so it may hold only letters, digits and underscores
// and must be unique within its instantiation. The change is a plain function pointer: its lambda
// cannot capture, which is why the long tokens live at namespace scope.
struct Case {
    const char* name;
    void (*change)(RequestHead&);
    std::optional<unsigned> refused_with; // nullopt: served
};

class GuardTable : public ::testing::TestWithParam<Case> {};

TEST_P(GuardTable, DecidesFromTheHeadAlone) {
    // The last argument is the body limit in bytes; 1024 and 1025 in the table lie on either side
    // of it.
    Guard guard(token, 8123, 1024);
    RequestHead r = good_command();
    GetParam().change(r);
    auto refusal = guard.check(r);
    if (!GetParam().refused_with) {
        // The streamed text is evaluated only when the check fails, and then refusal does hold a
        // value.
        EXPECT_FALSE(refusal) << refusal->text;
        return;
    }
    ASSERT_TRUE(refusal);
    EXPECT_EQ(refusal->status, *GetParam().refused_with) << refusal->text;
    EXPECT_FALSE(refusal->text.empty());
}

// Wrong token, host, origin or fetch site gives 403, a wrong method 405, a wrong body type 415, an
// unknown length 411 and a body above the limit 413; exactly 1024 bytes still pass. A missing
// Origin or Sec-Fetch-Site is accepted, but one that is present must match. Page files are served
// without a token, yet the Host check applies to them as well.
INSTANTIATE_TEST_SUITE_P(
    Guard, GuardTable,
    ::testing::Values(
        Case{"well_formed_call", [](RequestHead&) {}, std::nullopt},
        Case{"no_origin_and_no_fetch_metadata",
             [](RequestHead& r) { r.origin.reset(), r.sec_fetch_site.reset(); }, std::nullopt},
        Case{"json_with_charset",
             [](RequestHead& r) { r.content_type = "Application/JSON; charset=utf-8"; },
             std::nullopt},
        Case{"body_exactly_at_limit", [](RequestHead& r) { r.content_length = 1024; },
             std::nullopt},
        Case{"no_token", [](RequestHead& r) { r.token.reset(); }, 403},
        Case{"empty_token", [](RequestHead& r) { r.token = ""; }, 403},
        Case{"wrong_token_same_length", [](RequestHead& r) { r.token = wrong_token; }, 403},
        Case{"token_prefix", [](RequestHead& r) { r.token = token_prefix; }, 403},
        Case{"no_host", [](RequestHead& r) { r.host.reset(); }, 403},
        Case{"foreign_host", [](RequestHead& r) { r.host = "evil.example:8123"; }, 403},
        Case{"localhost_name", [](RequestHead& r) { r.host = "localhost:8123"; }, 403},
        Case{"other_port", [](RequestHead& r) { r.host = "127.0.0.1:8124"; }, 403},
        Case{"foreign_origin", [](RequestHead& r) { r.origin = "http://127.0.0.1:9999"; }, 403},
        Case{"null_origin", [](RequestHead& r) { r.origin = "null"; }, 403},
        Case{"cross_site_fetch", [](RequestHead& r) { r.sec_fetch_site = "cross-site"; }, 403},
        Case{"same_site_fetch", [](RequestHead& r) { r.sec_fetch_site = "same-site"; }, 403},
        Case{"get_to_a_command", [](RequestHead& r) { r.method = "GET"; }, 405},
        Case{"options_to_a_command", [](RequestHead& r) { r.method = "OPTIONS"; }, 405},
        Case{"options_to_a_page_file",
             [](RequestHead& r) { r.method = "OPTIONS", r.path = "/index.html"; }, 405},
        Case{"text_plain_body", [](RequestHead& r) { r.content_type = "text/plain"; }, 415},
        Case{"form_body",
             [](RequestHead& r) { r.content_type = "application/x-www-form-urlencoded"; }, 415},
        Case{"no_content_type", [](RequestHead& r) { r.content_type.reset(); }, 415},
        Case{"chunked_body_of_unknown_length", [](RequestHead& r) { r.content_length.reset(); },
             411},
        Case{"body_over_limit", [](RequestHead& r) { r.content_length = 1025; }, 413},
        Case{"hundred_megabytes", [](RequestHead& r) { r.content_length = 100'000'000; }, 413},
        Case{"page_file_get",
             [](RequestHead& r) { r.method = "GET", r.path = "/assets/x.js", r.token.reset(); },
             std::nullopt},
        Case{"page_file_post", [](RequestHead& r) { r.path = "/index.html"; }, 405},
        Case{"page_file_foreign_host",
             [](RequestHead& r) { r.method = "GET", r.path = "/", r.host = "evil.example"; }, 403}),
    [](const auto& info) { return std::string(info.param.name); });

// The request target's own host, and bodies whose length is not known in advance.
INSTANTIATE_TEST_SUITE_P(
    TargetAndFraming, GuardTable,
    ::testing::Values(Case{"absolute_target_foreign_host",
                           [](RequestHead& r) { r.target_host = "evil.example:8123"; }, 403},
                      Case{"absolute_target_other_port",
                           [](RequestHead& r) { r.target_host = "127.0.0.1:1"; }, 403},
                      Case{"absolute_target_own_host",
                           [](RequestHead& r) { r.target_host = "127.0.0.1:8123"; }, std::nullopt},
                      Case{"transfer_encoding_on_a_command",
                           [](RequestHead& r) { r.transfer_encoding = true; }, 501},
                      Case{"transfer_encoding_on_a_page_file",
                           [](RequestHead& r) {
                               // With the length cleared, only the transfer encoding still
                               // announces a body, and the answer must be 501 rather than the 411
                               // for an unknown length.
                               r.method = "HEAD", r.path = "/", r.content_length.reset();
                               r.transfer_encoding = true;
                           },
                           501}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Guard, TargetsSplitIntoHostAndPath) {
    struct {
        std::string_view target;
        std::optional<std::string_view> host;
        std::string_view path;
    } cases[] = {
        {"/api/scan_status?x=1", std::nullopt, "/api/scan_status"},
        {"/a#frag", std::nullopt, "/a"},
        {"http://evil.example:80/api/x", "evil.example:80", "/api/x"},
        {"HTTP://127.0.0.1:8123", "127.0.0.1:8123", "/"},
        {"http://127.0.0.1:8123?q", "127.0.0.1:8123", "/"},
        {"http://user@127.0.0.1:8123/", "user@127.0.0.1:8123", "/"},
    };
    for (const auto& c : cases) {
        auto t = split_target(c.target);
        ASSERT_TRUE(t) << c.target;
        EXPECT_EQ(t->host, c.host) << c.target;
        EXPECT_EQ(t->path, c.path) << c.target;
    }
    // Refused are the asterisk form, a bare host and port, schemes other than http, and an empty
    // target.
    for (std::string_view bad : {"*", "127.0.0.1:8123", "https://127.0.0.1:8123/", "ftp://x/", ""})
        EXPECT_FALSE(split_target(bad)) << bad;
}

TEST(Guard, CommandNamesArePercentDecodedButNeverIntoASlashOrNul) {
    EXPECT_EQ(decode_command_name("no%20such"), "no such");
    EXPECT_EQ(decode_command_name("scan_status"), "scan_status");
    // Three escapes become the three UTF-8 bytes of the euro sign; decoding works on bytes, not on
    // characters.
    EXPECT_EQ(decode_command_name("%e2%82%ac"), "\xe2\x82\xac");
    // A slash is refused both plain and encoded, so a decoded name stays a single path segment.
    // The last three are escapes that are cut short or not hexadecimal.
    for (std::string_view bad : {"a/b", "a%2Fb", "a%00", "%4", "%zz", "%"})
        EXPECT_FALSE(decode_command_name(bad)) << bad;
}

TEST(Guard, LoggedTextShowsControlCharactersAsEscapes) {
    EXPECT_EQ(escape_for_log("GET /a b"), "GET /a b");
    EXPECT_EQ(escape_for_log("X\x1b[2J"), "X\\x1b[2J");
    // The length 5 must be given because the literal contains a NUL, at which a view made from the
    // pointer alone would end. The backslash is escaped too, so text that merely looks like an
    // escape can be told from a real one.
    EXPECT_EQ(escape_for_log(std::string_view("\r\n\0\x7f\\", 5)), "\\x0d\\x0a\\x00\\x7f\\x5c");
    EXPECT_EQ(escape_for_log("\xc2\x9b"), "\\xc2\\x9b"); // C1 CSI as UTF-8
}

// The pairs differ in the last character, in the length and in the first character; two empty
// texts count as equal.
TEST(Guard, ConstantTimeEqualComparesWholeTexts) {
    EXPECT_TRUE(constant_time_equal("abc", "abc"));
    EXPECT_TRUE(constant_time_equal("", ""));
    EXPECT_FALSE(constant_time_equal("abc", "abd"));
    EXPECT_FALSE(constant_time_equal("abc", "ab"));
    EXPECT_FALSE(constant_time_equal("xbc", "abc"));
}

TEST(Guard, TokensAre256RandomBitsInHex) {
    std::set<std::string> seen;
    for (int i = 0; i < 4; ++i) {
        auto t = make_token();
        ASSERT_TRUE(t);
        // A hexadecimal digit carries 4 bits, so 64 digits hold 256.
        EXPECT_EQ(t->size(), 64u);
        EXPECT_EQ(t->find_first_not_of("0123456789abcdef"), std::string::npos) << *t;
        seen.insert(*t);
    }
    // Four tokens must all differ; with 256 random bits a chance repeat is not a practical
    // concern.
    EXPECT_EQ(seen.size(), 4u);
}

} // namespace
} // namespace dorvane::host
