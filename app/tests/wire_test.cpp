/*
 * Compares the JSON text produced by the wire writers with exact expected strings, so key order,
 * escaping and number format are all fixed, not just the meaning. Each writer fills a string
 * supplied by the caller. Where useful, nlohmann::json serves as an independent check on the text.
 */
#include "dorvane/app/wire.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <limits>

namespace dorvane::app {
namespace {

using namespace cleanup;

std::string str(std::string_view text) {
    std::string out;
    wire::write_string(out, text);
    return out;
}

TEST(Json, StringsAreEscapedAndAlwaysValid) {
    // The explicit lengths matter for the embedded NUL: without one, the string would end at
    // "nul". DEL (0x7f) stays raw, and the ill-formed byte 0xFF becomes U+FFFD, which is EF BF BD
    // in UTF-8.
    const std::pair<std::string, std::string> cases[] = {
        {"plain", R"("plain")"},
        {"q\"b\\s/", R"("q\"b\\s/")"},
        {"\b\f\n\r\t", R"("\b\f\n\r\t")"},
        {std::string("\x01\x1f\x7f", 3), "\"\\u0001\\u001f\x7f\""},
        {std::string("nul\0x", 5), R"("nul\u0000x")"},
        {"\xC3\xA9\xE2\x82\xAC", "\"\xC3\xA9\xE2\x82\xAC\""}, // UTF-8 passes through
        {"bad\xFFtail", "\"bad\xEF\xBF\xBDtail\""},           // ill-formed byte
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(str(text), expected);
        EXPECT_TRUE(nlohmann::json::accept(str(text))) << expected;
    }
}

TEST(Json, CandidatesKeepKeyOrderAndExactNumbers) {
    // 2^64 - 1 cannot be held exactly by a double, so a writer that went through floating point
    // would fail here.
    const std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
    const CleanupCandidate list[] = {
        {"/a\"b", max, CleanupCategory::Duplicates, "Duplicate of /x (18446744073709551615 bytes)",
         "/x"},
        {"/t", 0, CleanupCategory::BrowserCache, "Temporary/cache file: t"},
    };
    std::string out;
    wire::write_candidates(out, list);
    // The raw strings need the delimiter j because the text itself contains `)"`, which would end
    // a plain one. An unset duplicate_of leaves its key out, whereas an unset identity is written
    // as null.
    EXPECT_EQ(out, R"j([{"path":"/a\"b","size":18446744073709551615,"category":"Duplicates",)j"
                   R"j("description":"Duplicate of /x (18446744073709551615 bytes)",)j"
                   R"j("duplicate_of":"/x","identity":null},)j"
                   R"j({"path":"/t","size":0,"category":"BrowserCache",)j"
                   R"j("description":"Temporary/cache file: t","identity":null}])j");
    std::string empty;
    wire::write_candidates(empty, {});
    EXPECT_EQ(empty, "[]");
    EXPECT_EQ(category_name(CleanupCategory::TempFiles), "TempFiles");
    EXPECT_EQ(category_name(CleanupCategory::DockerVolumes), "DockerVolumes");
}

// Sorted keys are what allow the round trip below: nlohmann::json keeps object keys in a sorted
// map, so its compact dump can match byte for byte.
TEST(Json, DryRunKeysInByteOrder) {
    DryRunReport report{{{"C:\\x\\", 2048, true}, {"/e", 0, true}}, 2048, 2};
    std::string out;
    wire::write_dry_run(out, report);
    EXPECT_EQ(out, R"({"dry_run":true,"items":[{"path":"C:\\x\\","size":2048,"will_delete":true},)"
                   R"({"path":"/e","size":0,"will_delete":true}],"total_freed":2048,)"
                   R"("total_items":2})");
    // The generic JSON value with sorted keys gives the same text.
    EXPECT_EQ(nlohmann::json::parse(out).dump(), out);
    std::string none;
    wire::write_dry_run(none, {});
    EXPECT_EQ(none, R"({"dry_run":true,"items":[],"total_freed":0,"total_items":0})");
}

TEST(Json, CleanupOutcome) {
    std::string out;
    // Keys come in the order removed, freed, failed, which is not sorted, so a parse and dump
    // comparison would not match here.
    wire::write_cleanup_outcome(out, {2, 4096, {{"/m", "No such file or directory"}}});
    EXPECT_EQ(out, R"({"removed":2,"freed":4096,"failed":[{"path":"/m",)"
                   R"("error":"No such file or directory"}]})");
}

} // namespace
} // namespace dorvane::app
