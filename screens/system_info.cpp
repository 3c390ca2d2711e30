// The system information screen and the machine queries behind its page.
#include "screens/system_info.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "graphics/graphics_device.h"
#include "graphics/text_renderer.h"
#include "graphics/texture.h"
#include "platform/d3d8.h"
#include "platform/shared_int.h"
#include "screens/frame_composer.h"
#include "screens/screen_stack.h"
#include "script/screen_flags.h"
#include "shell/frame_driver.h"
#include "shell/main_window.h"
#include "shell/system_textures.h"

namespace {

// Shows a page about the machine as a single text layer that fades in and out.
// RenderSystemInfoText gathers the system, processor, memory and display adapter data, has a small
// formatter turn most of it into lines and writes them into the layer. The draws only blend that
// finished layer, so they query nothing. The processor line takes several steps: CPUID yields a
// vendor number and a signature, which ClassifyCpu maps to a name. The close commits the screen
// change once its countdown ends.
constexpr int OpeningTicks = 50;
constexpr DWORD HeadingColour = 0xDFFFFFFFu;
constexpr DWORD ValueColour = 0xDF00FF00u;
constexpr DWORD TitleColour = 0xDFFF0000u;
constexpr DWORD ProductColour = 0xDF7FBFFFu;
// Room for a driver name of up to 511 characters plus its version text.
constexpr int LineSize = 640;

// The whole text layer over the view, added in white with the given alpha.
void DrawTextLayer(DWORD colour) {
    if (!Device) return;
    RECT whole = {0, 0, 800, 600};
    Device->DrawSprite(0, 0, TextureSlots[SlotTextLayer], &whole, BlendAddAlpha, colour, nullptr, 0,
                       0, 0);
}

} // namespace

void DrawSystemInfoScreen() {
    int v = RestartOpening(&AnimationPhases.Screen, &AnimationTimers.Screen, OpeningTicks);
    if (v > 0) {
        // v runs down from 50, so the alpha climbs from 0 in steps of 5 to 245 and the steady draw
        // completes it with 255.
        DrawTextLayer(WhiteWithAlpha(250 - 5 * v));
        DrawFrameOverlay(OpeningTicks - v);
        return;
    }
    ButtonsShown = 1;
    DrawTextLayer(0xFFFFFFFFu);
    DrawFrameOverlay(OpeningTicks);
}

void DrawSystemInfoClose() {
    int v = RestartClosing(&AnimationPhases.Screen, &AnimationTimers.Screen, OpeningTicks);
    if (v <= 0) {
        CommitScreenChange();
        return;
    }
    // The opening in reverse: alpha and overlay fall with the countdown, from 250 and 50 at its
    // start.
    DrawTextLayer(WhiteWithAlpha(5 * v));
    DrawFrameOverlay(v);
}

void FormatVersionLine(const OSVERSIONINFOA& v, char* out, int size) {
    const char* csd = v.szCSDVersion;
    DWORD major = v.dwMajorVersion, minor = v.dwMinorVersion, build = v.dwBuildNumber;
    // Windows 9x keeps its version number in the high word of the build, so only the low word is
    // compared there: 0x040A08AE is build 2222, the lowest one named SecondEdition. The NT branch
    // prints the build unmasked.
    DWORD build16 = build & 0xFFFF;
    switch (v.dwPlatformId) {
    case 0:
        std::snprintf(out, size, "Windows 3.1     ( ...Why can you act this application ? )");
        return;
    case 1:
        if (minor == 0) {
            if (build16 == 950)
                std::snprintf(out, size, "Microsoft Windows 95 %u.%u %s", major, 950u, csd);
            else if (build16 == 1111)
                std::snprintf(out, size, "Microsoft Windows 95 OSR-2 %u.%u %s", major, 1111u, csd);
            else if (build16 == 1212)
                std::snprintf(out, size, "Microsoft Windows 95 OSR-2.5 %u.%u %s", major, 1212u,
                              csd);
            else
                std::snprintf(out, size, "Microsoft Windows 95 Family %u.%u %s", major, build16,
                              csd);
        } else if (minor == 10) {
            if (build16 >= 2222)
                std::snprintf(out, size, "Microsoft Windows 98 SecondEdition %u.%u.%u%s", major,
                              10u, build16, csd);
            else
                std::snprintf(out, size, "Microsoft Windows 98 %u.%u.%u%s", major, 10u, build16,
                              csd);
        } else if (minor == 90) {
            std::snprintf(out, size, "Microsoft Windows Me %u.%u.%u%s", major, 90u, build16, csd);
        } else {
            std::snprintf(out, size, "Microsoft Windows 95 Family %u.%u.%u%s", major, minor,
                          build16, csd);
        }
        return;
    case 2:
        if (major == 5 && minor == 0)
            std::snprintf(out, size, "Microsoft Windows 2000 %s", csd);
        else if (major == 5 && minor == 1)
            std::snprintf(out, size, "Microsoft Windows xp %s", csd);
        else
            std::snprintf(out, size, "Microsoft Windows NT Family %u.%u.%u%s", major, minor, build,
                          csd);
        return;
    default:
        std::snprintf(out, size, "Developer Unknown OS.   Ver.%u.%u.%u%s", major, minor, build,
                      csd);
        return;
    }
}

// Splits the signature into four-bit family and model, then lets ordered tests pick the name, each
// <= taking what the earlier ones left. Intel 0x686 is family 6, model 8, which passes both <= 1
// and <= 6 and ends as Pentium III; moving a test would change such results. The result points to
// a string constant, so it must not be freed.
const char* ClassifyCpu(int vendor, unsigned signature) {
    unsigned f = (signature >> 8) & 0xF;
    unsigned m = (signature >> 4) & 0xF;
    switch (vendor) {
    case CpuVendorIntel:
        if (f <= 3) return "i386 class";
        if (f == 4) return "i486 series";
        if (f == 5) return m <= 3 ? "Pentium Classic" : "Pentium MMX";
        if (f == 6) {
            if (m <= 1) return "Pentium Pro";
            if (m <= 6) return "Pentium II/Pentium II Xeon/Celeron";
            return "Pentium III/Pentium III Xeon/Celeron";
        }
        return "Pentium 4 or later";
    case CpuVendorAmd:
        if (f == 4) return m <= 9 ? "AMD i80486 series" : "AMD 5x86";
        if (f == 5) {
            if (m <= 3) return "AMD K5";
            if (m <= 7) return "AMD K6";
            if (m == 8) return "AMD K6-2";
            if (m == 9) return "AMD K6-III";
            return "AMD K6-2+/III+";
        }
        if (f == 6) {
            // Models between the named ones, such as 5, fall to the unknown Athlon.
            switch (m) {
            case 1:
                return "AMD Athlon (K7)";
            case 2:
                return "AMD Athlon (K75)";
            case 3:
                return "AMD Duron (Spitfire)";
            case 4:
                return "AMD Athlon (Thunderbird)";
            case 6:
                return "AMD Athlon XP/MP/4 (Palomino)";
            case 7:
                return "AMD Duron (Morgan)";
            case 8:
                return "AMD Athlon (Thoroughbred)";
            default:
                return "AMD Athlon (unknown)";
            }
        }
        if (f == 7) return "AMD Opteron (unknown)";
        return "unknown";
    case CpuVendorCyrix:
        if (f == 4) return "Cyrix 5x86";
        if (f == 5) return "Cyrix M1 (6x86)";
        if (f == 6) {
            if (m == 0) return "Cyrix M2 (6x86MX)";
            if (m <= 5) return "VIA Cyrix III (M2 core)";
            if (m == 6) return "VIA Cyrix III (WinChip C5A)";
            if (m == 7) return "VIA Cyrix III (WinChip C5B/C)";
            return "VIA Cyrix III (WinChip C5C-T)";
        }
        return "unknown";
    case CpuVendorCentaur:
        if (f == 5) {
            if (m <= 4) return "Centaur WinChip C6";
            if (m <= 8) return "Centaur WinChip 2";
            return "Centaur WinChip 2A";
        }
        return "unknown";
    case CpuVendorTransmeta:
        return "Transmeta Crusoe TM3x00/5x00";
    default:
        return "unknown";
    }
}

// Returns the name's index in Names plus one, so that order must match the CpuVendor numbers:
// CyrixInstead at index 2 gives 3. vendor may be null; otherwise it needs 13 bytes and receives
// the name even when it is not listed. It is left untouched when CPUID gives nothing.
int GetCpuVendor(char* vendor) {
    unsigned r[4];
    // Leaf 0 returns the highest supported leaf; zero, or a value with the top bit set, counts as
    // no usable CPUID.
    if (!CpuId(0, r) || static_cast<int>(r[0]) <= 0) return CpuVendorUnknown;
    char name[13];
    // The twelve letters lie in EBX, EDX, ECX, not in the order of r, and come without a
    // terminator.
    std::memcpy(name, &r[1], 4);     // EBX
    std::memcpy(name + 4, &r[3], 4); // EDX
    std::memcpy(name + 8, &r[2], 4); // ECX
    name[12] = 0;
    if (vendor) std::memcpy(vendor, name, sizeof name);
    static const char* const Names[] = {"GenuineIntel", "AuthenticAMD", "CyrixInstead",
                                        "CentaurHauls", "GenuineTMx86"};
    for (int i = 0; i < 5; ++i)
        if (std::strcmp(name, Names[i]) == 0) return i + 1;
    return CpuVendorUnknown;
}

// part picks the family (1), model (2) or stepping (3), anything else the whole low 12 bits: 0xF29
// splits into 15, 2 and 9. The extended family and model bits above are dropped, so ClassifyCpu
// sees only the base fields. A failed query gives 0.
unsigned GetCpuSignature(int part) {
    unsigned r[4];
    if (!CpuId(0, r) || static_cast<int>(r[0]) <= 0 || !CpuId(1, r)) return 0;
    unsigned signature = r[0] & 0xFFF;
    switch (part) {
    case 1:
        return (signature >> 8) & 0xF;
    case 2:
        return (signature >> 4) & 0xF;
    case 3:
        return signature & 0xF;
    default:
        return signature;
    }
}

// Returns a heap copy that the caller must release with std::free, or null when memory runs out.
// Text beyond 40 characters would be cut; the longest name above has 36.
char* GetCpuModelName(int vendor, unsigned signature) {
    const char* name = ClassifyCpu(vendor, signature);
    char* copy = static_cast<char*>(std::malloc(41));
    if (!copy) return nullptr;
    std::snprintf(copy, 41, "%s", name);
    return copy;
}

void GetMemoryStatus(MEMORYSTATUS* status) {
    // 32 is the structure's size with eight 4-byte fields, as in a 32-bit build. It is set again
    // after the call so that the caller finds 32 whatever was stored meanwhile.
    status->dwLength = 32;
    GlobalMemoryStatus(status);
    status->dwLength = 32;
}

void FormatProcessorLine(const SYSTEM_INFO& system, int vendor, unsigned signature, char* out,
                         int size) {
    if (system.wProcessorArchitecture != PROCESSOR_ARCHITECTURE_INTEL) {
        std::snprintf(out, size, "Developer unknown CPU.  0x%04X 0x%04X", system.wProcessorLevel,
                      system.wProcessorRevision);
        return;
    }
    char* name = GetCpuModelName(vendor, signature);
    // Without memory for the copy the constant is printed directly, with the same text; freeing
    // null does nothing.
    std::snprintf(out, size, "%s", name ? name : ClassifyCpu(vendor, signature));
    std::free(name);
}

void FormatMemoryLine(const MEMORYSTATUS& memory, char* out, int size) {
    // Both figures round down: 0x0FFF0000 bytes give 255MB and 262080KB.
    std::snprintf(out, size, "%dMB ( %dKB )", static_cast<int>(memory.dwTotalPhys >> 20),
                  static_cast<int>(memory.dwTotalPhys >> 10));
}

// The version packs four 16-bit parts, highest first: 0x0006000E000A1A4A prints as 6.14.10.6730.
void FormatDriverLine(const char* driver, LONGLONG version, char* out, int size) {
    auto v = static_cast<unsigned long long>(version);
    std::snprintf(out, size, "%s  Ver %d.%02d.%02d.%04d", driver,
                  static_cast<int>((v >> 48) & 0xFFFF), static_cast<int>((v >> 32) & 0xFFFF),
                  static_cast<int>((v >> 16) & 0xFFFF), static_cast<int>(v & 0xFFFF));
}

void RenderSystemInfoText() {
    CTexture* layer = TextureSlots[SlotTextLayer];
    CTextRenderer* r = TextRenderers[0];
    if (!layer || !r || r->Begin(layer) != 0) return;

    // The formatters share this buffer, so each line must be drawn before the next one is
    // formatted.
    char line[LineSize];
    struct Row {
        const char* Heading; // code page 932
        int Y;
    };
    // 《Windows》, 《ＣＰＵ》, 《メモリ》, 《グラフィックカード》, 《グラフィックドライバ》
    static const Row Rows[] = {
        {"\x81\x73Windows\x81\x74", 70},
        {"\x81\x73\x82\x62\x82\x6F\x82\x74\x81\x74", 122},
        {"\x81\x73\x83\x81\x83\x82\x83\x8A\x81\x74", 174},
        {"\x81\x73\x83\x4F\x83\x89\x83\x74\x83\x42\x83\x62\x83\x4E\x83\x4A\x81\x5B\x83\x68\x81\x74",
         226},
        {"\x81\x73\x83\x4F\x83\x89\x83\x74\x83\x42\x83\x62\x83\x4E\x83\x68\x83\x89\x83\x43\x83\x6F"
         "\x81\x74",
         278},
    };
    for (const Row& row : Rows) r->DrawText(24, row.Y, HeadingColour, row.Heading);

    OSVERSIONINFOA version;
    std::memset(&version, 0, sizeof version);
    version.dwOSVersionInfoSize = sizeof version;
    GetVersionExA(&version);
    FormatVersionLine(version, line, LineSize);
    r->DrawText(0, 96, ValueColour, line);

    SYSTEM_INFO system;
    GetSystemInfo(&system);
    int vendor = CpuVendorUnknown;
    unsigned signature = 0;
    // CPUID is asked only on x86; elsewhere both values keep their defaults, which the formatter
    // then does not read.
    if (system.wProcessorArchitecture == PROCESSOR_ARCHITECTURE_INTEL) {
        char vendorName[13] = {};
        vendor = GetCpuVendor(vendorName);
        signature = GetCpuSignature(0);
    }
    FormatProcessorLine(system, vendor, signature, line, LineSize);
    r->DrawText(0, 148, ValueColour, line);

    MEMORYSTATUS memory;
    GetMemoryStatus(&memory);
    FormatMemoryLine(memory, line, LineSize);
    r->DrawText(0, 200, ValueColour, line);

    D3DADAPTER_IDENTIFIER8 id;
    // Zeroed so that without a device the names are empty and the version prints as 0.00.00.0000.
    std::memset(&id, 0, sizeof id);
    // The flag skips the driver's WHQL certification lookup, which can take a second or two.
    if (Device && Device->D3D) Device->D3D->GetAdapterIdentifier(0, D3DENUM_NO_WHQL_LEVEL, &id);
    r->DrawText(0, 252, ValueColour, id.Description);
    FormatDriverLine(id.Driver, id.DriverVersion, line, LineSize);
    r->DrawText(0, 304, ValueColour, line);

    // "System Information ～コンピュータの構成～" and the product name.
    r->DrawText(64, 547, TitleColour,
                "System Information \x81\x60\x83\x52\x83\x93\x83\x73\x83\x85\x81\x5B\x83\x5E\x82"
                "\xCC\x8D\x5C\x90\xAC\x81\x60");
    r->DrawText(32, 382, ProductColour, "Brivalte");
    r->End();
}

void SwapBlocks(void* a, void* b, int n) {
    // Null, empty or identical blocks are left alone. Partly overlapping blocks must not be
    // passed, since std::swap_ranges requires separate ranges.
    if (!a || !b || n <= 0 || a == b) return;
    auto* p = static_cast<unsigned char*>(a);
    auto* q = static_cast<unsigned char*>(b);
    std::swap_ranges(p, p + n, q);
}
