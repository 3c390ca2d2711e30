/*
 * Encodes a finished canvas whole in memory before opening its file, so a failed encoding leaves
 * the disk untouched.
 */
#include "tools/samplegen/canvas.h"

#include "graphics/mrl_encoder.h"

#include <cstdio>
#include <sys/stat.h>

bool MakeDirs(const std::string& path) {
    std::string part;
    for (size_t i = 0; i <= path.size(); ++i) {
        if (i == path.size() || path[i] == '/') {
            // The result is ignored since a folder may already exist; the stat below decides.
            // "a/b" makes "a", then "a/b".
            if (!part.empty()) mkdir(part.c_str(), 0755);
        }
        if (i < path.size()) part += path[i];
    }
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool WriteBytes(const std::string& path, const std::vector<BYTE>& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) {
        std::perror(path.c_str());
        return false;
    }
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // fclose comes first so that it runs even after a short write; it also reports buffered data
    // that failed to flush.
    return std::fclose(f) == 0 && ok;
}

void ForOpaqueDraw(CCanvas& canvas, int x0, int y0, int w, int h) {
    for (int y = y0; y < y0 + h; ++y)
        for (int x = x0; x < x0 + w; ++x) {
            // Nothing is clipped, so the rectangle must lie inside the canvas.
            BYTE* p = &canvas.Pixels[(size_t(y) * canvas.Width + x) * 4];
            // Alpha is left alone; 64 is stored as 128, which squares back to about 64.
            for (int c = 0; c < 3; ++c) p[c] = BYTE(std::lround(std::sqrt(p[c] / 255.0) * 255));
        }
}

bool WriteMrl(const std::string& path, const CCanvas& canvas, int alpha) {
    std::vector<BYTE> file;
    if (!EncodeMrl(canvas.Pixels.data(), DWORD(canvas.Width), DWORD(canvas.Height), 0, alpha,
                   file)) {
        std::fprintf(stderr, "samplegen: cannot encode %s\n", path.c_str());
        return false;
    }
    return WriteBytes(path, file);
}
