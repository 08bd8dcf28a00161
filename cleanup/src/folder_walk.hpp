// The one folder walk of the clean-up rules: depth first, each folder in listing order, a
// sub-folder walked at once where it is listed. The folder-size rule, the duplicate rule and the
// flat temporary/cache-file rule all walk through it, so what is entered (never a kernel pseudo
// file system, links only when asked) is decided here alone. Internal to the cleanup library.
#pragma once

#include "dorvane/cleanup/candidates.hpp"
#include "dorvane/platform/fs.hpp"

#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <string_view>

namespace dorvane::cleanup {

struct WalkRules {
    // Links are followed: a link to a file is walked as that file, a link to a folder entered
    // (a dangling link is left out). Without it every link is left out.
    bool follow_links = false;
    // A folder identity reached a second time (a link loop, two links to one folder, a bind
    // mount) is not entered again.
    bool each_folder_once = false;
    // Sub-folders are entered; without it only the root's own entries are walked.
    bool sub_folders = true;
    // The metadata of a wide folder's entries is read in parallel when the folder is entered,
    // by the threads of the calling task arena; the walk order stays the same.
    bool read_ahead = false;
    // Trash folders are not entered: the user's own ($XDG_DATA_HOME/Trash, by identity, so
    // also when reached through a link) and per-mount ones (".Trash-<uid>", ".Trash/<uid>").
    // A root that is one, or lies inside one, yields nothing.
    bool skip_trash = false;
    // Only folders matter to the caller: entries whose listing says they are no folder are
    // passed over without a metadata read (and never reach OnFile).
    bool folders_only = false;
    // When set, each folder listed and each file reported (with its length) count in it, and
    // a raised cancel flag ends the walk at the next entry.
    DetectControl* control = nullptr;
};

// FolderWalk::Entry::mark of a folder nobody marked.
inline constexpr std::uint32_t no_mark = std::numeric_limits<std::uint32_t>::max();

// Walks the files below one root. Single-threaded use (read_ahead spreads only the metadata
// reads); the callbacks run on the calling thread.
class FolderWalk {
  public:
    // One file found by the walk (never a folder or a link itself).
    struct Entry {
        const platform::Folder& folder; // the open folder that lists the file
        const char* name;               // the name's raw bytes, NUL-terminated
        std::string_view name_bytes;
        const platform::Metadata& metadata; // links followed when the rules follow them
        std::string_view folder_path;       // the listing folder's raw path: root, then names
        std::uint32_t& mark;                // the listing folder's mark, no_mark until set
    };
    using OnFile = std::function<void(const Entry&)>;
    // Called with a marked folder when its walk is done; it may keep the folder open.
    using OnMarkedFolderDone = std::function<void(platform::Folder&& folder, std::uint32_t mark)>;
    // Called for each sub-folder (never the root) once it is open and listed, with its raw path;
    // answers whether the walk goes into it.
    using OnFolder = std::function<bool(const platform::Folder& folder, const platform::Listing&,
                                        std::string_view path, const platform::Metadata&)>;

    explicit FolderWalk(WalkRules rules) : rules_(rules) {}

    // Walks `root` (links followed for the root itself). The walk holds one descriptor per level
    // of the descent, so it first raises the soft descriptor limit to the hard one. A root that
    // cannot be opened as a folder, or is a pseudo file system, yields nothing; so do entries whose
    // metadata cannot be read and folders that cannot be opened.
    void run(const std::string& root, const OnFile& on_file, const OnMarkedFolderDone& on_done = {},
             const OnFolder& on_folder = {});

  private:
    WalkRules rules_;
};

} // namespace dorvane::cleanup
