// savetool: shows a save file's fields as readable text, and builds a save
// file from such text.
//   savetool dump [--all] SAVEFILE     the fields (those not 0 or empty, or all)
//   savetool build TEXTFILE SAVEFILE   the save file for the text
// The text format is described in tools/savetool/save_text.h.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tools/savetool/save_text.h"

namespace {

int Usage() {
    std::fprintf(stderr, "usage: savetool dump [--all] SAVEFILE\n"
                         "       savetool build TEXTFILE SAVEFILE\n");
    return 2;
}

int Fail(const std::string& message) {
    std::fprintf(stderr, "savetool: %s\n", message.c_str());
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) return Usage();
    std::string command = argv[1];
    if (command == "dump") {
        int all = argc == 4 && std::strcmp(argv[2], "--all") == 0;
        if (argc != 3 + all) return Usage();
        const char* path = argv[2 + all];
        std::ifstream in(path, std::ios::binary);
        if (!in) return Fail(std::string("cannot open ") + path);
        std::vector<std::uint8_t> file((std::istreambuf_iterator<char>(in)),
                                       std::istreambuf_iterator<char>());
        std::string text;
        std::string error;
        if (!SaveFileToText(file, all, &text, &error))
            return Fail(std::string(path) + ": " + error);
        std::fwrite(text.data(), 1, text.size(), stdout);
        return 0;
    }
    if (command == "build") {
        if (argc != 4) return Usage();
        std::ifstream in(argv[2], std::ios::binary);
        if (!in) return Fail(std::string("cannot open ") + argv[2]);
        std::stringstream text;
        text << in.rdbuf();
        std::vector<std::uint8_t> file;
        std::string error;
        if (!TextToSaveFile(text.str(), &file, &error))
            return Fail(std::string(argv[2]) + ": " + error);
        FILE* out = std::fopen(argv[3], "wb");
        if (!out) return Fail(std::string("cannot write ") + argv[3]);
        int ok = std::fwrite(file.data(), 1, file.size(), out) == file.size();
        ok = std::fclose(out) == 0 && ok;
        if (!ok) {
            std::remove(argv[3]);
            return Fail(std::string("cannot write ") + argv[3]);
        }
        return 0;
    }
    return Usage();
}
