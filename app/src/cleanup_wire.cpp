// The wire forms of the clean-up records (declared in wire.hpp).
#include "dorvane/app/wire.hpp"

namespace dorvane::app::wire {

// Path and stage depend on is_detecting alone, so values left in the record while nothing runs are
// not shown; the counts and the cancelled flag are written as they stand in either case.
void write_detect_progress(std::string& out, const DetectProgress& progress) {
    write_key(out, "is_detecting", true);
    write_bool(out, progress.is_detecting);
    write_key(out, "path");
    if (progress.is_detecting)
        write_string(out, progress.path);
    else
        out.append("null");
    write_key(out, "stage");
    if (progress.is_detecting)
        write_string(out, cleanup::stage_text(progress.stage));
    else
        out.append("null");
    write_key(out, "folders_examined");
    write_u64(out, progress.folders);
    write_key(out, "files_examined");
    write_u64(out, progress.files);
    write_key(out, "bytes_examined");
    write_u64(out, progress.bytes);
    write_key(out, "files_to_examine");
    // Tested on the total itself, not on is_detecting: a running detection in a stage with no
    // known total also answers null, so a reader never takes 0 for a real total and divides by it.
    if (progress.files_total != 0)
        write_u64(out, progress.files_total);
    else
        out.append("null");
    write_key(out, "cancelled");
    write_bool(out, progress.cancelled);
    out.push_back('}');
}

// Appends one whole object and no separator; a caller building a list puts the commas between. The
// first write_key opens the brace, so the closing one has to be pushed by hand at the end.
void write_candidate(std::string& out, const cleanup::CleanupCandidate& candidate,
                     std::string_view identity) {
    write_key(out, "path", true);
    write_string(out, candidate.path);
    write_key(out, "size");
    write_u64(out, candidate.size);
    write_key(out, "category");
    write_string(out, cleanup::category_name(candidate.category));
    write_key(out, "description");
    write_string(out, candidate.description);
    // Duplicates only: the copy of the set that stays, so the page can group a set's copies.
    if (!candidate.duplicate_of.empty()) {
        write_key(out, "duplicate_of");
        write_string(out, candidate.duplicate_of);
    }
    write_key(out, "identity");
    write_optional_text(out, identity);
    out.push_back('}');
}

void write_candidates(std::string& out, std::span<const cleanup::CleanupCandidate> candidates,
                      std::span<const std::string> identities) {
    out.push_back('[');
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        if (i != 0)
            out.push_back(',');
        // The bound check lets `identities` be shorter than `candidates`: with three candidates
        // and one identity, the first record gets it and indexes 1 and 2 get an empty text,
        // written as null. Surplus identities are ignored.
        write_candidate(out, candidates[i],
                        i < identities.size() ? std::string_view(identities[i]) : "");
    }
    out.push_back(']');
}

void write_dry_run(std::string& out, const cleanup::DryRunReport& report,
                   std::span<const cleanup::CleanupFailure> skipped) {
    write_key(out, "dry_run", true);
    write_bool(out, true);
    write_key(out, "items");
    out.push_back('[');
    for (std::size_t i = 0; i < report.items.size(); ++i) {
        const cleanup::DryRunItem& item = report.items[i];
        if (i != 0)
            out.push_back(',');
        // Each item is a new object, so its first key must pass true again; without it the text
        // would hold a comma where the opening brace belongs.
        write_key(out, "path", true);
        write_string(out, item.path);
        write_key(out, "size");
        write_u64(out, item.size);
        write_key(out, "will_delete");
        write_bool(out, item.will_delete);
        out.push_back('}');
    }
    out.push_back(']');
    // Placed between "items" and "total_freed" to keep the keys in ascending byte order. With
    // nothing skipped the key is absent altogether, not an empty list.
    if (!skipped.empty()) {
        write_key(out, "skipped");
        out.push_back('[');
        for (std::size_t i = 0; i < skipped.size(); ++i) {
            if (i != 0)
                out.push_back(',');
            write_key(out, "path", true);
            write_string(out, skipped[i].path);
            write_key(out, "reason");
            // The record's `error` text goes out as "reason" here, but as "error" in
            // write_cleanup_outcome.
            write_string(out, skipped[i].error);
            out.push_back('}');
        }
        out.push_back(']');
    }
    // Both totals are copied from the report, not summed here, so skipped paths add nothing to
    // them.
    write_key(out, "total_freed");
    write_u64(out, report.total_freed);
    write_key(out, "total_items");
    write_u64(out, report.total_items);
    out.push_back('}');
}

void write_cleanup_outcome(std::string& out, const cleanup::CleanupOutcome& outcome) {
    write_key(out, "removed", true);
    write_u64(out, outcome.removed);
    write_key(out, "freed");
    write_u64(out, outcome.freed);
    write_key(out, "failed");
    out.push_back('[');
    for (std::size_t i = 0; i < outcome.failed.size(); ++i) {
        if (i != 0)
            out.push_back(',');
        write_key(out, "path", true);
        write_string(out, outcome.failed[i].path);
        write_key(out, "error");
        write_string(out, outcome.failed[i].error);
        out.push_back('}');
    }
    // Ends the list and the object together. With 2 removed, 4096 freed and no failures the text
    // is {"removed":2,"freed":4096,"failed":[]}, so "failed" is present even when empty.
    out.append("]}");
}

} // namespace dorvane::app::wire
