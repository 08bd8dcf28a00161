/*
 * Gathers the non-empty files below a root into one WalkResult. walk_files chooses serial or
 * parallel metadata reads and calls collect, which drives a FolderWalk with two callbacks sharing
 * that result. The file callback records a file and may reserve a folder slot; the folder callback
 * fills the slot when that folder's walk is done.
 */
#include "walk.hpp"

#include "../folder_walk.hpp"

#include "dorvane/platform/path.hpp"

#include <tbb/task_arena.h>

namespace dorvane::cleanup::duplicate {
namespace {

// Collects the walk's files, keeping the folders of the first files found open up to a limit.
void collect(WalkResult& out, bool parallel, std::size_t kept_folders, const std::string& root,
             DetectControl* control) {
    FolderWalk walk({.follow_links = true,
                     .each_folder_once = true,
                     .sub_folders = true,
                     .read_ahead = parallel,
                     .skip_trash = true,
                     .control = control});
    std::string path;
    walk.run(
        root,
        [&](const FolderWalk::Entry& file) {
            if (file.metadata.length == 0)
                return;
            // The mark refers to the walk's own state for the listing folder, so its first
            // recorded file reserves a slot and later ones reuse the index.
            if (file.mark == no_mark && out.folders.size() < kept_folders) {
                file.mark = static_cast<std::uint32_t>(out.folders.size());
                out.folders.emplace_back(); // filled when the folder is done
            }
            path.assign(file.folder_path);
            platform::append_component(path, file.name_bytes);
            // The offset must be read before the path is appended. Folder "/a" and name "b.txt"
            // give length 8 and name offset 8 - 5 = 3; the next path starts 9 bytes on.
            out.files.push_back({file.metadata.length, file.metadata.modified,
                                 file.metadata.identity_device, file.metadata.identity_inode,
                                 out.paths.size(), static_cast<std::uint32_t>(path.size()),
                                 static_cast<std::uint32_t>(path.size() - file.name_bytes.size()),
                                 file.mark == no_mark ? no_folder : file.mark});
            out.paths.append(path);
            out.paths.push_back(0); // so that the name can be handed to the system as it is
        },
        [&](platform::Folder&& folder, std::uint32_t mark) {
            out.folders[mark] = std::move(folder);
        });
}

} // namespace

WalkResult walk_files(const std::string& root, unsigned threads, std::size_t kept_folders,
                      DetectControl* control) {
    WalkResult out;
    if (threads <= 1) {
        collect(out, false, kept_folders, root, control);
        return out;
    }
    // The metadata reads run on the calling arena's threads, so entering this one caps them at
    // `threads`.
    tbb::task_arena arena(static_cast<int>(threads));
    arena.execute([&] { collect(out, true, kept_folders, root, control); });
    return out;
}

} // namespace dorvane::cleanup::duplicate
