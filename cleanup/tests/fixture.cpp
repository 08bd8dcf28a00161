/*
 * Builds throwaway folder trees for tests and tears them down again. The constructor makes a
 * unique root folder and keeps its path in root_. The members that create entries resolve a
 * relative name through path() and make missing parent folders first. Destruction reopens closed
 * folders and then removes the whole tree. The free functions at the end take full paths, not
 * names relative to a root.
 */
#include "fixture.hpp"

#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace dorvane::cleanup::testing {
namespace {

void make_parents(const std::string& path) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
}

} // namespace

TempTree::TempTree(const std::string& parent) {
    std::string base = parent;
    if (base.empty()) {
        const char* tmp = std::getenv("TMPDIR");
        base = tmp != nullptr && *tmp != 0 ? tmp : "/tmp";
    }
    std::string pattern = base + "/dorvane-cleanup-XXXXXX";
    // mkdtemp replaces the X characters in the buffer it is given, so the final name exists in
    // pattern only after this call succeeds.
    if (::mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("mkdtemp " + pattern);
    root_ = pattern;
    ::chmod(root_.c_str(), 0755);
}

TempTree::~TempTree() {
    // Folders made unreadable by a test must be opened up again before they can be removed.
    std::error_code ec;
    // The iterator enters a folder only when it is advanced, after the body has run, so the chmod
    // comes in time for the walk to descend into a folder with mode 0.
    for (auto it = std::filesystem::recursive_directory_iterator(
             root_, std::filesystem::directory_options::skip_permission_denied, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        // is_directory follows links, so without the second test a link to a folder would have the
        // mode of its target changed, possibly outside the tree.
        if (it->is_directory(ec) && !it->is_symlink(ec))
            ::chmod(it->path().c_str(), 0755);
    }
    std::filesystem::remove_all(root_, ec);
}

std::string TempTree::path(const std::string& rel) const {
    return rel.empty() ? root_ : root_ + "/" + rel;
}

void TempTree::file(const std::string& rel, const std::string& content) const {
    make_parents(path(rel));
    std::ofstream out(path(rel), std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    if (!out)
        throw std::runtime_error("write " + path(rel));
}

void TempTree::pattern_file(const std::string& rel, std::uint64_t size, unsigned seed) const {
    std::string content(size, '\0');
    // Adding 1 keeps seed 0 from giving a zero state, which the shifts and xors below could never
    // leave.
    std::uint64_t x = 0x9E3779B97F4A7C15ull * (seed + 1);
    for (auto& c : content) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        c = static_cast<char>(x);
    }
    file(rel, content);
}

void TempTree::folder(const std::string& rel) const {
    std::filesystem::create_directories(path(rel));
}

void TempTree::symlink(const std::string& rel, const std::string& target) const {
    make_parents(path(rel));
    std::filesystem::create_symlink(target, path(rel));
}

void TempTree::hardlink(const std::string& rel, const std::string& existing_rel) const {
    make_parents(path(rel));
    std::filesystem::create_hard_link(path(existing_rel), path(rel));
}

void TempTree::chmod(const std::string& rel, unsigned mode) const {
    if (::chmod(path(rel).c_str(), mode) != 0)
        throw std::runtime_error("chmod " + path(rel));
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool exists(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

std::vector<std::string> listing_order(const std::string& folder) {
    std::vector<std::string> names;
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr)
        return names;
    while (dirent* e = ::readdir(dir)) {
        std::string name = e->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    ::closedir(dir);
    return names;
}

} // namespace dorvane::cleanup::testing
