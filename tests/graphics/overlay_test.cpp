// The drawer of the bitmaps laid over the window (the menu strip, the input
// method's composition): a bitmap lands upright and scaled on the window's
// framebuffer, the GL state around it stays as it was, its texture is sent
// again only for a new serial, and a device made anew (a new GL context) gets
// a texture of its own and leaves the device's textures alone.
#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <vector>

#include "graphics_fixture.h"
#include "platform/d3d8/overlay.h"

namespace {

// A 3 x 2 bitmap of six colours, row 0 at the top.
constexpr int BitmapWidth = 3, BitmapHeight = 2;
const DWORD Bitmap[BitmapWidth * BitmapHeight] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF,
                                                  0xFFFFFF00, 0xFF00FFFF, 0xFFFF00FF};

class OverlayTest : public GraphicsTest {
protected:
    // Draws onto the window's framebuffer, as Present has it bound.
    void Draw(D3D8OverlayTexture& texture, const DWORD* pixels, unsigned serial, RECT target) {
        GLint drawFramebuffer = 0;
        glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &drawFramebuffer);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
        D3D8DrawOverlay(texture, pixels, BitmapWidth, BitmapHeight, serial, target, 600);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(drawFramebuffer));
    }
    void ClearWindow() {
        GLint drawFramebuffer = 0;
        glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &drawFramebuffer);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(drawFramebuffer));
    }
    // The window framebuffer's pixels as 0xRRGGBB, row 0 at the top.
    std::vector<DWORD> WindowPixels() {
        std::vector<DWORD> bottomUp(800 * 600);
        GLint readFramebuffer = 0;
        glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &readFramebuffer);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        glReadPixels(0, 0, 800, 600, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, bottomUp.data());
        glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(readFramebuffer));
        std::vector<DWORD> top(800 * 600);
        for (int y = 0; y < 600; ++y)
            for (int x = 0; x < 800; ++x)
                top[y * 800 + x] = bottomUp[(599 - y) * 800 + x] & 0xFFFFFF;
        return top;
    }
    // Whether the bitmap shows at (left, top), each texel as scale x scale
    // pixels, with black around it.
    static void ExpectBitmapAt(const std::vector<DWORD>& window, const DWORD* bitmap, int left,
                               int top, int scale) {
        for (int y = -1; y <= BitmapHeight * scale; ++y)
            for (int x = -1; x <= BitmapWidth * scale; ++x) {
                bool inside =
                    x >= 0 && y >= 0 && x < BitmapWidth * scale && y < BitmapHeight * scale;
                DWORD want = inside ? bitmap[(y / scale) * BitmapWidth + x / scale] & 0xFFFFFF : 0;
                ASSERT_EQ(window[(top + y) * 800 + left + x], want)
                    << "at " << left + x << "," << top + y;
            }
    }
};

TEST_F(OverlayTest, TheBitmapLandsUprightAndScaledAndTheStateAroundItStaysAsItWas) {
    ClearWindow();
    // State of the caller's own that an upload or a blit would otherwise use
    // or change: a bound unpack buffer and unpack rows, a read framebuffer, a
    // texture on unit 0 while another unit is active, a scissor.
    GLuint buffer = 0, framebuffer = 0, mine = 0;
    glGenBuffers(1, &buffer);
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, buffer);
    glBufferData(GL_PIXEL_UNPACK_BUFFER, 4096, nullptr, GL_STREAM_DRAW);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 5);
    glPixelStorei(GL_UNPACK_SKIP_ROWS, 1);
    glPixelStorei(GL_UNPACK_SKIP_PIXELS, 2);
    glGenFramebuffers(1, &framebuffer);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer);
    glGenTextures(1, &mine);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, mine);
    glActiveTexture(GL_TEXTURE2);
    glEnable(GL_SCISSOR_TEST);
    glScissor(0, 0, 1, 1);

    D3D8OverlayTexture texture;
    Draw(texture, Bitmap, 1, RECT{10, 20, 13, 22});
    Draw(texture, Bitmap, 1, RECT{100, 200, 106, 204});

    auto integer = [](GLenum name) {
        GLint value = -1;
        glGetIntegerv(name, &value);
        return value;
    };
    EXPECT_EQ(integer(GL_PIXEL_UNPACK_BUFFER_BINDING), static_cast<GLint>(buffer));
    EXPECT_EQ(integer(GL_UNPACK_ALIGNMENT), 1);
    EXPECT_EQ(integer(GL_UNPACK_ROW_LENGTH), 5);
    EXPECT_EQ(integer(GL_UNPACK_SKIP_ROWS), 1);
    EXPECT_EQ(integer(GL_UNPACK_SKIP_PIXELS), 2);
    EXPECT_EQ(integer(GL_READ_FRAMEBUFFER_BINDING), static_cast<GLint>(framebuffer));
    EXPECT_EQ(integer(GL_ACTIVE_TEXTURE), GL_TEXTURE2);
    glActiveTexture(GL_TEXTURE0);
    EXPECT_EQ(integer(GL_TEXTURE_BINDING_2D), static_cast<GLint>(mine));
    EXPECT_TRUE(glIsEnabled(GL_SCISSOR_TEST));
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

    // Back to what the device set, then the window's pixels.
    glDisable(GL_SCISSOR_TEST);
    glBindTexture(GL_TEXTURE_2D, 0);
    glDeleteTextures(1, &mine);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &framebuffer);
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    glDeleteBuffers(1, &buffer);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
    glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
    std::vector<DWORD> window = WindowPixels();
    {
        SCOPED_TRACE("one to one");
        ExpectBitmapAt(window, Bitmap, 10, 20, 1);
    }
    {
        SCOPED_TRACE("twice the size");
        ExpectBitmapAt(window, Bitmap, 100, 200, 2);
    }
}

TEST_F(OverlayTest, PixelsAreSentAgainOnlyUnderANewSerial) {
    ClearWindow();
    std::vector<DWORD> pixels(Bitmap, Bitmap + BitmapWidth * BitmapHeight);
    const std::vector<DWORD> white(pixels.size(), 0xFFFFFFFF);
    D3D8OverlayTexture texture;
    Draw(texture, pixels.data(), 7, RECT{10, 20, 13, 22});
    pixels = white;
    Draw(texture, pixels.data(), 7, RECT{40, 20, 43, 22});
    Draw(texture, pixels.data(), 8, RECT{70, 20, 73, 22});
    std::vector<DWORD> window = WindowPixels();
    ExpectBitmapAt(window, Bitmap, 10, 20, 1);
    ExpectBitmapAt(window, Bitmap, 40, 20, 1); // the texture as sent under serial 7
    ExpectBitmapAt(window, white.data(), 70, 20, 1);
}

// The engine makes its device anew on a change of screen mode, and with it
// a new GL context.
TEST_F(OverlayTest, ADeviceMadeAnewGetsATextureOfItsOwn) {
    D3D8OverlayTexture texture;
    Draw(texture, Bitmap, 1, RECT{10, 20, 13, 22});
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(testing::Message() << "device " << round + 2);
        for (CTexture* t : Textures) delete t;
        Textures.clear();
        delete Dev;
        Dev = new CGraphicsDevice();
        ASSERT_GE(Dev->Init(), 0);
        ASSERT_GE(Dev->CreateWindowed(Window, 800, 600), 0);
        SetSceneCamera();
        // The new device's own textures, drawn once so that GL has them.
        CTexture* red = MakeSolidTexture(64, 64, 0xFFFF0000);
        CTexture* blue = MakeSolidTexture(64, 64, 0xFF0000FF);
        RECT source{0, 0, 64, 64};
        ASSERT_EQ(Dev->ClearTarget(0xFF000000), 0);
        ASSERT_EQ(Dev->DrawSprite(0, 0, red, &source, BlendNoAlpha, 0xFFFFFFFF, NULL, 0, 0, 0), 0);
        ASSERT_EQ(Dev->DrawSprite(64, 0, blue, &source, BlendNoAlpha, 0xFFFFFFFF, NULL, 0, 0, 0),
                  0);
        ReadBack();

        ClearWindow();
        Draw(texture, Bitmap, 1, RECT{10, 20, 13, 22});
        ExpectBitmapAt(WindowPixels(), Bitmap, 10, 20, 1);
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

        // The device's textures are still its own.
        ASSERT_EQ(Dev->ClearTarget(0xFF000000), 0);
        ASSERT_EQ(Dev->DrawSprite(0, 0, red, &source, BlendNoAlpha, 0xFFFFFFFF, NULL, 0, 0, 0), 0);
        ASSERT_EQ(Dev->DrawSprite(64, 0, blue, &source, BlendNoAlpha, 0xFFFFFFFF, NULL, 0, 0, 0),
                  0);
        std::vector<DWORD> back = ReadBack();
        EXPECT_EQ(back[10 * 800 + 10] & 0xFFFFFF, 0xFF0000u);
        EXPECT_EQ(back[10 * 800 + 74] & 0xFFFFFF, 0x0000FFu);
    }
}

} // namespace
