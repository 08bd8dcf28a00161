// The named commands between the page and the host: the eight of the protocol and the additive
// ones (see the command table in the README).
//
// One entry serves every transport (the window's script-message bridge, the loopback HTTP
// server, the command-line driver): a call is a command name plus the argument object as JSON
// text; the answer is compact JSON text or an error text.
//
// Threads: `dispatch` may be called from any thread. Synchronous commands run on the calling
// thread and call `reply` before `dispatch` returns. detect_cleanup_candidates runs on a worker
// pool of its own and calls `reply` later, from one of that pool's threads; a transport that
// must answer on its own thread hops there itself. Argument errors are always answered before
// `dispatch` returns, also for detect_cleanup_candidates. `reply` is called exactly once per
// call.
//
// Detection: one runs at a time. A call for the folder being searched joins the running
// detection and is answered with its result; a call for another folder, or while a cancelled
// detection is still stopping, is refused with "Detection already in progress".
// get_detect_progress answers its stage and counts; cancel_detect stops it, and its calls are
// then answered with the error "Detection was cancelled" (a partial list is never answered).
// A successful cleanup_selected drops what it moved from the stored scan tree.
#pragma once

#include "dorvane/app/state.hpp"
#include "dorvane/cleanup/candidates.hpp"
#include "dorvane/cleanup/removal.hpp"

#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace dorvane::app {

struct CommandResult {
    bool ok = false;
    std::string body; // compact JSON when ok, else the error text (not JSON-quoted)

    bool operator==(const CommandResult&) const = default;
};

using Reply = std::function<void(CommandResult)>;

// The disk work behind the three clean-up commands. An empty member means the clean-up
// library on the real disk: detect_candidates, dry_run_cleanup, cleanup_selected, and the
// system trash. Tests and the fuzz target put fakes here so that nothing is walked, measured or
// moved for real. `clean_up` is always handed the trash below with a guard in front that
// refuses paths no file can have. Each function may be called from several threads at once.
struct CleanupWork {
    // The records the fakes answer with, named here so that a transport's tests need not reach
    // below this layer.
    using DryRunReport = cleanup::DryRunReport;
    using Outcome = cleanup::CleanupOutcome;

    // `identities`: the "identities" argument, index for index with `paths` (empty texts where
    // none was given), or empty when the call brought none.
    using CleanUp = std::function<std::expected<cleanup::CleanupOutcome, std::string>(
        std::span<const std::string> paths, std::span<const std::string> identities,
        const cleanup::TrashFunction& trash)>;

    // Reports to `control` and stops early when it is cancelled; what it answers then is
    // discarded.
    std::function<std::vector<cleanup::CleanupCandidate>(const std::string& path,
                                                         cleanup::DetectControl& control)>
        detect;
    std::function<cleanup::DryRunReport(std::span<const std::string> paths)> dry_run;
    CleanUp clean_up;
    cleanup::TrashFunction trash;
};

// Shows a folder in the desktop's file manager, or answers why it could not. Empty: the
// desktop's default handler (platform::show_in_file_manager); tests put a recorder here so
// that nothing is launched.
using ShowFolder = std::function<std::expected<void, std::string>(const std::string& folder)>;

class Commands {
  public:
    // `detect_threads`: size of the pool that runs detect_cleanup_candidates (at least 1).
    explicit Commands(std::shared_ptr<AppState> state, CleanupWork work = {},
                      unsigned detect_threads = 2, ShowFolder show_folder = {});
    // Cancels the running detection and waits for it to stop; a detection that has not started
    // by then is answered with an error text instead. Must not run on a thread of the detection
    // pool, and must run before anything that a pending `reply` uses is destroyed.
    ~Commands();
    Commands(const Commands&) = delete;
    Commands& operator=(const Commands&) = delete;

    // Runs the command `name` with the argument object `args_json` (a JSON object; keys a
    // command does not read are ignored). Unknown names answer "Command {name} not found".
    // Commands without a parameter (scan_status, get_root_info, cancel_scan) ignore the text
    // whatever it holds; for the others, arguments that are not a JSON object, or lack or
    // mistype the command's parameter, answer an argument error and run nothing.
    void dispatch(std::string_view name, std::string_view args_json, Reply reply);

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace dorvane::app
