// The part of the file-system seam that is the same on every system: which metadata answers for
// a listed entry.
#include "dorvane/platform/fs.hpp"

namespace dorvane::platform {

std::expected<Metadata, FsError> Folder::entry_metadata(const Listing& listing, std::size_t index,
                                                        bool follow) const {
    // A link's own metadata describes the link; followed, its target is read afresh.
    if (auto given = listing.given_metadata(index);
        given && !(follow && given->kind == EntryKind::Link))
        return *given;
    return metadata_at(listing.name(listing.entries[index]), follow);
}

} // namespace dorvane::platform
