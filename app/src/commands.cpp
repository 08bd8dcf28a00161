#include "dorvane/app/commands.hpp"

#include "dorvane/app/wire.hpp"
#include "dorvane/platform/fs.hpp"
#include "dorvane/platform/path.hpp"
#include "dorvane/platform/trash.hpp"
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

// The optional "identities" argument of the two clean-up commands: for each path, index for
// index, the "identity" the page was given with it (a node or a candidate record), or null when
// it had none. Absent or null: no identities, each item is held to the identity it has at the
// start of its turn. The wire form of "paths" stays as it was.
std::expected<std::vector<std::string>, std::string>
read_identities(const Json& args, std::string_view command, std::size_t path_count) {
    auto it = args.find("identities");
    if (it == args.end() || it->is_null())
        return std::vector<std::string>{};
    const auto fail = [&](std::string_view reason) {
        return std::unexpected(argument_error(command, "identities", reason));
    };
    if (!it->is_array())
        return fail(reading::invalid_type(*it, "a sequence"));
    if (it->size() != path_count)
        return fail("invalid length " + std::to_string(it->size()) + ", expected " +
                    std::to_string(path_count) + " elements, one per path");
    std::vector<std::string> identities;
    identities.reserve(path_count);
    for (const Json& identity : *it) {
        if (identity.is_null()) {
            identities.emplace_back();
            continue;
        }
        auto text = reading::read_string(identity);
        if (!text)
            return fail(text.error());
        identities.push_back(std::move(*text));
    }
    return identities;
}

// Drops the paths no file can have, with their identities.
void drop_unnameable(std::vector<std::string>& paths, std::vector<std::string>& identities) {
    std::size_t kept = 0;
    for (std::size_t i = 0; i < paths.size(); ++i) {
        if (names_no_file(paths[i]))
            continue;
        if (kept != i) {
            paths[kept] = std::move(paths[i]);
            if (i < identities.size())
                identities[kept] = std::move(identities[i]);
        }
        ++kept;
    }
    paths.resize(kept);
    if (!identities.empty())
        identities.resize(kept);
}

// The trash seam with the guard above in front: such a path is never handed to the trash.
cleanup::TrashFunction guarded(cleanup::TrashFunction trash) {
    return
        [trash = std::move(trash)](const std::string& path,
                                   std::string_view identity) -> std::expected<void, std::string> {
            if (names_no_file(path))
                return std::unexpected(platform::FsError{platform::FsError::nul_in_path}.message());
            return trash(path, identity);
        };
}

// The identity of the one item the path text `text` names now; empty when it names none or
// could name several (a name that is not valid text with a look-alike twin).
std::string identity_of_text(const std::string& text) {
    const std::vector<std::string> on_disk = platform::paths_for_text(text, 1);
    if (on_disk.size() != 1)
        return {};
    auto identity = platform::item_identity(on_disk.front());
    return identity ? std::move(*identity) : std::string();
}

// The identities of the candidates' items as they are when the answer is written.
std::vector<std::string> identities_of(std::span<const cleanup::CleanupCandidate> candidates) {
    std::vector<std::string> identities;
    identities.reserve(candidates.size());
    for (const cleanup::CleanupCandidate& c : candidates)
        identities.push_back(identity_of_text(c.path));
    return identities;
}

// Reading an identity costs one metadata read per child; above this many children the answer
// would take far longer than the listing itself (100,000 children: over half a second of
// system time against a 50 ms answer), so such folders answer null identities and their items
// are held, at the clean-up, to what they are at the start of the call.
constexpr std::uint32_t identified_children_limit = 4096;

// The identity of each child of `folder` (path text `folder_path`), read now, index for index;
// an empty text where it cannot be read, where the folder's text names no single folder, or
// for every child of a folder above identified_children_limit.
std::vector<std::string> child_identities(const scanner::ScanNode& folder,
                                          const std::string& folder_path) {
    std::vector<std::string> identities(folder.child_count());
    if (folder.child_count() > identified_children_limit)
        return identities;
    const std::vector<std::string> on_disk = platform::paths_for_text(folder_path, 1);
    if (on_disk.size() != 1)
        return identities;
    std::string path = on_disk.front();
    const std::size_t base = path.size();
    std::size_t i = 0;
    for (const scanner::ScanNode& child : folder) {
        path.resize(base);
        platform::append_component(path, child.name_bytes());
        if (auto identity = platform::item_identity(path))
            identities[i] = std::move(*identity);
        ++i;
    }
    return identities;
}

} // namespace

struct Commands::Impl {
    using Handler = void (Impl::*)(std::string_view command, const Json& args, Reply& reply);

    Impl(std::shared_ptr<AppState> s, CleanupWork w, unsigned threads)
        : state(std::move(s)), work(std::move(w)), detect_pool(threads) {}

    void start_scan(std::string_view command, const Json& args, Reply& reply);
    void scan_status(std::string_view command, const Json& args, Reply& reply);
    void get_root_info(std::string_view command, const Json& args, Reply& reply);
    void get_node_children(std::string_view command, const Json& args, Reply& reply);
    void cleanup_selected(std::string_view command, const Json& args, Reply& reply);
    void dry_run_cleanup(std::string_view command, const Json& args, Reply& reply);
    void cancel_scan(std::string_view command, const Json& args, Reply& reply);
    void detect_cleanup_candidates(std::string_view command, const Json& args, Reply& reply);
    void get_type_stats(std::string_view command, const Json& args, Reply& reply);

    struct Entry {
        std::string_view name;
        Handler handler;
        bool reads_arguments; // false: the argument text is ignored, whatever it holds
    };
    static constexpr std::array<Entry, 9> table{{
        {"start_scan", &Impl::start_scan, true},
        {"scan_status", &Impl::scan_status, false},
        {"get_root_info", &Impl::get_root_info, false},
        {"get_node_children", &Impl::get_node_children, true},
        {"cleanup_selected", &Impl::cleanup_selected, true},
        {"dry_run_cleanup", &Impl::dry_run_cleanup, true},
        {"cancel_scan", &Impl::cancel_scan, false},
        {"detect_cleanup_candidates", &Impl::detect_cleanup_candidates, true},
        {"get_type_stats", &Impl::get_type_stats, true},
    }};

    std::shared_ptr<AppState> state;
    CleanupWork work;
    WorkerPool detect_pool; // last: destroyed first, while `work` is still there
};

void Commands::Impl::start_scan(std::string_view command, const Json& args, Reply& reply) {
    auto options = read_parameter(args, command, "options", reading::read_scan_options);
    if (!options)
        return reply(failure(std::move(options.error())));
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
    const std::string identity = identity_of_text(root->path);
    wire::write_node_info(json, *root, &identity);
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
        json.reserve(found->node->child_count() * (200 + found->path.size()));
        wire::write_children(json, *found->node, found->path,
                             child_identities(*found->node, found->path));
    });
    reply(answer(std::move(json)));
}

void Commands::Impl::cleanup_selected(std::string_view command, const Json& args, Reply& reply) {
    auto paths = read_parameter(args, command, "paths", reading::read_strings);
    if (!paths)
        return reply(failure(std::move(paths.error())));
    auto identities = read_identities(args, command, paths->size());
    if (!identities)
        return reply(failure(std::move(identities.error())));
    const cleanup::TrashFunction trash =
        guarded(work.trash ? work.trash
                           : cleanup::TrashFunction([](const std::string& p, std::string_view id) {
                                 return platform::move_to_trash(p, id);
                             }));
    auto outcome = work.clean_up ? work.clean_up(*paths, *identities, trash)
                                 : cleanup::cleanup_selected(*paths, *identities, trash);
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
    auto identities = read_identities(args, command, paths->size());
    if (!identities)
        return reply(failure(std::move(identities.error())));
    drop_unnameable(*paths, *identities);
    auto report =
        work.dry_run ? work.dry_run(*paths) : cleanup::dry_run_cleanup(*paths, *identities);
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
        wire::write_candidates(json, found, identities_of(found));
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

Commands::Commands(std::shared_ptr<AppState> state, CleanupWork work, unsigned detect_threads)
    : impl_(std::make_unique<Impl>(std::move(state), std::move(work), detect_threads)) {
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
