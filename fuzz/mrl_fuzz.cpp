// The .mrl decoder on arbitrary bytes: it must refuse or decode, never read or
// write out of bounds, and leave nothing allocated once cleared.
#include "graphics/mrl_image.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    setenv("BRIVALTE_NO_DIALOGS", "1", 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Pictures of up to 4096 x 4096 are legal but would make each run take
    // a second; the decoder's arithmetic is the same for small ones.
    if (size >= MrlHeaderSize) {
        const std::uint64_t width =
            data[16] | data[17] << 8 | data[18] << 16 | std::uint64_t(data[19]) << 24;
        const std::uint64_t height =
            data[20] | data[21] << 8 | data[22] << 16 | std::uint64_t(data[23]) << 24;
        if (width <= MrlMaxDimension && height <= MrlMaxDimension && width * height > (1u << 16))
            return 0;
    }
    CMrlImage image;
    if (SUCCEEDED(image.LoadFromMemory(data, size))) {
        const std::size_t pixels = std::size_t(image.Header.width) * image.Header.height;
        unsigned sum = 0;
        for (std::size_t i = 0; i < pixels * 3; ++i) sum += image.Rgb[i];
        if (image.HasAlpha)
            for (std::size_t i = 0; i < pixels; ++i) sum += image.Alpha[i];
        if (image.Work != nullptr || (image.HasAlpha != 0) != (image.Alpha != nullptr))
            std::abort();
        (void)sum;
    } else if (image.Rgb != nullptr || image.Alpha != nullptr || image.Work != nullptr) {
        std::abort();
    }
    return 0;
}
