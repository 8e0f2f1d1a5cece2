// SPDX-License-Identifier: MIT
// Loads the shared object named by its argument, calls it and prints what
// it gives.
#include <cstdio>
#include <dlfcn.h>

int main(int argc, char** argv) {
    if (argc != 2) {
        return 2;
    }
    void* const plugin = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (plugin == nullptr) {
        std::fprintf(stderr, "%s\n", dlerror());
        return 1;
    }
    using Entry = int (*)();
    const auto entry = reinterpret_cast<Entry>(dlsym(plugin, "smoothedDiagonalRed"));
    if (entry == nullptr) {
        std::fprintf(stderr, "%s\n", dlerror());
        return 1;
    }
    std::printf("%d\n", entry());
    return 0;
}
