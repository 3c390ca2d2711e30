/*
 * Finds a family's font file by running fontconfig's fc-match, reads it whole and takes the
 * metrics from its head and OS/2 tables. Reads past the end of the data give 0, so a short or
 * foreign file ends in the final check's false, provided metrics came in zeroed.
 */
#include "gdi_font.h"

#include <cstdio>
#include <vector>

namespace {

// Font files are big-endian: the bytes 0x03 0xE8 read as 1000.
unsigned U16(const std::vector<unsigned char>& d, std::size_t at) {
    return at + 2 <= d.size() ? unsigned(d[at]) << 8 | d[at + 1] : 0;
}

unsigned long U32(const std::vector<unsigned char>& d, std::size_t at) {
    return (unsigned long)U16(d, at) << 16 | U16(d, at + 2);
}

} // namespace

bool ReadFaceMetrics(const std::string& family, std::string& file, FaceMetrics& metrics) {
    const std::string command = "fc-match -f '%{file}' '" + family + "'";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return false;
    char path[4096] = {};
    const std::size_t n = std::fread(path, 1, sizeof(path) - 1, pipe);
    pclose(pipe);
    file.assign(path, n);
    FILE* f = std::fopen(file.c_str(), "rb");
    if (!f) return false;
    std::vector<unsigned char> data;
    unsigned char chunk[65536];
    for (std::size_t got; (got = std::fread(chunk, 1, sizeof(chunk), f)) > 0;)
        data.insert(data.end(), chunk, chunk + got);
    std::fclose(f);
    // A TrueType collection starts with its own header; take the first face.
    std::size_t base = 0;
    if (data.size() > 16 && data[0] == 't' && data[1] == 't' && data[2] == 'c' && data[3] == 'f')
        base = U32(data, 12);
    const unsigned tables = U16(data, base + 4);
    for (unsigned t = 0; t < tables; ++t) {
        const std::size_t entry = base + 12 + 16 * std::size_t(t);
        // Each 16-byte table record holds tag, checksum, offset and length. The offset counts from
        // the start of the file, in a collection too, so base is not added to it.
        const unsigned long tag = U32(data, entry), offset = U32(data, entry + 8);
        if (tag == 0x68656164) metrics.unitsPerEm = int(U16(data, offset + 18)); // 'head'
        if (tag == 0x4F532F32) {                                                 // 'OS/2'
            metrics.winAscent = int(U16(data, offset + 74));
            metrics.winDescent = int(U16(data, offset + 76));
        }
    }
    return metrics.unitsPerEm > 0 && metrics.winAscent + metrics.winDescent > 0;
}
