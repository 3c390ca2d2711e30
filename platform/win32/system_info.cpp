// Version, memory and processor information from the kernel: uname for the
// version, sysinfo for the memory, the identification instruction for the
// processor.
#include <sys/sysinfo.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#if defined(__i386__) || defined(__x86_64__)
#include <cpuid.h>
#endif

#include "platform/win32.h"

namespace {

// The leading number of text, and text moved past it and one separator.
DWORD TakeNumber(const char** text) {
    const char* p = *text;
    DWORD value = 0;
    while (*p >= '0' && *p <= '9') {
        value = value * 10 + static_cast<DWORD>(*p - '0');
        // The cap sits inside the loop so that the next multiplication by ten still fits in 32
        // bits, however many digits follow.
        if (value > 0xFFFFFFu) value = 0xFFFFFFu;
        ++p;
    }
    // Only a dot is stepped over. Any other character stays in place and further calls return 0,
    // so a release of "6.1" gives a build of 0.
    if (*p == '.') ++p;
    *text = p;
    return value;
}

// Caps instead of truncating: exactly 4 GB would otherwise wrap to 0.
DWORD Saturate32(unsigned long long value) {
    return value > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<DWORD>(value);
}

} // namespace

// The caller must set the size field to the exact structure size first; otherwise nothing is
// written and the call returns FALSE. When uname fails it still returns TRUE, with zero numbers
// and an empty string.
BOOL GetVersionExA(OSVERSIONINFOA* info) {
    if (!info || info->dwOSVersionInfoSize != sizeof(OSVERSIONINFOA)) return FALSE;
    utsname name;
    std::memset(info->szCSDVersion, 0, sizeof info->szCSDVersion);
    info->dwPlatformId = VER_PLATFORM_UNIX_KERNEL;
    info->dwMajorVersion = info->dwMinorVersion = info->dwBuildNumber = 0;
    if (uname(&name) != 0) return TRUE;
    // "6.1.0-18-amd64": major, minor, patch level as the build.
    const char* p = name.release;
    info->dwMajorVersion = TakeNumber(&p);
    info->dwMinorVersion = TakeNumber(&p);
    info->dwBuildNumber = TakeNumber(&p);
    // The service-pack string follows the numbers without a space.
    std::snprintf(info->szCSDVersion, sizeof info->szCSDVersion, " (%.40s %.40s)", name.sysname,
                  name.machine);
    return TRUE;
}

void GlobalMemoryStatus(MEMORYSTATUS* status) {
    if (!status) return;
    std::memset(status, 0, sizeof *status);
    status->dwLength = sizeof(MEMORYSTATUS);
    struct sysinfo s;
    if (sysinfo(&s) != 0) return;
    // sysinfo counts in units of mem_unit bytes. The products are taken in 64 bits and capped only
    // when stored, so the load percentage comes from the uncapped amounts.
    unsigned long long unit = s.mem_unit ? s.mem_unit : 1;
    unsigned long long total = static_cast<unsigned long long>(s.totalram) * unit;
    unsigned long long avail = static_cast<unsigned long long>(s.freeram + s.bufferram) * unit;
    // Keeps the unsigned total - avail below from wrapping.
    if (avail > total) avail = total;
    status->dwMemoryLoad = total ? static_cast<DWORD>((total - avail) * 100 / total) : 0;
    status->dwTotalPhys = Saturate32(total);
    status->dwAvailPhys = Saturate32(avail);
    status->dwTotalPageFile =
        Saturate32(total + static_cast<unsigned long long>(s.totalswap) * unit);
    status->dwAvailPageFile =
        Saturate32(avail + static_cast<unsigned long long>(s.freeswap) * unit);
    // A 32-bit program's 2 GB user address space.
    status->dwTotalVirtual = 0x7FFE0000u;
    status->dwAvailVirtual = 0x7FFE0000u;
}

void GetSystemInfo(SYSTEM_INFO* info) {
    if (!info) return;
    std::memset(info, 0, sizeof *info);
    long page = sysconf(_SC_PAGESIZE);
    long cpus = sysconf(_SC_NPROCESSORS_ONLN);
    // sysconf gives -1 when it cannot tell, hence the fallbacks here and for the processor count.
    info->dwPageSize = page > 0 ? static_cast<DWORD>(page) : 4096;
    info->dwNumberOfProcessors = cpus > 0 ? static_cast<DWORD>(cpus) : 1;
#if defined(__i386__) || defined(__x86_64__)
    info->wProcessorArchitecture = PROCESSOR_ARCHITECTURE_INTEL;
    unsigned r[4];
    // Leaf 0 returns the highest supported leaf in r[0]; leaf 1 then overwrites r with the
    // signature. If either fails, level and revision stay 0.
    if (CpuId(0, r) && r[0] >= 1 && CpuId(1, r)) {
        info->wProcessorLevel = static_cast<WORD>((r[0] >> 8) & 0xF);
        // Model in the high byte, stepping in the low one: a signature of 0x306A9 gives level 6
        // and revision 0x0A09.
        info->wProcessorRevision = static_cast<WORD>(((r[0] >> 4) & 0xF) << 8 | (r[0] & 0xF));
    }
#elif defined(__aarch64__)
    info->wProcessorArchitecture = PROCESSOR_ARCHITECTURE_ARM64;
#elif defined(__arm__)
    info->wProcessorArchitecture = PROCESSOR_ARCHITECTURE_ARM;
#else
    info->wProcessorArchitecture = PROCESSOR_ARCHITECTURE_UNKNOWN;
#endif
}

// Fills registers in the order eax, ebx, ecx, edx and returns 1, or returns 0 with all four
// zeroed.
int CpuId(unsigned leaf, unsigned registers[4]) {
    registers[0] = registers[1] = registers[2] = registers[3] = 0;
#if defined(__i386__) || defined(__x86_64__)
    // __get_cpuid refuses leaves above the processor's maximum.
    return __get_cpuid(leaf, &registers[0], &registers[1], &registers[2], &registers[3]) ? 1 : 0;
#else
    (void)leaf;
    return 0;
#endif
}
