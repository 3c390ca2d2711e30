// Textures on the real device: creation, locking, fills, colour replacement,
// copies, image upload and image loading from .mrl files.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "graphics/mrl_encoder.h"
#include "graphics/mrl_image.h"
#include "graphics_fixture.h"
#include "tests/game_folder/large_files.h"

namespace {

// Picture pixel (x, y), top row first, as RGBA bytes: every eighth pixel is
// black, the others a colour made of the position.
void PicturePixel(int x, int y, BYTE* rgba, bool alpha) {
    bool black = (x + y) % 8 == 0;
    rgba[0] = black ? 0 : BYTE(x * 7 + 1);
    rgba[1] = black ? 0 : BYTE(y * 3);
    rgba[2] = black ? 0 : BYTE(x ^ y);
    rgba[3] = alpha ? BYTE(x + y * 5) : 0xFF;
}

// The texture pixel the engine makes of picture pixel (x, y).
DWORD ExpectedTexel(int x, int y, bool alpha) {
    BYTE p[4];
    PicturePixel(x, y, p, alpha);
    DWORD rgb = DWORD(p[0]) << 16 | DWORD(p[1]) << 8 | p[2];
    if (alpha) return DWORD(p[3]) << 24 | rgb;
    return rgb == 0 ? 0 : 0xFF000000u | rgb;
}

std::vector<BYTE> EncodePicture(int width, int height, bool alpha) {
    std::vector<BYTE> rgba(static_cast<size_t>(width) * height * 4);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            PicturePixel(x, y, &rgba[(static_cast<size_t>(y) * width + x) * 4], alpha);
    std::vector<BYTE> file;
    EXPECT_EQ(EncodeMrl(rgba.data(), width, height, 0, alpha ? 1 : 0, file), 1);
    return file;
}

void DecodePicture(CMrlImage& image, int width, int height, bool alpha) {
    std::vector<BYTE> file = EncodePicture(width, height, alpha);
    ASSERT_EQ(image.LoadFromMemory(file.data(), file.size()), S_OK);
}

constexpr DWORD Untouched = 0x12345678;

class TextureTest : public GraphicsTest {
protected:
    void SetUp() override {
        GraphicsTest::SetUp();
        char pattern[] = "/tmp/brivalte-texture-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        Folder = pattern;
    }
    void TearDown() override {
        for (const std::string& f : Files) std::remove(f.c_str());
        rmdir(Folder.c_str());
        GraphicsTest::TearDown();
    }
    std::string WriteFile(const char* name, const std::vector<BYTE>& bytes) {
        std::string path = Folder + "/" + name;
        FILE* f = std::fopen(path.c_str(), "wb");
        EXPECT_NE(f, nullptr);
        if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
        Files.push_back(path);
        return path;
    }
    DWORD At(CTexture* t, int x, int y) {
        BYTE* bits = t->Lock(0);
        EXPECT_NE(bits, nullptr);
        DWORD v = reinterpret_cast<DWORD*>(bits + static_cast<size_t>(y) * t->Pitch)[x];
        t->Unlock(0);
        return v;
    }
    // Counts pixels of t that differ from expected(x, y).
    int Mismatches(CTexture* t, DWORD (*expected)(int, int, void*), void* context) {
        BYTE* bits = t->Lock(0);
        EXPECT_NE(bits, nullptr);
        int wrong = 0;
        for (int y = 0; y < t->Height(); ++y) {
            const DWORD* row = reinterpret_cast<const DWORD*>(bits + size_t(y) * t->Pitch);
            for (int x = 0; x < t->Width(); ++x)
                if (row[x] != expected(x, y, context) && wrong++ < 5)
                    ADD_FAILURE() << "texel " << x << "," << y << " is " << std::hex << row[x]
                                  << " not " << expected(x, y, context);
        }
        t->Unlock(0);
        return wrong;
    }
    std::string Folder;
    std::vector<std::string> Files;
};

} // namespace

TEST(TextureValues, RoundUp256) {
    struct Case {
        UINT In, Out;
    } cases[] = {{800, 1024}, {600, 768}, {256, 256}, {257, 512}, {0, 0}, {1, 256}};
    for (const Case& c : cases) EXPECT_EQ(RoundUp256(c.In), c.Out) << c.In;
}

TEST(TextureValues, SetAlphaLevel) {
    struct Case {
        UINT In, Returned;
        int Stored;
    } cases[] = {{300, 255, 256}, {0, 0, 1}, {255, 255, 256}, {128, 128, 129}};
    for (const Case& c : cases) {
        CTexture t;
        EXPECT_EQ(t.AlphaLevel(), 256); // as constructed
        EXPECT_EQ(t.SetAlphaLevel(c.In), c.Returned);
        EXPECT_EQ(t.AlphaLevel(), c.Stored);
    }
}

// An 800 x 600 picture uploads upright at the top-left of a 1024 x 1024
// texture; without an alpha plane black becomes transparent and every other
// pixel opaque; with one, the plane decides (black stays where it says). The
// rest of the texture keeps its fill.
TEST_F(TextureTest, UploadLandsUprightAtTheTopLeft) {
    for (bool alpha : {false, true}) {
        SCOPED_TRACE(alpha ? "with alpha" : "without alpha");
        CTexture* t = MakeSolidTexture(1024, 1024, Untouched);
        CMrlImage image;
        DecodePicture(image, 800, 600, alpha);
        ASSERT_EQ(t->UploadImage(&image, 0, 0), 0);
        EXPECT_EQ(Mismatches(
                      t,
                      [](int x, int y, void* a) {
                          return x < 800 && y < 600 ? ExpectedTexel(x, y, *static_cast<bool*>(a))
                                                    : Untouched;
                      },
                      &alpha),
                  0);
        EXPECT_EQ(At(t, 0, 0), alpha ? 0x00000000u : 0u); // black (0 + 0) % 8 == 0
        if (alpha) {
            EXPECT_EQ(At(t, 4, 4), 0x18000000u); // black, kept with its alpha (4 + 4 * 5)
        }
        EXPECT_EQ(t->Locked, 0);
    }
}

// A picture taller than the texture keeps its lowest rows; a wider one its
// left part.
TEST_F(TextureTest, UploadOfALargerPictureKeepsTheLowestRowsAndLeftColumns) {
    struct Case {
        int PictureWidth, PictureHeight, TextureSize;
    } cases[] = {{1024, 1200, 1024}, {300, 400, 256}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.PictureWidth << "x" << c.PictureHeight);
        CTexture* t = MakeSolidTexture(c.TextureSize, c.TextureSize, Untouched);
        CMrlImage image;
        DecodePicture(image, c.PictureWidth, c.PictureHeight, false);
        ASSERT_EQ(t->UploadImage(&image, 0, 0), 0);
        // Texture row r shows picture row r + (picture height - texture height).
        int skipped = c.PictureHeight - c.TextureSize;
        EXPECT_EQ(Mismatches(
                      t,
                      [](int x, int y, void* s) {
                          return ExpectedTexel(x, y + *static_cast<int*>(s), false);
                      },
                      &skipped),
                  0);
    }
}

// Negative offsets only decide whether anything is written; what is written
// always starts at the top-left corner.
TEST_F(TextureTest, UploadOffsetsOnlySuppressWhenTheyCoverTheWholePicture) {
    struct Case {
        int Dx, Dy;
        bool Written;
    } cases[] = {{-64, 0, false}, {0, -32, false},  {-100, -100, false}, {-63, 0, true},
                 {0, -31, true},  {500, 500, true}, {0, 0, true}};
    CMrlImage image;
    DecodePicture(image, 64, 32, false);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.Dx << "," << c.Dy);
        CTexture* t = MakeSolidTexture(128, 128, Untouched);
        EXPECT_EQ(t->UploadImage(&image, c.Dx, c.Dy), 0);
        EXPECT_EQ(At(t, 1, 0), c.Written ? ExpectedTexel(1, 0, false) : Untouched);
        EXPECT_EQ(At(t, 63, 31), c.Written ? ExpectedTexel(63, 31, false) : Untouched);
        EXPECT_EQ(At(t, 64, 0), Untouched);
    }
}

TEST_F(TextureTest, FillsAndColourReplacement) {
    CTexture* t = MakeSolidTexture(64, 64, 0);
    EXPECT_EQ(t->ApplyColourKey(0), 0);
    EXPECT_EQ(At(t, 10, 10), 0u); // keying black after clearing to black changes nothing
    BYTE* bits = t->Lock(0);
    reinterpret_cast<DWORD*>(bits)[5] = 0x80FF0000;
    t->Unlock(0);
    EXPECT_EQ(t->ReplaceColour(0xFF000000, 0), 0); // the image map's opaque black
    EXPECT_EQ(At(t, 0, 0), 0xFF000000u);
    EXPECT_EQ(At(t, 5, 0), 0x80FF0000u);
    EXPECT_EQ(t->ApplyColourKey(0x80FF0000), 0);
    EXPECT_EQ(At(t, 5, 0), 0u);

    // A 16-bit texture takes the low 16 bits of the fill.
    CTexture wide;
    ASSERT_EQ(wide.Allocate(Dev, 8, 4, D3DFMT_R5G6B5, D3DPOOL_MANAGED), S_OK);
    EXPECT_EQ(wide.Fill(0x1234F800), 0);
    BYTE* w = wide.Lock(0);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(reinterpret_cast<WORD*>(w + 3 * wide.Pitch)[7], 0xF800);
    wide.Unlock(0);

    // Without a texture.
    CTexture empty;
    EXPECT_EQ(empty.Fill(0), E_POINTER);
    EXPECT_EQ(empty.ApplyColourKey(0), E_POINTER);
    EXPECT_EQ(empty.ReplaceColour(0, 1), E_POINTER);
    EXPECT_EQ(empty.UploadImage(NULL, 0, 0), E_POINTER);
    EXPECT_EQ(empty.Allocate(NULL, 8, 8, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED), E_POINTER);
    EXPECT_EQ(empty.GetSurface(), nullptr);
}

// A texture is known black only while nothing has been written since a fill
// with a value whose red, green and blue are 0 (the scene skips drawing what
// such textures would draw over black); every write makes it unknown.
TEST_F(TextureTest, KnownBlackOnlyUntilAWrite) {
    CMrlImage image;
    DecodePicture(image, 16, 8, false);
    struct Case {
        const char* Name;
        void (*Act)(CTexture* t, CTexture* black, const CMrlImage& image);
        int Black;
    } cases[] = {
        {"new", [](CTexture*, CTexture*, const CMrlImage&) {}, 1},
        {"filled with opaque black",
         [](CTexture* t, CTexture*, const CMrlImage&) { t->Fill(0xFF000000); }, 1},
        {"filled with a colour",
         [](CTexture* t, CTexture*, const CMrlImage&) { t->Fill(0xFF000001); }, 0},
        {"filled with transparent white",
         [](CTexture* t, CTexture*, const CMrlImage&) { t->Fill(0x00FFFFFF); }, 0},
        {"locked whole",
         [](CTexture* t, CTexture*, const CMrlImage&) {
             t->Lock(0);
             t->Unlock(0);
         },
         0},
        {"rows locked",
         [](CTexture* t, CTexture*, const CMrlImage&) {
             t->LockRows(3, 4);
             t->UnlockRows();
         },
         0},
        {"a picture uploaded",
         [](CTexture* t, CTexture*, const CMrlImage& image) { t->UploadImage(&image, 0, 0); }, 0},
        {"a copy of a black one",
         [](CTexture* t, CTexture* black, const CMrlImage&) {
             t->Fill(0xFF00FF00);
             t->CopyFrom(black);
         },
         1},
        {"cleared again after a picture",
         [](CTexture* t, CTexture*, const CMrlImage& image) {
             t->UploadImage(&image, 0, 0);
             t->Fill(0);
         },
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        CTexture* t = MakeSolidTexture(64, 64, 0);
        CTexture* black = MakeSolidTexture(64, 64, 0);
        black->Fill(0xFF000000);
        c.Act(t, black, image);
        EXPECT_EQ(t->KnownBlack(), c.Black);
        if (c.Black) {
            EXPECT_EQ(At(t, 40, 40) & 0xFFFFFF, 0u);
        }
    }
    CTexture none;
    EXPECT_EQ(none.KnownBlack(), 0);
}

TEST_F(TextureTest, LockingIsCountedOnce) {
    CTexture* t = MakeSolidTexture(16, 16, 0);
    BYTE* first = t->Lock(0);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(t->Lock(0), first);
    EXPECT_EQ(t->Pitch, 64);
    EXPECT_EQ(t->LockedFormat, D3DFMT_A8R8G8B8);
    EXPECT_EQ(t->Unlock(0), D3D_OK);
    EXPECT_EQ(t->Locked, 0);
    EXPECT_EQ(t->Bits, nullptr);
    EXPECT_EQ(t->Unlock(0), 0); // not locked

    // Render targets live on the device only: both attempts fail.
    CTexture* target = NULL;
    ASSERT_EQ(Dev->CreateRenderTarget(&target, 64, 64, D3DPOOL_DEFAULT), S_OK);
    Textures.push_back(target);
    EXPECT_EQ(target->Lock(0), nullptr);
    EXPECT_EQ(target->Fill(0), D3DERR_INVALIDCALL);
    EXPECT_EQ(target->ApplyColourKey(0), 0);
}

TEST_F(TextureTest, CopyFromCopiesPixelsInRowMajorOrder) {
    CTexture* a = MakeTexture(1024, 1024, [](int x, int y) { return DWORD(y * 1024 + x); });
    CTexture* b = MakeSolidTexture(1024, 1024, Untouched);
    EXPECT_EQ(Dev->CopyTexturePixels(a, b), 0);
    EXPECT_EQ(At(b, 1023, 1023), DWORD(1024 * 1024 - 1));
    EXPECT_EQ(At(b, 17, 300), DWORD(300 * 1024 + 17));

    // Same count, other shape: the i-th pixel goes to the i-th pixel.
    CTexture* narrow = MakeTexture(16, 64, [](int x, int y) { return DWORD(y * 16 + x); });
    CTexture* square = MakeSolidTexture(32, 32, Untouched);
    EXPECT_EQ(square->CopyFrom(narrow), 0);
    EXPECT_EQ(At(square, 31, 0), 31u);
    EXPECT_EQ(At(square, 0, 1), 32u);

    // Different sizes: refused, nothing changes.
    CTexture* small = MakeSolidTexture(512, 512, 0xABCDEF01);
    EXPECT_EQ(b->CopyFrom(small), D3DERR_INVALIDCALL);
    EXPECT_EQ(At(b, 17, 300), DWORD(300 * 1024 + 17));
    EXPECT_EQ(b->CopyFrom(NULL), E_POINTER);
    EXPECT_EQ(Dev->CopyTexturePixels(a, NULL), E_POINTER);
    // A 16-bit side would be overrun by 32-bit pixels: refused.
    CTexture wide;
    ASSERT_EQ(wide.Allocate(Dev, 512, 512, D3DFMT_R5G6B5, D3DPOOL_MANAGED), S_OK);
    EXPECT_EQ(small->CopyFrom(&wide), D3DERR_INVALIDCALL);
    EXPECT_EQ(wide.CopyFrom(small), D3DERR_INVALIDCALL);
    EXPECT_EQ(At(small, 0, 0), 0xABCDEF01u);
}

namespace {

// The pixels a copy is made of: a pattern in the upper half, the rest as the
// fill before it left it.
DWORD CopiedPixel(int x, int y) {
    return y < 128 ? 0xFF000000u | DWORD(x * 0x010203 + y * 0x030100) : 0u;
}

enum class CopyWrite { Fill, Rows, Image, WholeLock };

// What the texture that was written holds afterwards.
DWORD AfterWrite(CopyWrite how, int x, int y) {
    switch (how) {
    case CopyWrite::Fill:
        return 0xFF223344u;
    case CopyWrite::Rows:
        return y >= 200 && y < 210 ? 0xFF00FF00u : CopiedPixel(x, y);
    case CopyWrite::Image:
        return x < 40 && y < 30 ? ExpectedTexel(x, y, false) : CopiedPixel(x, y);
    case CopyWrite::WholeLock:
        return x == 100 && y == 150 ? 0xFFABCDEFu : CopiedPixel(x, y);
    }
    return 0;
}

} // namespace

// Three textures made copies one of the other (as the layer commit copies
// the staged layers onto the shown ones): whichever is written next, and
// however, only that one changes, on the screen as in its pixels.
TEST_F(TextureTest, CopiesStayApartFromTheirSourceWhicheverIsWritten) {
    CMrlImage image;
    DecodePicture(image, 40, 30, false);
    const CopyWrite ways[] = {CopyWrite::Fill, CopyWrite::Rows, CopyWrite::Image,
                              CopyWrite::WholeLock};
    SetSceneCamera();
    for (int writer = 0; writer < 3; ++writer) {
        for (CopyWrite how : ways) {
            SCOPED_TRACE(testing::Message() << "writer " << writer << " way " << int(how));
            CTexture* t[3] = {MakeSolidTexture(256, 256, 0), MakeSolidTexture(256, 256, Untouched),
                              MakeSolidTexture(256, 256, 0)};
            BYTE* rows = t[0]->LockRows(0, 128);
            ASSERT_NE(rows, nullptr);
            for (int y = 0; y < 128; ++y)
                for (int x = 0; x < 256; ++x)
                    reinterpret_cast<DWORD*>(rows + size_t(y) * t[0]->Pitch)[x] = CopiedPixel(x, y);
            t[0]->UnlockRows();
            ASSERT_EQ(t[1]->CopyFrom(t[0]), 0);
            ASSERT_EQ(t[2]->CopyFrom(t[1]), 0);

            CTexture* w = t[writer];
            switch (how) {
            case CopyWrite::Fill:
                ASSERT_EQ(w->Fill(0xFF223344u), 0);
                break;
            case CopyWrite::Rows: {
                BYTE* bits = w->LockRows(200, 210);
                ASSERT_NE(bits, nullptr);
                for (int y = 0; y < 10; ++y)
                    for (int x = 0; x < 256; ++x)
                        reinterpret_cast<DWORD*>(bits + size_t(y) * w->Pitch)[x] = 0xFF00FF00u;
                w->UnlockRows();
                break;
            }
            case CopyWrite::Image:
                ASSERT_EQ(w->UploadImage(&image, 0, 0), 0);
                break;
            case CopyWrite::WholeLock: {
                BYTE* bits = w->Lock(0);
                ASSERT_NE(bits, nullptr);
                reinterpret_cast<DWORD*>(bits + 150 * size_t(w->Pitch))[100] = 0xFFABCDEFu;
                w->Unlock(0);
                break;
            }
            }

            // On the screen, side by side over black (every pixel is opaque or
            // transparent, so each shows its own colour or black).
            ASSERT_EQ(Dev->ClearTarget(0xFF000000), 0);
            const RECT whole = {0, 0, 256, 256};
            for (int i = 0; i < 3; ++i)
                Dev->DrawSprite(256 * i, 0, t[i], &whole, BlendAlpha, 0xFFFFFFFF, NULL, 0, 0, 0);
            std::vector<DWORD> pixels = ReadBack();
            int wrong = 0;
            for (int i = 0; i < 3; ++i)
                for (int y = 0; y < 256; ++y)
                    for (int x = 0; x < 256; ++x) {
                        DWORD want = i == writer ? AfterWrite(how, x, y) : CopiedPixel(x, y);
                        DWORD got = pixels[size_t(y) * 800 + 256 * i + x];
                        if ((got & 0xFFFFFF) != (want & 0xFFFFFF) && wrong++ < 5)
                            ADD_FAILURE() << "texture " << i << " shows " << std::hex << got
                                          << " at " << std::dec << x << "," << y;
                    }
            // And in memory.
            for (int i = 0; i < 3; ++i) {
                struct Expect {
                    bool Written;
                    CopyWrite How;
                } e{i == writer, how};
                EXPECT_EQ(Mismatches(
                              t[i],
                              [](int x, int y, void* c) {
                                  const Expect* e = static_cast<const Expect*>(c);
                                  return e->Written ? AfterWrite(e->How, x, y) : CopiedPixel(x, y);
                              },
                              &e),
                          0)
                    << "texture " << i;
            }
        }
    }
}

// LoadImage decodes a real file and uploads it at the top-left; a missing or
// corrupt file gives 1 (to be tested as "not 0") and leaves the pixels alone.
TEST_F(TextureTest, LoadImageFromFiles) {
    std::string picture = WriteFile("pic.mrl", EncodePicture(200, 100, false));
    std::vector<BYTE> corrupt = EncodePicture(8, 8, false);
    corrupt[0] = 'X';
    std::string bad = WriteFile("bad.mrl", corrupt);
    std::string empty = WriteFile("empty.mrl", {});
    struct Case {
        std::string Path;
        HRESULT Result;
    } cases[] = {{picture, 0}, {bad, 1}, {empty, 1}, {Folder + "/missing.mrl", 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Path);
        CTexture* t = MakeSolidTexture(256, 256, Untouched);
        EXPECT_EQ(t->LoadImage(c.Path.c_str()), c.Result);
        EXPECT_EQ(At(t, 1, 0), c.Result == 0 ? ExpectedTexel(1, 0, false) : Untouched);
        EXPECT_EQ(At(t, 199, 99), c.Result == 0 ? ExpectedTexel(199, 99, false) : Untouched);
        EXPECT_EQ(At(t, 200, 0), Untouched);
    }
}

// LoadImageTexture creates the texture at the picture's size. A picture
// wider or taller than the largest texture (4096) is refused by the image
// reader before it allocates anything, so it never reaches the smaller
// fallback sizes.
TEST_F(TextureTest, LoadImageTextureSizesAndFailures) {
    std::string exact = WriteFile("exact.mrl", EncodePicture(800, 600, true));
    std::string widest = WriteFile("widest.mrl", EncodePicture(4096, 4, false));
    std::string huge = WriteFile("huge.mrl", EncodePicture(5000, 4, false));
    struct Case {
        std::string Path;
        int Width, Height;
    } cases[] = {{exact, 800, 600}, {widest, 4096, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Path);
        CTexture* slot = NULL;
        ASSERT_EQ(Dev->LoadImageTexture(&slot, c.Path.c_str(), D3DPOOL_MANAGED), S_OK);
        ASSERT_NE(slot, nullptr);
        Textures.push_back(slot);
        EXPECT_EQ(slot->Width(), c.Width);
        EXPECT_EQ(slot->Height(), c.Height);
    }
    CTexture* t = Textures.back();
    EXPECT_EQ(At(t, 4095, 3), ExpectedTexel(4095, 3, false));
    EXPECT_EQ(At(Textures[Textures.size() - 2], 5, 7), ExpectedTexel(5, 7, true));
    CTexture* refused = NULL;
    EXPECT_EQ(Dev->LoadImageTexture(&refused, huge.c_str(), D3DPOOL_MANAGED), E_FAIL);
    ASSERT_NE(refused, nullptr);
    EXPECT_EQ(refused->Texture, nullptr);
    delete refused;

    // A file that does not decode leaves a new, empty object in the slot.
    CTexture* slot = NULL;
    EXPECT_EQ(Dev->LoadImageTexture(&slot, (Folder + "/none.mrl").c_str(), D3DPOOL_MANAGED),
              E_FAIL);
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(slot->Texture, nullptr);
    delete slot;
    EXPECT_EQ(Dev->LoadImageTexture(NULL, exact.c_str(), D3DPOOL_MANAGED), E_INVALIDARG);
}

// The bitmap fallback reads an uncompressed 24-bit file, bottom row first.
TEST_F(TextureTest, LoadBitmapTextureReadsA24BitFile) {
    const int w = 3, h = 2, stride = 12;
    std::vector<BYTE> bmp(54 + stride * h, 0);
    auto put32 = [&](size_t at, DWORD v) {
        for (int i = 0; i < 4; ++i) bmp[at + i] = BYTE(v >> (8 * i));
    };
    bmp[0] = 'B';
    bmp[1] = 'M';
    put32(2, static_cast<DWORD>(bmp.size()));
    put32(10, 54);
    put32(14, 40);
    put32(18, w);
    put32(22, h);
    bmp[26] = 1;
    bmp[28] = 24;
    // Bottom row: blue, green, red pixels; top row: white, black, grey.
    const BYTE rows[2][9] = {{255, 0, 0, 0, 255, 0, 0, 0, 255},
                             {255, 255, 255, 0, 0, 0, 128, 128, 128}};
    for (int r = 0; r < 2; ++r)
        for (int i = 0; i < 9; ++i) bmp[54 + r * stride + i] = rows[r][i];
    std::string path = WriteFile("sys.bmp", bmp);
    CTexture* slot = NULL;
    ASSERT_EQ(Dev->LoadBitmapTexture(&slot, path.c_str(), 0, 0, D3DPOOL_MANAGED), S_OK);
    ASSERT_NE(slot, nullptr);
    Textures.push_back(slot);
    EXPECT_EQ(slot->Width(), 3);
    EXPECT_EQ(At(slot, 0, 0), 0xFFFFFFFFu);
    EXPECT_EQ(At(slot, 2, 0), 0xFF808080u);
    EXPECT_EQ(At(slot, 0, 1), 0xFF0000FFu);
    EXPECT_EQ(At(slot, 2, 1), 0xFFFF0000u);
    CTexture* none = NULL;
    EXPECT_EQ(Dev->LoadBitmapTexture(&none, (Folder + "/x.bmp").c_str(), 0, 0, D3DPOOL_MANAGED),
              E_FAIL);
    delete none;

    // The same picture at the start of 2 GiB (a hole on disk): only its
    // headers and rows are read.
    WriteSparseFile(Folder + "/huge.bmp", std::string(bmp.begin(), bmp.end()), 2LL << 30);
    Files.push_back(Folder + "/huge.bmp");
    const long long before = ProcessBytesRead();
    CTexture* huge = NULL;
    ASSERT_EQ(Dev->LoadBitmapTexture(&huge, (Folder + "/huge.bmp").c_str(), 0, 0, D3DPOOL_MANAGED),
              S_OK);
    EXPECT_LT(ProcessBytesRead() - before, 1 << 20);
    Textures.push_back(huge);
    EXPECT_EQ(At(huge, 2, 0), 0xFF808080u);
    EXPECT_EQ(At(huge, 2, 1), 0xFFFF0000u);
}
