// Wave and .ryw files on arbitrary bytes: the input is a plain file of the
// SOUND folder and the member of a pack archive of another folder, read
// through CWaveReader (open, read in odd blocks, rewind, read again), and the
// plain file is also walked with the platform's RIFF functions directly. No
// input may crash, read out of bounds, or deliver more data than it claims.
#include "platform/mmio.h"
#include "sound/wave_reader.h"
#include "tests/win32/test_folder.h"
#include "tools/pfdpack/pfd_writer.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <sys/stat.h>

namespace {

TestFolder Made;          // removed with its contents at the end
std::string PlainFolder;  // Made/plain, with SOUND/
std::string PackedFolder; // Made/pack, with SOUND.pfd

// Everything the reader delivers, twice (the second time after a rewind):
// the same bytes both times, never more than its size.
void ReadThrough(const std::string& path) {
    CWaveReader reader;
    if (FAILED(reader.Open(path.c_str()))) {
        if (reader.format) std::abort();
        return;
    }
    if (!reader.format) std::abort();
    std::vector<BYTE> first, second;
    for (std::vector<BYTE>* out : {&first, &second}) {
        for (;;) {
            BYTE block[1237];
            DWORD got = 0;
            if (FAILED(reader.Read(block, sizeof block, &got)) || got == 0) break;
            if (got > sizeof block) std::abort();
            out->insert(out->end(), block, block + got);
        }
        if (out->size() > reader.GetSize()) std::abort();
        if (FAILED(reader.Rewind())) std::abort();
    }
    if (first != second) std::abort();
}

// The chunks of the file as the RIFF functions see them: the form, each
// chunk of it by id, the data through the I/O buffer.
void WalkRiff(const std::string& path) {
    HMMIO mmio = mmioOpenA(const_cast<char*>(path.c_str()), nullptr, MMIO_READ | MMIO_ALLOCBUF);
    if (!mmio) return;
    MMCKINFO riff = {};
    if (mmioDescend(mmio, &riff, nullptr, 0) == MMSYSERR_NOERROR) {
        const FOURCC ids[] = {MakeFourCC('f', 'm', 't', ' '), MakeFourCC('F', 'M', 'T', ' '),
                              MakeFourCC('d', 'a', 't', 'a'), FOURCC_LIST};
        for (FOURCC id : ids) {
            mmioSeek(mmio, static_cast<LONG>(riff.dwDataOffset + 4), SEEK_SET);
            MMCKINFO chunk = {};
            chunk.ckid = id;
            if (mmioDescend(mmio, &chunk, &riff, MMIO_FINDCHUNK) != MMSYSERR_NOERROR) continue;
            char head[16];
            mmioRead(mmio, head, sizeof head);
            MMIOINFO info;
            if (mmioGetInfo(mmio, &info, 0) == MMSYSERR_NOERROR) {
                for (int rounds = 0; rounds < 64; ++rounds) {
                    if (info.pchNext < info.pchBuffer || info.pchEndRead < info.pchNext ||
                        info.pchEndRead > info.pchBuffer + info.cchBuffer)
                        std::abort();
                    info.pchNext = info.pchEndRead;
                    if (mmioAdvance(mmio, &info, MMIO_READ) != MMSYSERR_NOERROR) break;
                    if (info.pchNext == info.pchEndRead) break;
                }
                mmioSetInfo(mmio, &info, 0);
            }
            mmioAscend(mmio, &chunk, 0);
        }
        mmioAscend(mmio, &riff, 0);
    }
    mmioClose(mmio, 0);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    setenv("BRIVALTE_NO_DIALOGS", "1", 1);
    if (Made.Path.empty()) std::abort();
    PlainFolder = Made.File("plain");
    PackedFolder = Made.File("pack");
    mkdir(PlainFolder.c_str(), 0700);
    mkdir((PlainFolder + "/SOUND").c_str(), 0700);
    mkdir(PackedFolder.c_str(), 0700);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    WriteWholeFile(PlainFolder + "/SOUND/w.wav",
                   std::string(reinterpret_cast<const char*>(data), size));
    ReadThrough(PlainFolder + "\\SOUND\\W.WAV");
    WalkRiff(PlainFolder + "\\sound\\w.wav");

    std::string archive, error;
    std::vector<PackMember> members = {
        {"v", "ryw", std::string(reinterpret_cast<const char*>(data), size)}};
    if (BuildPackArchive(members, &archive, &error)) {
        WriteWholeFile(PackedFolder + "/SOUND.pfd", archive);
        ReadThrough(PackedFolder + "\\SOUND\\V.RYW");
    }
    return 0;
}
