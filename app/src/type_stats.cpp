/*
 * Answers a query for size totals per file extension as JSON text. answer finds the folder,
 * collect sums the files below it and sorts the groups, and write turns them into an array. The
 * look-up, the walk and the writing run inside the read_tree callback, because collect first
 * groups by views into the tree's own name bytes. The list it returns owns its strings.
 */
#include "type_stats.hpp"

#include "dorvane/app/wire.hpp"
#include "dorvane/platform/path.hpp"

#include <algorithm>
#include <unordered_map>

namespace dorvane::app::type_stats {

std::string_view extension_of(std::string_view name) {
    const std::size_t dot = name.rfind('.');
    // "archive.tar.gz" has its last dot at 11 of 14 bytes and gives ".gz"; ".." has it at 1, the
    // last byte, and gives nothing.
    if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size())
        return {};
    return name.substr(dot);
}

std::vector<TypeStat> collect(const scanner::ScanNode& folder) {
    struct Totals {
        std::uint64_t size = 0;
        std::uint64_t allocated = 0;
        std::uint64_t count = 0;
    };
    // Keyed by the raw extension bytes, which live in the tree's arena as long as the tree does,
    // so a file costs one hash lookup and no allocation. Lowering and conversion happen once per
    // distinct key afterwards.
    std::unordered_map<std::string_view, Totals> raw;
    // An explicit stack instead of recursion, so a deeply nested tree cannot exhaust the call
    // stack. The visiting order does not matter, since the totals are plain sums.
    std::vector<const scanner::ScanNode*> pending{&folder};
    while (!pending.empty()) {
        const scanner::ScanNode* node = pending.back();
        pending.pop_back();
        for (const scanner::ScanNode& child : *node) {
            if (child.is_folder()) {
                pending.push_back(&child);
                continue;
            }
            Totals& t = raw[extension_of(child.name_bytes())];
            t.size += child.size();
            t.allocated += child.allocated();
            t.count += 1;
        }
    }

    std::unordered_map<std::string, Totals> merged;
    std::string lowered;
    for (const auto& [bytes, totals] : raw) {
        lowered.assign(bytes);
        for (char& c : lowered) {
            // Done by hand to be independent of the locale and to leave bytes from 0x80 up alone,
            // which may be parts of a UTF-8 sequence.
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c - 'A' + 'a');
        }
        // Several raw keys can meet in one group, hence the adding: ".JPG" with 100 bytes and
        // ".jpg" with 50 end as ".jpg" with 150 bytes and a count of 2.
        Totals& t = merged[platform::to_utf8(lowered)];
        t.size += totals.size;
        t.allocated += totals.allocated;
        t.count += totals.count;
    }

    std::vector<TypeStat> out;
    out.reserve(merged.size());
    for (auto& [extension, totals] : merged)
        out.push_back({extension, totals.size, totals.allocated, totals.count});
    // The map yields its groups in no fixed order. Extensions are unique here, so the last
    // comparison settles every tie and equal trees give equal lists.
    std::ranges::sort(out, [](const TypeStat& a, const TypeStat& b) {
        if (a.size != b.size)
            return a.size > b.size;
        if (a.count != b.count)
            return a.count > b.count;
        return a.extension < b.extension;
    });
    return out;
}

void write(std::string& out, std::span<const TypeStat> stats) {
    out.push_back('[');
    bool first = true;
    for (const TypeStat& s : stats) {
        if (!first)
            out.push_back(',');
        first = false;
        out.append(R"({"extension":)");
        wire::write_string(out, s.extension);
        out.append(R"(,"size":)");
        wire::write_u64(out, s.size);
        out.append(R"(,"allocated":)");
        wire::write_u64(out, s.allocated);
        out.append(R"(,"count":)");
        wire::write_u64(out, s.count);
        out.push_back('}');
    }
    out.push_back(']');
}

std::string answer(const AppState& state, const std::string& path) {
    std::string json;
    state.read_tree([&](const scanner::ScanTree* tree) {
        // A missing tree and an unmatched path both end as nullopt, so one branch below answers
        // for the two.
        auto found = tree ? scanner::find_node(*tree, path) : std::nullopt;
        if (!found) {
            json = "[]";
            return;
        }
        write(json, collect(*found->node));
    });
    return json;
}

} // namespace dorvane::app::type_stats
