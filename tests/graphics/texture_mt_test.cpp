// A texture filled on another thread (as the movie renderer does) reaches the
// screen at the next draw on the device's thread; a texture released on
// another thread gives its GL storage back without touching GL there.
#include <gtest/gtest.h>

#include <thread>

#include "graphics_fixture.h"

class TextureThreads : public GraphicsTest {};

TEST_F(TextureThreads, PixelsWrittenOnAWorkerAreDrawnByTheDeviceThread) {
    CTexture* t = MakeSolidTexture(64, 64, 0xFF000000);
    RECT source = {0, 0, 64, 64};
    for (DWORD colour : {0xFF204060u, 0xFF80C0E0u, 0xFF0000FFu}) {
        // Draw once first so the texture exists on the device side.
        Dev->DrawSprite(0, 0, t, &source, BlendAlpha, 0xFFFFFFFF, NULL, 0, 0, 0);
        std::thread worker([t, colour] {
            IDirect3DTexture8* texture = t->Texture;
            D3DLOCKED_RECT locked;
            ASSERT_EQ(texture->LockRect(0, &locked, NULL, 0), D3D_OK);
            for (int y = 0; y < 64; ++y) {
                DWORD* row =
                    reinterpret_cast<DWORD*>(static_cast<BYTE*>(locked.pBits) + y * locked.Pitch);
                for (int x = 0; x < 64; ++x) row[x] = colour;
            }
            ASSERT_EQ(texture->UnlockRect(0), D3D_OK);
        });
        worker.join();
        ASSERT_EQ(Dev->ClearTarget(0xFF000000), 0);
        Dev->DrawSprite(0, 0, t, &source, BlendAlpha, 0xFFFFFFFF, NULL, 0, 0, 0);
        std::vector<DWORD> pixels = ReadBack();
        EXPECT_EQ(pixels[32 * 800 + 32], colour);
    }
}

TEST_F(TextureThreads, TexturesMadeAndReleasedOnAWorkerAreSafe) {
    IDirect3DTexture8* texture = NULL;
    std::thread maker([this, &texture] {
        ASSERT_EQ(
            Dev->D3DDevice->CreateTexture(32, 32, 1, 0, D3DFMT_X8R8G8B8, D3DPOOL_MANAGED, &texture),
            D3D_OK);
    });
    maker.join();
    ASSERT_NE(texture, nullptr);
    // Used on the device thread (its GL storage is made here) ...
    ASSERT_GE(Dev->SetTexture(0, texture), 0);
    ASSERT_GE(Dev->SetStreamSource(0, Dev->DeviceQuadBuffer, 24), 0);
    ASSERT_GE(Dev->SetVertexShader(QuadVertexFormat), 0);
    ASSERT_GE(Dev->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2), 0);
    ASSERT_GE(Dev->SetTexture(0, NULL), 0);
    // ... and released on a worker, which leaves the GL work to this thread.
    std::thread releaser([texture] { texture->Release(); });
    releaser.join();
    ASSERT_EQ(Dev->ClearTarget(0xFF336699), 0);
    Dev->DrawSprite(0, 0, NULL, NULL, BlendAlpha, 0x00000000, NULL, 0, 0, 0);
    EXPECT_EQ(ReadBack()[0], 0xFF336699u);
}
