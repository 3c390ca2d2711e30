// sdlayout: builds a System.Dat layout file from its readable description.
//   sdlayout <description.txt> <System.Dat>
#include "tools/sdlayout/layout_text.h"

#include <cstdio>
#include <fstream>
#include <sstream>

// Reads the whole description, translates it in memory and opens the output only once that has
// succeeded, so a faulty description leaves an existing output file as it was. Exits with 2 for
// wrong arguments and 1 for other failures.
int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: sdlayout <description.txt> <System.Dat>\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "sdlayout: cannot read %s\n", argv[1]);
        return 1;
    }
    std::ostringstream text;
    text << in.rdbuf();
    std::vector<unsigned char> bytes;
    std::string error;
    if (!BuildSystemLayout(text.str(), bytes, error)) {
        std::fprintf(stderr, "sdlayout: %s: %s\n", argv[1], error.c_str());
        return 1;
    }
    std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    // Closing flushes buffered bytes, so a late write error still shows in the check below.
    out.close();
    if (!out) {
        std::fprintf(stderr, "sdlayout: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
