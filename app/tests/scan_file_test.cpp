#include "dorvane/app/headless.hpp"
#include "dorvane/app/scan_file.hpp"
#include "dorvane/platform/fs.hpp"
#include "dorvane/platform/path.hpp"
#include "dorvane/test_support/system.hpp"
#include "dorvane/test_support/temp_tree.hpp"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#endif

#include <cstdlib>
#include <filesystem>

namespace dorvane::app {
namespace {

using scanner::ScanNode;
using scanner::ScanTree;
using test_support::TempTree;

// The system's words for a missing file, and for a missing folder on the way to one.
#ifdef _WIN32
const std::string missing_file = platform::FsError{ERROR_FILE_NOT_FOUND}.message();
const std::string missing_folder = platform::FsError{ERROR_PATH_NOT_FOUND}.message();
const std::string file_exists = platform::FsError{ERROR_ALREADY_EXISTS}.message();
#else
const std::string missing_file = "No such file or directory";
const std::string missing_folder = missing_file;
const std::string file_exists = "File exists";
#endif

ScanTree scanned(const std::string& root) {
    ScanOptions options;
    options.root = root;
    auto tree = scan_tree_once(options);
    if (!tree)
        throw std::runtime_error(tree.error());
    return std::move(*tree);
}

ScanTree imported(const std::string& text, const ImportLimits& limits = {}) {
    auto tree = import_scan_text(text, "T", limits);
    if (!tree)
        throw std::runtime_error(tree.error());
    return std::move(*tree);
}

// Every entry below `a` and `b` agrees in name, kind, size, item count and (when
// `with_times`) time, in stored order.
void expect_same(const ScanNode& a, const ScanNode& b, const std::string& where,
                 bool with_times = true) {
    EXPECT_EQ(a.node_type(), b.node_type()) << where;
    EXPECT_EQ(a.size(), b.size()) << where;
    EXPECT_EQ(a.allocated(), b.allocated()) << where;
    EXPECT_EQ(a.item_count(), b.item_count()) << where;
    if (with_times) {
        EXPECT_EQ(a.last_modified(), b.last_modified()) << where;
    }
    ASSERT_EQ(a.child_count(), b.child_count()) << where;
    std::vector<const ScanNode*> ka, kb;
    for (const ScanNode& c : a)
        ka.push_back(&c);
    for (const ScanNode& c : b)
        kb.push_back(&c);
    auto by_name = [](const ScanNode* x, const ScanNode* y) {
        return x->name_bytes() < y->name_bytes();
    };
    std::sort(ka.begin(), ka.end(), by_name);
    std::sort(kb.begin(), kb.end(), by_name);
    for (std::size_t i = 0; i < ka.size(); ++i) {
        ASSERT_EQ(ka[i]->name_bytes(), kb[i]->name_bytes()) << where;
        expect_same(*ka[i], *kb[i], where + "/" + std::string(ka[i]->name_bytes()), with_times);
    }
}

// A fixture with what an export must carry: nesting, an empty folder, a link, a pipe and names
// that need escapes or are not UTF-8. Windows names hold none of these (and Wine makes no
// links): there the root's path, with its '\' separators, is what needs escapes.
void lay_out(const TempTree& t) {
    t.file("a/b/c/deep.bin", 5000);
    t.write("a/x.txt", "hi\n");
#ifndef _WIN32
    t.symlink("a/link", "x.txt");
    t.fifo("a/pipe");
    t.write("quote\"back\\slash", "1");
    t.write("line\nbreak\ttab", "22");
    t.write("latin1-\xE9", "333");
#endif
    t.folder("empty");
    t.write("\xE2\x82\xAC-euro", "4444");
    t.set_mtime("a/x.txt", 1'600'000'000);
}

// The bytes of `tree`'s export, written through a file stream as the program writes them.
std::string export_text(const ScanTree& tree) {
    TempTree out;
    const std::string path = out.path("export.json");
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr)
        throw std::runtime_error("cannot write " + path);
    EXPECT_TRUE(write_scan_file(file, tree, 1234));
    std::fclose(file);
    return test_support::read_file(path);
}

// `text` as it stands inside a JSON string of the export.
std::string escaped(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '"' || c == '\\')
            out.push_back('\\');
        out.push_back(c);
    }
    return out;
}

TEST(ScanFile, ExportThenImportGivesTheSameTree) {
    // The root's path holds a name that is not ASCII: the export writes it as the text it is.
    TempTree base;
    base.folder("r\xC3\xA9");
    TempTree t(base.path("r\xC3\xA9"));
    lay_out(t);
    const ScanTree tree = scanned(t.root());
    const std::string text = export_text(tree);
    EXPECT_TRUE(text.starts_with(R"([1,2,{"progname":"dorvane","progver":")")) << text;
    EXPECT_NE(text.find(R"("timestamp":1234},)"), std::string::npos);
    EXPECT_NE(text.find("[{\"name\":\"" + escaped(t.root()) + "\""), std::string::npos) << text;
    EXPECT_NE(text.find("\"\xE2\x82\xAC-euro\""), std::string::npos) << text;
#ifndef _WIN32
    struct stat link {};
    ASSERT_EQ(::lstat(t.path("a/link").c_str(), &link), 0);
    EXPECT_NE(text.find(R"({"name":"link","asize":5,"dsize":)" +
                        std::to_string(link.st_blocks * 512) + R"(,"mtime":)"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find(R"("notreg":true)"), std::string::npos);
    EXPECT_NE(text.find("\"latin1-\xE9\""), std::string::npos); // raw bytes, as ncdu writes
    EXPECT_NE(text.find(R"("line\u000abreak\u0009tab")"), std::string::npos);
#endif

    const ScanTree back = imported(text);
    EXPECT_EQ(back.root_path(), t.root());
    expect_same(tree.root(), back.root(), "");

    // Below a depth limit a folder keeps its size without its entries; the size comes back.
    ScanOptions shallow;
    shallow.root = t.root();
    shallow.max_depth = 1;
    const ScanTree cut = std::move(*scan_tree_once(shallow));
    const ScanTree cut_back = imported(export_text(cut));
    EXPECT_EQ(cut_back.root().size(), tree.root().size());
    const ScanNode& a = *std::find_if(cut_back.root().begin(), cut_back.root().end(),
                                      [](const ScanNode& n) { return n.name_bytes() == "a"; });
#ifdef _WIN32
    EXPECT_EQ(a.size(), 5003u); // deep.bin and x.txt
#else
    EXPECT_EQ(a.size(), 5008u); // deep.bin, x.txt and the link's 5 bytes
#endif
    EXPECT_EQ(a.child_count(), 0u);
}

TEST(ScanFile, ExportWritesWholeFilesOnlyAndSaysWhyItCannot) {
    TempTree t;
    lay_out(t);
    const ScanTree tree = scanned(t.path("a"));
    TempTree out;
    const std::string target = out.path("scan.json");
    out.write("scan.json", "old");
    // Kept unless replacing is asked for.
    auto kept = export_scan(tree, target, false);
    ASSERT_FALSE(kept);
    EXPECT_EQ(kept.error(), "cannot write the export to " + target + ": " + file_exists);
    EXPECT_EQ(test_support::read_file(target), "old");
    ASSERT_TRUE(export_scan(tree, target));
    EXPECT_TRUE(test_support::read_file(target).starts_with("[1,2,"));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(out.root()), {}), 1)
        << "no temporary file is left beside the export";

    auto into_folder = export_scan(tree, out.root());
    ASSERT_FALSE(into_folder);
    EXPECT_EQ(into_folder.error(), "cannot write the export to " + out.root() + ": it is a folder");
    auto missing = export_scan(tree, out.path("no/such/x.json"));
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(),
              "cannot write the export to " + out.path("no/such/x.json") + ": " + missing_folder);

    // A path that is not text: Windows names are text, so no file can have it there; on Linux
    // it is a name like any other.
    const std::string not_text = out.path("bad\xFF.json");
    auto odd = export_scan(tree, not_text);
#ifdef _WIN32
    ASSERT_FALSE(odd);
    EXPECT_EQ(odd.error(), "cannot write the export to " + not_text +
                               ": the path is not valid UTF-8 text and names no file");
    auto back = import_scan(not_text);
    ASSERT_FALSE(back);
    EXPECT_EQ(back.error(),
              "Cannot import " + not_text + ": the path is not valid UTF-8 text and names no file");
#else
    ASSERT_TRUE(odd) << odd.error();
    EXPECT_TRUE(import_scan(not_text));
    std::filesystem::remove(not_text);
#endif

#ifndef _WIN32
    // A folder this user may not write in: refused, nothing left under the target name.
    const auto denied = test_support::run_as_nobody([&] {
        auto r = export_scan(tree, out.path("denied.json"));
        return r ? std::string("written") : r.error();
    });
    ASSERT_TRUE(denied);
    EXPECT_EQ(*denied,
              "cannot write the export to " + out.path("denied.json") + ": Permission denied");
    EXPECT_FALSE(test_support::exists(out.path("denied.json")));
#endif
}

TEST(ScanFile, ImportsNcduAndGduFilesAsWritten) {
    // Shapes both tools write: folders' own sizes (not counted), device and inode keys,
    // a pipe marked notreg without a size, excluded entries, an empty folder, a read error.
    const std::string ncdu = R"([1,2,{"progname":"ncdu","progver":"1.18","timestamp":1797438635},
[{"name":"/tmp/fx","asize":4096,"dsize":4096,"dev":65024},
[{"name":"a","asize":4096,"dsize":4096},
[{"name":"b","asize":4096,"dsize":4096,"read_error":true}],
{"name":"deep.bin","asize":5000,"dsize":8192,"ino":12,"nlink":2,"hlnkc":true}],
{"name":"fifo","notreg":true},
{"name":"skipped.o","excluded":"pattern"},
{"name":"proc","excluded":"kernfs"},
{"name":"x.txt","asize":3,"dsize":4096,"mtime":1600000000,"uid":0,"ext":{"k":[1,2.5e3,null]}},
{"name":"link","asize":5,"notreg":true}]]
)";
    const ScanTree tree = imported(ncdu);
    EXPECT_NE(export_text(tree).find(R"({"name":"skipped.o","excluded":"pattern"}])"),
              std::string::npos); // what a pattern left out is written again, and counts nowhere
    EXPECT_EQ(tree.root_path(), "/tmp/fx");
    EXPECT_EQ(tree.root().name_bytes(), "fx");
    EXPECT_EQ(tree.root().size(), 5008u);
    EXPECT_EQ(tree.root().item_count(), 8u); // root, a, b, deep.bin, fifo, proc, x.txt, link
    const ScanNode& a = tree.root().begin()[0];
    EXPECT_EQ(a.name_bytes(), "a");
    EXPECT_EQ(a.size(), 5000u);
    EXPECT_EQ(a.begin()[0].name_bytes(), "deep.bin"); // largest first
    for (const ScanNode& c : tree.root()) {
        if (c.name_bytes() == "link") {
            EXPECT_EQ(c.node_type(), scanner::NodeType::Symlink);
        } else if (c.name_bytes() == "proc") {
            EXPECT_EQ(c.node_type(), scanner::NodeType::Directory);
        } else if (c.name_bytes() == "x.txt") {
            EXPECT_EQ(c.last_modified(), 1'600'000'000u);
        }
    }
}

bool have(const char* tool) {
#ifdef _WIN32
    (void)tool; // ncdu and gdu are Linux programs
    return false;
#else
    return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
#endif
}

// What a node does not hold travels through the notes: a file with two names counts its blocks
// once after an import of our export, whichever name the file lists first; a read error and a
// folder left empty as another or a pseudo file system are written as ncdu writes them.
TEST(ScanFile, HardLinksReadErrorsAndSkippedFileSystemsSurviveTheTrip) {
    TempTree t;
    t.write("x/data", std::string(20000, 'd'));
    t.hardlink("y/again", "x/data");
    const ScanTree tree = scanned(t.root());
    const std::string text = export_text(tree);
#ifndef _WIN32
    struct stat st {};
    ASSERT_EQ(::stat(t.path("x/data").c_str(), &st), 0);
    const std::string linked = R"("dsize":)" + std::to_string(st.st_blocks * 512) + R"(,"mtime":)";
    const std::string identity = R"("dev":)" + std::to_string(st.st_dev) + R"(,"ino":)" +
                                 std::to_string(st.st_ino) + R"(,"nlink":2,"hlnkc":true})";
    for (const char* name :
         {R"({"name":"data","asize":20000,)", R"({"name":"again","asize":20000,)"}) {
        const std::size_t at = text.find(name);
        ASSERT_NE(at, std::string::npos) << text;
        const std::size_t end = text.find('}', at);
        const std::string entry = text.substr(at, end + 1 - at);
        EXPECT_NE(entry.find(linked), std::string::npos) << entry;
        EXPECT_TRUE(entry.ends_with(identity)) << entry;
    }
#endif
    const ScanTree back = imported(text);
    EXPECT_EQ(back.root().allocated(), tree.root().allocated());
    EXPECT_EQ(back.root().size(), 40000u);
    if (have("ncdu")) {
        TempTree out;
        ASSERT_TRUE(export_scan(tree, out.path("ours.json")));
        ASSERT_EQ(std::system(("ncdu -f '" + out.path("ours.json") + "' -o '" +
                               out.path("again.json") + "' >/dev/null 2>&1")
                                  .c_str()),
                  0);
        auto again = import_scan(out.path("again.json"));
        ASSERT_TRUE(again) << again.error();
        EXPECT_EQ(again->root().allocated(), tree.root().allocated());
    }

    const std::string theirs = R"([1,2,{"progname":"ncdu"},
[{"name":"/m"},
[{"name":"locked","read_error":true}],
{"name":"bad","asize":1,"read_error":true},
{"name":"usb","excluded":"othfs"},
{"name":"proc","excluded":"kernfs"}]])";
    const std::string again = export_text(imported(theirs));
    for (const char* entry :
         {R"([{"name":"locked","read_error":true}])",
          R"({"name":"bad","asize":1,"dsize":0,"read_error":true})",
          R"({"name":"usb","excluded":"othfs"})", R"({"name":"proc","excluded":"kernfs"})"})
        EXPECT_NE(again.find(entry), std::string::npos) << entry << " in " << again;
}

// Interop with the real tools, when they are installed (scripts/setup.sh installs both).

TEST(ScanFile, NcduReadsOurExportAndWeReadNcduAndGdu) {
    if (!have("ncdu") || !have("gdu"))
        GTEST_SKIP() << "ncdu or gdu is not installed";
    TempTree t;
    lay_out(t);
    const ScanTree ours = scanned(t.root());
    TempTree out;
    ASSERT_TRUE(export_scan(ours, out.path("ours.json")));

    auto run = [](const std::string& cmd) {
        ASSERT_EQ(std::system((cmd + " >/dev/null 2>&1").c_str()), 0) << cmd;
    };
    // ncdu reads our file and writes it again: the same entries and sizes come back.
    run("ncdu -f '" + out.path("ours.json") + "' -o '" + out.path("again.json") + "'");
    auto again = import_scan(out.path("again.json"));
    ASSERT_TRUE(again) << again.error();
    expect_same(ours.root(), again->root(), "ncdu-again", false); // times need ncdu -e

    // Their exports of the fixture import with our scan's totals and entries.
    run("ncdu -o '" + out.path("ncdu.json") + "' '" + t.root() + "'");
    run("gdu -o '" + out.path("gdu.json") + "' '" + t.root() + "'");
    for (const char* name : {"ncdu.json", "gdu.json"}) {
        auto theirs = import_scan(out.path(name));
        ASSERT_TRUE(theirs) << theirs.error();
        EXPECT_EQ(theirs->root().size(), ours.root().size()) << name;
        EXPECT_EQ(theirs->root().item_count(), ours.root().item_count()) << name;
        // Kinds differ where the tools do (a pipe is notreg for ncdu, regular for gdu); the
        // sizes and entries do not.
        const ScanNode& ta = *std::find_if(theirs->root().begin(), theirs->root().end(),
                                           [](const ScanNode& n) { return n.name_bytes() == "a"; });
        const ScanNode& oa = *std::find_if(ours.root().begin(), ours.root().end(),
                                           [](const ScanNode& n) { return n.name_bytes() == "a"; });
        EXPECT_EQ(ta.size(), oa.size()) << name;
        EXPECT_EQ(ta.child_count(), oa.child_count()) << name;
    }
}

std::string nest(int levels) {
    std::string text = R"([1,2,{},)";
    for (int i = 0; i < levels; ++i)
        text += i ? R"(,[{"name":"d"})" : R"([{"name":"/r"})";
    text += std::string(static_cast<std::size_t>(levels), ']') + "]";
    return text;
}

TEST(ScanFile, BadFilesAreRefusedWithThePositionAndReason) {
    const std::string head = R"([1,2,{"progname":"x"},)";
    struct Case {
        std::string text;
        std::string reason;
    };
    const Case cases[] = {
        {"", "the file ends early (truncated?)"},
        {"{}", "not an export"},
        {head + R"([{"name":"/r"},{"name":"f","asize":1})", "the file ends early (truncated?)"},
        {head + R"([{"name":"/r"},{"name":"f","as)", "the file ends early (truncated?)"},
        {R"([2,0,{},[{"name":"/r"}]])", "export format version 2 is not supported"},
        {head + R"([{"name":"/r"},{"name":"a\ud800"}]])", "a high surrogate without its low half"},
        {head + R"([{"name":"/r"},{"name":"a\udc00"}]])", "a lone low surrogate"},
        {head + R"([{"name":"/r"},{"name":"a\u12"}]])", "an invalid \\u escape in a name"},
        {head + R"([{"name":"/r"},{"name":"a\u0000b"}]])", "a name holds a NUL character"},
        {head + R"([{"name":"/r"},{"name":"a"},{"name":"a"}]])",
         "the name 'a' appears twice in the folder 'r'"},
        {head + R"([{"name":"/r"},{"name":"f","asize":-1}]])", "a size is negative"},
        {head + R"([{"name":"/r"},{"name":"f","asize":99999999999999999999}]])",
         "a size is past 9223372036854775807"},
        {head + R"([{"name":"/r"},{"name":"f","asize":1.5}]])", "expected a whole number"},
        {head +
             R"([{"name":"/r"},{"name":"f","asize":9000000000000000000},{"name":"g","asize":9000000000000000000},{"name":"h","asize":9000000000000000000}]])",
         "sizes add up past what 64 bits hold"},
        {head + R"([{"name":"/r"},{"name":"a/b"}]])", "holds a '/'"},
        {head + R"([{"name":"/r"},{"name":".."}]])", "an entry is named '..'"},
        {head + R"([{"name":"/r"},{"name":""}]])", "an entry has an empty name"},
        {head + R"([{"name":"/r"},{"asize":1}]])", "an entry has no name"},
        {head + R"([{"name":"/r"},{"name":")" + std::string(256, 'n') + R"("}]])",
         "a name is longer than 255 bytes"},
        {head + R"({"name":"/r"}])", "the root entry must be a folder"},
        {head + R"([{"name":"/r"}]] x)", "unexpected data after the end of the export"},
        {head + R"([{"name":"/r"} {"name":"f"}]])", "expected ',' or ']' after an entry"},
        {head + R"([{"name":"/r"},{"name":"f","notreg":yes}]])", "expected true or false"},
        {nest(10'000), "folders nested deeper than 4096 levels"},
        {R"([1,2,{"m":)" + std::string(10'000, '[') + "]", "nested deeper than 4096 levels"},
    };
    for (const Case& c : cases) {
        auto tree = import_scan_text(c.text, "F");
        ASSERT_FALSE(tree) << c.reason;
        EXPECT_TRUE(tree.error().starts_with("Cannot import F: at byte ")) << tree.error();
        EXPECT_NE(tree.error().find(c.reason), std::string::npos) << tree.error();
    }
    // The position is that of the first fault, on its line.
    auto bad =
        import_scan_text("[1,2,{},\n[{\"name\":\"/r\"},\n{\"name\":\"f\",\"asize\":-1}]]", "F");
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error(), "Cannot import F: at byte 45 (line 3, column 21): a size is negative");
}

TEST(ScanFile, LimitsAreStatedAndBigFoldersAreNoFault) {
    // 100,000 entries in one folder, and 4096 levels: within the limits, read whole.
    std::string wide = R"([1,2,{},[{"name":"/r"})";
    for (int i = 0; i < 100'000; ++i)
        wide += R"(,{"name":"f)" + std::to_string(i) + R"(","asize":)" + std::to_string(i) + "}";
    wide += "]]";
    const ScanTree tree = imported(wide);
    EXPECT_EQ(tree.root().child_count(), 100'000u);
    EXPECT_EQ(tree.root().begin()->size(), 99'999u);
    EXPECT_EQ(tree.root().size(), 99'999ull * 100'000 / 2);
    EXPECT_EQ(imported(nest(4096)).root().item_count(), 4096u);

    ImportLimits small;
    small.entries = 3;
    auto many = import_scan_text(
        R"([1,2,{},[{"name":"/r"},{"name":"a"},{"name":"b"},{"name":"c"}]])", "F", small);
    ASSERT_FALSE(many);
    EXPECT_NE(many.error().find("more than 3 entries"), std::string::npos) << many.error();

    TempTree t;
    t.write("big.json", wide);
    small = {};
    small.file_bytes = 1 << 20;
    auto big = import_scan(t.path("big.json"), small);
    ASSERT_FALSE(big);
    EXPECT_EQ(big.error(), "Cannot import " + t.path("big.json") + ": the file is " +
                               std::to_string(wide.size()) +
                               " bytes, more than the 1 MiB an import accepts");
    auto folder = import_scan(t.root());
    ASSERT_FALSE(folder);
    EXPECT_EQ(folder.error(), "Cannot import " + t.root() + ": it is a folder, not an export");
    auto missing = import_scan(t.path("none.json"));
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "Cannot import " + t.path("none.json") + ": " + missing_file);
}

} // namespace
} // namespace dorvane::app
