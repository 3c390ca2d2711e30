// The layer set on the real device: rendering either half through the scene
// render target, the commit, the per-frame dispatch, the reload of the layer
// textures, the tiled background and the hotspot highlight.
#include <gtest/gtest.h>

#include <cstring>

#include "graphics/graphics_device.h"
#include "input/mouse_state.h"
#include "platform/shared_int.h"
#include "scene/scene_layers.h"
#include "scene/transition_state.h"
#include "scene_fixture.h"
#include "script/scene_state.h"
#include "script/script_state.h"
#include "shell/frame_driver.h"
#include "shell/main_window.h"
#include "shell/system_layout.h"
#include "shell/system_textures.h"

namespace {

constexpr DWORD Black = 0xFF000000u;
constexpr DWORD White = 0xFFFFFFFFu;
constexpr DWORD Red = 0xFFFF0000u;
constexpr DWORD Blue = 0xFF0000FFu;

// Eight colours (channels full or off) that change from every pixel to its
// neighbours in both directions; index 0 is black, which the image files
// store as transparent.
DWORD Pattern(int x, int y) {
    int i = (x + 3 * y) % 8;
    return (i & 1 ? 0xFF0000u : 0) | (i & 2 ? 0x00FF00u : 0) | (i & 4 ? 0x0000FFu : 0);
}

// Channels full or off again, in three patterns of different periods, so
// that no shift of the tile below its size looks the same.
DWORD TilePattern(int x, int y) {
    return 0xFF000000u | ((x + 2 * y) % 5 < 2 ? 0xFF0000u : 0) |
           ((3 * x + y) % 7 < 3 ? 0x00FF00u : 0) | ((x * x + y) % 3 == 0 ? 0x0000FFu : 0);
}

int Channel(DWORD colour, int shift) {
    return (colour >> shift) & 0xFF;
}

} // namespace

class SceneLayers : public SceneTest {};

// A background rendered into the scene render target and drawn at (0, 0)
// matches its image pixel for pixel, also when placed off the corner.
TEST_F(SceneLayers, BackgroundRoundTripsThroughTheSceneTarget) {
    WriteImage("pattern", 800, 600, Pattern);
    struct Case {
        int X, Y;
    } cases[] = {{0, 0}, {37, 21}, {-5, -3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.X << "," << c.Y);
        RunScript("SetBackground " + std::to_string(c.X) + " " + std::to_string(c.Y) +
                  " \"pattern\"\nTransition 0 0");
        std::vector<DWORD> pixels = DrawFrame(0);
        int wrong = 0;
        for (int y = 0; y < 600; ++y)
            for (int x = 0; x < 800; ++x) {
                int ix = x - c.X, iy = y - c.Y;
                DWORD expected = ix >= 0 && iy >= 0 && ix < 800 && iy < 600
                                     ? 0xFF000000u | Pattern(ix, iy)
                                     : Black;
                if (At(pixels, x, y) != expected && wrong++ < 5)
                    ADD_FAILURE() << x << "," << y << " is " << std::hex << At(pixels, x, y)
                                  << " not " << expected;
            }
        EXPECT_EQ(wrong, 0);
    }
}

// Character layers: layer 0 on top, alpha from the placement, alpha 0 not
// drawn until OpSetCg gives the layer 255 again; the empty character layer is
// skipped even at alpha 255; while an image-map choice is shown or prepared
// only the background is rendered.
TEST_F(SceneLayers, CharacterLayersStackInOrderWithTheirAlphas) {
    WriteSolidImage("red", 40, 40, 0xFF0000);
    WriteSolidImage("blue", 40, 40, 0x0000FF);
    struct Case {
        const char* Script;
        int ImageChoice; // 1 shown, 2 prepared
        DWORD Overlap;   // (125, 125): both layers
        DWORD BlueOnly;  // (145, 145)
    } cases[] = {
        {"SetCg 0 100 100 \"red\"\nSetCg 1 110 110 \"blue\"", 0, Red, Blue},
        {"SetCgAlpha 0 0", 0, Blue, Blue},
        {"SetCg 0 100 100 \"red\"", 0, Red, Blue},
        {"SetCgAlpha 1 128", 0, Red, 0xFF000080u},
        {"", 1, Black, Black},
        {"", 2, Black, Black},
        {"FillLayers 4 0 0 0\nSetCgAlpha 1 255", 0, Red, Black},
    };
    RunScript("FillLayers 0x1F 0 0 0\nTransition 0 0");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Script);
        RunScript(std::string(c.Script) + "\nTransition 0 0");
        Scene.Choice.ImageChoiceShown = c.ImageChoice == 1;
        Scene.Choice.ImageChoicePrepared = c.ImageChoice == 2;
        if (c.ImageChoice == 0 && IsEmptyCharacterLayerName(Scene.Layers.Names[6]))
            ShownLayerTexture(1)->Fill(White); // would show if the layer were drawn
        std::vector<DWORD> pixels = DrawFrame(0);
        EXPECT_NEAR(Channel(At(pixels, 125, 125), 16), Channel(c.Overlap, 16), 1);
        EXPECT_NEAR(Channel(At(pixels, 125, 125), 0), Channel(c.Overlap, 0), 1);
        EXPECT_NEAR(Channel(At(pixels, 145, 145), 16), Channel(c.BlueOnly, 16), 1);
        EXPECT_NEAR(Channel(At(pixels, 145, 145), 0), Channel(c.BlueOnly, 0), 1);
        Scene.Choice.ImageChoiceShown = Scene.Choice.ImageChoicePrepared = 0;
    }
}

// The solid-colour names: nibbles plus one, blue first; the background named
// black is opaque black, a character layer named black is transparent.
TEST_F(SceneLayers, SolidColourNamesAndTheirTextures) {
    char name[8];
    MakeSolidColourName(name, 0x56, 0x34, 0x12);
    const char expected[8] = {'*', 2, 3, 4, 5, 6, 7, 0};
    EXPECT_EQ(std::memcmp(name, expected, 8), 0);
    EXPECT_EQ(SolidColourOfName(name), 0x563412u);
    EXPECT_FALSE(IsEmptyCharacterLayerName(name));
    MakeSolidColourName(name, 0, 0, 0);
    EXPECT_TRUE(IsEmptyCharacterLayerName(name));
    MakeSolidColourName(name, 0xFF, 0xFF, 0xFF);
    EXPECT_EQ(SolidColourOfName(name), 0xFFFFFFu);

    RunScript("FillLayers 0x1F 0 0 0\nTransition 0 0");
    EXPECT_EQ(TexturePixel(SlotShownBackground, 500, 500), Black);
    EXPECT_EQ(TexturePixel(SlotShownLayers, 10, 10), 0u);
    LoadLayerImage(TextureSlots[SlotShownLayers], name);
    EXPECT_EQ(TexturePixel(SlotShownLayers, 1023, 1023), White);
    LoadLayerImage(TextureSlots[SlotShownLayers], "");
    EXPECT_EQ(TexturePixel(SlotShownLayers, 1023, 1023), 0u);
}

// The commit makes the staged half the shown one: names, placements,
// background position and texture pixels.
TEST_F(SceneLayers, CommitCopiesTheStagedHalf) {
    WriteSolidImage("red", 40, 40, 0xFF0000);
    WriteSolidImage("blue", 40, 40, 0x0000FF);
    RunScript("SetBackground 5 6 \"blue\"\nSetCg 2 30 40 \"red\"\nSetCgAlpha 2 77");
    EXPECT_EQ(Scene.Layers.Names[LayerShownBackground][0], 0);
    CommitLayerSet();
    const LayerSet& s = Scene.Layers;
    EXPECT_STREQ(s.Names[LayerShownBackground], "blue");
    EXPECT_STREQ(s.Names[LayerShownCharacter + 2], "red");
    EXPECT_EQ(s.ShownBackgroundX, 5);
    EXPECT_EQ(s.ShownBackgroundY, 6);
    EXPECT_EQ(s.Placements[6].X, 30);
    EXPECT_EQ(s.Placements[6].Y, 40);
    EXPECT_EQ(s.Placements[6].Alpha, 77);
    EXPECT_EQ(TexturePixel(SlotShownBackground, 0, 0), Blue);
    EXPECT_EQ(TexturePixel(SlotShownLayers + 2, 39, 39), Red);
    EXPECT_EQ(TexturePixel(SlotShownLayers + 2, 40, 40), 0u);
}

// The frame's dispatch: a kind 5 with nothing remaining commits first and is
// drawn as kind 0; an unknown kind still running is cleared and shows the
// shown half without a commit.
TEST_F(SceneLayers, DrawSceneCommitsFinishedAndClearsUnknownKinds) {
    RunScript("FillLayers 1 255 0 0\nTransition 0 0\nFillLayers 1 0 0 255");
    struct Case {
        int Kind;
        int Remaining;
        DWORD Colour;
        int Committed;
    } cases[] = {{9, 5, Blue, 0}, {200, 5, Blue, 0}, {5, 0, Red, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Kind);
        Transition.Kind = c.Kind;
        Transition.Total = 100;
        std::vector<DWORD> pixels = DrawFrame(c.Remaining);
        EXPECT_EQ(Transition.Kind, TransitionNone);
        EXPECT_EQ(At(pixels, 400, 300), c.Colour);
        EXPECT_EQ(std::memcmp(Scene.Layers.Names[LayerShownBackground],
                              Scene.Layers.Names[LayerStagedBackground], LayerNameSize) == 0,
                  c.Committed == 1);
    }
}

// After the textures lost their contents every layer is rebuilt from its
// name: a red character layer at placement alpha 128 comes back as
// 0x80FF0000, black ones transparent, images reloaded, empty character names
// keep their textures and an empty background is cleared.
TEST_F(SceneLayers, ReloadRebuildsTheLayerTexturesFromTheirNames) {
    WriteSolidImage("blue", 40, 40, 0x0000FF);
    RunScript("FillLayers 0x1F 0 0 0\nSetBackground 0 0 \"blue\"\nFillLayers 2 0 0 255\n"
              "SetCgAlpha 0 128\nTransition 0 0\nFillLayers 1 0x30 0x20 0x10");
    std::strcpy(Scene.Layers.Names[LayerStagedCharacter + 3], "");
    for (int slot : {6, 15, -2, -1, 0, 1, 7, 8, 9, 10}) TextureSlots[slot]->Fill(0x12345678);
    ReloadSceneImages();
    EXPECT_EQ(TexturePixel(SlotShownBackground, 0, 0), Blue);
    EXPECT_EQ(TexturePixel(SlotShownBackground, 40, 40), 0u);
    EXPECT_EQ(TexturePixel(SlotShownLayers, 5, 5), 0x80FF0000u);
    EXPECT_EQ(TexturePixel(SlotShownLayers + 1, 5, 5), 0u);
    EXPECT_EQ(TexturePixel(SlotStagedLayers, 5, 5), 0x80FF0000u);
    EXPECT_EQ(TexturePixel(SlotStagedLayers + 3, 5, 5), 0x12345678u);
    EXPECT_EQ(TexturePixel(SlotStagedBackground, 5, 5), 0xFF102030u);
    Scene.Layers.Names[LayerShownBackground][0] = 0;
    ReloadSceneImages();
    EXPECT_EQ(TexturePixel(SlotShownBackground, 0, 0), 0u);
    // Names that fill their whole field without a terminator (as a damaged
    // save could hold) are read within the field.
    std::memset(Scene.Layers.Names, 'a', sizeof Scene.Layers.Names);
    ShownBackgroundTexture()->Fill(0x12345678);
    ReloadSceneImages();
    EXPECT_EQ(TexturePixel(SlotShownBackground, 0, 0), 0u);
    EXPECT_EQ(TexturePixel(SlotShownLayers, 0, 0), 0u);
}

// The tile pattern drifts with the tick: at 300 ticks a 64 x 32 tile starts
// at x = 44 - 64 = -20 and y = -12. A tile without size draws nothing.
TEST_F(SceneLayers, TiledBackgroundDriftsWithTheTick) {
    CTexture* tile = NULL;
    ASSERT_GE(Device->CreateTexture(&tile, 64, 32, D3DPOOL_MANAGED), 0);
    BYTE* bits = tile->Lock(0);
    ASSERT_NE(bits, nullptr);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 64; ++x)
            reinterpret_cast<DWORD*>(bits + y * tile->Pitch)[x] = TilePattern(x, y);
    tile->Unlock(0);
    CSpriteQuad quad;
    ASSERT_GE(quad.Init(Device), 0);
    RECT source = {0, 0, 64, 32};
    ASSERT_EQ(quad.Update(tile, &source, White, NULL), 0);
    LayoutQuads[37] = &quad;
    PanelTable[37].Source = Rect16{0, 0, 64, 32};
    SharedStore(TickCount, 300);
    ASSERT_EQ(Device->ClearTarget(White), 0);
    DrawTiledBackground();
    std::vector<DWORD> pixels = ReadBack();
    int wrong = 0;
    for (int y = 0; y < 600; ++y)
        for (int x = 0; x < 800; ++x)
            if (At(pixels, x, y) != TilePattern((x + 20) % 64, (y + 12) % 32) && wrong++ < 5)
                ADD_FAILURE() << x << "," << y << " is " << std::hex << At(pixels, x, y);
    EXPECT_EQ(wrong, 0);

    const Rect16 empty[] = {{0, 0, 0, 32}, {0, 0, 64, 0}, {10, 10, 5, 40}};
    for (const Rect16& r : empty) {
        PanelTable[37].Source = r;
        ASSERT_EQ(Device->ClearTarget(White), 0);
        DrawTiledBackground();
        EXPECT_EQ(At(ReadBack(), 400, 300), Black);
    }
    LayoutQuads[37] = NULL;
    PanelTable[37] = PanelDef{};
    SharedStore(TickCount, 0);
    delete tile;
}

// The hovered hotspot of the shown image-map choice: its normal image part
// from staged layer 0 (the pressed part from staged layer 2 while the left
// button is held), or without one a green box pulsing with the tick; a
// selection that is not one of the kept hotspots draws nothing, and neither
// does the set-up wait.
TEST_F(SceneLayers, HotspotHighlightShowsOnlyAValidSelection) {
    WriteSolidImage("normal", 100, 100, 0xFF0000);
    WriteSolidImage("pressed", 100, 100, 0x0000FF);
    RunScript("FillLayers 1 255 255 255\nTransition 0 0\nSetCg 0 0 0 \"normal\"\n"
              "SetCg 2 0 0 \"pressed\"");
    Scene.Choice.ImageChoiceShown = 1;
    Scene.Choice.ItemCount = 2;
    Hotspot& part = Scene.HotspotTable[0];
    part.Normal = HotspotRect{0, 0, 30, 20};
    part.Pressed = HotspotRect{10, 10, 40, 30};
    part.X1 = 500;
    part.Y1 = 400;
    Hotspot& box = Scene.HotspotTable[1];
    box.Area = HotspotRect{200, 150, 260, 190};
    struct Case {
        int Selection;
        int Tick;
        int Wait;
        int Held; // the left mouse button
        DWORD AtPart;
        int BoxRed; // red channel inside the box: 255 for no box
    } cases[] = {
        {1, 0, WaitClick, 0, Red, 255},      {1, 0, WaitClick, 1, Blue, 255},
        {2, 0, WaitClick, 0, White, 207},    {2, 100, WaitClick, 1, White, 157},
        {2, 0, WaitImageMap, 0, White, 255}, {3, 0, WaitClick, 0, White, 255},
        {0, 0, WaitClick, 0, White, 255},    {-1, 0, WaitClick, 0, White, 255},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.Selection << " at " << c.Tick << " held " << c.Held);
        MouseState.LeftDown = c.Held;
        Scene.Choice.Selection = c.Selection;
        SharedStore(TickCount, c.Tick);
        Script.WaitState = c.Wait;
        std::vector<DWORD> pixels = DrawFrame(0);
        EXPECT_EQ(At(pixels, 500, 400), c.AtPart);
        EXPECT_EQ(At(pixels, 529, 419), c.AtPart);
        EXPECT_EQ(At(pixels, 530, 400), White);
        EXPECT_NEAR(Channel(At(pixels, 230, 170), 16), c.BoxRed, 2);
        EXPECT_EQ(Channel(At(pixels, 230, 170), 8), 255);
        EXPECT_EQ(At(pixels, 199, 170), White);
        EXPECT_EQ(At(pixels, 260, 170), White);
    }
    MouseState.LeftDown = 0;
    Scene.Choice.ImageChoiceShown = 0;
    Scene.Choice.Selection = 1;
    ASSERT_EQ(Device->ClearTarget(White), 0);
    DrawHotspotHighlight();
    EXPECT_EQ(At(ReadBack(), 500, 400), White);
    SharedStore(TickCount, 0);
}
