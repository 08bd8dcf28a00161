/*
 * Checks how embedded, brotli-compressed page files become content to serve: a lookup gives the
 * decompressed bytes with a content type, or the root document for a path that is not in the
 * table. Two tests build small tables at run time with the Table helper and hand them to
 * PageFiles::decompress, while the last one runs on the table from embedded_page_files. A failure
 * comes back as the error of the returned expected, so a test has to check that before it looks
 * anything up.
 */
#include "page_files.hpp"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <regex>
#include <vector>

namespace dorvane::host {
namespace {

// Compressed files, and a table pointing into them (rebuilt after every add).
struct Table {
    // The three vectors run in parallel: files[i] holds raw pointers into paths[i] and blobs[i],
    // so neither of those may grow without files being filled again.
    std::vector<std::string> paths;
    std::vector<std::string> blobs;
    std::vector<EmbeddedFile> files;

    // Growing a vector moves its strings, and a short string keeps its characters inside the
    // object, so earlier pointers would dangle; that is why every entry is made anew and not just
    // the last.
    void add(std::string path, const std::string& text) {
        std::string out(BrotliEncoderMaxCompressedSize(text.size()) + 16, '\0');
        // Goes in as the capacity of out and comes back as the number of bytes written, to which
        // out is then cut.
        std::size_t size = out.size();
        ASSERT_TRUE(BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC,
                                          text.size(),
                                          reinterpret_cast<const std::uint8_t*>(text.data()), &size,
                                          reinterpret_cast<std::uint8_t*>(out.data())));
        out.resize(size);
        paths.push_back(std::move(path));
        blobs.push_back(std::move(out));
        // The uncompressed sizes are kept nowhere but in files, so they are saved before it is
        // cleared.
        std::vector<std::size_t> sizes;
        for (const auto& f : files)
            sizes.push_back(f.original_size);
        sizes.push_back(text.size());
        files.clear();
        for (std::size_t i = 0; i < blobs.size(); ++i)
            files.push_back({paths[i].c_str(),
                             reinterpret_cast<const unsigned char*>(blobs[i].data()),
                             blobs[i].size(), sizes[i]});
    }
};

TEST(PageFiles, ServesFilesDecompressedAndTheDocumentForAnyOtherPath) {
    Table t;
    t.add("/index.html", "<!doctype html><div id=root></div>");
    t.add("/assets/index-abc.js", std::string(5000, 'x') + "console.log(1)");
    auto files = PageFiles::decompress(t.files);
    ASSERT_TRUE(files) << files.error();

    const auto& js = files->lookup("/assets/index-abc.js");
    EXPECT_EQ(js.bytes, std::string(5000, 'x') + "console.log(1)");
    EXPECT_EQ(js.content_type, "text/javascript; charset=utf-8");

    // Near misses count as unknown too: a bare directory, a path running on past a real file, and
    // the empty path.
    for (const char* other :
         {"/", "/missing", "/assets/", "/assets/index-abc.js/x", "/../etc/passwd", ""}) {
        EXPECT_EQ(files->lookup(other).bytes, "<!doctype html><div id=root></div>") << other;
        EXPECT_EQ(files->lookup(other).content_type, "text/html; charset=utf-8");
    }
}

TEST(PageFiles, RefusesDamagedBytesAndAPageWithoutDocument) {
    Table t;
    t.add("/index.html", "<!doctype html>");
    // The text has 15 bytes, so the table now claims 16 while the blob still unpacks to 15.
    t.files[0].original_size += 1; // recorded size no longer matches
    auto wrong_size = PageFiles::decompress(t.files);
    ASSERT_FALSE(wrong_size);
    EXPECT_EQ(wrong_size.error(), "page file /index.html does not decompress");

    Table garbage;
    garbage.add("/index.html", "<!doctype html>");
    std::string& blob = garbage.blobs[0];
    // Overwritten at the same length, so the pointer and the size in files still describe the blob
    // and only its content is wrong.
    blob.assign(blob.size(), '\xff');
    EXPECT_FALSE(PageFiles::decompress(garbage.files));

    Table no_doc;
    no_doc.add("/assets/a.css", "body{}");
    auto missing = PageFiles::decompress(no_doc.files);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "the page has no /index.html");
}

// The table the build embedded: the document names its script and style sheet, and both are
// really there (not answered by the document fallback).
TEST(PageFiles, BuiltPageNamesAssetsThatAreEmbedded) {
    auto files = PageFiles::decompress(embedded_page_files());
    ASSERT_TRUE(files) << files.error();
    const std::string& doc = files->lookup("/index.html").bytes;
    EXPECT_NE(doc.find("<div id=\"root\"></div>"), std::string::npos);
    // Group 1 captures the path alone, without the attribute name and the quotes, so it can be
    // passed to contains as it is.
    std::regex ref(R"re((?:src|href)="(/assets/[^"]+)")re");
    int found = 0;
    for (std::sregex_iterator it(doc.begin(), doc.end(), ref), end; it != end; ++it, ++found)
        EXPECT_TRUE(files->contains((*it)[1].str())) << (*it)[1];
    EXPECT_GE(found, 2) << doc;
    EXPECT_NE(doc.find(".js\""), std::string::npos);
    EXPECT_NE(doc.find(".css\""), std::string::npos);
}

} // namespace
} // namespace dorvane::host
