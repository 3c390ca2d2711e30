// pfdpack: packs the files of a folder into a ".pfd" pack archive.
//   pfdpack FOLDER [ARCHIVE]
// ARCHIVE defaults to FOLDER.pfd beside the folder. Member names are the file
// names in code page 932, cut to 21 bytes and their extensions to 3.
#include <cstdio>
#include <string>

#include "tools/pfdpack/pfd_writer.h"

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: pfdpack FOLDER [ARCHIVE]\n");
        return 2;
    }
    std::string folder = argv[1];
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    std::string archive = argc == 3 ? argv[2] : folder + ".pfd";
    std::string error;
    if (!PackFolder(folder, archive, &error)) {
        std::fprintf(stderr, "pfdpack: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
