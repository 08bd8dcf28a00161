/*
 * Checks the steps that come before a mode runs: choosing it from the arguments, running a
 * function on a thread with a given stack size, and building the context. The result of parse_mode
 * has two layers: an error is a usage error, an empty inner value leaves the arguments to the
 * command-line front, and a filled one holds the window or server mode. Tests therefore check both
 * layers before they unwrap the mode.
 */
#include "startup.hpp"

#include <gtest/gtest.h>

#include <pthread.h>

namespace dorvane::host {
namespace {

using Args = std::vector<std::string>;

TEST(Startup, NoArgumentsIsTheWindowAndServeTakesAPort) {
    auto window = parse_mode({});
    ASSERT_TRUE(window && *window);
    EXPECT_TRUE(std::holds_alternative<WindowMode>(**window));

    // Without --port the port is 0, the same as asking for 0 outright; 65535 is the highest value
    // accepted.
    struct {
        Args args;
        std::uint16_t port;
    } serves[] = {{{"--serve"}, 0},
                  {{"--serve", "--port", "8080"}, 8080},
                  {{"--serve", "--port", "0"}, 0},
                  {{"--serve", "--port", "65535"}, 65535}};
    for (const auto& c : serves) {
        auto mode = parse_mode(c.args);
        ASSERT_TRUE(mode && *mode) << c.args.size();
        EXPECT_EQ(std::get<ServeMode>(**mode), (ServeMode{c.port, ""}));
    }
}

TEST(Startup, AnImportOpensTheWindowOrTheServer) {
    auto window = parse_mode({"--import", "s.json"});
    ASSERT_TRUE(window && *window);
    EXPECT_EQ(std::get<WindowMode>(**window), WindowMode{"s.json"});
    // --port may follow --import, so the options after --serve are not tied to one order.
    auto serve = parse_mode({"--serve", "--import", "s.json", "--port", "9"});
    ASSERT_TRUE(serve && *serve);
    EXPECT_EQ(std::get<ServeMode>(**serve), (ServeMode{9, "s.json"}));
    auto missing = parse_mode({"--serve", "--import"});
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "--import needs a value");
}

TEST(Startup, HeadlessArgumentsAreLeftToTheCommandLineFront) {
    // --port without --serve does not start a server, and --import opens the window only when
    // nothing else follows its value.
    for (const Args& args :
         {Args{"--scan", "/tmp"}, Args{"--call", "scan_status", "{}"}, Args{"--help"},
          Args{"--port", "1"}, Args{"--import", "s.json", "--json"}, Args{"--compare", "a", "b"}}) {
        auto mode = parse_mode(args);
        ASSERT_TRUE(mode);
        EXPECT_FALSE(*mode) << args[0];
    }
}

TEST(Startup, BadServeArgumentsAreUsageErrors) {
    // After --serve an unknown argument is an error, although --json without it was left to the
    // other front. 65536 is one past the range, and "80x" shows that the whole text must be a
    // number.
    struct {
        Args args;
        const char* error;
    } cases[] = {
        {{"--serve", "--port"}, "--port needs a value"},
        {{"--serve", "--port", "65536"}, "--port takes a port number from 0 to 65535, not '65536'"},
        {{"--serve", "--port", "-1"}, "--port takes a port number from 0 to 65535, not '-1'"},
        {{"--serve", "--port", "80x"}, "--port takes a port number from 0 to 65535, not '80x'"},
        {{"--serve", "--json"}, "unknown argument '--json'"},
    };
    for (const auto& c : cases) {
        auto mode = parse_mode(c.args);
        ASSERT_FALSE(mode) << c.error;
        EXPECT_EQ(mode.error(), c.error);
    }
}

TEST(Startup, ContextThreadReservesEightMebibytesOfStack) {
    // Written on the new thread and read here without a lock, which relies on run_on_thread
    // returning only after the function has ended. A failed assertion inside leaves only the
    // lambda, and the size check below then fails too.
    std::size_t seen = 0;
    auto ran = run_on_thread(context_stack_size, [&seen] {
        pthread_attr_t attr;
        ASSERT_EQ(pthread_getattr_np(pthread_self(), &attr), 0);
        ASSERT_EQ(pthread_attr_getstacksize(&attr, &seen), 0);
        pthread_attr_destroy(&attr);
    });
    ASSERT_TRUE(ran) << ran.error();
    // 8 * 1024 * 1024 bytes.
    EXPECT_EQ(seen, 8'388'608u);
}

TEST(Startup, AThreadThatCannotBeMadeIsReportedWithTheSystemError) {
    // A stack below the system minimum is refused by pthread_attr_setstacksize.
    auto ran = run_on_thread(1, [] { ADD_FAILURE() << "must not run"; });
    ASSERT_FALSE(ran);
    // The message names the size asked for and ends with the system's text for EINVAL.
    EXPECT_EQ(ran.error(), "unable to create thread with 1 bytes stack: Invalid argument");
}

TEST(Startup, ContextCarriesTheBuiltPageAndPackageInformation) {
    auto context = build_context();
    ASSERT_TRUE(context) << context.error();
    // Uses contains because lookup would answer with the document for any path.
    EXPECT_TRUE(context->page.contains("/index.html"));
    EXPECT_STREQ(context->package.name, "dorvane");
    EXPECT_STREQ(context->package.version, "0.1.0");
    EXPECT_STREQ(context->package.description, "A fast, modern disk space analyzer");
    EXPECT_STREQ(context->package.product_name, "Dorvane");
}

} // namespace
} // namespace dorvane::host
