#include "dorvane/app/commands.hpp"

#include "dorvane/app/wire.hpp"
#include "dorvane/cleanup/duplicates.hpp"
#include "dorvane/platform/fs.hpp"
#include "dorvane/platform/path.hpp"
#include "reading.hpp"
#include "type_stats.hpp"

#include "dorvane/test_support/gate.hpp"
#include "dorvane/test_support/system.hpp"
#include "dorvane/test_support/temp_tree.hpp"
#include <gmock/gmock.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <limits>
#include <mutex>
#include <thread>
#include <tuple>

#ifdef _WIN32
#include "dorvane/platform/wide_text.hpp"

#include <windows.h>
#endif

namespace dorvane::app {

void PrintTo(const CommandResult& result, std::ostream* os) {
    *os << (result.ok ? "answer " : "error ") << result.body;
}

namespace {

using namespace std::chrono_literals;

constexpr std::uint64_t u64_max = std::numeric_limits<std::uint64_t>::max();

const std::string idle_status = R"({"is_scanning":false,"current_path":"","files_scanned":0,)"
                                R"("bytes_scanned":0,"error":null,"has_result":false})";

// Dispatches one call and waits (bounded) for its reply, from whichever thread it comes.
CommandResult call(Commands& commands, std::string_view name, std::string_view args) {
    auto promise = std::make_shared<std::promise<CommandResult>>();
    auto future = promise->get_future();
    commands.dispatch(name, args, [promise](CommandResult r) { promise->set_value(std::move(r)); });
    if (future.wait_for(30s) != std::future_status::ready) {
        ADD_FAILURE() << "no reply to " << name;
        return {};
    }
    return future.get();
}

// A trash that must never be reached: the clean-up calls of these tests are refused before it.
cleanup::TrashFunction refusing_trash(std::vector<std::string>* asked) {
    return [asked](const std::string& path, std::string_view) -> std::expected<void, std::string> {
        if (asked)
            asked->push_back(path);
        return std::unexpected(std::string("refused by the test"));
    };
}

CleanupWork trash_only(cleanup::TrashFunction trash) {
    CleanupWork work;
    work.trash = std::move(trash);
    return work;
}

// A temporary folder: `tree` lays it out, `path` is its root.
struct TempDir {
    test_support::TempTree tree;
    std::string path = tree.root();
};

void write_file(const TempDir& dir, const std::string& rel, std::uint64_t size,
                std::int64_t mtime) {
    dir.tree.file(rel, size);
    dir.tree.set_mtime(rel, mtime);
}

// The separator the program joins paths with.
const std::string sep(1, platform::path_separator);

// `base` joined with the '/'-separated `rel`, spelled as the program spells the path.
std::string at(const std::string& base, std::string rel) {
    std::ranges::replace(rel, '/', platform::path_separator);
    return base + sep + rel;
}

// `text` as it stands inside a JSON string: a quote and a backslash (Windows' separator)
// escaped. The fixtures' other characters need no escape.
std::string js(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '"' || c == '\\')
            out.push_back('\\');
        out.push_back(c);
    }
    return out;
}

// The system's words for a path whose folder does not exist.
#ifdef _WIN32
const std::string missing_folder = platform::FsError{ERROR_PATH_NOT_FOUND}.message();
#else
const std::string missing_folder = "No such file or directory";
#endif

// The fixture's odd names. On Linux one is not UTF-8 (shown with U+FFFD) and one holds what a
// JSON string must escape; Windows names are text without quotes, backslashes or control
// characters, so there non-ASCII names stand in and the records' escapes are the separators'.
#ifdef _WIN32
const std::string bad_name = "b\xC3\xA4"
                             "d-\xE2\x82\xAC";
const std::string bad_shown = bad_name;
const std::string odd_name = "q'b s~";
const std::string odd_json = odd_name;
const std::string odd_ext_name = "x.\xC3\xA9";
const std::string odd_ext = ".\xC3\xA9";
#else
const std::string bad_name = "bad\xff\xfe";
const std::string bad_shown = "bad\xEF\xBF\xBD\xEF\xBF\xBD";
const std::string odd_name = "q\"b\\s\x01\n";
const std::string odd_json = R"(q\"b\\s\u0001\n)";
const std::string odd_ext_name = "x.\xff";
const std::string odd_ext = ".\xEF\xBF\xBD";
#endif

struct Row {
    const char* label;
    std::string name;
    std::string args;
    bool ok;
    std::string body;
};

const std::string missing_root = "/no/such/dorvane-root";

std::string options(const std::string& inner) {
    return R"({"options":)" + inner + "}";
}

std::string start_scan_error(const std::string& reason) {
    return "invalid args `options` for command `start_scan`: " + reason;
}

// Every call on a fresh state: the argument reading of each command, its errors in their exact
// words, and the answers that need no scan.
const std::vector<Row> table = {
    // Names are compared exactly and checked before the arguments are read.
    {"unknown name", "Start_Scan", "{}", false, "Command Start_Scan not found"},
    {"empty name", "", "{}", false, "Command  not found"},
    {"name before arguments", "nope", "not json", false, "Command nope not found"},
    {"name echoed as UTF-8", "bad\xff", "{}", false, "Command bad\xEF\xBF\xBD not found"},

    // The argument text itself.
    {"parameterless ignores keys", "scan_status", R"({"x":[1,{}],"path":5})", true, idle_status},
    {"parameterless ignores null", "scan_status", "null", true, idle_status},
    {"parameterless ignores a sequence", "get_root_info", "[]", true, "null"},
    {"parameterless ignores an empty text", "cancel_scan", "", true, "null"},
    {"parameterless ignores a text that is not JSON", "scan_status", "{\"a\":", true, idle_status},
    {"arguments not an object", "get_node_children", "[]", false,
     "invalid args for command `get_node_children`: invalid type: sequence, expected a map"},
    {"arguments empty", "dry_run_cleanup", "", false,
     "invalid args for command `dry_run_cleanup`: the argument text is not JSON (syntax error at "
     "byte 1)"},
    {"arguments cut short", "get_node_children", R"({"path":"/")", false,
     "invalid args for command `get_node_children`: the argument text is not JSON (syntax error "
     "at byte 12)"},
    {"number beyond double", "start_scan", R"({"options":1e400})", false,
     "invalid args for command `start_scan`: the argument text holds a number out of range"},

    // State commands without a scan.
    {"status before any scan", "scan_status", "{}", true, idle_status},
    {"root before any scan", "get_root_info", "{}", true, "null"},
    {"children before any scan", "get_node_children", R"({"path":"/"})", true, "[]"},
    {"cancel without a scan", "cancel_scan", "{}", true, "null"},
    {"types before any scan", "get_type_stats", R"({"path":"/"})", true, "[]"},
    {"types without a path", "get_type_stats", "{}", false,
     "invalid args `path` for command `get_type_stats`: command get_type_stats missing required "
     "key path"},
    {"detect progress with nothing running", "get_detect_progress", "not json", true,
     R"({"is_detecting":false,"path":null,"stage":null,"folders_examined":0,"files_examined":0,)"
     R"("bytes_examined":0,"files_to_examine":null,"cancelled":false})"},
    {"cancel detection with nothing running", "cancel_detect", "{}", true, "null"},

    // One parameter each: missing, null, of the wrong type.
    {"path missing", "get_node_children", R"({"paths":"/"})", false,
     "invalid args `path` for command `get_node_children`: command get_node_children missing "
     "required key path"},
    {"path written twice, the last counts", "get_node_children", R"({"path":5,"path":"/"})", true,
     "[]"},
    {"path null", "get_node_children", R"({"path":null})", false,
     "invalid args `path` for command `get_node_children`: invalid type: null, expected a string"},
    {"path a number", "get_node_children", R"({"path":5})", false,
     "invalid args `path` for command `get_node_children`: invalid type: integer `5`, expected a "
     "string"},
    {"options missing", "start_scan", "{}", false,
     "invalid args `options` for command `start_scan`: command start_scan missing required key "
     "options"},
    {"options null", "start_scan", options("null"), false,
     start_scan_error("invalid type: null, expected struct ScanOptions")},
    {"options a number", "start_scan", options("7"), false,
     start_scan_error("invalid type: integer `7`, expected struct ScanOptions")},
    {"paths missing (dry run)", "dry_run_cleanup", "{}", false,
     "invalid args `paths` for command `dry_run_cleanup`: command dry_run_cleanup missing "
     "required key paths"},
    {"paths a string", "dry_run_cleanup", R"({"paths":"/tmp"})", false,
     "invalid args `paths` for command `dry_run_cleanup`: invalid type: string \"/tmp\", expected "
     "a sequence"},
    {"paths element null", "cleanup_selected", R"({"paths":["/a",null]})", false,
     "invalid args `paths` for command `cleanup_selected`: invalid type: null, expected a string"},
    {"paths missing (clean-up)", "cleanup_selected", "{}", false,
     "invalid args `paths` for command `cleanup_selected`: command cleanup_selected missing "
     "required key paths"},
    {"detect path missing", "detect_cleanup_candidates", "{}", false,
     "invalid args `path` for command `detect_cleanup_candidates`: command "
     "detect_cleanup_candidates missing required key path"},
    {"detect path a list", "detect_cleanup_candidates", R"({"path":[]})", false,
     "invalid args `path` for command `detect_cleanup_candidates`: invalid type: sequence, "
     "expected a string"},

    // ScanOptions: required keys, the first missing one in the order root, follow_symlinks,
    // exclude_patterns.
    {"acceptance: follow_symlinks missing", "start_scan",
     options(R"({"root":"/tmp","exclude_patterns":[]})"), false,
     start_scan_error("missing field `follow_symlinks`")},
    {"all missing", "start_scan", options("{}"), false, start_scan_error("missing field `root`")},
    {"root missing, others there", "start_scan",
     options(R"({"exclude_patterns":[],"follow_symlinks":true})"), false,
     start_scan_error("missing field `root`")},
    {"follow_symlinks before exclude_patterns", "start_scan", options(R"({"root":"/tmp"})"), false,
     start_scan_error("missing field `follow_symlinks`")},
    {"exclude_patterns missing", "start_scan",
     options(R"({"root":"/tmp","follow_symlinks":false})"), false,
     start_scan_error("missing field `exclude_patterns`")},

    // ScanOptions: values of the wrong form.
    {"root null", "start_scan",
     options(R"({"root":null,"follow_symlinks":false,"exclude_patterns":[]})"), false,
     start_scan_error("invalid type: null, expected a string")},
    {"follow_symlinks null", "start_scan",
     options(R"({"root":"/x","follow_symlinks":null,"exclude_patterns":[]})"), false,
     start_scan_error("invalid type: null, expected a boolean")},
    {"follow_symlinks a number", "start_scan",
     options(R"({"root":"/x","follow_symlinks":1,"exclude_patterns":[]})"), false,
     start_scan_error("invalid type: integer `1`, expected a boolean")},
    {"one_file_system a text", "start_scan",
     options(
         R"({"root":"/x","follow_symlinks":false,"exclude_patterns":[],"one_file_system":"yes"})"),
     false, start_scan_error(R"(invalid type: string "yes", expected a boolean)")},
    {"one_file_system a number", "start_scan",
     options(R"({"root":"/x","follow_symlinks":false,"exclude_patterns":[],"one_file_system":0})"),
     false, start_scan_error("invalid type: integer `0`, expected a boolean")},
    {"exclude_patterns null", "start_scan",
     options(R"({"root":"/x","follow_symlinks":false,"exclude_patterns":null})"), false,
     start_scan_error("invalid type: null, expected a sequence")},
    {"exclude_patterns a map", "start_scan",
     options(R"({"root":"/x","follow_symlinks":false,"exclude_patterns":{}})"), false,
     start_scan_error("invalid type: map, expected a sequence")},
    {"exclude pattern a number", "start_scan",
     options(R"({"root":"/x","follow_symlinks":false,"exclude_patterns":["*.log",2]})"), false,
     start_scan_error("invalid type: integer `2`, expected a string")},
    {"max_depth negative", "start_scan",
     options(R"({"root":"/x","follow_symlinks":false,"max_depth":-1,"exclude_patterns":[]})"),
     false, start_scan_error("invalid value: integer `-1`, expected u64")},
    {"max_depth with fraction", "start_scan",
     options(R"({"root":"/x","follow_symlinks":false,"max_depth":1.5,"exclude_patterns":[]})"),
     false, start_scan_error("invalid type: floating point `1.5`, expected u64")},
    {"max_depth with exponent", "start_scan",
     options(R"({"root":"/x","follow_symlinks":false,"max_depth":1e2,"exclude_patterns":[]})"),
     false, start_scan_error("invalid type: floating point `100.0`, expected u64")},
    {"max_depth whole but written as fraction", "start_scan",
     options(R"({"root":"/x","follow_symlinks":false,"max_depth":2.0,"exclude_patterns":[]})"),
     false, start_scan_error("invalid type: floating point `2.0`, expected u64")},
    {"max_depth beyond 2^64-1", "start_scan",
     options(R"({"root":"/x","follow_symlinks":false,"max_depth":18446744073709551616,)"
             R"("exclude_patterns":[]})"),
     false,
     start_scan_error("invalid type: floating point `18446744073709551616.0`, expected u64")},
    {"max_depth a text, escaped in the reason", "start_scan",
     options(
         R"({"root":"/x","follow_symlinks":false,"max_depth":"a\"\\\u0001","exclude_patterns":[]})"),
     false, start_scan_error(R"(invalid type: string "a\"\\\u0001", expected u64)")},
    {"max_depth a boolean", "start_scan",
     options(R"({"root":"/x","follow_symlinks":false,"max_depth":true,"exclude_patterns":[]})"),
     false, start_scan_error("invalid type: boolean `true`, expected u64")},
    {"last of two values counts, also when bad", "start_scan",
     options(R"({"root":"/x","root":null,"follow_symlinks":false,"exclude_patterns":[]})"), false,
     start_scan_error("invalid type: null, expected a string")},

    // ScanOptions as an array of exactly four values.
    {"array too short", "start_scan", options(R"(["/x",false,[]])"), false,
     start_scan_error("invalid length 3, expected struct ScanOptions with 4 elements")},
    {"array too long", "start_scan", options(R"(["/x",false,null,[],1])"), false,
     start_scan_error("invalid length 5, expected struct ScanOptions with 4 elements")},
    {"array element of wrong type", "start_scan", options(R"(["/x",null,null,[]])"), false,
     start_scan_error("invalid type: null, expected a boolean")},

    // ScanOptions accepted (the root does not exist, so the scan ends at once).
    {"one_file_system null, as if absent", "start_scan",
     options(R"({"root":"/no/such/dorvane-root","follow_symlinks":false,"exclude_patterns":[],)"
             R"("one_file_system":null})"),
     true, "null"},
    {"one_file_system true", "start_scan",
     options(R"({"root":"/no/such/dorvane-root","follow_symlinks":false,"exclude_patterns":[],)"
             R"("one_file_system":true})"),
     true, "null"},
    {"max_depth absent", "start_scan",
     options(R"({"root":"/no/such/dorvane-root","follow_symlinks":false,"exclude_patterns":[]})"),
     true, "null"},
    {"max_depth null, extra key ignored", "start_scan",
     options(R"({"root":"/no/such/dorvane-root","follow_symlinks":true,"max_depth":null,)"
             R"("colour":"blue","exclude_patterns":["*.log"]})"),
     true, "null"},
    {"max_depth at 2^64-1", "start_scan",
     options(R"({"root":"/no/such/dorvane-root","follow_symlinks":false,)"
             R"("max_depth":18446744073709551615,"exclude_patterns":[]})"),
     true, "null"},
    {"array form", "start_scan", options(R"(["/no/such/dorvane-root",false,0,[]])"), true, "null"},
    {"first of two values bad, last good", "start_scan",
     options(R"({"root":5,"root":"/no/such/dorvane-root","follow_symlinks":false,)"
             R"("exclude_patterns":[]})"),
     true, "null"},

    // Clean-up commands on paths that do not exist: nothing to measure, move or find.
    {"dry run of nothing", "dry_run_cleanup", R"({"paths":[]})", true,
     R"({"dry_run":true,"items":[],"total_freed":0,"total_items":0})"},
    {"dry run of a missing path", "dry_run_cleanup", R"({"paths":["/no/such/dorvane-path"]})", true,
     R"({"dry_run":true,"items":[],"total_freed":0,"total_items":0})"},
    {"clean-up of nothing", "cleanup_selected", R"({"paths":[]})", true,
     R"({"removed":0,"freed":0,"failed":[]})"},
    {"detection under a missing folder", "detect_cleanup_candidates",
     R"({"path":"/no/such/dorvane-path"})", true, "[]"},

    // The per-entry commands need a held tree.
    {"file manager without a scan", "open_in_file_manager", R"({"path":"/tmp"})", false,
     "There is no scan result, so nothing can be opened: /tmp"},
    {"file manager without a path", "open_in_file_manager", R"({"path":["/tmp"]})", false,
     "invalid args `path` for command `open_in_file_manager`: invalid type: sequence, expected "
     "a string"},
    {"rescan without a scan", "rescan_folder", R"({"path":"/tmp"})", false,
     "No scan result holds /tmp"},
    {"rescan without a path", "rescan_folder", "{}", false,
     "invalid args `path` for command `rescan_folder`: command rescan_folder missing required "
     "key path"},
};

TEST(Commands, TableOfCalls) {
    for (const Row& row : table) {
        SCOPED_TRACE(row.label);
        auto state = AppState::create();
        std::vector<std::string> trashed;
        {
            Commands commands(state, trash_only(refusing_trash(&trashed)));
            CommandResult result = call(commands, row.name, row.args);
            EXPECT_EQ(result, (CommandResult{row.ok, row.body}));
        }
        EXPECT_THAT(trashed, testing::IsEmpty());
        if (row.name == "start_scan" && row.ok) {
            state->cancel_scan();
            EXPECT_TRUE(state->wait_for_jobs(30s));
        } else {
            EXPECT_EQ(state->scan_status(), ScanStatus{}) << "a failed call changed the state";
        }
    }
}

// The reading of accepted forms, field by field (the dispatch answers only null for them).
TEST(Commands, ScanOptionsReadFieldByField) {
    using reading::Json;
    auto read = [](const char* text) { return reading::read_scan_options(Json::parse(text)); };
    scanner::ScanOptions expected{"/b", true, u64_max, {"*.log", "node_modules"}};
    EXPECT_EQ(read(R"({"root":"/a","root":"/b","follow_symlinks":false,"follow_symlinks":true,)"
                   R"("max_depth":18446744073709551615,"other":1,)"
                   R"("exclude_patterns":["*.log","node_modules"]})"),
              expected);
    EXPECT_EQ(read(R"(["/b",true,18446744073709551615,["*.log","node_modules"]])"), expected);
    EXPECT_EQ(read(R"({"root":"","follow_symlinks":false,"max_depth":-0,"exclude_patterns":[]})"),
              (scanner::ScanOptions{"", false, 0u, {}}));
    EXPECT_EQ(read(R"({"root":"C:\\","follow_symlinks":false,"max_depth":null,)"
                   R"("exclude_patterns":[]})"),
              (scanner::ScanOptions{"C:\\", false, std::nullopt, {}}));
    EXPECT_EQ(read(R"({"root":"/m","follow_symlinks":false,"exclude_patterns":[],)"
                   R"("one_file_system":true})"),
              (scanner::ScanOptions{"/m", false, std::nullopt, {}, true}));
}

using test_support::Gate;

#ifdef _WIN32
// What Windows reports as allocated for `path`: a file's allocation size, and for a folder the
// sum of its files' (the listing gives folders none of their own).
std::string du(const std::string& path) {
    namespace fs = std::filesystem;
    const auto allocation = [](const fs::path& p) -> std::uint64_t {
        const HANDLE h = ::CreateFileW(
            p.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
            nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
            nullptr);
        FILE_STANDARD_INFO info{};
        const bool ok = h != INVALID_HANDLE_VALUE &&
                        ::GetFileInformationByHandleEx(h, FileStandardInfo, &info, sizeof info);
        if (h != INVALID_HANDLE_VALUE)
            ::CloseHandle(h);
        EXPECT_TRUE(ok) << p;
        return ok && !info.Directory ? static_cast<std::uint64_t>(info.AllocationSize.QuadPart) : 0;
    };
    const fs::path root(platform::windows::long_path(path).value());
    std::uint64_t sum = allocation(root);
    if (fs::is_directory(root))
        for (const auto& e : fs::recursive_directory_iterator(root))
            sum += allocation(e.path());
    return std::to_string(sum);
}
#else
std::string du(const std::string& path) {
    return std::to_string(test_support::disk_usage(path));
}
#endif

// A scanned folder whose records show escaping, absent times and child counts:
//   big            2048 bytes
//   dir/           files of 10, 20 and 1 bytes, the last named bad_name (bytes that are not
//                  UTF-8 on Linux)
//   odd_name       3 bytes (on Linux a name with a quote, a backslash and two control
//                  characters)
//   old            0 bytes, last written before 1970
struct ScannedTree : testing::Test {
    TempDir dir;
    std::shared_ptr<AppState> state = AppState::create();
    // What the file manager was asked to show, and what it answers (nothing is launched).
    std::vector<std::string> shown;
    std::expected<void, std::string> file_manager_answer;
    Commands commands{state, trash_only(refusing_trash(nullptr)), 2,
                      [this](const std::string& folder) {
                          shown.push_back(folder);
                          return file_manager_answer;
                      }};

    void SetUp() override {
        dir.tree.folder("dir");
        write_file(dir, "dir/ten", 10, 86400);
        write_file(dir, "dir/twenty", 20, 86400);
        write_file(dir, "dir/" + bad_name, 1, 86400);
        write_file(dir, "big", 2048, 1700000000);
        write_file(dir, odd_name, 3, 1);
        write_file(dir, "old", 0, -86400);
        dir.tree.set_mtime("dir", 1000);
    }

    std::string start_args() const {
        return options(R"({"root":")" + js(dir.path) +
                       R"(","follow_symlinks":false,"exclude_patterns":[]})");
    }

    void scan(const std::string& args) {
        ASSERT_EQ(call(commands, "start_scan", args), (CommandResult{true, "null"}));
        ASSERT_TRUE(state->wait_for_jobs(30s));
        ASSERT_TRUE(state->scan_status().has_result);
    }
    void scan() { scan(start_args()); }

    // Scans `folder` again and waits for the job's end.
    CommandResult rescan(const std::string& folder) {
        CommandResult started =
            call(commands, "rescan_folder", R"({"path":")" + js(folder) + "\"}");
        EXPECT_TRUE(state->wait_for_jobs(30s));
        return started;
    }

    // One record of a folder's listing: {name, size, item count}, in stored order.
    std::vector<std::tuple<std::string, std::uint64_t, std::uint64_t>>
    listing(const std::string& folder) const {
        std::vector<std::tuple<std::string, std::uint64_t, std::uint64_t>> rows;
        for (const scanner::NodeInfo& n : state->node_children(folder))
            rows.emplace_back(n.name, n.size, n.item_count);
        return rows;
    }
};

// The identity the records carry for `path`, read the way the host reads it.
std::string id(const std::string& path) {
    auto identity = platform::item_identity(path);
    EXPECT_TRUE(identity.has_value()) << path;
    return identity.value_or("");
}

TEST_F(ScannedTree, AnswersRecordsOfTheFinishedTree) {
    scan();
    const std::string& r = dir.path;
    const std::string name(platform::last_component(r));
    CommandResult root = call(commands, "get_root_info", "{}");
    EXPECT_TRUE(root.ok);
    EXPECT_THAT(root.body, testing::StartsWith(R"({"name":")" + name + R"(","path":")" + js(r) +
                                               R"(","size":2082,"allocated":)" + du(r) +
                                               ","
                                               R"("node_type":"Directory","item_count":8,)"));
    EXPECT_THAT(root.body, testing::EndsWith(R"(,"child_count":4,"identity":")" + id(r) + "\"}"));

    EXPECT_EQ(
        call(commands, "get_node_children", R"({"path":")" + js(r) + R"("})"),
        (CommandResult{
            true,
            "["
            R"({"name":"big","path":")" +
                js(at(r, "big")) + R"(","size":2048,"allocated":)" + du(at(r, "big")) +
                ","
                R"("node_type":"File","item_count":1,"last_modified":1700000000,"child_count":0,)"
                R"("identity":")" +
                id(at(r, "big")) +
                R"("},)"
                R"({"name":"dir","path":")" +
                js(at(r, "dir")) + R"(","size":31,"allocated":)" + du(at(r, "dir")) +
                ","
                R"("node_type":"Directory","item_count":4,"last_modified":1000,"child_count":3,)"
                R"("identity":")" +
                id(at(r, "dir")) +
                R"("},)"
                R"({"name":")" +
                odd_json + R"(","path":")" + js(r + sep) + odd_json +
                R"(","size":3,)"
                R"("allocated":)" +
                du(at(r, odd_name)) +
                R"(,"node_type":"File","item_count":1,"last_modified":1,)"
                R"("child_count":0,"identity":")" +
                id(at(r, odd_name)) +
                R"("},)"
                R"({"name":"old","path":")" +
                js(at(r, "old")) + R"(","size":0,"allocated":)" + du(at(r, "old")) +
                ","
                R"("node_type":"File","item_count":1,"last_modified":null,"child_count":0,)"
                R"("identity":")" +
                id(at(r, "old")) + R"("}])"}));

    // A trailing separator names the same folder. Names that are not UTF-8 come out with
    // U+FFFD, exactly as the copied records of the tree query have them.
    CommandResult sub =
        call(commands, "get_node_children", R"({"path":")" + js(at(r, "dir/")) + R"("})");
    EXPECT_THAT(sub.body,
                testing::StartsWith(R"([{"name":"twenty","path":")" + js(at(r, "dir/twenty"))));
    EXPECT_THAT(sub.body, testing::HasSubstr("{\"name\":\"" + bad_shown + "\",\"path\":\""));
    std::string copied;
    wire::write_node_infos(copied, state->node_children(at(r, "dir")));
    auto streamed = nlohmann::json::parse(sub.body);
    for (auto& record : streamed) {
        EXPECT_TRUE(record["identity"].is_string()) << record;
        record.erase("identity");
    }
    EXPECT_EQ(streamed, nlohmann::json::parse(copied));
    // A file, or a path matching no folder, answers an empty list and no error.
    EXPECT_EQ(call(commands, "get_node_children", R"({"path":")" + js(at(r, "big")) + R"("})"),
              (CommandResult{true, "[]"}));
    EXPECT_EQ(call(commands, "get_node_children", R"({"path":")" + js(at(r, "nothing")) + R"("})"),
              (CommandResult{true, "[]"}));
    // Linux path keys do not fold case ("/data/A" and "/data/a" are different folders), so a
    // folder asked for in other letter case is not found; Windows keys fold case, so there it
    // is the same folder.
    const CommandResult other_case =
        call(commands, "get_node_children", R"({"path":")" + js(at(r, "DIR")) + R"("})");
#ifdef _WIN32
    EXPECT_EQ(other_case, sub);
#else
    EXPECT_EQ(other_case, (CommandResult{true, "[]"}));
#endif
}

TEST(TypeStats, ExtensionOfAName) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"photo.JPG", ".JPG"},
        {"archive.tar.gz", ".gz"},
        {".bashrc", ""},
        {"notes.", ""},
        {"Makefile", ""},
        {"a.b", ".b"},
        {"", ""},
        {"..", ""},
        {"x.\xff\xfe", ".\xff\xfe"},
    };
    for (const auto& [name, extension] : cases)
        EXPECT_EQ(type_stats::extension_of(name), extension) << name;
}

// Totals of the whole tree and of a sub-folder; the names without an extension ("big", "old",
// the quoted one) fall into the "" group, bytes that are not UTF-8 are converted. The allocated
// totals are the sums of the files' own records, whatever the file system allocated for them.
TEST_F(ScannedTree, TypeStatsGroupFilesByExtension) {
    const std::string& r = dir.path;
    write_file(dir, "dir/Pic.JPG", 100, 1);
    write_file(dir, "pic.jpg", 50, 1);
    write_file(dir, odd_ext_name, 7, 1);
    scan();
    // The allocated size of each named file (names as the records spell them), summed.
    auto allocated = [&](std::initializer_list<std::pair<std::string, std::string>> files) {
        std::uint64_t sum = 0;
        for (const auto& [folder, name] : files) {
            const auto kids = state->node_children(folder);
            const auto it = std::ranges::find(kids, name, &scanner::NodeInfo::name);
            EXPECT_NE(it, kids.end()) << name;
            if (it != kids.end())
                sum += it->allocated;
        }
        return std::to_string(sum);
    };
    const std::string d = at(r, "dir");
    const std::string& bad = bad_shown;
    const std::string none =
        allocated({{r, "big"}, {r, "old"}, {r, odd_name}, {d, "ten"}, {d, "twenty"}, {d, bad}});
    EXPECT_EQ(
        call(commands, "get_type_stats", R"({"path":")" + js(r) + R"("})"),
        (CommandResult{true, R"([{"extension":"","size":2082,"allocated":)" + none +
                                 R"(,"count":6},{"extension":".jpg","size":150,"allocated":)" +
                                 allocated({{d, "Pic.JPG"}, {r, "pic.jpg"}}) +
                                 ",\"count\":2},{\"extension\":\"" + odd_ext +
                                 "\",\"size\":7,\"allocated\":" + allocated({{r, "x" + odd_ext}}) +
                                 R"(,"count":1}])"}));
    EXPECT_EQ(call(commands, "get_type_stats", R"({"path":")" + js(d) + R"("})"),
              (CommandResult{true, R"([{"extension":".jpg","size":100,"allocated":)" +
                                       allocated({{d, "Pic.JPG"}}) +
                                       R"(,"count":1},{"extension":"","size":31,"allocated":)" +
                                       allocated({{d, "ten"}, {d, "twenty"}, {d, bad}}) +
                                       R"(,"count":3}])"}));
    EXPECT_EQ(call(commands, "get_type_stats", R"({"path":")" + js(at(r, "nothing")) + R"("})"),
              (CommandResult{true, "[]"}));
}

TEST_F(ScannedTree, StatusAndQueriesWhileScanningAndAfterCancel) {
    scan(); // a tree is held; the next start must drop it
    Gate gate;
    scanner::ScanHooks hooks;
    hooks.before_listing = [&](const std::string& p) {
        if (p == at(dir.path, "dir"))
            gate.arrive();
    };
    state->set_scan_hooks(hooks);
    ASSERT_EQ(call(commands, "start_scan", start_args()), (CommandResult{true, "null"}));
    ASSERT_TRUE(gate.wait_reached());

    CommandResult status = call(commands, "scan_status", "{}");
    EXPECT_THAT(status.body, testing::StartsWith(R"({"is_scanning":true,"current_path":")"));
    EXPECT_THAT(status.body, testing::EndsWith(R"(,"error":null,"has_result":false})"));
    EXPECT_EQ(call(commands, "get_root_info", "{}"), (CommandResult{true, "null"}));
    EXPECT_EQ(call(commands, "get_node_children", R"({"path":")" + js(dir.path) + R"("})"),
              (CommandResult{true, "[]"}));
    EXPECT_EQ(call(commands, "start_scan", start_args()),
              (CommandResult{false, "Scan already in progress"}));

    EXPECT_EQ(call(commands, "cancel_scan", "{}"), (CommandResult{true, "null"}));
    EXPECT_THAT(call(commands, "scan_status", "{}").body,
                testing::StartsWith(R"({"is_scanning":false,)"));
    gate.release();
    ASSERT_TRUE(state->wait_for_jobs(30s));
    EXPECT_THAT(call(commands, "scan_status", "{}").body,
                testing::EndsWith(R"(,"error":"Scan was cancelled","has_result":false})"));
}

TEST(Commands, FailedScanReportsTheLastWrittenRoot) {
    auto state = AppState::create();
    Commands commands(state);
    ASSERT_TRUE(call(commands, "start_scan",
                     options(R"({"root":"/tmp","follow_symlinks":false,"exclude_patterns":[],)"
                             R"("root":"/no/such/dorvane\\root"})"))
                    .ok);
    state->cancel_scan();
    ASSERT_TRUE(state->wait_for_jobs(30s));
    EXPECT_EQ(call(commands, "scan_status", "{}").body,
              R"({"is_scanning":false,"current_path":"","files_scanned":0,"bytes_scanned":0,)"
              R"("error":"Path not found: /no/such/dorvane\\root","has_result":false})");
}

// The writers keep every 64-bit value exact and escape what a JSON string must escape.
TEST(Commands, RecordsKeepLimitsAndEscapes) {
    std::string status;
    wire::write_scan_status(status, ScanStatus{true, "C:\\Users\\a\"b\x1f", u64_max, u64_max,
                                               "Path not found: C:\\x", false});
    EXPECT_EQ(status,
              R"({"is_scanning":true,"current_path":"C:\\Users\\a\"b\u001f",)"
              R"("files_scanned":18446744073709551615,"bytes_scanned":18446744073709551615,)"
              R"("error":"Path not found: C:\\x","has_result":false})");
    std::string node;
    wire::write_node_info(node, scanner::NodeInfo{"", "C:\\", u64_max, u64_max,
                                                  scanner::NodeType::Junction, u64_max,
                                                  std::nullopt, u64_max});
    EXPECT_EQ(node, R"({"name":"","path":"C:\\","size":18446744073709551615,)"
                    R"("allocated":18446744073709551615,"node_type":"Junction",)"
                    R"("item_count":18446744073709551615,"last_modified":null,)"
                    R"("child_count":18446744073709551615})");
}

TEST(Commands, DetectionRunsOnItsOwnPoolAndWritesCandidates) {
    const auto caller = std::this_thread::get_id();
    std::mutex m;
    std::vector<std::thread::id> ran_on;
    CleanupWork work;
    work.detect = [&](const std::string& path, cleanup::DetectControl&) {
        {
            std::lock_guard lock(m);
            ran_on.push_back(std::this_thread::get_id());
        }
        return std::vector<cleanup::CleanupCandidate>{
            {path + "\\Temp\\a.tmp", u64_max, cleanup::CleanupCategory::TempFiles,
             "Temporary/cache file: a.tmp"},
            {path + "\\b", 0, cleanup::CleanupCategory::Duplicates, "Duplicate of \"x\""}};
    };
    Commands commands(AppState::create(), std::move(work));
    EXPECT_EQ(
        call(commands, "detect_cleanup_candidates", R"({"path":"C:\\Users"})"),
        (CommandResult{true, R"([{"path":"C:\\Users\\Temp\\a.tmp",)"
                             R"("size":18446744073709551615,"category":"TempFiles",)"
                             R"("description":"Temporary/cache file: a.tmp","identity":null},)"
                             R"({"path":"C:\\Users\\b","size":0,"category":"Duplicates",)"
                             R"("description":"Duplicate of \"x\"","identity":null}])"}));
    // A path that no file can have (a NUL inside) is not handed to the detection at all.
    EXPECT_EQ(call(commands, "detect_cleanup_candidates", R"({"path":"/tmp\u0000/x"})"),
              (CommandResult{true, "[]"}));
    std::lock_guard lock(m);
    ASSERT_EQ(ran_on.size(), 1u);
    EXPECT_NE(ran_on[0], caller);
}

// A press while a detection runs starts no other: the same folder joins the running detection
// (one run, both calls answered with its list), another folder is refused.
TEST(Commands, OneDetectionAtATime) {
    Gate gate;
    std::atomic<int> runs{0};
    CleanupWork work;
    work.detect = [&](const std::string& path, cleanup::DetectControl&) {
        ++runs;
        gate.arrive();
        return std::vector<cleanup::CleanupCandidate>{
            {path + "/x", 1, cleanup::CleanupCategory::TempFiles, "t"}};
    };
    Commands commands(AppState::create(), std::move(work), 2);
    std::vector<std::future<CommandResult>> replies;
    auto dispatch = [&](std::string_view args) {
        auto promise = std::make_shared<std::promise<CommandResult>>();
        replies.push_back(promise->get_future());
        commands.dispatch("detect_cleanup_candidates", args,
                          [promise](CommandResult r) { promise->set_value(std::move(r)); });
    };
    dispatch(R"({"path":"/a"})");
    ASSERT_TRUE(gate.wait_reached());
    dispatch(R"({"path":"/a"})");
    EXPECT_EQ(call(commands, "detect_cleanup_candidates", R"({"path":"/b"})"),
              (CommandResult{false, "Detection already in progress"}));
    const auto progress = nlohmann::json::parse(call(commands, "get_detect_progress", "{}").body);
    EXPECT_EQ(progress["is_detecting"], true);
    EXPECT_EQ(progress["path"], "/a");
    gate.release();
    const CommandResult found{
        true,
        R"([{"path":"/a/x","size":1,"category":"TempFiles","description":"t","identity":null}])"};
    for (auto& reply : replies) {
        ASSERT_EQ(reply.wait_for(30s), std::future_status::ready);
        EXPECT_EQ(reply.get(), found);
    }
    EXPECT_EQ(runs.load(), 1);
    // Once it has answered, the next press starts a new detection.
    EXPECT_EQ(call(commands, "detect_cleanup_candidates", R"({"path":"/b"})").ok, true);
    EXPECT_EQ(runs.load(), 2);
}

// A detection cancelled midway: held after the duplicate walk, its progress shows the hashing
// stage with the files to read; cancelled there, it reads none of them and answers an error,
// never the partial list; afterwards detection is idle and can start again.
TEST(Commands, DetectionCancelledMidway) {
    TempDir dir;
    for (int i = 0; i < 4; ++i)
        dir.tree.write("copy" + std::to_string(i), std::string(5000, 'd'));
    Gate gate;
    std::atomic<std::uint64_t> read_after_cancel{~std::uint64_t{0}};
    std::atomic<bool> hold{true};
    CleanupWork work;
    work.detect = [&](const std::string& path, cleanup::DetectControl& control) {
        cleanup::DuplicateOptions options;
        options.after_walk = [&] {
            if (hold)
                gate.arrive();
        };
        options.control = &control;
        auto found = cleanup::find_duplicates(path, options);
        read_after_cancel = control.files.load();
        return found;
    };
    Commands commands(AppState::create(), std::move(work));
    auto promise = std::make_shared<std::promise<CommandResult>>();
    auto reply = promise->get_future();
    commands.dispatch("detect_cleanup_candidates", R"({"path":")" + js(dir.path) + R"("})",
                      [promise](CommandResult r) { promise->set_value(std::move(r)); });
    ASSERT_TRUE(gate.wait_reached());

    auto progress = nlohmann::json::parse(call(commands, "get_detect_progress", "{}").body);
    EXPECT_EQ(progress["is_detecting"], true);
    EXPECT_EQ(progress["stage"], "Duplicates: hashing");
    EXPECT_EQ(progress["files_to_examine"], 4);
    EXPECT_EQ(progress["cancelled"], false);
    EXPECT_EQ(call(commands, "cancel_detect", "{}"), (CommandResult{true, "null"}));
    progress = nlohmann::json::parse(call(commands, "get_detect_progress", "{}").body);
    EXPECT_EQ(progress["cancelled"], true);
    // Stopping, not stopped: a new press is refused until the cancelled one has answered.
    EXPECT_EQ(call(commands, "detect_cleanup_candidates", R"({"path":")" + js(dir.path) + R"("})"),
              (CommandResult{false, "Detection already in progress"}));
    gate.release();

    ASSERT_EQ(reply.wait_for(30s), std::future_status::ready);
    EXPECT_EQ(reply.get(), (CommandResult{false, "Detection was cancelled"}));
    EXPECT_EQ(read_after_cancel.load(), 0u);
    progress = nlohmann::json::parse(call(commands, "get_detect_progress", "{}").body);
    EXPECT_EQ(progress["is_detecting"], false);
    hold = false;
    const auto again =
        call(commands, "detect_cleanup_candidates", R"({"path":")" + js(dir.path) + R"("})");
    ASSERT_TRUE(again.ok) << again.body;
    EXPECT_EQ(nlohmann::json::parse(again.body).size(), 3u); // every copy but the kept one
}

// Shutting down cancels the running detection, waits for it, and answers its caller.
TEST(Commands, ShutdownCancelsTheRunningDetection) {
    Gate gate;
    CleanupWork work;
    work.detect = [&](const std::string&, cleanup::DetectControl&) {
        gate.arrive();
        return std::vector<cleanup::CleanupCandidate>{};
    };
    auto commands = std::make_unique<Commands>(AppState::create(), std::move(work), 1);
    auto running = std::make_shared<std::promise<CommandResult>>();
    auto running_reply = running->get_future();
    commands->dispatch("detect_cleanup_candidates", R"({"path":"/a"})",
                       [running](CommandResult r) { running->set_value(std::move(r)); });
    ASSERT_TRUE(gate.wait_reached());

    std::thread shutdown([&] { commands.reset(); });
    EXPECT_EQ(running_reply.wait_for(50ms), std::future_status::timeout);
    gate.release();
    shutdown.join();
    ASSERT_EQ(running_reply.wait_for(0s), std::future_status::ready);
    EXPECT_EQ(running_reply.get(), (CommandResult{false, "Detection was cancelled"}));
}

// After a clean-up the stored tree no longer holds what went to the trash: the children
// look-up, the root's record and the folders above answer without it. What could not be moved
// stays. The test's trash really moves, into a folder of its own, and is checked.
TEST(Commands, CleanUpDropsWhatItMovedFromTheTree) {
    TempDir dir;
    write_file(dir, "keep/a", 100, 86400);
    write_file(dir, "keep/b", 50, 86400);
    write_file(dir, "gone/x", 30, 86400);
    write_file(dir, "gone/y", 20, 86400);
    write_file(dir, "stuck", 5, 86400);
    test_support::TempTree trash;
    CleanupWork work;
    work.trash = [&](const std::string& p, std::string_view) -> std::expected<void, std::string> {
        if (p.ends_with(sep + "stuck"))
            return std::unexpected(std::string("refused by the test"));
        std::filesystem::rename(p, trash.path(std::filesystem::path(p).filename().string()));
        return {};
    };
    auto state = AppState::create();
    Commands commands(state, std::move(work));
    ASSERT_EQ(call(commands, "start_scan",
                   R"({"options":{"root":")" + js(dir.path) +
                       R"(","follow_symlinks":false,"exclude_patterns":[]}})"),
              (CommandResult{true, "null"}));
    ASSERT_TRUE(state->wait_for_jobs(30s));
    const std::uint64_t items = state->root_info()->item_count;

    const auto moved =
        call(commands, "cleanup_selected",
             R"({"paths":[")" + js(at(dir.path, "gone")) + R"(",")" + js(at(dir.path, "keep/b")) +
                 R"(",")" + js(at(dir.path, "stuck")) + R"("]})");
    ASSERT_TRUE(moved.ok) << moved.body;
    EXPECT_EQ(nlohmann::json::parse(moved.body)["removed"], 2);

    auto children = nlohmann::json::parse(
        call(commands, "get_node_children", R"({"path":")" + js(dir.path) + R"("})").body);
    ASSERT_EQ(children.size(), 2u);
    EXPECT_EQ(children[0]["name"], "keep");
    EXPECT_EQ(children[0]["size"], 100);
    EXPECT_EQ(children[0]["item_count"], 2);
    EXPECT_EQ(children[1]["name"], "stuck");
    children = nlohmann::json::parse(
        call(commands, "get_node_children", R"({"path":")" + js(at(dir.path, "keep")) + R"("})")
            .body);
    ASSERT_EQ(children.size(), 1u);
    EXPECT_EQ(children[0]["name"], "a");
    EXPECT_EQ(
        call(commands, "get_node_children", R"({"path":")" + js(at(dir.path, "gone")) + R"("})"),
        (CommandResult{true, "[]"}));
    EXPECT_EQ(state->root_info()->size, 105u);
    EXPECT_EQ(state->root_info()->item_count, items - 4);
    // Nothing deleted: what went is in the trash, what did not is in place.
    EXPECT_TRUE(std::filesystem::exists(trash.path("gone/x")));
    EXPECT_TRUE(std::filesystem::exists(trash.path("gone/y")));
    EXPECT_TRUE(std::filesystem::exists(trash.path("b")));
    EXPECT_TRUE(std::filesystem::exists(dir.tree.path("stuck")));
}

// The clean-up library on real files, with a trash that records instead of moving.
TEST(Commands, DryRunAndCleanUpOnRealFiles) {
    TempDir dir;
    const std::string file = at(dir.path, "f");
    const std::string empty = at(dir.path, "empty");
    write_file(dir, "f", 2048, 86400);
    dir.tree.folder("empty");
    // JSON text of a path that reads as `file` up to an embedded NUL.
    const std::string nul_path_json = js(file) + R"(\u0000/x)";

    std::vector<std::string> trashed;
    CleanupWork work;
    work.trash = [&](const std::string& p, std::string_view) -> std::expected<void, std::string> {
        trashed.push_back(p);
        return {};
    };
    Commands commands(AppState::create(), std::move(work));

    EXPECT_EQ(
        call(commands, "dry_run_cleanup",
             R"({"paths":[")" + js(file) + R"(",")" + js(empty) + R"(","/no/such/dorvane",")" +
                 nul_path_json + R"(",")" + js(file) + R"("]})"),
        (CommandResult{true, R"({"dry_run":true,"items":[{"path":")" + js(file) +
                                 R"(","size":2048,"will_delete":true},{"path":")" + js(empty) +
                                 R"(","size":0,"will_delete":true},{"path":")" + js(file) +
                                 R"(","size":2048,"will_delete":true}],)"
                                 R"("total_freed":4096,"total_items":3})"}));

    CommandResult cleaned = call(commands, "cleanup_selected",
                                 R"({"paths":[")" + nul_path_json + R"(",")" + js(file) + R"("]})");
    ASSERT_TRUE(cleaned.ok) << cleaned.body;
    auto answer = nlohmann::json::parse(cleaned.body);
    EXPECT_EQ(answer["removed"], 1);
    EXPECT_EQ(answer["freed"], 2048);
    ASSERT_EQ(answer["failed"].size(), 1u);
    EXPECT_EQ(answer["failed"][0]["path"], file + std::string("\0/x", 3));
    EXPECT_EQ(answer["failed"][0]["error"], "the path holds a NUL character and names no file");
    EXPECT_EQ(trashed, std::vector<std::string>{file}) << "the NUL path reached the trash";
}

// A name that is not text, and the one text it shows as (U+FFFD). Linux names are bytes; a
// Windows name's only form that is not text is an unpaired surrogate, which the platform keeps
// as its three generalised UTF-8 bytes.
#ifdef _WIN32
const std::string not_text = "\xED\xA0\x80";
#else
const std::string not_text = "\xff";
#endif
const std::string shown_as = "\xEF\xBF\xBD";

// Writes `content` to the file `name` of the new folder `folder` of `dir`, names that may not be
// text. False where the system cannot hold such a name.
bool write_raw(const TempDir& dir, const std::string& folder, const std::string& name,
               const std::string& content) {
#ifdef _WIN32
    const auto folder_path = platform::windows::long_path(at(dir.path, folder));
    const auto file_path = platform::windows::long_path(at(dir.path, folder + "/" + name));
    if (!folder_path || !file_path ||
        (!::CreateDirectoryW(folder_path->c_str(), nullptr) &&
         ::GetLastError() != ERROR_ALREADY_EXISTS))
        return false;
    const HANDLE h = ::CreateFileW(file_path->c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                   FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    DWORD written = 0;
    const bool ok =
        ::WriteFile(h, content.data(), static_cast<DWORD>(content.size()), &written, nullptr) &&
        written == content.size();
    ::CloseHandle(h);
    return ok;
#else
    dir.tree.write(folder + "/" + name, content);
    return true;
#endif
}

// A folder whose name is not valid text beside its look-alike: the text both show as names
// neither, so their children are not answered for it (never the twin's); the candidates and
// children that can be named carry the identity the page sends back.
TEST_F(ScannedTree, ALookAlikeNameNamesNoFolderAndRecordsCarryIdentities) {
    if (!write_raw(dir, "tw" + not_text, "inner-invalid", "a"))
        GTEST_SKIP() << "this file system cannot hold a name that is not text";
    ASSERT_TRUE(write_raw(dir, "tw" + shown_as, "inner-twin", "b"));
    ASSERT_TRUE(write_raw(dir, "solo" + not_text, "inner", "c"));
    scan();
    const std::string& r = dir.path;
    EXPECT_EQ(
        call(commands, "get_node_children", R"({"path":")" + js(at(r, "tw" + shown_as)) + "\"}"),
        (CommandResult{true, "[]"}));
    CommandResult solo =
        call(commands, "get_node_children", R"({"path":")" + js(at(r, "solo" + shown_as)) + "\"}");
    EXPECT_THAT(solo.body,
                testing::HasSubstr(R"("identity":")" + id(at(r, "solo" + not_text + "/inner"))));
}

// Identities asked for later (a row offered after its listing): each entry the tree holds, files
// and folders, read now; null outside the tree, for a look-alike text, or without a tree.
TEST_F(ScannedTree, IdentitiesAreAnsweredForEntriesOfTheTreeOnly) {
    if (!write_raw(dir, "tw" + not_text, "x", "a"))
        GTEST_SKIP() << "this file system cannot hold a name that is not text";
    ASSERT_TRUE(write_raw(dir, "tw" + shown_as, "y", "b"));
    scan();
    const std::string& r = dir.path;
    EXPECT_EQ(call(commands, "get_identities",
                   R"({"paths":[")" + js(at(r, "big")) + R"(",")" + js(at(r, "dir")) + R"(",")" +
                       js(at(r, "nowhere")) + R"(","/etc/passwd",")" + js(at(r, "tw" + shown_as)) +
                       "\"]}"),
              (CommandResult{true, R"([")" + id(at(r, "big")) + R"(",")" + id(at(r, "dir")) +
                                       R"(",null,null,null])"}));
    EXPECT_FALSE(call(commands, "get_identities", R"({"paths":"x"})").ok);
    EXPECT_EQ(call(commands, "get_identities", R"({"paths":[]})"), (CommandResult{true, "[]"}));
}

TEST(Commands, CleanUpSendsTheGivenIdentitiesToTheTrash) {
    TempDir dir;
    write_file(dir, "a", 5, 86400);
    write_file(dir, "b", 7, 86400);
    const std::string a = at(dir.path, "a");
    const std::string b = at(dir.path, "b");
    std::vector<std::pair<std::string, std::string>> asked;
    CleanupWork work;
    work.trash = [&](const std::string& p,
                     std::string_view identity) -> std::expected<void, std::string> {
        asked.emplace_back(p, identity);
        return std::unexpected(std::string(platform::changed_since_listed));
    };
    Commands commands(AppState::create(), std::move(work));
    const std::string paths = R"({"paths":[")" + js(a) + R"(",")" + js(b) + R"("],)";

    // A given identity that no longer matches fails before the trash; null means "read it now".
    CommandResult result =
        call(commands, "cleanup_selected", paths + R"("identities":["someone else",null]})");
    EXPECT_FALSE(result.ok);
    EXPECT_THAT(result.body, testing::HasSubstr(a + ": changed since it was listed"));
    EXPECT_EQ(asked, (std::vector<std::pair<std::string, std::string>>{{b, id(b)}}));
    asked.clear();
    (void)call(commands, "cleanup_selected",
               paths + R"("identities":[")" + id(a) + R"(",")" + id(b) + R"("]})");
    EXPECT_EQ(asked, (std::vector<std::pair<std::string, std::string>>{{a, id(a)}, {b, id(b)}}));
    EXPECT_EQ(
        call(commands, "dry_run_cleanup", paths + R"("identities":["someone else",null]})").body,
        R"({"dry_run":true,"items":[{"path":")" + js(b) +
            R"(","size":7,"will_delete":true}],"total_freed":7,"total_items":1})");

    // The argument is optional, but when given it says something for every path.
    const std::pair<std::string, std::string> refused[] = {
        {R"("identities":["x"]})", "invalid length 1, expected 2 elements, one per path"},
        {R"("identities":"x"})", "invalid type: string \"x\", expected a sequence"},
        {R"("identities":[1,null]})", "invalid type: integer `1`, expected a string"},
    };
    for (const auto& [args, reason] : refused)
        for (const char* command : {"cleanup_selected", "dry_run_cleanup"})
            EXPECT_EQ(call(commands, command, paths + args),
                      (CommandResult{false, std::string("invalid args `identities` for command `") +
                                                command + "`: " + reason}));
}

TEST(Commands, CleanUpThatMovesNothingAnswersTheFailureText) {
    TempDir dir;
    const std::string file = at(dir.path, "f");
    write_file(dir, "f", 5, 86400);
    Commands commands(AppState::create(), trash_only(refusing_trash(nullptr)));
    CommandResult result =
        call(commands, "cleanup_selected", R"({"paths":[")" + js(file) + R"("]})");
    EXPECT_FALSE(result.ok);
    EXPECT_THAT(result.body, testing::HasSubstr(file));
    EXPECT_THAT(result.body, testing::HasSubstr("refused by the test"));
    EXPECT_NE(result.body.front(), '"') << "error texts travel unquoted";
}

TEST(Commands, ScansAsFilesAndTheCleanUpOfAnImport) {
    TempDir dir;
    dir.tree.file("fx/same", 100);
    dir.tree.file("fx/kind", 10);
    dir.tree.file("fx/deep/grows", 1000);
    const std::string fx = at(dir.path, "fx");
    const std::string saved = at(dir.path, "saved.json");
    std::vector<std::string> trashed;
    CleanupWork work;
    work.trash = [&](const std::string& p, std::string_view) -> std::expected<void, std::string> {
        trashed.push_back(p);
        return {};
    };
    auto state = AppState::create();
    Commands commands(state, std::move(work));
    const std::string save = R"({"path":")" + js(saved) + R"("})";
    EXPECT_EQ(call(commands, "export_scan", save),
              (CommandResult{false, "There is no scan to export"}));
    ASSERT_TRUE(call(commands, "start_scan",
                     R"({"options":{"root":")" + js(fx) +
                         R"(","follow_symlinks":false,"exclude_patterns":[]}})")
                    .ok);
    ASSERT_TRUE(state->wait_for_outcome(30s));
    EXPECT_EQ(call(commands, "export_scan", save), (CommandResult{true, "null"}));
    // An existing file is replaced only when the caller says so.
    EXPECT_EQ(call(commands, "export_scan", save),
              (CommandResult{false, saved + " already exists: confirm to replace it"}));
    EXPECT_EQ(call(commands, "export_scan", R"({"path":")" + js(saved) + R"(","overwrite":true})"),
              (CommandResult{true, "null"}));

    // The machine changes after the export: one file grows, one becomes a folder, one goes.
    dir.tree.file("fx/deep/grows", 9000);
    dir.tree.remove("fx/kind");
    dir.tree.folder("fx/kind");
    const std::string deep = R"({"path":")" + js(at(fx, "deep")) + R"("})";
    EXPECT_EQ(call(commands, "get_node_changes", deep),
              (CommandResult{false, "There is no comparison to show: compare with a scan first"}));
    const CommandResult compared = call(commands, "compare_scan", save);
    ASSERT_TRUE(compared.ok) << compared.body;
    EXPECT_EQ(nlohmann::json::parse(compared.body)["entries"].size(), 0u)
        << "the held scan is still the exported one";
    // What the export held at a folder of the current result, for each child's change.
    const CommandResult before = call(commands, "get_node_changes", deep);
    ASSERT_TRUE(before.ok) << before.body;
    const auto held = nlohmann::json::parse(before.body);
    EXPECT_EQ(held["found"], true);
    EXPECT_EQ(held["disk_usage"], true);
    EXPECT_EQ(held["size"], 1000);
    ASSERT_EQ(held["children"].size(), 1u);
    EXPECT_EQ(held["children"][0]["name"], "grows");
    EXPECT_EQ(held["children"][0]["items"], 1);
    EXPECT_EQ(held["children"][0]["folder"], false);
    EXPECT_EQ(call(commands, "get_node_changes", R"({"path":")" + js(at(fx, "nowhere")) + R"("})"),
              (CommandResult{false, "The current scan holds no folder " + at(fx, "nowhere")}));

    EXPECT_FALSE(state->holds_import());
    ASSERT_EQ(call(commands, "import_scan", save), (CommandResult{true, "null"}));
    EXPECT_TRUE(state->holds_import());
    EXPECT_EQ(state->root_info()->path, fx);
    EXPECT_EQ(call(commands, "import_scan", R"({"path":"/no/such.json"})"),
              (CommandResult{false, "Cannot import /no/such.json: " + missing_folder}));

    dir.tree.file("fx/not-imported", 1);
    const std::string asked = R"({"paths":[")" + js(at(fx, "same")) + R"(",")" +
                              js(at(fx, "kind")) + R"(",")" + js(at(fx, "not-imported")) +
                              R"(",")" + js(at(fx, "deep/grows")) + R"("]})";
    // The dry run leaves out what the clean-up would refuse, and says why for each path.
    const CommandResult dry = call(commands, "dry_run_cleanup", asked);
    ASSERT_TRUE(dry.ok) << dry.body;
    const auto report = nlohmann::json::parse(dry.body);
    ASSERT_EQ(report["items"].size(), 2u);
    EXPECT_EQ(report["items"][1]["path"], at(fx, "deep/grows"));
    EXPECT_EQ(report["skipped"],
              nlohmann::json::parse(
                  R"([{"path":")" + js(at(fx, "kind")) + R"(","reason":")" + js(at(fx, "kind")) +
                  R"( is a File in the imported scan but not on this machine"},{"path":")" +
                  js(at(fx, "not-imported")) + R"(","reason":")" + js(at(fx, "not-imported")) +
                  R"( is not in the imported scan"}])"));
    CommandResult cleaned = call(commands, "cleanup_selected", asked);
    ASSERT_TRUE(cleaned.ok) << cleaned.body;
    const auto outcome = nlohmann::json::parse(cleaned.body);
    EXPECT_EQ(trashed, (std::vector<std::string>{at(fx, "same"), at(fx, "deep/grows")}));
    ASSERT_EQ(outcome["failed"].size(), 2u);
    EXPECT_EQ(outcome["failed"][0]["error"],
              at(fx, "kind") + " is a File in the imported scan but not on this machine");
    EXPECT_EQ(outcome["failed"][1]["error"],
              at(fx, "not-imported") + " is not in the imported scan");

    // A scan of this machine ends the import and its rule.
    ASSERT_TRUE(call(commands, "start_scan",
                     R"({"options":{"root":")" + js(fx) +
                         R"(","follow_symlinks":false,"exclude_patterns":[]}})")
                    .ok);
    ASSERT_TRUE(state->wait_for_outcome(30s));
    EXPECT_FALSE(state->holds_import());
}

} // namespace
} // namespace dorvane::app

namespace dorvane::app {
namespace {

using Rows = std::vector<std::tuple<std::string, std::uint64_t, std::uint64_t>>;

// A file that grew and one that appeared: the folder and every folder above it are updated,
// and the new order (largest first) holds at each level.
TEST_F(ScannedTree, RescanSplicesTheFolderAndUpdatesItsAncestors) {
    dir.tree.folder("dir/deep");
    write_file(dir, "dir/deep/leaf", 5, 1);
    dir.tree.set_mtime("dir/deep", 5000);
    scan();
    const std::string& r = dir.path;
    ASSERT_EQ(state->root_info()->size, 2087u);
    ASSERT_EQ(state->root_info()->item_count, 10u);

    write_file(dir, "dir/deep/leaf", 4000, 1);
    write_file(dir, "dir/deep/new", 1, 1);
    EXPECT_EQ(rescan(at(r, "dir/deep")), (CommandResult{true, "null"}));
    EXPECT_EQ(state->scan_status().error, std::nullopt);
    EXPECT_EQ(listing(at(r, "dir/deep")), (Rows{{"leaf", 4000, 1}, {"new", 1, 1}}));
    EXPECT_EQ(listing(at(r, "dir")),
              (Rows{{"deep", 4001, 3}, {"twenty", 20, 1}, {"ten", 10, 1}, {bad_shown, 1, 1}}));
    EXPECT_EQ(listing(r),
              (Rows{{"dir", 4032, 7}, {"big", 2048, 1}, {odd_name, 3, 1}, {"old", 0, 1}}));
    EXPECT_EQ(state->root_info()->size, 6083u);
    EXPECT_EQ(state->root_info()->item_count, 11u);
    // The folder keeps the time it was listed with; a whole scan gives the same totals.
    EXPECT_EQ(state->node_children(at(r, "dir"))[0].last_modified, 5000u);
    const auto spliced_root = state->root_info();
    const Rows spliced = listing(at(r, "dir"));
    scan();
    EXPECT_EQ(state->root_info(), spliced_root);
    EXPECT_EQ(listing(at(r, "dir")), spliced);

    // Shrinking the root itself (scanned again by its own path).
    dir.tree.remove("big");
    EXPECT_EQ(rescan(r), (CommandResult{true, "null"}));
    EXPECT_EQ(state->root_info()->size, 6083u - 2048u);
    EXPECT_EQ(state->root_info()->item_count, 10u);
}

TEST_F(ScannedTree, RescanIsRefusedForFilesForeignPathsAndDuringAScan) {
    scan();
    const std::string& r = dir.path;
    const auto before = state->root_info();
    EXPECT_EQ(rescan(at(r, "big")),
              (CommandResult{false, "Only a folder can be scanned again: " + at(r, "big")}));
    EXPECT_EQ(rescan(at(r, "nothing")),
              (CommandResult{false, "Not in the current scan: " + at(r, "nothing")}));
    EXPECT_EQ(rescan("/"), (CommandResult{false, "Not in the current scan: /"}));
    EXPECT_EQ(state->root_info(), before);

    Gate gate;
    scanner::ScanHooks hooks;
    hooks.before_listing = [&](const std::string& p) {
        if (p == at(r, "dir"))
            gate.arrive();
    };
    state->set_scan_hooks(hooks);
    ASSERT_EQ(call(commands, "rescan_folder", R"({"path":")" + js(at(r, "dir")) + R"("})"),
              (CommandResult{true, "null"}));
    ASSERT_TRUE(gate.wait_reached());
    // The tree stays readable while its folder is scanned; nothing else may start.
    EXPECT_EQ(state->root_info(), before);
    EXPECT_THAT(call(commands, "scan_status", "{}").body,
                testing::StartsWith(R"({"is_scanning":true,)"));
    EXPECT_EQ(call(commands, "rescan_folder", R"({"path":")" + js(r) + R"("})"),
              (CommandResult{false, "Scan already in progress"}));
    EXPECT_EQ(call(commands, "start_scan", start_args()),
              (CommandResult{false, "Scan already in progress"}));
    // Cancelled: the tree stays as it was, and the status says why nothing changed.
    write_file(dir, "dir/more", 500, 1);
    state->cancel_scan();
    gate.release();
    ASSERT_TRUE(state->wait_for_jobs(30s));
    EXPECT_EQ(state->root_info(), before);
    EXPECT_EQ(state->scan_status().error, "Scan was cancelled");
    EXPECT_TRUE(state->scan_status().has_result);
}

// The depth limit counts from the tree's root, and an anchored exclude pattern keeps naming
// the same entry when only its folder is scanned again.
TEST_F(ScannedTree, RescanKeepsTheScansOptions) {
    dir.tree.folder("dir/deep");
    write_file(dir, "dir/deep/leaf", 5, 1);
    write_file(dir, "dir/deep/ten", 7, 1);
    scan(options(R"({"root":")" + js(dir.path) +
                 R"(","follow_symlinks":false,"max_depth":2,"exclude_patterns":["/dir/ten"]})"));
    const std::string& r = dir.path;
    const Rows before = listing(at(r, "dir"));
    ASSERT_EQ(before, (Rows{{"twenty", 20, 1}, {"deep", 12, 3}, {bad_shown, 1, 1}}));
    write_file(dir, "dir/deep/leaf", 50, 1);
    EXPECT_EQ(rescan(at(r, "dir")), (CommandResult{true, "null"}));
    EXPECT_EQ(listing(at(r, "dir")), (Rows{{"deep", 57, 3}, {"twenty", 20, 1}, {bad_shown, 1, 1}}));
    // "deep" sits at the depth limit: counted, its children not kept, before and after.
    EXPECT_THAT(listing(at(r, "dir/deep")), testing::IsEmpty());
    EXPECT_EQ(rescan(at(r, "dir/deep")), (CommandResult{true, "null"}));
    EXPECT_THAT(listing(at(r, "dir/deep")), testing::IsEmpty());
    EXPECT_EQ(std::get<1>(listing(at(r, "dir"))[0]), 57u);
}

TEST_F(ScannedTree, FileManagerShowsFoldersOfTheScanOnly) {
    scan();
    const std::string& r = dir.path;
    const auto open = [&](const std::string& path) {
        return call(commands, "open_in_file_manager", R"({"path":")" + js(path) + R"("})");
    };
    // A folder is shown itself, a file by the folder that holds it.
    EXPECT_EQ(open(at(r, "dir/")), (CommandResult{true, "null"}));
    EXPECT_EQ(open(at(r, "dir/ten")), (CommandResult{true, "null"}));
    EXPECT_EQ(open(r), (CommandResult{true, "null"}));
    EXPECT_EQ(shown, (std::vector<std::string>{at(r, "dir"), at(r, "dir"), r}));

    shown.clear();
    EXPECT_EQ(open("/etc"), (CommandResult{false, "Not in the current scan: /etc"}));
    EXPECT_EQ(open(at(r, "dir/nothing")),
              (CommandResult{false, "Not in the current scan: " + at(r, "dir/nothing")}));
    EXPECT_EQ(open(at(r, "di")), (CommandResult{false, "Not in the current scan: " + at(r, "di")}));
    dir.tree.remove("dir/ten");
    dir.tree.remove("dir/twenty");
    dir.tree.remove("dir/" + bad_name);
    dir.tree.remove("dir");
    EXPECT_EQ(open(at(r, "dir/ten")),
              (CommandResult{false, "The folder is no longer there: " + at(r, "dir")}));
    EXPECT_THAT(shown, testing::IsEmpty());

    file_manager_answer = std::unexpected(std::string("no handler for inode/directory"));
    EXPECT_EQ(open(r),
              (CommandResult{
                  false, "The file manager could not be opened: no handler for inode/directory"}));
}

// "~" and "~/..." start at the home folder (HOME; on Windows USERPROFILE); "~user" is a name
// like any other.
TEST_F(ScannedTree, TildeIsTheHomeFolder) {
#ifdef _WIN32
    const test_support::ScopedVariable home("USERPROFILE", dir.path);
#else
    const test_support::ScopedVariable home("HOME", dir.path);
#endif
    const auto scan_of = [&](const std::string& root) {
        scan(
            options(R"({"root":")" + root + R"(","follow_symlinks":false,"exclude_patterns":[]})"));
        return state->root_info()->path;
    };
    EXPECT_EQ(scan_of("~"), dir.path);
    EXPECT_EQ(scan_of("~/"), dir.path + "/");
    EXPECT_EQ(scan_of("~/dir"), dir.path + "/dir");
    ASSERT_TRUE(
        call(commands, "start_scan",
             options(R"({"root":"~nobody/dir","follow_symlinks":false,"exclude_patterns":[]})"))
            .ok);
    ASSERT_TRUE(state->wait_for_jobs(30s));
    EXPECT_EQ(state->scan_status().error, "Path not found: ~nobody/dir");
}

} // namespace
} // namespace dorvane::app
