// .mrl images: the game's picture format, decoded into a 24-bit RGB buffer and
// an optional 8-bit alpha plane, both with the bottom row of the picture first.
#pragma once

#include "platform/types.h"

// The first 24 bytes of an .mrl file, as stored (little-endian).
struct MrlHeader {
    char magic[5]; // "RyMRL"
    BYTE unused0[3];
    DWORD flags;     // MrlFlagAlpha: an alpha plane follows the colour planes
    WORD planeCount; // 1: palette indices; 3: blue, green and red planes
    WORD unused1;
    DWORD width;  // pixels
    DWORD height; // pixels
};
static_assert(sizeof(MrlHeader) == 24, "MrlHeader is the file's 24-byte header");

constexpr DWORD MrlFlagAlpha = 8;
constexpr unsigned MrlHeaderSize = 24;
constexpr unsigned MrlPaletteSize = 1024; // 256 entries of blue, green, red, unused

// Largest width or height a file may claim: the largest texture the display
// makes. Anything beyond could never be shown and is refused before any
// memory is allocated (a 24-byte file claiming 16384 x 16384 would otherwise
// cost gigabytes).
constexpr DWORD MrlMaxDimension = 4096;

// 1: every decode that follows uses the portable loops only, not the
// processor's vector extensions; 0 (the default): the fastest the processor
// runs. The picture is the same either way; tests compare the two.
void SetMrlPortableDecode(int on);

class CMrlImage {
public:
    CMrlImage();
    ~CMrlImage();
    CMrlImage(const CMrlImage&) = delete;
    CMrlImage& operator=(const CMrlImage&) = delete;

    // Frees the buffers and clears the header.
    void Clear();
    // Reads and decodes the file at path (a plain file or a pack-archive
    // member). S_OK with Rgb (and Alpha when flagged) ready; E_FAIL with the
    // image left empty. Of the body only as much is read as the picture can
    // use (twice the bytes of its planes): the rest of a longer file would
    // not change it.
    HRESULT Load(LPCSTR path);
    // Decodes an .mrl file already in memory (size bytes); same results as Load.
    HRESULT LoadFromMemory(const BYTE* data, std::size_t size);

    BYTE* Work;       // NULL: the planes are decoded a strip at a time in a buffer
                      // of the decoder's own (kept for the callers that test it)
    BYTE* Rgb;        // width x height pixels of red, green, blue; bottom row first;
                      // room for one row more than the height
    BYTE* Alpha;      // width x height bytes, same order; NULL without an alpha plane
    int HasAlpha;     // 1 when the file has an alpha plane
    MrlHeader Header; // the file's header as read; width and height come from here

private:
    // Decodes the scrambled body (bodyLen bytes, owned by the caller) into the
    // buffers for the header already in Header.
    HRESULT Decode(const BYTE* palette, const BYTE* body, std::size_t bodyLen);
};
