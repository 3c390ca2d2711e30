// Script files read whole, one buffer of bytecode and a block of the file at
// a time.
#include "script/script_file.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/files.h"
#include "script/script_scramble.h"
#include "shell/pack_file.h"

namespace {

constexpr std::size_t BlockSize = 1 << 16;

// Grows a kept buffer to hold need bytes, or limit when that is less (the
// bytecode never outgrows it): doubling, so that a long script costs few
// copies. False when memory runs out (the buffer is then freed).
bool Reserve(std::uint8_t** code, std::size_t* capacity, std::size_t need, std::size_t limit) {
    if (need <= *capacity) return true;
    std::size_t grown = *capacity ? *capacity : BlockSize;
    while (grown < need) grown *= 2;
    if (grown > limit) grown = limit;
    auto* bigger = static_cast<std::uint8_t*>(std::realloc(*code, grown ? grown : 1));
    if (!bigger) {
        std::free(*code);
        *code = nullptr;
        return false;
    }
    *code = bigger;
    *capacity = grown;
    return true;
}

const std::uint8_t Zeros[BlockSize] = {};

// The period of a scrambled file's state over zeros: the key repeats every
// 256 bytes (its step is odd), the groups every 17, and the running sum,
// which gains the same each 17 x 256 bytes, after 256 of those.
constexpr long long ZeroPeriod = (ScrambleGroup + 1) * 256LL * 256LL;
static_assert(ScrambleStep % 2 == 1, "an odd step repeats the key every 256 bytes");

bool AllZero(const std::uint8_t* bytes, std::size_t n) {
    return n <= BlockSize && std::memcmp(bytes, Zeros, n) == 0;
}

} // namespace

ScriptFile ReadScriptFile(const char* path, int keep) {
    ScriptFile result;
    CPackFile file;
    FILE* stream = path ? file.Open(path) : nullptr;
    if (!stream) return result;
    const std::uint64_t size = file.Size();
    std::vector<std::uint8_t> buffer(BlockSize);
    std::uint8_t* block = buffer.data();
    std::size_t first = size < BlockSize ? static_cast<std::size_t>(size) : BlockSize;
    if (std::fread(block, 1, first, stream) != first) return result;
    const bool scrambled = IsScrambledScript(block, static_cast<int>(first));
    const std::uint64_t length = scrambled ? ScrambledCodeLength(size) : size;
    if (length > MaxScriptLength) {
        result.Result = ScriptReadTooLong;
        return result;
    }

    std::uint8_t* code = nullptr;
    std::size_t capacity = 0;
    if (!scrambled) {
        // Every byte is bytecode: one buffer of the file's size. It comes
        // zeroed (fresh pages of the system, for a large one), and blocks of
        // zeros are not copied into it, so that a script followed by a long
        // stretch of zeros costs the memory of the script.
        if (keep) {
            code = static_cast<std::uint8_t*>(std::calloc(length ? length : 1, 1));
            if (!code) {
                result.Result = ScriptReadTooLong;
                return result;
            }
        }
        // A hole of the file is zeros that need not even be read.
        const long long start = file.Start();
        std::size_t n = first;
        for (std::uint64_t done = 0;;) {
            if (code && !AllZero(block, n)) std::memcpy(code + done, block, n);
            done += n;
            if (done >= size) break;
            const long long data = NextFileData(stream, start + static_cast<long long>(done));
            if (data > start + static_cast<long long>(done)) {
                done = static_cast<std::uint64_t>(data - start);
                if (done >= size) break;
            }
            n = size - done < BlockSize ? static_cast<std::size_t>(size - done) : BlockSize;
            if (std::fseek(stream, static_cast<long>(start + static_cast<long long>(done)),
                           SEEK_SET) != 0 ||
                std::fread(block, 1, n, stream) != n) {
                std::free(code);
                return result;
            }
        }
        result.Result = ScriptReadOk;
        result.Code = code;
        result.Length = static_cast<int>(length);
        return result;
    }

    // The scrambled form: each block is descrambled as it comes. Once a check
    // byte fails the load has failed; the rest is only checked, for the last
    // mismatching pair the box shows.
    ScriptDescrambler state;
    std::size_t written = 0;
    std::size_t n = first - 2;
    const std::uint8_t* bytes = block + 2;
    const long long start = file.Start();
    for (std::uint64_t done = first;;) {
        if (keep && state.Ok && !Reserve(&code, &capacity, written + n, length)) {
            result.Result = ScriptReadTooLong;
            return result;
        }
        written +=
            DescrambleScriptPart(state, bytes, n, keep && state.Ok ? code + written : nullptr);
        if (!state.Ok && code) {
            std::free(code);
            code = nullptr;
        }
        if (done >= size) break;
        // A hole of the file is zeros: they are descrambled without reading.
        long long at = start + static_cast<long long>(done);
        long long end = start + static_cast<long long>(size);
        long long data = NextFileData(stream, at);
        if (data > end) data = end;
        if (!(keep && state.Ok) && data - at >= 2 * ZeroPeriod) {
            // Nothing is kept any more: a long hole is checked by its period.
            // Its descrambled bytes are the key stream, and the whole state
            // (key, place in the group, running sum) comes back after every
            // ZeroPeriod bytes with the same mismatches on the way: one
            // period is checked and the whole periods after it passed over.
            static_assert(ZeroPeriod % BlockSize == 0, "a period is whole blocks");
            for (long long k = 0; k < ZeroPeriod / static_cast<long long>(BlockSize); ++k)
                written += DescrambleScriptPart(state, Zeros, BlockSize, nullptr);
            const long long skip = (data - at - ZeroPeriod) / ZeroPeriod * ZeroPeriod;
            written += static_cast<std::size_t>(skip / (ScrambleGroup + 1) * ScrambleGroup);
            done += static_cast<std::uint64_t>(ZeroPeriod + skip);
            if (done >= size) break;
            at = start + static_cast<long long>(done);
        }
        n = size - done < BlockSize ? static_cast<std::size_t>(size - done) : BlockSize;
        if (data - at >= static_cast<long long>(n)) {
            bytes = Zeros;
        } else if (std::fseek(stream, static_cast<long>(at), SEEK_SET) != 0 ||
                   std::fread(block, 1, n, stream) != n) {
            std::free(code);
            return result;
        } else {
            bytes = block;
        }
        done += n;
    }
    result.Length = static_cast<int>(written);
    if (!state.Ok) {
        result.Result = ScriptReadDamaged;
        result.BadCheck = state.BadCheck;
        result.BadSum = state.BadSum;
        return result;
    }
    result.Result = ScriptReadOk;
    result.Code = code;
    return result;
}
