/*
 * Checks two predicates on URI text alone, without a window or a web view: which links may be
 * handed to the system, and which addresses count as the application's own page. Each test walks a
 * table of URIs with the expected answer and streams the URI into the failure message, so that a
 * wrong row names itself.
 */
#include "webview_policy.hpp"

#include <gtest/gtest.h>

namespace dorvane::host {
namespace {

TEST(WebViewPolicy, OnlyHttpMailAndPhoneLinksGoToTheSystem) {
    struct {
        const char* uri;
        bool opens;
    } cases[] = {
        {"https://example.com/x", true},
        {"http://a.b", true},
        {"mailto:someone@example.com", true},
        {"tel:+15551234", false}, // "+" is not a word character: the pattern wants tel:\w+
        {"tel:5551234", true},
        {"https://", false},
        {"https://x", false}, // the pattern needs one more character after the first word one
        {"HTTPS://example.com", false},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"data:text/html,hi", false},
        {"dorvane://app/index.html", false},
        {"ftp://example.com", false},
        {" https://example.com", false},
        {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(is_openable_link(c.uri), c.opens) << c.uri;
}

TEST(WebViewPolicy, NavigationStaysOnOurPage) {
    struct {
        const char* uri;
        bool own;
    } cases[] = {
        {"dorvane://app/index.html", true},
        {"dorvane://app/", true},
        {"dorvane://app", true},
        {"dorvane://app/deep/link?x#y", true},
        {"dorvane://application/index.html", false},
        {"dorvane://app.evil/index.html", false},
        {"dorvane://other/index.html", false},
        {"https://example.com/", false},
        {"file:///home/user/dropped.txt", false},
        {"about:blank", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(is_own_page_uri(c.uri), c.own) << c.uri;
}

} // namespace
} // namespace dorvane::host
