// CMrlImage::Load on arbitrary files, plain and as pack-archive members, with
// the header's dimensions as the input gives them (large claims included):
// a file is decoded or refused, never read past its end, and a picture
// beyond the 4096 texture limit is refused before anything is allocated.
// Both ways of reading the same bytes agree.
#include "graphics/mrl_image.h"
#include "tests/win32/test_folder.h"
#include "tools/pfdpack/pfd_writer.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <sys/stat.h>

namespace {

TestFolder Made; // removed with its contents at the end

bool Same(const CMrlImage& a, const CMrlImage& b) {
    if ((a.Rgb == nullptr) != (b.Rgb == nullptr) || a.HasAlpha != b.HasAlpha) return false;
    if (!a.Rgb) return true;
    if (std::memcmp(&a.Header, &b.Header, sizeof a.Header) != 0) return false;
    const std::size_t pixels = std::size_t(a.Header.width) * a.Header.height;
    return std::memcmp(a.Rgb, b.Rgb, pixels * 3) == 0 &&
           (!a.HasAlpha || std::memcmp(a.Alpha, b.Alpha, pixels) == 0);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    setenv("BRIVALTE_NO_DIALOGS", "1", 1);
    if (Made.Path.empty()) std::abort();
    mkdir((Made.Path + "/plain").c_str(), 0700);
    mkdir((Made.Path + "/plain/BMP").c_str(), 0700);
    mkdir((Made.Path + "/pack").c_str(), 0700);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    WriteWholeFile(Made.Path + "/plain/BMP/bg.mrl", bytes);
    CMrlImage plain;
    const HRESULT fromFile = plain.Load((Made.Path + "/plain\\BMP\\BG.MRL").c_str());
    if (SUCCEEDED(fromFile) &&
        (plain.Header.width > MrlMaxDimension || plain.Header.height > MrlMaxDimension))
        std::abort();
    if (FAILED(fromFile) && (plain.Rgb || plain.Alpha || plain.Work)) std::abort();

    std::string archive, error;
    if (BuildPackArchive({{"bg", "mrl", bytes}}, &archive, &error)) {
        WriteWholeFile(Made.Path + "/pack/BMP.pfd", archive);
        CMrlImage packed;
        const HRESULT fromPack = packed.Load((Made.Path + "/pack\\bmp\\bg.mrl").c_str());
        if (fromPack != fromFile || !Same(plain, packed)) std::abort();
    }
    return 0;
}
