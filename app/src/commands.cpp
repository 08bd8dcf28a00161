#include "dorvane/app/commands.hpp"

#include "dorvane/app/compare.hpp"
#include "dorvane/app/headless.hpp"
#include "dorvane/app/scan_file.hpp"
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
#include <mutex>
#include <unordered_set>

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
template <typename Drop>
void drop_paths_if(std::vector<std::string>& paths, std::vector<std::string>& identities,
                   Drop drop) {
    std::size_t kept = 0;
    for (std::size_t i = 0; i < paths.size(); ++i) {
        if (drop(paths[i]))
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

// Why the clean-up must not act on `path` of an imported tree, or nothing when it may: the path
// must name an entry of the import and exist on this machine with the same kind (a folder, a
// link, a file), so that an import from another machine never moves what happens to sit at the
// same path here.
std::optional<std::string> imported_path_problem(const scanner::ScanTree& tree,
                                                 const std::string& path) {
    const auto entry = scanner::find_entry(tree, path);
    if (!entry)
        return path + " is not in the imported scan";
    const scanner::NodeType kind = entry->node->node_type();
    auto here = platform::metadata(path, false);
    if (!here)
        return path + " is in the imported scan but not on this machine";
    const bool same =
        here->kind == platform::EntryKind::Folder ? kind == scanner::NodeType::Directory
        : here->kind == platform::EntryKind::Link
            ? kind == scanner::NodeType::Symlink || kind == scanner::NodeType::Junction
            : kind == scanner::NodeType::File;
    if (!same)
        return path + " is a " + std::string(scanner::to_string(kind)) +
               " in the imported scan but not on this machine";
    return std::nullopt;
}

} // namespace

// The one detection that runs, shared by its job and the progress and cancel commands.
struct Detection {
    std::string path;
    cleanup::DetectControl control;
    std::vector<Reply> waiting; // every call answered by this detection; guarded by the mutex
};

struct Commands::Impl {
    using Handler = void (Impl::*)(std::string_view command, const Json& args, Reply& reply);

    Impl(std::shared_ptr<AppState> s, CleanupWork w, unsigned threads, ShowFolder show)
        : state(std::move(s)), work(std::move(w)), show_folder(std::move(show)),
          detect_pool(threads) {}
    ~Impl() {
        // The host is going away: nobody waits for the answer any more.
        std::lock_guard lock(detect_mutex);
        if (detection)
            detection->control.cancel.store(true, std::memory_order_relaxed);
    }

    void start_scan(std::string_view command, const Json& args, Reply& reply);
    void scan_status(std::string_view command, const Json& args, Reply& reply);
    void get_root_info(std::string_view command, const Json& args, Reply& reply);
    void get_node_children(std::string_view command, const Json& args, Reply& reply);
    void cleanup_selected(std::string_view command, const Json& args, Reply& reply);
    void dry_run_cleanup(std::string_view command, const Json& args, Reply& reply);
    void cancel_scan(std::string_view command, const Json& args, Reply& reply);
    void detect_cleanup_candidates(std::string_view command, const Json& args, Reply& reply);
    void get_type_stats(std::string_view command, const Json& args, Reply& reply);
    void get_detect_progress(std::string_view command, const Json& args, Reply& reply);
    void cancel_detect(std::string_view command, const Json& args, Reply& reply);
    void finish_detection(const std::shared_ptr<Detection>& job, const CommandResult& result);
    void export_scan(std::string_view command, const Json& args, Reply& reply);
    void import_scan(std::string_view command, const Json& args, Reply& reply);
    void compare_scan(std::string_view command, const Json& args, Reply& reply);
    // Runs `work` on the detection pool (it reads or writes files for a while), answering the
    // failure `abandoned` when the host shuts down first.
    void in_background(std::function<CommandResult()> work, std::string abandoned, Reply& reply);
    void open_in_file_manager(std::string_view command, const Json& args, Reply& reply);
    void rescan_folder(std::string_view command, const Json& args, Reply& reply);
    void get_identities(std::string_view command, const Json& args, Reply& reply);
    void get_node_changes(std::string_view command, const Json& args, Reply& reply);

    struct Entry {
        std::string_view name;
        Handler handler;
        bool reads_arguments; // false: the argument text is ignored, whatever it holds
    };
    static constexpr std::array<Entry, 18> table{{
        {"start_scan", &Impl::start_scan, true},
        {"scan_status", &Impl::scan_status, false},
        {"get_root_info", &Impl::get_root_info, false},
        {"get_node_children", &Impl::get_node_children, true},
        {"cleanup_selected", &Impl::cleanup_selected, true},
        {"dry_run_cleanup", &Impl::dry_run_cleanup, true},
        {"cancel_scan", &Impl::cancel_scan, false},
        {"detect_cleanup_candidates", &Impl::detect_cleanup_candidates, true},
        {"get_type_stats", &Impl::get_type_stats, true},
        {"get_detect_progress", &Impl::get_detect_progress, false},
        {"cancel_detect", &Impl::cancel_detect, false},
        {"export_scan", &Impl::export_scan, true},
        {"import_scan", &Impl::import_scan, true},
        {"compare_scan", &Impl::compare_scan, true},
        {"open_in_file_manager", &Impl::open_in_file_manager, true},
        {"rescan_folder", &Impl::rescan_folder, true},
        {"get_identities", &Impl::get_identities, true},
        {"get_node_changes", &Impl::get_node_changes, true},
    }};

    // imported_path_problem on the current tree; nothing when it is no longer an import.
    std::optional<std::string> imported_problem(const std::string& path) const {
        std::optional<std::string> problem;
        state->read_imported_tree([&](const scanner::ScanTree* tree) {
            if (tree)
                problem = imported_path_problem(*tree, path);
        });
        return problem;
    }

    std::shared_ptr<AppState> state;
    CleanupWork work;
    ShowFolder show_folder;
    std::mutex detect_mutex;
    std::shared_ptr<Detection> detection; // the running one, if any
    // The earlier scan of the last compare_scan, which get_node_changes reads; replaced by the
    // next comparison. Never changed once stored, so readers share it without the lock.
    std::mutex compare_mutex;
    std::shared_ptr<const scanner::ScanTree> compare_base;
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
    cleanup::TrashFunction trash =
        guarded(work.trash ? work.trash
                           : cleanup::TrashFunction([](const std::string& p, std::string_view id) {
                                 return platform::move_to_trash(p, id);
                             }));
    if (state->holds_import())
        trash = [this, trash](const std::string& path,
                              std::string_view identity) -> std::expected<void, std::string> {
            if (auto problem = imported_problem(path))
                return std::unexpected(std::move(*problem));
            return trash(path, identity);
        };
    auto outcome = work.clean_up ? work.clean_up(*paths, *identities, trash)
                                 : cleanup::cleanup_selected(*paths, *identities, trash);
    if (!outcome)
        return reply(failure(std::move(outcome.error())));
    // Every path that did not fail went (itself, or with a folder above it given too).
    std::unordered_set<std::string_view> failed;
    for (const cleanup::CleanupFailure& f : outcome->failed)
        failed.insert(f.path);
    std::erase_if(*paths, [&](const std::string& path) { return failed.contains(path); });
    state->drop_entries(*paths);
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
    drop_paths_if(*paths, *identities, names_no_file);
    // What the clean-up would refuse would free nothing: left out, with the reason it would give.
    std::vector<cleanup::CleanupFailure> skipped;
    if (state->holds_import())
        drop_paths_if(*paths, *identities, [&](const std::string& p) {
            auto problem = imported_problem(p);
            if (problem)
                skipped.push_back({p, std::move(*problem)});
            return problem.has_value();
        });
    auto report =
        work.dry_run ? work.dry_run(*paths) : cleanup::dry_run_cleanup(*paths, *identities);
    std::string json;
    wire::write_dry_run(json, report, skipped);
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
    std::shared_ptr<Detection> job;
    {
        std::lock_guard lock(detect_mutex);
        if (detection && detection->path == *path && !detection->control.cancelled()) {
            detection->waiting.push_back(std::move(reply));
            return;
        }
        if (!detection) {
            job = std::make_shared<Detection>();
            job->path = std::move(*path);
            job->waiting.push_back(std::move(reply));
            detection = job;
        }
    }
    if (!job)
        return reply(failure("Detection already in progress"));
    auto run = [this, job] {
        std::optional<std::vector<cleanup::CleanupCandidate>> found;
        if (names_no_file(job->path))
            found.emplace();
        else if (work.detect)
            found = work.detect(job->path, job->control);
        else
            found = cleanup::detect_candidates(job->path, job->control);
        if (!found || job->control.cancelled())
            return finish_detection(job, failure("Detection was cancelled"));
        std::string json;
        wire::write_candidates(json, *found, identities_of(*found));
        finish_detection(job, answer(std::move(json)));
    };
    auto abandon = [this, job] {
        finish_detection(
            job, failure("detect_cleanup_candidates was not run: the host is shutting down"));
    };
    detect_pool.submit(std::move(run), std::move(abandon));
}

void Commands::Impl::finish_detection(const std::shared_ptr<Detection>& job,
                                      const CommandResult& result) {
    std::vector<Reply> waiting;
    {
        std::lock_guard lock(detect_mutex);
        waiting = std::move(job->waiting);
        job->waiting.clear();
        if (detection == job)
            detection.reset();
    }
    for (Reply& reply : waiting)
        reply(result);
}

void Commands::Impl::get_detect_progress(std::string_view, const Json&, Reply& reply) {
    wire::DetectProgress progress;
    {
        std::lock_guard lock(detect_mutex);
        if (detection) {
            const cleanup::DetectControl& c = detection->control;
            progress = {true,
                        detection->path,
                        c.stage.load(std::memory_order_relaxed),
                        c.folders.load(std::memory_order_relaxed),
                        c.files.load(std::memory_order_relaxed),
                        c.bytes.load(std::memory_order_relaxed),
                        c.files_total.load(std::memory_order_relaxed),
                        c.cancelled()};
        }
    }
    std::string json;
    wire::write_detect_progress(json, progress);
    reply(answer(std::move(json)));
}

void Commands::Impl::cancel_detect(std::string_view, const Json&, Reply& reply) {
    {
        std::lock_guard lock(detect_mutex);
        if (detection)
            detection->control.cancel.store(true, std::memory_order_relaxed);
    }
    reply(answer("null"));
}

void Commands::Impl::get_type_stats(std::string_view command, const Json& args, Reply& reply) {
    auto path = read_parameter(args, command, "path", reading::read_string);
    if (!path)
        return reply(failure(std::move(path.error())));
    reply(answer(type_stats::answer(*state, *path)));
}

void Commands::Impl::in_background(std::function<CommandResult()> work, std::string abandoned,
                                   Reply& reply) {
    auto shared_reply = std::make_shared<Reply>(std::move(reply));
    detect_pool.submit(
        [work = std::move(work), shared_reply] { (*shared_reply)(work()); },
        [shared_reply, abandoned = std::move(abandoned)] { (*shared_reply)(failure(abandoned)); });
}

// {"path": FILE, "overwrite": bool (optional, false)}: the current result written to FILE in the
// export format. An existing FILE is kept unless "overwrite" is true.
void Commands::Impl::export_scan(std::string_view command, const Json& args, Reply& reply) {
    auto path = read_parameter(args, command, "path", reading::read_string);
    if (!path)
        return reply(failure(std::move(path.error())));
    const auto ow = args.find("overwrite");
    const bool overwrite = ow != args.end() && ow->is_boolean() && ow->get<bool>();
    if (names_no_file(*path) || path->empty() || *path == "-")
        return reply(failure("Give the path of the file to write the scan to"));
    auto run = [this, path = std::move(*path), overwrite]() -> CommandResult {
        // Asked first for the message; the export itself keeps a file that appears meanwhile.
        if (!overwrite && platform::metadata(path, false))
            return failure(path + " already exists: confirm to replace it");
        std::expected<void, std::string> written =
            std::unexpected(std::string("There is no scan to export"));
        state->read_tree([&](const scanner::ScanTree* tree) {
            if (tree)
                written = app::export_scan(*tree, path, overwrite);
        });
        return written ? answer("null") : failure(std::move(written.error()));
    };
    in_background(std::move(run), "export_scan was not run: the host is shutting down", reply);
}

// {"path": FILE}: the export in FILE becomes the current result.
void Commands::Impl::import_scan(std::string_view command, const Json& args, Reply& reply) {
    auto path = read_parameter(args, command, "path", reading::read_string);
    if (!path)
        return reply(failure(std::move(path.error())));
    auto run = [this, path = std::move(*path)]() -> CommandResult {
        auto tree = app::import_scan(path);
        if (!tree)
            return failure(std::move(tree.error()));
        auto adopted = state->adopt_tree(std::move(*tree));
        return adopted ? answer("null") : failure(std::move(adopted.error()));
    };
    in_background(std::move(run), "import_scan was not run: the host is shutting down", reply);
}

// {"path": OLD}: what changed from OLD (an export file, or a folder scanned now) to the current
// result, answered as write_comparison's form.
void Commands::Impl::compare_scan(std::string_view command, const Json& args, Reply& reply) {
    auto path = read_parameter(args, command, "path", reading::read_string);
    if (!path)
        return reply(failure(std::move(path.error())));
    auto run = [this, path = std::move(*path)]() -> CommandResult {
        if (names_no_file(path))
            return failure("Cannot compare with " + path + ": no file has that name");
        auto old = open_tree(path, {});
        if (!old)
            return failure(std::move(old.error()));
        std::optional<Comparison> compared;
        state->read_tree([&](const scanner::ScanTree* tree) {
            if (tree)
                compared = compare_trees(*old, *tree);
        });
        if (!compared)
            return failure("There is no scan to compare with");
        {
            auto base = std::make_shared<const scanner::ScanTree>(std::move(*old));
            std::lock_guard lock(compare_mutex);
            compare_base = std::move(base);
        }
        std::string json;
        wire::write_comparison(json, *compared);
        return answer(std::move(json));
    };
    in_background(std::move(run), "compare_scan was not run: the host is shutting down", reply);
}

// {"paths": [...]}: the identity of each entry of the held tree that a path names, read now,
// index for index; null for a path the tree does not hold or that names no single item. The
// page asks for it when it offers a row whose record came without one (a folder too large to
// identify every child of when listed, a kept copy chosen for the trash), so the move checks
// the item the user was shown then, not whatever is there when the call starts.
void Commands::Impl::get_identities(std::string_view command, const Json& args, Reply& reply) {
    auto paths = read_parameter(args, command, "paths", reading::read_strings);
    if (!paths)
        return reply(failure(std::move(paths.error())));
    std::vector<bool> held(paths->size(), false);
    state->read_tree([&](const scanner::ScanTree* tree) {
        for (std::size_t i = 0; tree && i < paths->size(); ++i)
            held[i] = !names_no_file((*paths)[i]) && entries::locate(*tree, (*paths)[i]);
    });
    std::string json = "[";
    for (std::size_t i = 0; i < paths->size(); ++i) {
        if (i)
            json.push_back(',');
        wire::write_optional_text(json, held[i] ? identity_of_text((*paths)[i]) : std::string());
    }
    json.push_back(']');
    reply(answer(std::move(json)));
}

// {"path": FOLDER}: what the earlier scan of the last comparison held at the place of FOLDER of
// the current result (see wire::write_counterpart), so the page can show each child's change.
void Commands::Impl::get_node_changes(std::string_view command, const Json& args, Reply& reply) {
    auto path = read_parameter(args, command, "path", reading::read_string);
    if (!path)
        return reply(failure(std::move(path.error())));
    std::shared_ptr<const scanner::ScanTree> base;
    {
        std::lock_guard lock(compare_mutex);
        base = compare_base;
    }
    if (!base)
        return reply(failure("There is no comparison to show: compare with a scan first"));
    std::optional<std::string> json;
    state->read_tree([&](const scanner::ScanTree* tree) {
        if (!tree || !scanner::find_node(*tree, *path))
            return;
        json.emplace();
        wire::write_counterpart(*json, counterpart(*base, *tree, *path), knows_disk_usage(*base));
    });
    if (!json)
        return reply(failure("The current scan holds no folder " + *path));
    reply(answer(std::move(*json)));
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
