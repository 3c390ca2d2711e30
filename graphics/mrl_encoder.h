// .mrl writing, for the tools and the tests (the engine itself only reads
// .mrl files). The inverse of CMrlImage's decoder: planes bottom row first,
// running XOR, zero-run code, scrambled body.
#pragma once

#include "graphics/mrl_image.h"

#include <vector>

// Delta-codes and run-length-codes plane data (the body before scrambling).
void MrlCompress(const BYTE* planes, std::size_t size, std::vector<BYTE>& body);

// A whole file from its parts: the header, the 1024-byte palette (planeCount 1
// only; NULL elsewhere) and the body before scrambling, which is scrambled here.
void MrlBuildFile(DWORD flags, WORD planeCount, DWORD width, DWORD height, const BYTE* palette,
                  const BYTE* body, std::size_t bodySize, std::vector<BYTE>& file);

// Encodes width x height RGBA pixels (4 bytes each, top row first, as images
// are usually held) into an .mrl file. palette: store palette indices (fails
// with 0 when the picture has more than 256 colours); alpha: store the alpha
// plane. Returns 1 on success.
int EncodeMrl(const BYTE* rgba, DWORD width, DWORD height, int palette, int alpha,
              std::vector<BYTE>& file);
