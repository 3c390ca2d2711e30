// The system images decoded ahead on a worker thread (StartSystemImageDecode)
// give LoadSystemTextures exactly the textures it makes when it reads them
// itself, fallbacks included; the worker is joined whether or not a load
// takes its images, and what it decoded serves one load only.
#include "display_fixture.h"

#include "graphics/graphics_device.h"
#include "shell/system_textures.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The image slots: the system sheet and the eight frame images.
const int ImageSlots[] = {16, 25, 26, 27, 28, 29, 30, 31, 32};

// A slot's size and every pixel.
struct SlotPicture {
    UINT Width = 0, Height = 0;
    std::vector<DWORD> Pixels;
    bool operator==(const SlotPicture&) const = default;
};

SlotPicture Picture(int slot) {
    SlotPicture p;
    CTexture* t = TextureSlots[slot];
    D3DSURFACE_DESC desc = {};
    if (!t || !t->Texture || t->Texture->GetLevelDesc(0, &desc) < 0) return p;
    p.Width = desc.Width;
    p.Height = desc.Height;
    BYTE* bits = t->Lock(0);
    if (!bits) return p;
    for (UINT y = 0; y < desc.Height; ++y) {
        const DWORD* row = reinterpret_cast<const DWORD*>(bits + y * t->Pitch);
        p.Pixels.insert(p.Pixels.end(), row, row + desc.Width);
    }
    t->Unlock(0);
    return p;
}

std::vector<SlotPicture> Pictures() {
    std::vector<SlotPicture> all;
    for (int slot : ImageSlots) all.push_back(Picture(slot));
    return all;
}

class SystemImagesAhead : public testing::Test {
protected:
    void SetUp() override {
        // One window for the whole program (see CreatePlainTestWindow).
        static HWND shared = CreatePlainTestWindow();
        ASSERT_NE(shared, nullptr);
        Device = new CGraphicsDevice;
        ASSERT_GE(Device->Init(), 0);
        ASSERT_GE(Device->CreateWindowed(shared, 800, 600), 0);
        CreateTextureObjects();
    }
    void TearDown() override {
        FinishSystemImageDecode();
        ClearAliasTextureSlots();
        DeleteTextureObjects();
        delete Device;
        Device = nullptr;
    }
    // The pictures of a load whose images were decoded ahead, and those of
    // a load that reads them itself.
    void LoadBothWays(std::vector<SlotPicture>* ahead, std::vector<SlotPicture>* plain) {
        StartSystemImageDecode();
        ASSERT_EQ(LoadSystemTextures(), 0);
        *ahead = Pictures();
        ASSERT_EQ(LoadSystemTextures(), 0);
        *plain = Pictures();
    }
    CTestGame game;
};

DWORD Stripes(int x, int y) {
    return (x + 2 * y) % 3 ? 0x3060A0 : 0x000000;
}

TEST_F(SystemImagesAhead, GiveTheTexturesOfAPlainLoad) {
    // Sizes of their own, a name in other letter case, an image that is not
    // one (the one-pixel stand-in) and absent ones.
    game.WriteMrl("System.Mrl", 300, 200, 0x405060);
    game.WriteMrl("Frame0.Mrl", 64, 32, 0x808080);
    game.WriteMrl("frame0a.mrl", 100, 20, 0x102030);
    game.WriteMrl("Frame1.Mrl", 1024, 1024, 0xF0E0D0);
    game.Write("Frame2.Mrl", {'R', 'y', 'M', 'R'});
    game.WriteMrl("Frame3A.Mrl", 16, 48, 0x00FF00);
    std::vector<SlotPicture> ahead, plain;
    LoadBothWays(&ahead, &plain);
    ASSERT_EQ(ahead.size(), plain.size());
    for (size_t i = 0; i < ahead.size(); ++i) {
        SCOPED_TRACE(ImageSlots[i]);
        EXPECT_EQ(ahead[i].Width, plain[i].Width);
        EXPECT_EQ(ahead[i].Height, plain[i].Height);
        EXPECT_TRUE(ahead[i] == plain[i]);
    }
    // Slots 16, then 25 + N for FrameN and 29 + N for FrameNA.
    EXPECT_EQ(ahead[0].Width, 300u);
    EXPECT_EQ(ahead[1].Width, 64u);
    EXPECT_EQ(ahead[5].Width, 100u);
    EXPECT_EQ(ahead[2].Pixels[5], 0xFFF0E0D0u);
    EXPECT_EQ(ahead[3].Width, 1u); // Frame2: not an image
    EXPECT_EQ(ahead[7].Width, 1u); // Frame2A: absent
    EXPECT_EQ(ahead[8].Height, 48u);
}

TEST_F(SystemImagesAhead, LeaveTheSheetsBitmapFallbackAsItWas) {
    game.WriteBmp("System.Bmp", 5, 3, Stripes);
    std::vector<SlotPicture> ahead, plain;
    LoadBothWays(&ahead, &plain);
    EXPECT_EQ(ahead[0].Width, 5u);
    EXPECT_EQ(ahead[0].Height, 3u);
    EXPECT_TRUE(ahead[0] == plain[0]);
}

// A display initialisation after the first (a mode switch) reads the files
// as they are then.
TEST_F(SystemImagesAhead, ServeOneLoadOnly) {
    game.WriteMrl("Frame0.Mrl", 8, 8, 0x112233);
    StartSystemImageDecode();
    ASSERT_EQ(LoadSystemTextures(), 0);
    EXPECT_EQ(Picture(25).Pixels[0], 0xFF112233u);
    game.WriteMrl("Frame0.Mrl", 8, 8, 0x445566);
    ASSERT_EQ(LoadSystemTextures(), 0);
    EXPECT_EQ(Picture(25).Pixels[0], 0xFF445566u);
}

// A start-up that ends before its display still joins the worker; a new
// decode after that starts afresh.
TEST_F(SystemImagesAhead, AreDroppedByAStartUpThatEndsEarly) {
    game.WriteMrl("Frame1.Mrl", 512, 512, 0x010203);
    StartSystemImageDecode();
    FinishSystemImageDecode();
    StartSystemImageDecode();
    StartSystemImageDecode(); // the one before is joined and dropped
    ASSERT_EQ(LoadSystemTextures(), 0);
    EXPECT_EQ(Picture(26).Width, 512u);
}

} // namespace
