#include "dorvane/app/commands.hpp"

#include "dorvane/app/wire.hpp"
#include "dorvane/platform/desktop.hpp"
#include "dorvane/platform/fs.hpp"
#include "dorvane/platform/path.hpp"
#include "dorvane/platform/trash.hpp"
#include "entries.hpp"
#include "reading.hpp"
#include "type_stats.hpp"
#include "worker_pool.hpp"

#include <array>
#include <cstdio>
#include <cstdlib>

namespace dorvane::app {
namespace {

using reading::Json;

CommandResult answer(std::string json) {
    return {true, std::move(json)};
}
CommandResult failure(std::string text) {
    return {false, std::move(text)};
}

std::string argument_error(std::string_view command, std::string_view key,
                           std::string_view reason) {
    std::string text = "invalid args `";
    text.append(key).append("` for command `").append(command).append("`: ").append(reason);
    return text;
}

std::string whole_object_error(std::string_view command, std::string_view reason) {
    std::string text = "invalid args for command `";
    text.append(command).append("`: ").append(reason);
    return text;
}

// The argument text as a JSON object. A key written twice keeps the value written last (the
// parser stores into a map), which is the rule for every argument object.
std::expected<Json, std::string> parse_arguments(std::string_view command, std::string_view text) {
    Json args;
    try {
        args = Json::parse(text.begin(), text.end());
    } catch (const Json::parse_error& e) {
        return std::unexpected(
            whole_object_error(command, "the argument text is not JSON (syntax error at byte " +
                                            std::to_string(e.byte) + ")"));
    } catch (const Json::exception&) {
        return std::unexpected(
            whole_object_error(command, "the argument text holds a number out of range"));
    }
    if (!args.is_object())
        return std::unexpected(whole_object_error(command, reading::invalid_type(args, "a map")));
    return args;
}

// Reads the command's one parameter `key` with `read`, turning a missing key or a reason of the
// reader into the argument error the page shows.
template <class Read>
auto read_parameter(const Json& args, std::string_view command, const char* key, Read read)
    -> decltype(read(args)) {
    auto it = args.find(key);
    if (it == args.end()) {
        std::string reason = "command ";
        reason.append(command).append(" missing required key ").append(key);
        return std::unexpected(argument_error(command, key, reason));
    }
    auto value = read(*it);
    if (!value)
        return std::unexpected(argument_error(command, key, value.error()));
    return value;
}

// Paths no file can have are kept from the injectable work too, not only from the platform.
using platform::names_no_file;

std::vector<std::string> without_unnameable(std::vector<std::string> paths) {
    std::erase_if(paths, names_no_file);
    return paths;
}

// The trash seam with the guard above in front: such a path is never handed to the trash.
cleanup::TrashFunction guarded(cleanup::TrashFunction trash) {
    return [trash = std::move(trash)](const std::string& path) -> std::expected<void, std::string> {
        if (names_no_file(path))
            return std::unexpected(platform::FsError{platform::FsError::nul_in_path}.message());
        return trash(path);
    };
}

} // namespace

struct Commands::Impl {
    using Handler = void (Impl::*)(std::string_view command, const Json& args, Reply& reply);

    Impl(std::shared_ptr<AppState> s, CleanupWork w, unsigned threads, ShowFolder show)
        : state(std::move(s)), work(std::move(w)), show_folder(std::move(show)),
          detect_pool(threads) {}

    void start_scan(std::string_view command, const Json& args, Reply& reply);
    void scan_status(std::string_view command, const Json& args, Reply& reply);
    void get_root_info(std::string_view command, const Json& args, Reply& reply);
    void get_node_children(std::string_view command, const Json& args, Reply& reply);
    void cleanup_selected(std::string_view command, const Json& args, Reply& reply);
    void dry_run_cleanup(std::string_view command, const Json& args, Reply& reply);
    void cancel_scan(std::string_view command, const Json& args, Reply& reply);
    void detect_cleanup_candidates(std::string_view command, const Json& args, Reply& reply);
    void get_type_stats(std::string_view command, const Json& args, Reply& reply);
    void open_in_file_manager(std::string_view command, const Json& args, Reply& reply);
    void rescan_folder(std::string_view command, const Json& args, Reply& reply);

    struct Entry {
        std::string_view name;
        Handler handler;
        bool reads_arguments; // false: the argument text is ignored, whatever it holds
    };
    static constexpr std::array<Entry, 11> table{{
        {"start_scan", &Impl::start_scan, true},
        {"scan_status", &Impl::scan_status, false},
        {"get_root_info", &Impl::get_root_info, false},
        {"get_node_children", &Impl::get_node_children, true},
        {"cleanup_selected", &Impl::cleanup_selected, true},
        {"dry_run_cleanup", &Impl::dry_run_cleanup, true},
        {"cancel_scan", &Impl::cancel_scan, false},
        {"detect_cleanup_candidates", &Impl::detect_cleanup_candidates, true},
        {"get_type_stats", &Impl::get_type_stats, true},
        {"open_in_file_manager", &Impl::open_in_file_manager, true},
        {"rescan_folder", &Impl::rescan_folder, true},
    }};

    std::shared_ptr<AppState> state;
    CleanupWork work;
    ShowFolder show_folder;
    WorkerPool detect_pool; // last: destroyed first, while `work` is still there
};

void Commands::Impl::start_scan(std::string_view command, const Json& args, Reply& reply) {
    auto options = read_parameter(args, command, "options", reading::read_scan_options);
    if (!options)
        return reply(failure(std::move(options.error())));
    // "~" and "~/..." are the user's home; "~user" stays a name like any other.
    if (platform::starts_with_home(options->root)) {
        auto home = platform::home_folder();
        if (!home)
            return reply(
                failure("The home folder is not known, so " + options->root + " cannot be found"));
        options->root = platform::expand_home(options->root, *home);
    }
    auto started = state->start_scan(std::move(*options));
    reply(started ? answer("null") : failure(std::move(started.error())));
}

void Commands::Impl::scan_status(std::string_view, const Json&, Reply& reply) {
    std::string json;
    wire::write_scan_status(json, state->scan_status());
    reply(answer(std::move(json)));
}

void Commands::Impl::get_root_info(std::string_view, const Json&, Reply& reply) {
    auto root = state->root_info();
    if (!root)
        return reply(answer("null"));
    std::string json;
    wire::write_node_info(json, *root);
    reply(answer(std::move(json)));
}

void Commands::Impl::get_node_children(std::string_view command, const Json& args, Reply& reply) {
    auto path = read_parameter(args, command, "path", reading::read_string);
    if (!path)
        return reply(failure(std::move(path.error())));
    std::string json;
    state->read_tree([&](const scanner::ScanTree* tree) {
        auto found = tree ? scanner::find_node(*tree, *path) : std::nullopt;
        if (!found) {
            json = "[]";
            return;
        }
        // Fixed keys and numbers take about 160 bytes a record, plus the path and the name.
        json.reserve(found->node->child_count() * (160 + found->path.size()));
        wire::write_children(json, *found->node, found->path);
    });
    reply(answer(std::move(json)));
}

void Commands::Impl::cleanup_selected(std::string_view command, const Json& args, Reply& reply) {
    auto paths = read_parameter(args, command, "paths", reading::read_strings);
    if (!paths)
        return reply(failure(std::move(paths.error())));
    const cleanup::TrashFunction trash =
        guarded(work.trash ? work.trash : cleanup::TrashFunction(platform::move_to_trash));
    auto outcome =
        work.clean_up ? work.clean_up(*paths, trash) : cleanup::cleanup_selected(*paths, trash);
    if (!outcome)
        return reply(failure(std::move(outcome.error())));
    std::string json;
    wire::write_cleanup_outcome(json, *outcome);
    reply(answer(std::move(json)));
}

void Commands::Impl::dry_run_cleanup(std::string_view command, const Json& args, Reply& reply) {
    auto paths = read_parameter(args, command, "paths", reading::read_strings);
    if (!paths)
        return reply(failure(std::move(paths.error())));
    const std::vector<std::string> measurable = without_unnameable(std::move(*paths));
    auto report = work.dry_run ? work.dry_run(measurable) : cleanup::dry_run_cleanup(measurable);
    std::string json;
    wire::write_dry_run(json, report);
    reply(answer(std::move(json)));
}

void Commands::Impl::cancel_scan(std::string_view, const Json&, Reply& reply) {
    state->cancel_scan();
    reply(answer("null"));
}

void Commands::Impl::detect_cleanup_candidates(std::string_view command, const Json& args,
                                               Reply& reply) {
    auto path = read_parameter(args, command, "path", reading::read_string);
    if (!path)
        return reply(failure(std::move(path.error())));
    // The reply is shared between the job and its abandon path; exactly one of them runs.
    auto shared_reply = std::make_shared<Reply>(std::move(reply));
    auto run = [this, path = std::move(*path), shared_reply] {
        std::vector<cleanup::CleanupCandidate> found;
        if (!names_no_file(path))
            found = work.detect ? work.detect(path) : cleanup::detect_candidates(path);
        std::string json;
        wire::write_candidates(json, found);
        (*shared_reply)(answer(std::move(json)));
    };
    auto abandon = [shared_reply] {
        (*shared_reply)(
            failure("detect_cleanup_candidates was not run: the host is shutting down"));
    };
    detect_pool.submit(std::move(run), std::move(abandon));
}

void Commands::Impl::get_type_stats(std::string_view command, const Json& args, Reply& reply) {
    auto path = read_parameter(args, command, "path", reading::read_string);
    if (!path)
        return reply(failure(std::move(path.error())));
    reply(answer(type_stats::answer(*state, *path)));
}

void Commands::Impl::open_in_file_manager(std::string_view command, const Json& args,
                                          Reply& reply) {
    auto path = read_parameter(args, command, "path", reading::read_string);
    if (!path)
        return reply(failure(std::move(path.error())));
    std::optional<std::string> folder;
    bool held = false;
    state->read_tree([&](const scanner::ScanTree* tree) {
        held = tree != nullptr;
        if (auto entry = tree ? entries::locate(*tree, *path) : std::nullopt)
            folder = std::move(entry->folder_path);
    });
    if (!held)
        return reply(failure("There is no scan result, so nothing can be opened: " + *path));
    if (!folder)
        return reply(failure("Not in the current scan: " + *path));
    auto found = platform::metadata(*folder);
    if (!found || found->kind != platform::EntryKind::Folder)
        return reply(failure("The folder is no longer there: " + *folder));
    auto shown = show_folder ? show_folder(*folder) : platform::show_in_file_manager(*folder);
    if (!shown)
        return reply(failure("The file manager could not be opened: " + shown.error()));
    reply(answer("null"));
}

void Commands::Impl::rescan_folder(std::string_view command, const Json& args, Reply& reply) {
    auto path = read_parameter(args, command, "path", reading::read_string);
    if (!path)
        return reply(failure(std::move(path.error())));
    auto started = state->rescan_folder(*path);
    reply(started ? answer("null") : failure(std::move(started.error())));
}

Commands::Commands(std::shared_ptr<AppState> state, CleanupWork work, unsigned detect_threads,
                   ShowFolder show_folder)
    : impl_(std::make_unique<Impl>(std::move(state), std::move(work), detect_threads,
                                   std::move(show_folder))) {
    if (!impl_->state) {
        std::fprintf(stderr, "fatal: Commands needs the shared state\n");
        std::abort();
    }
}

Commands::~Commands() = default;

void Commands::dispatch(std::string_view name, std::string_view args_json, Reply reply) {
    for (const Impl::Entry& entry : Impl::table) {
        if (entry.name != name)
            continue;
        if (!entry.reads_arguments)
            return (impl_.get()->*entry.handler)(entry.name, Json::object(), reply);
        auto args = parse_arguments(entry.name, args_json);
        if (!args)
            return reply(failure(std::move(args.error())));
        return (impl_.get()->*entry.handler)(entry.name, *args, reply);
    }
    // The name is echoed into a text that travels as JSON, so it must be UTF-8 whatever the
    // caller sent.
    reply(failure("Command " + platform::to_utf8(name) + " not found"));
}

} // namespace dorvane::app
