// dorvane-b3 FILE...: the BLAKE3 digest of each file as the duplicate rule computes it (one
// thread, streaming reads through the rule's buffer), printed like b3sum.
#include "dorvane/cleanup/digest.hpp"

#include <cstdio>
#include <memory>

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fputs("usage: dorvane-b3 FILE...\n", stderr);
        return 2;
    }
    auto buffer = std::make_unique<std::byte[]>(dorvane::cleanup::hash_buffer_size);
    int status = 0;
    for (int i = 1; i < argc; ++i) {
        auto digest = dorvane::cleanup::hash_file(
            argv[i], {buffer.get(), dorvane::cleanup::hash_buffer_size});
        if (!digest) {
            std::fprintf(stderr, "dorvane-b3: %s: %s\n", argv[i], digest.error().message().c_str());
            status = 1;
            continue;
        }
        std::printf("%s  %s\n", dorvane::cleanup::to_hex(*digest).c_str(), argv[i]);
    }
    return status;
}
