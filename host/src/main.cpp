#include "cli.hpp"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    return dorvane::host::run_cli(args, stdout, stderr);
}
