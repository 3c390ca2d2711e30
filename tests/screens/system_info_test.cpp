// The system information screen: the version naming, the processor table,
// the memory and driver lines from made-up records, the real answers of this
// machine, and the page opening, standing and closing on a real window.
#include "tests/screens/screens_fixture.h"

#include "platform/shared_int.h"
#include "screens/frame_composer.h"
#include "screens/screen_stack.h"
#include "screens/system_info.h"
#include "script/screen_flags.h"
#include "shell/frame_driver.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Builds a version record by hand so that the naming can be tested for platforms other than the
// one running. csd must fit szCSDVersion with its terminator.
OSVERSIONINFOA Version(DWORD platform, DWORD major, DWORD minor, DWORD build, const char* csd) {
    OSVERSIONINFOA v;
    std::memset(&v, 0, sizeof v);
    v.dwOSVersionInfoSize = sizeof v;
    v.dwPlatformId = platform;
    v.dwMajorVersion = major;
    v.dwMinorVersion = minor;
    v.dwBuildNumber = build;
    std::strcpy(v.szCSDVersion, csd);
    return v;
}

std::string VersionLine(const OSVERSIONINFOA& v) {
    char line[256];
    FormatVersionLine(v, line, sizeof line);
    return line;
}

TEST(SystemInfoText, VersionLinesNameEachPlatformAndBuild) {
    // The build 0x04000000 | 1111 must come out as 1111 and still select OSR-2, so its high bits
    // may reach neither the text nor the choice. The Windows 2000 and xp rows expect no version
    // numbers, only the service-pack string.
    struct {
        OSVERSIONINFOA V;
        const char* Want;
    } cases[] = {
        {Version(0, 3, 10, 0, ""), "Windows 3.1     ( ...Why can you act this application ? )"},
        {Version(1, 4, 0, 950, "A"), "Microsoft Windows 95 4.950 A"},
        {Version(1, 4, 0, 0x04000000u | 1111u, "B"), "Microsoft Windows 95 OSR-2 4.1111 B"},
        {Version(1, 4, 0, 1212, "C"), "Microsoft Windows 95 OSR-2.5 4.1212 C"},
        {Version(1, 4, 0, 999, ""), "Microsoft Windows 95 Family 4.999 "},
        {Version(1, 4, 10, 2222, " A"), "Microsoft Windows 98 SecondEdition 4.10.2222 A"},
        {Version(1, 4, 10, 1998, ""), "Microsoft Windows 98 4.10.1998"},
        {Version(1, 4, 90, 3000, ""), "Microsoft Windows Me 4.90.3000"},
        {Version(1, 4, 20, 5, "x"), "Microsoft Windows 95 Family 4.20.5x"},
        {Version(2, 5, 0, 2195, "Service Pack 4"), "Microsoft Windows 2000 Service Pack 4"},
        {Version(2, 5, 1, 2600, "Service Pack 2"), "Microsoft Windows xp Service Pack 2"},
        // The service-pack string follows the last number without a space.
        {Version(2, 5, 2, 3790, "Service Pack 1"),
         "Microsoft Windows NT Family 5.2.3790Service Pack 1"},
        {Version(2, 4, 0, 1381, ""), "Microsoft Windows NT Family 4.0.1381"},
        {Version(3, 6, 1, 0, " (Linux x86_64)"),
         "Developer Unknown OS.   Ver.6.1.0 (Linux x86_64)"},
    };
    for (auto& c : cases) EXPECT_EQ(VersionLine(c.V), c.Want);
}

TEST(SystemInfoText, ProcessorTableUsesTheFourBitFamilyAndModel) {
    // The signature holds the family in bits 8 to 11, the model in bits 4 to 7 and the stepping in
    // bits 0 to 3. For example 0x665 is family 6, model 6, stepping 5. The same family and model
    // can give different names, or none, under another vendor, as the two 0x690 rows show.
    struct {
        int Vendor;
        unsigned Signature;
        const char* Want;
    } cases[] = {
        {CpuVendorIntel, 0x300, "i386 class"},
        {CpuVendorIntel, 0x480, "i486 series"},
        {CpuVendorIntel, 0x530, "Pentium Classic"},
        {CpuVendorIntel, 0x540, "Pentium MMX"},
        {CpuVendorIntel, 0x610, "Pentium Pro"},
        {CpuVendorIntel, 0x665, "Pentium II/Pentium II Xeon/Celeron"},
        {CpuVendorIntel, 0x6A0, "Pentium III/Pentium III Xeon/Celeron"},
        {CpuVendorIntel, 0xF20, "Pentium 4 or later"},
        {CpuVendorAmd, 0x490, "AMD i80486 series"},
        {CpuVendorAmd, 0x4A0, "AMD 5x86"},
        {CpuVendorAmd, 0x580, "AMD K6-2"},
        {CpuVendorAmd, 0x5D0, "AMD K6-2+/III+"},
        {CpuVendorAmd, 0x660, "AMD Athlon XP/MP/4 (Palomino)"},
        {CpuVendorAmd, 0x650, "AMD Athlon (unknown)"},
        {CpuVendorAmd, 0x700, "AMD Opteron (unknown)"},
        {CpuVendorAmd, 0xF00, "unknown"}, // a modern family 0xF without extended bits
        {CpuVendorCyrix, 0x600, "Cyrix M2 (6x86MX)"},
        {CpuVendorCyrix, 0x690, "VIA Cyrix III (WinChip C5C-T)"},
        {CpuVendorCentaur, 0x590, "Centaur WinChip 2A"},
        {CpuVendorCentaur, 0x690, "unknown"},
        {CpuVendorTransmeta, 0x000, "Transmeta Crusoe TM3x00/5x00"},
        {CpuVendorUnknown, 0x6A0, "unknown"},
    };
    for (auto& c : cases) {
        // The caller owns the returned string and releases it with std::free. The checks between
        // are EXPECTs, so a wrong name doesn't skip the release or the remaining rows.
        char* name = GetCpuModelName(c.Vendor, c.Signature);
        ASSERT_NE(name, nullptr);
        EXPECT_STREQ(name, c.Want) << c.Vendor << " " << std::hex << c.Signature;
        EXPECT_LE(std::strlen(name), 40u);
        std::free(name);
    }
    // Not an x86 processor: level and revision only.
    SYSTEM_INFO arm{};
    // The call below also passes an Intel vendor and 0x6A0, which the table above names as a
    // Pentium III. The architecture must win over both, leaving level 8 and revision 0xD0C printed
    // as four hex digits each.
    arm.wProcessorArchitecture = PROCESSOR_ARCHITECTURE_ARM64;
    arm.wProcessorLevel = 8;
    arm.wProcessorRevision = 0xD0C;
    char line[128];
    FormatProcessorLine(arm, CpuVendorIntel, 0x6A0, line, sizeof line);
    EXPECT_STREQ(line, "Developer unknown CPU.  0x0008 0x0D0C");
}

TEST(SystemInfoText, MemoryAndDriverLines) {
    MEMORYSTATUS m{};
    char line[128];
    // 512 << 20 is 536870912 bytes; dividing by 1024 gives 524288 KB, and once more gives 512 MB.
    m.dwTotalPhys = 512u << 20;
    FormatMemoryLine(m, line, sizeof line);
    EXPECT_STREQ(line, "512MB ( 524288KB )");
    // The platform saturates at 4 GB - 1: the figures never wrap.
    m.dwTotalPhys = 0xFFFFFFFFu;
    FormatMemoryLine(m, line, sizeof line);
    // Both figures round down: one byte short of 4 GB is 4095 whole megabytes and 4194303 whole
    // kilobytes. Rounding up by adding to the 32-bit byte count first would overflow.
    EXPECT_STREQ(line, "4095MB ( 4194303KB )");
    // The driver version packs four 16-bit numbers, highest first: 4, 5, 22 and 3. They print with
    // at least 1, 2, 2 and 4 digits, hence 4.05.22.0003. The LL suffixes matter because a shift by
    // 32 or 48 is undefined on a 32-bit int.
    FormatDriverLine("Mesa", (4LL << 48) | (5LL << 32) | (22LL << 16) | 3, line, sizeof line);
    EXPECT_STREQ(line, "Mesa  Ver 4.05.22.0003");
}

TEST(SystemInfoPlatform, ThisMachineAnswersEveryQuery) {
    OSVERSIONINFOA v;
    std::memset(&v, 0, sizeof v);
    v.dwOSVersionInfoSize = 100; // a wrong size is refused
    EXPECT_EQ(GetVersionExA(&v), FALSE);
    v.dwOSVersionInfoSize = sizeof v;
    ASSERT_EQ(GetVersionExA(&v), TRUE);
    EXPECT_EQ(v.dwPlatformId, VER_PLATFORM_UNIX_KERNEL);
    EXPECT_GE(v.dwMajorVersion, 2u);
    // rfind with position 0 can match only at the start, so this is a prefix test. The rest of the
    // line depends on the machine.
    EXPECT_EQ(VersionLine(v).rfind("Developer Unknown OS.   Ver.", 0), 0u);

    MEMORYSTATUS m;
    // The record is passed uninitialised, so GetMemoryStatus itself has to set dwLength.
    GetMemoryStatus(&m);
    EXPECT_EQ(m.dwLength, 32u);
    EXPECT_GT(m.dwTotalPhys, 0u);
    EXPECT_LE(m.dwAvailPhys, m.dwTotalPhys);

    SYSTEM_INFO s;
    GetSystemInfo(&s);
    EXPECT_GE(s.dwNumberOfProcessors, 1u);
#if defined(__x86_64__) || defined(__i386__)
    EXPECT_EQ(s.wProcessorArchitecture, PROCESSOR_ARCHITECTURE_INTEL);
    char vendor[13];
    // Filled with a non-zero byte so that the zero expected at vendor[12] can only have been
    // written by GetCpuVendor.
    std::memset(vendor, 'x', sizeof vendor);
    GetCpuVendor(vendor);
    EXPECT_EQ(vendor[12], 0);
    EXPECT_EQ(std::strlen(vendor), 12u);
    unsigned signature = GetCpuSignature(0);
    // Argument 0 returns the whole signature, which must fit in 12 bits; 1 returns its family and
    // 3 its stepping. With 0x665 those would be 6 and 5.
    EXPECT_LE(signature, 0xFFFu);
    EXPECT_EQ(GetCpuSignature(1), (signature >> 8) & 0xF);
    EXPECT_EQ(GetCpuSignature(3), signature & 0xF);
#endif
}

TEST(SystemInfoText, SwapBlocksExchangesInPlace) {
    char a[5] = "abcd", b[5] = "wxyz";
    // The length 4 leaves out the terminators, so both arrays remain valid strings.
    SwapBlocks(a, b, 4);
    EXPECT_STREQ(a, "wxyz");
    EXPECT_STREQ(b, "abcd");
    // Passing one block twice matters because a swap done by XOR would zero it.
    SwapBlocks(a, a, 4); // the same block stays as it is
    EXPECT_STREQ(a, "wxyz");
}

class SystemInfoScreenTest : public ScreensTest {
protected:
    // Hides the base version, so it has to call it. WithDisplay must be set before that call,
    // which reads it to decide whether to open the window.
    static void SetUpTestSuite() {
        WithDisplay = true;
        ScreensTest::SetUpTestSuite();
    }
    // Pixels of the rectangle that are clearly green (the value lines).
    static int GreenPixels(const std::vector<DWORD>& f, int left, int top, int right, int bottom) {
        int n = 0;
        for (int y = top; y < bottom; ++y)
            for (int x = left; x < right; ++x) {
                DWORD p = f[static_cast<size_t>(y) * 800 + x];
                int r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
                // Green has to exceed red and blue by more than 0x60, which keeps white headings
                // out of the count, since their channels are about equal.
                if (g > 0x90 && g > r + 0x60 && g > b + 0x60) ++n;
            }
        return n;
    }
};

TEST_F(SystemInfoScreenTest, PageOpensStandsWithItsTextAndCloses) {
    PushScreen(ScreenSystemInfo);
    // The game screen closes first (its own countdown), then the page opens.
    for (int i = 0; i < 3 && ShownScreenKind() != ScreenSystemInfo; ++i) {
        // Zeroing the countdown finishes the running animation at once instead of drawing it out
        // frame by frame. The loop is capped at three frames, so a change that never completes
        // fails at the assertion below.
        SharedStore(AnimationTimers.Screen, 0);
        ASSERT_GE(DrawFrame(), 0);
    }
    ASSERT_EQ(ShownScreenKind(), ScreenSystemInfo);
    ASSERT_GE(DrawFrame(), 0); // the opening restarts the countdown at 50
    EXPECT_EQ(AnimationPhases.Screen, 1);
    EXPECT_EQ(SharedLoad(AnimationTimers.Screen), 50);
    std::vector<DWORD> f = ReadBack();
    EXPECT_EQ(GreenPixels(f, 0, 96, 800, 122), 0); // alpha 0 on the first frame

    SharedStore(AnimationTimers.Screen, 0);
    // Cleared first so that the 1 expected below comes from this frame, drawn with the opening
    // finished.
    ButtonsShown = 0;
    ASSERT_GE(DrawFrame(), 0);
    EXPECT_EQ(ButtonsShown, 1);
    f = ReadBack();
    // Version, processor, memory, card and driver lines in green; the
    // headings in white above each.
    for (int y : {96, 148, 200, 252, 304})
        EXPECT_GT(GreenPixels(f, 0, y, 800, y + 26), 20) << "value row at " << y;
    EXPECT_TRUE(HasTextPixels(f, 24, 70, 400, 96));
    EXPECT_EQ(GreenPixels(f, 0, 330, 800, 540), 0); // nothing between the rows and the title

    // Popping only requests the change. The page stays the shown screen while its closing
    // countdown runs, and the game screen takes over in the frame drawn after the countdown has
    // reached 0.
    PopScreen();
    ASSERT_GE(DrawFrame(), 0); // the close restarts the countdown at 50
    EXPECT_EQ(AnimationPhases.Screen, 0);
    EXPECT_EQ(SharedLoad(AnimationTimers.Screen), 50);
    EXPECT_EQ(ShownScreenKind(), ScreenSystemInfo);
    SharedStore(AnimationTimers.Screen, 0);
    ASSERT_GE(DrawFrame(), 0);
    EXPECT_EQ(ShownScreenKind(), ScreenGame);
}

} // namespace
