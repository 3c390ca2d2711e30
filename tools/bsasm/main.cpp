// bsasm: assembles the text form of a script into a .bin file, or (-d)
// turns a .bin file back into text.
//
//   bsasm [-s] input.txt output.bin   assemble; -s writes the scrambled form
//   bsasm -d input.bin [output.txt]   disassemble (scrambled files too)
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tools/bsasm/assembler.h"

namespace {

// Appends to *out, so the caller passes an empty string. Binary mode keeps every byte as stored,
// which a script file needs.
int ReadWhole(const char* path, std::string* out) {
    FILE* in = std::fopen(path, "rb");
    if (!in) return 0;
    char buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof(buffer), in)) > 0) out->append(buffer, n);
    // fread returns 0 both at the end of the file and on a read error. Only ferror tells them
    // apart, and it has to be asked before the stream is closed.
    int ok = !std::ferror(in);
    std::fclose(in);
    return ok;
}

// The result is main's exit status: 2 for a bad command line, against 1 for work that failed.
int Usage() {
    std::fprintf(stderr, "usage: bsasm [-s] input.txt output.bin\n"
                         "       bsasm -d input.bin [output.txt]\n");
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    // A lone "-d" does not get in here. It falls through to the argument count below and ends in
    // Usage.
    if (argc >= 3 && std::strcmp(argv[1], "-d") == 0) {
        std::string bytes;
        if (!ReadWhole(argv[2], &bytes)) {
            std::fprintf(stderr, "bsasm: cannot read %s\n", argv[2]);
            return 1;
        }
        std::vector<std::uint8_t> file(bytes.begin(), bytes.end());
        std::vector<std::uint8_t> code;
        // A wrong check byte is no reason to stop: the bytes are still disassembled and written,
        // and only the exit status turns to 1.
        int ok = ScriptFileCode(file, &code);
        if (!ok) std::fprintf(stderr, "bsasm: %s: a check byte does not match\n", argv[2]);
        std::string text = DisassembleScript(code.data(), static_cast<int>(code.size()));
        FILE* out = argc >= 4 ? std::fopen(argv[3], "wb") : stdout;
        // stdout is not null, so a null here comes from fopen and argv[3] exists for the message.
        if (!out) {
            std::fprintf(stderr, "bsasm: cannot write %s\n", argv[3]);
            return 1;
        }
        std::fwrite(text.data(), 1, text.size(), out);
        if (out != stdout) std::fclose(out);
        return ok ? 0 : 1;
    }
    int arg = 1;
    int scrambled = 0;
    if (arg < argc && std::strcmp(argv[arg], "-s") == 0) {
        scrambled = 1;
        ++arg;
    }
    // Exactly input and output must remain: argc is 3 without -s and 4 with it.
    if (argc - arg != 2) return Usage();
    std::string source;
    if (!ReadWhole(argv[arg], &source)) {
        std::fprintf(stderr, "bsasm: cannot read %s\n", argv[arg]);
        return 1;
    }
    std::string error;
    if (!AssembleScriptFile(source, argv[arg + 1], scrambled, &error)) {
        std::fprintf(stderr, "bsasm: %s: %s\n", argv[arg], error.c_str());
        return 1;
    }
    return 0;
}
