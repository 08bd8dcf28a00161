// The portable part of the fixtures: std::filesystem and streams only.
#include "dorvane/test_support/temp_tree.hpp"

#include "dorvane/test_support/system.hpp"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <system_error>

namespace dorvane::test_support {
namespace {

namespace fs = std::filesystem;

// Lays out and reads back real files for tests, with TempTree owning one fresh folder from
// construction to destruction. Its methods turn a relative name into a full path through path(),
// create missing folders above it where needed, and turn a refusal by the system into an
// exception. What std::filesystem cannot do, such as pipes, link times and very deep chains, is
// passed to the detail functions. The free functions at the end throw nothing for a missing path
// and answer with an empty or false result instead.
void fail_on(const std::error_code& ec, const std::string& what) {
    if (ec)
        throw std::runtime_error(what + ": " + ec.message());
}

void make_parents(const std::string& path) {
    std::error_code ec;
    fs::create_directories(native_path(path).parent_path(), ec);
    fail_on(ec, "create the folders above " + path);
}

// Creates or truncates `path` with `content`; creates the folders above only when missing, so
// that making many files in one folder costs one open each.
void put(const std::string& path, const std::string& content) {
    const fs::path native = native_path(path);
    std::ofstream out(native, std::ios::binary | std::ios::trunc);
    // A failed first open most likely means a missing folder. If the cause is another one, the
    // second open fails too, the write does nothing, and the check after it throws.
    if (!out) {
        make_parents(path);
        out.open(native, std::ios::binary | std::ios::trunc);
    }
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    if (!out)
        throw std::runtime_error("write " + path);
}

} // namespace

TempTree::TempTree(const std::string& parent)
    : root_(detail::make_temp_folder(parent.empty() ? text_of(fs::temp_directory_path()) : parent,
                                     "dorvane-test-")) {
    // mkdtemp creates the folder with mode 0700, which would keep out a child running under
    // another user id.
    fs::permissions(native_path(root_), fs::perms(0755));
}

TempTree::~TempTree() {
    // Folders made unreadable by a test must be opened up again before they can be removed.
    std::error_code ec;
    fs::permissions(native_path(root_), fs::perms(0755), ec);
    // The loop body runs on a folder before the increment descends into it, so a folder of mode 0
    // is opened up just in time to be listed. The error code overloads keep exceptions out of the
    // destructor.
    for (auto it = fs::recursive_directory_iterator(
             native_path(root_), fs::directory_options::skip_permission_denied, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        std::error_code entry_ec;
        // is_directory follows links, and so does permissions; without the link test a linked
        // folder outside the tree would have its mode changed. The separate error code keeps one
        // failing entry from ending the loop.
        if (it->is_directory(entry_ec) && !it->is_symlink(entry_ec))
            fs::permissions(it->path(), fs::perms(0755), entry_ec);
    }
    detail::remove_tree(root_);
}

std::string TempTree::path(const std::string& rel) const {
    if (rel.empty())
        return root_;
    // In the system's own form: '\' between the parts on Windows.
    const char separator = static_cast<char>(fs::path::preferred_separator);
    std::string out = root_ + separator + rel;
    // Replacing starts after the root, whose own spelling stays as it is. On Windows "a/b" below
    // C:\T becomes C:\T\a\b; on Linux the replacement changes nothing.
    std::replace(out.begin() + static_cast<std::ptrdiff_t>(root_.size()), out.end(), '/',
                 separator);
    return out;
}

void TempTree::file(const std::string& rel, std::uint64_t size) const {
    const std::string p = path(rel);
    // Truncating first drops old content, so the resize below yields only zero bytes, and size 0
    // is already finished here.
    put(p, {});
    if (size == 0)
        return;
    std::error_code ec;
    fs::resize_file(native_path(p), size, ec);
    fail_on(ec, "resize " + p);
}

void TempTree::write(const std::string& rel, const std::string& content) const {
    put(path(rel), content);
}

void TempTree::pattern_file(const std::string& rel, std::uint64_t size, unsigned seed) const {
    std::string content(size, '\0');
    // The added 1 keeps seed 0 from starting at zero, a state that the shifts and xors below could
    // never leave.
    std::uint64_t x = 0x9E3779B97F4A7C15ull * (seed + 1);
    for (auto& c : content) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        // Keeps only the low 8 bits of the 64-bit state, which carries on whole into the next
        // byte.
        c = static_cast<char>(x);
    }
    write(rel, content);
}

void TempTree::folder(const std::string& rel) const {
    std::error_code ec;
    // A folder that already exists is no error, so calls may overlap.
    fs::create_directories(native_path(path(rel)), ec);
    fail_on(ec, "create folder " + path(rel));
}

void TempTree::symlink(const std::string& rel, const std::string& target) const {
    make_parents(path(rel));
    std::error_code ec;
    // The target is stored as given, not resolved below the root, so a relative one counts from
    // the folder of the link and may lead nowhere.
    fs::create_symlink(native_path(target), native_path(path(rel)), ec);
    fail_on(ec, "symlink " + path(rel));
}

void TempTree::hardlink(const std::string& rel, const std::string& existing_rel) const {
    make_parents(path(rel));
    std::error_code ec;
    fs::create_hard_link(native_path(path(existing_rel)), native_path(path(rel)), ec);
    fail_on(ec, "hard link " + path(rel));
}

void TempTree::fifo(const std::string& rel) const {
    make_parents(path(rel));
    detail::make_fifo(path(rel));
}

void TempTree::nested_folders(const std::string& rel, const std::string& name, int depth,
                              const std::string& leaf, std::uint64_t leaf_size) const {
    // The base must exist first, since the helper opens it. With rel "a", name "n", depth 2 and
    // leaf "f" the result is a/n/n/f.
    folder(rel);
    detail::nested_folders(path(rel), name, depth, leaf, leaf_size);
}

void TempTree::set_mtime(const std::string& rel, std::int64_t seconds) const {
    detail::set_mtime(path(rel), seconds);
}

void TempTree::chmod(const std::string& rel, unsigned mode) const {
    std::error_code ec;
    // Follows a link, so the mode of its target changes.
    fs::permissions(native_path(path(rel)), fs::perms(mode), ec);
    fail_on(ec, "chmod " + path(rel));
}

void TempTree::remove(const std::string& rel) const {
    std::error_code ec;
    // remove also answers false without an error when nothing was there, hence the separate text
    // for that case.
    if (!fs::remove(native_path(path(rel)), ec))
        throw std::runtime_error("remove " + path(rel) + ": " +
                                 (ec ? ec.message() : std::string("not found")));
}

std::string read_file(const std::string& path) {
    std::ifstream in(native_path(path), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool exists(const std::string& path) {
    std::error_code ec;
    // symlink_status looks at the link itself, so a link to nowhere still counts as existing.
    return fs::exists(fs::symlink_status(native_path(path), ec));
}

std::vector<std::string> listing_order(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (auto it = fs::directory_iterator(native_path(folder), ec);
         !ec && it != fs::directory_iterator(); it.increment(ec))
        names.push_back(text_of(it->path().filename()));
    return names;
}

} // namespace dorvane::test_support
