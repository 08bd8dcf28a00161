// dorvane-candidates PATH [--json]: the candidate listing on its own, for benchmarks and
// scripts.
#include "dorvane/cleanup/cli.hpp"

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    const char* path = nullptr;
    int positional = 0;
    bool json = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--json") == 0) {
            json = true;
        } else {
            path = argv[i];
            ++positional;
        }
    }
    if (positional != 1) {
        std::fputs("usage: dorvane-candidates PATH [--json]\n", stderr);
        return 2;
    }
    return dorvane::cleanup::run_candidates_cli(path, json, stdout);
}
