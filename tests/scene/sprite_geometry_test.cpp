// Sprite geometry at 1:1: a w x h part covers exactly w x h pixels, each
// showing its own texel, for odd sizes and parts one pixel high or wide too
// (the row and column parts the transitions are drawn from).
#include <gtest/gtest.h>

#include "graphics/graphics_device.h"
#include "scene_fixture.h"

namespace {

// A different colour for every texel of a 1024 x 1024 texture.
DWORD Texel(int x, int y) {
    return 0xFF000000u | DWORD(x & 0xFF) << 16 | DWORD(y & 0xFF) << 8 |
           DWORD((x >> 8) | (y >> 8) << 4);
}

} // namespace

class SpriteGeometry : public SceneTest {};

TEST_F(SpriteGeometry, EveryPartCoversExactlyItsSize) {
    CTexture* texture = NULL;
    ASSERT_GE(Device->CreateTexture(&texture, 1024, 1024, D3DPOOL_MANAGED), 0);
    BYTE* bits = texture->Lock(0);
    ASSERT_NE(bits, nullptr);
    for (int y = 0; y < 1024; ++y)
        for (int x = 0; x < 1024; ++x)
            reinterpret_cast<DWORD*>(bits + y * texture->Pitch)[x] = Texel(x, y);
    texture->Unlock(0);
    struct Case {
        int X, Y;
        RECT Part;
    } cases[] = {
        {0, 0, {0, 0, 1, 1}},         {400, 300, {17, 33, 18, 34}},    {0, 123, {0, 123, 799, 124}},
        {5, 0, {5, 0, 6, 599}},       {0, 0, {0, 0, 799, 599}},        {13, 7, {1, 3, 102, 54}},
        {767, 598, {767, 0, 799, 1}}, {100, 50, {200, 100, 457, 301}}, {0, 592, {0, 592, 799, 599}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.Part.left << "," << c.Part.top << "-" << c.Part.right
                                        << "," << c.Part.bottom << " at " << c.X << "," << c.Y);
        ASSERT_EQ(Device->ClearTarget(0xFF123456), 0);
        Device->DrawSprite(c.X, c.Y, texture, &c.Part, BlendAlpha, 0xFFFFFFFF, NULL, 0, 0, 0);
        std::vector<DWORD> pixels = ReadBack();
        int w = c.Part.right - c.Part.left, h = c.Part.bottom - c.Part.top;
        int wrong = 0;
        for (int y = 0; y < 600; ++y)
            for (int x = 0; x < 800; ++x) {
                bool inside = x >= c.X && x < c.X + w && y >= c.Y && y < c.Y + h;
                DWORD expected =
                    inside ? Texel(c.Part.left + x - c.X, c.Part.top + y - c.Y) : 0xFF123456u;
                if (At(pixels, x, y) != expected && wrong++ < 5)
                    ADD_FAILURE() << "pixel " << x << "," << y << " is " << std::hex
                                  << At(pixels, x, y) << " not " << expected;
            }
        EXPECT_EQ(wrong, 0);
    }
    delete texture;
}
