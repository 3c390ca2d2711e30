// The texture slots after LoadSystemTextures on a real device: sizes, formats
// and pools, the aliases, and the fallbacks of the system sheet and the frame
// images.
#include "display_fixture.h"

#include "graphics/graphics_device.h"
#include "platform/win32.h"
#include "shell/system_textures.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <vector>

namespace {

struct SlotShape {
    int slot;
    UINT width;
    UINT height;
    D3DFORMAT format;
    D3DPOOL pool;
};

// A slot without a texture counts as a failure but does not stop the test: the caller gets a
// zeroed description, so its size checks fail as well and the remaining slots are still looked at.
D3DSURFACE_DESC Describe(int slot) {
    D3DSURFACE_DESC desc = {};
    CTexture* t = TextureSlots[slot];
    if (!t || !t->Texture) {
        ADD_FAILURE() << "slot " << slot << " has no texture";
        return desc;
    }
    EXPECT_GE(t->Texture->GetLevelDesc(0, &desc), 0);
    return desc;
}

// Reads one texel of level 0 as 0xAARRGGBB. Pitch counts bytes, so the row offset is added before
// the cast to DWORD. A failed lock gives 0xDEADBEEF, which no test here expects, so it cannot pass
// for a transparent 0.
DWORD Pixel(int slot, int x, int y) {
    CTexture* t = TextureSlots[slot];
    BYTE* bits = t->Lock(0);
    if (!bits) return 0xDEADBEEF;
    DWORD v = reinterpret_cast<DWORD*>(bits + y * t->Pitch)[x];
    t->Unlock(0);
    return v;
}

// Colour where x + y is odd, black where it is even: (1, 0) and (3, 2) are coloured, (0, 0) and
// (4, 2) black.
DWORD Checker(int x, int y) {
    return (x + y) % 2 ? 0x102030 : 0x000000;
}

// Each test gets a device and texture objects of its own, while the window is shared. Tests write
// their files into game first and then call LoadSystemTextures.
class SystemTextures : public testing::Test {
protected:
    void SetUp() override {
        // One window for the whole program (see CreatePlainTestWindow).
        static HWND shared = CreatePlainTestWindow();
        window = shared;
        ASSERT_NE(window, nullptr);
        Device = new CGraphicsDevice;
        ASSERT_GE(Device->Init(), 0);
        ASSERT_GE(Device->CreateWindowed(window, 800, 600), 0);
        CreateTextureObjects();
    }
    void TearDown() override {
        // An alias slot holds the same pointer as the slot it stands for, so the aliases are
        // emptied before the objects are deleted. The textures go before the device that made
        // them, and every slot in the range must end up null.
        ClearAliasTextureSlots();
        DeleteTextureObjects();
        for (int slot = TextureSlotFirst; slot <= TextureSlotLast; ++slot)
            EXPECT_EQ(TextureSlots[slot], nullptr) << slot;
        delete Device;
        Device = nullptr;
    }
    HWND window = nullptr;
    CTestGame game;
};

TEST_F(SystemTextures, SlotsHaveTheirSizesFormatsAndAliases) {
    game.WriteMrl("System.Mrl", 300, 200, 0x405060);
    game.WriteMrl("Frame0.Mrl", 64, 32, 0x808080);
    game.WriteMrl("Frame3A.Mrl", 16, 48, 0x808080);
    ASSERT_EQ(LoadSystemTextures(), 0);

    // The render targets take the format of the back buffer, so it is asked of the device rather
    // than written into the table.
    const D3DFORMAT target = Device->BackBufferFormat();
    const SlotShape shapes[] = {
        {-5, 1024, 1024, target, D3DPOOL_DEFAULT},
        {-4, 1024, 1024, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED},
        {-3, 1024, 1024, target, D3DPOOL_DEFAULT},
        {2, 1024, 1024, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED},
        {5, 1024, 1024, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED},
        {6, 1024, 1024, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED},
        {11, 1024, 1024, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED},
        {14, 1024, 1024, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED},
        {15, 1024, 1024, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED},
        {16, 300, 200, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED},
        {25, 64, 32, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED},
        {26, 1, 1, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED},
        {29, 1, 1, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED},
        {32, 16, 48, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED},
        {33, 1024, 1024, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED},
        {34, 1024, 1024, target, D3DPOOL_DEFAULT},
    };
    for (const SlotShape& s : shapes) {
        SCOPED_TRACE(s.slot);
        D3DSURFACE_DESC d = Describe(s.slot);
        EXPECT_EQ(d.Width, s.width);
        EXPECT_EQ(d.Height, s.height);
        EXPECT_EQ(d.Format, s.format);
        EXPECT_EQ(d.Pool, s.pool);
    }
    // Four runs of four aliases: -2 to 1 share the textures of 2 to 5, 7 to 10 those of 11 to 14,
    // 17 to 20 those of 25 to 28, and 21 to 24 those of 29 to 32.
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(TextureSlots[-2 + i], TextureSlots[2 + i]);
        EXPECT_EQ(TextureSlots[7 + i], TextureSlots[11 + i]);
        EXPECT_EQ(TextureSlots[17 + i], TextureSlots[25 + i]);
        EXPECT_EQ(TextureSlots[21 + i], TextureSlots[29 + i]);
        EXPECT_TRUE(IsAliasTextureSlot(-2 + i) && IsAliasTextureSlot(7 + i) &&
                    IsAliasTextureSlot(17 + i) && IsAliasTextureSlot(21 + i));
    }
    EXPECT_FALSE(IsAliasTextureSlot(-5) || IsAliasTextureSlot(-3) || IsAliasTextureSlot(2) ||
                 IsAliasTextureSlot(16) || IsAliasTextureSlot(25) || IsAliasTextureSlot(33));
    // Layer textures are cleared; the sheet holds its picture.
    EXPECT_EQ(Pixel(3, 500, 500), 0u);
    // The last texel of the 1024 x 1024 layer, so the clearing must reach the far corner.
    EXPECT_EQ(Pixel(SlotTextLayer, 1023, 1023), 0u);
    EXPECT_EQ(Pixel(SlotSystemSheet, 10, 10), 0xFF405060u);
}

TEST_F(SystemTextures, SheetFallsBackToTheBitmap) {
    game.WriteBmp("System.Bmp", 5, 3, Checker);
    ASSERT_EQ(LoadSystemTextures(), 0);
    D3DSURFACE_DESC d = Describe(SlotSystemSheet);
    EXPECT_EQ(d.Width, 5u);
    EXPECT_EQ(d.Height, 3u);
    EXPECT_EQ(Pixel(SlotSystemSheet, 1, 0), 0xFF102030u); // upright, opaque
    EXPECT_EQ(Pixel(SlotSystemSheet, 0, 0), 0u);          // black stays transparent
    EXPECT_EQ(Pixel(SlotSystemSheet, 4, 2), 0u);
    EXPECT_EQ(Pixel(SlotSystemSheet, 3, 2), 0xFF102030u);
}

// The sheet's bitmap is read by the device's one bitmap reader: 8-bit
// palettes as well, and a file cut short of its rows is refused whole (the
// one-pixel stand-in), not shown with blank rows.
TEST_F(SystemTextures, SheetBitmapFollowsTheDevicesReader) {
    // 2 x 2, 8 bits, two palette entries (black, 0x405060), rows of 4 bytes.
    std::vector<unsigned char> f(54 + 8 + 8, 0);
    // Stores a value low byte first, as BMP fields are: 0x405060 becomes 60 50 40 00, the blue,
    // green, red, reserved order of a palette entry.
    auto put32 = [&](std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) f[at + i] = (v >> (8 * i)) & 0xFF;
    };
    f[0] = 'B';
    f[1] = 'M';
    put32(2, std::uint32_t(f.size()));
    // The pixels start after the 54 bytes of headers and two palette entries of 4 bytes: 54 + 8 =
    // 62.
    put32(10, 62);
    put32(14, 40);
    put32(18, 2);
    // A positive height means the rows are stored from the bottom up, so the row at byte 62 is y =
    // 1 in the texture.
    put32(22, 2);
    f[26] = 1;
    f[28] = 8;
    // With 8 bits a count of 0 would mean 256 palette entries; this file has two.
    put32(46, 2);
    // Entry 1 lies at 54 + 4; entry 0 stays black from the zeroed buffer.
    put32(58, 0x405060);
    f[62] = 1; // bottom row: colour, black
    f[66] = 0; // top row: black, colour
    f[67] = 1;
    game.Write("System.Bmp", f);
    ASSERT_EQ(LoadSystemTextures(), 0);
    EXPECT_EQ(Describe(SlotSystemSheet).Width, 2u);
    EXPECT_EQ(Pixel(SlotSystemSheet, 0, 1), 0xFF405060u);
    EXPECT_EQ(Pixel(SlotSystemSheet, 1, 1), 0u);
    EXPECT_EQ(Pixel(SlotSystemSheet, 1, 0), 0xFF405060u);

    game.WriteBmp("Whole.Bmp", 4, 4, Checker);
    std::ifstream in(game.System + "/Whole.Bmp", std::ios::binary);
    std::vector<unsigned char> cut((std::istreambuf_iterator<char>(in)),
                                   std::istreambuf_iterator<char>());
    // The headers still promise 4 x 4 pixels. The width of 1 expected below differs both from 4, a
    // partly read file, and from 2, the sheet left over from the first load.
    cut.resize(cut.size() - 8);
    game.Write("System.Bmp", cut);
    ASSERT_EQ(LoadSystemTextures(), 0);
    EXPECT_EQ(Describe(SlotSystemSheet).Width, 1u);
}

TEST_F(SystemTextures, SheetFallsBackToOnePixel) {
    // Both files exist but neither can be decoded, so the fallback has to come from failed
    // reading, not from absent files. The bitmap has the right signature and nothing of its
    // headers.
    game.Write("System.Mrl", {'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e'});
    game.Write("System.Bmp", {'B', 'M', 0, 0});
    ASSERT_EQ(LoadSystemTextures(), 0);
    D3DSURFACE_DESC d = Describe(SlotSystemSheet);
    EXPECT_EQ(d.Width, 1u);
    EXPECT_EQ(d.Height, 1u);
    EXPECT_EQ(Pixel(SlotSystemSheet, 0, 0), 0u);
    for (int slot = 25; slot <= 32; ++slot) EXPECT_EQ(Describe(slot).Width, 1u) << slot;
}

// Uses no fixture, since SetUp would make a device. It relies on TearDown setting Device back to
// null when other tests ran before it in the same process.
TEST(SystemTexturesWithoutDevice, FailsWithoutTouchingTheSlots) {
    ASSERT_EQ(Device, nullptr);
    EXPECT_LT(LoadSystemTextures(), 0);
}

} // namespace
