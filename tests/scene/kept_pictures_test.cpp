// Effects that draw from pictures kept across frames show, frame after frame,
// exactly what drawing everything anew shows: the quake of the whole scene
// (its picture drawn once into a render target and moved), the random lines
// (the rows shown so far kept in a render target), and the transitions
// between halves that render only black (the steady black frame, which the
// device then does not present again). The references are drawn on the same
// device the way each effect is defined, texture by texture and row by row.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "graphics/graphics_device.h"
#include "platform/shared_int.h"
#include "scene/scene_layers.h"
#include "scene/transition_state.h"
#include "scene/transitions.h"
#include "scene_fixture.h"
#include "script/scene_state.h"
#include "shell/system_textures.h"

namespace {

constexpr DWORD Black = 0xFF000000u;
constexpr DWORD White = 0xFFFFFFFFu;

// A different colour every few pixels, so that a picture drawn a pixel off
// or a row taken from the wrong place shows.
DWORD Background(int x, int y) {
    return ((x * 5) & 0xFF) << 16 | ((y * 3) & 0xFF) << 8 | ((x ^ y) & 0xFF) | 0x010101;
}
DWORD Character(int x, int y) {
    return (x / 8 + y / 8) % 2 ? 0xF0A040 : 0x2060E0;
}
DWORD OtherBackground(int x, int y) {
    return ((y * 7) & 0xFF) << 16 | ((x * 2) & 0xFF) << 8 | 0x808001;
}

int CountDifferent(const std::vector<DWORD>& pixels, const std::vector<DWORD>& expected) {
    int wrong = 0;
    for (size_t i = 0; i < pixels.size(); ++i)
        if (pixels[i] != expected[i] && wrong++ < 5)
            ADD_FAILURE() << "pixel " << i % 800 << "," << i / 800 << " is " << std::hex
                          << pixels[i] << " not " << expected[i];
    return wrong;
}

} // namespace

class KeptPictures : public SceneTest {
protected:
    // A background larger than the view placed up and left, a character
    // reaching past the left edge at alpha 200 and one past the right edge.
    void ShakyScene() {
        WriteImage("room", 900, 700, Background);
        WriteImage("aoi", 200, 400, Character);
        RunScript("SetBackground -20 -10 \"room\"\nSetCg 0 -60 100 \"aoi\"\nSetCgAlpha 0 200\n"
                  "SetCg 1 700 150 \"aoi\"\nTransition 0 0");
    }

    // The quake as its definition draws it: the black quad, then the shown
    // background and the shown character layers 3 ... 0 at their places,
    // those of the mask moved by the offset.
    std::vector<DWORD> QuakeReference(int remaining) {
        int dx, dy;
        QuakeOffset(Transition.Total, remaining, Transition.Parameter, &dx, &dy);
        unsigned mask = static_cast<unsigned>(Transition.Parameter) >> 16;
        if (mask == 0) mask = 0xFFFFFFFFu;
        const LayerSet& s = Scene.Layers;
        Device->ClearTarget(Black);
        Device->DrawSprite(0, 0, NULL, NULL, BlendNoAlpha, Black, NULL, 0, 0, 0);
        int moved = mask & 1;
        Device->DrawSprite(s.ShownBackgroundX + moved * dx, s.ShownBackgroundY + moved * dy,
                           ShownBackgroundTexture(), NULL, BlendNoAlpha, White, NULL, 0, 0, 0);
        for (int i = 3; i >= 0; --i) {
            const LayerPlacement& p = s.Placements[4 + i];
            moved = (mask >> (i + 1)) & 1;
            Device->DrawSprite(p.X + moved * dx, p.Y + moved * dy, ShownLayerTexture(i), NULL,
                               BlendAlpha, static_cast<DWORD>(p.Alpha) << 24 | 0xFFFFFF, NULL, 0, 0,
                               0);
        }
        return ReadBack();
    }

    // The random lines as defined: the shown half rendered, its rows 0 ... n
    // of the row table drawn one by one onto the black frame.
    std::vector<DWORD> LinesReference(int remaining) {
        int n = (Transition.Total - remaining) * 599 / Transition.Total;
        RenderShownScene();
        Device->ClearTarget(Black);
        for (int k = 0; k <= n && k < TransitionRowCount; ++k) {
            RECT row = {0, TransitionRowTable[k], 799, TransitionRowTable[k] + 1};
            Device->DrawSprite(0, row.top, SceneTargetTexture(), &row, BlendAlpha, White, NULL, 0,
                               0, 0);
        }
        return ReadBack();
    }

    // The move as defined: the black quad, the shown background and over it
    // the staged one faded in (through the staged half's render target) at
    // the interpolated place (a staged background that is the shown picture,
    // faded in over itself, shows that picture: nothing is drawn), then the
    // character layers 3 ... 0 at their interpolated places and alphas, the
    // shown textures for the first half.
    std::vector<DWORD> MoveReference(int remaining, bool samePicture) {
        const int t = (Transition.Total - remaining) * 800 / Transition.Total, u = 800 - t;
        const LayerSet& s = Scene.Layers;
        Device->ClearTarget(Black);
        Device->DrawSprite(0, 0, NULL, NULL, BlendNoAlpha, Black, NULL, 0, 0, 0);
        const int bx = (s.ShownBackgroundX * u + s.StagedBackgroundX * t) / 800;
        const int by = (s.ShownBackgroundY * u + s.StagedBackgroundY * t) / 800;
        Device->DrawSprite(bx, by, ShownBackgroundTexture(), NULL, BlendNoAlpha, White, NULL, 0, 0,
                           0);
        if (!samePicture) {
            CTexture* staged = StagedBackgroundTexture();
            RenderBackgroundIntoStagedTarget(staged, bx, by, NULL);
            RECT part = {bx, by, bx + staged->Width(), by + staged->Height()};
            CTexture* target = StagedSceneTargetTexture();
            Device->DrawSprite(bx, by, target, &part, SceneTargetBlend(target),
                               static_cast<DWORD>(t * 255 / 799) << 24 | 0xFFFFFF, NULL, 0, 0, 0);
        }
        for (int i = 3; i >= 0; --i) {
            const LayerPlacement& shown = s.Placements[4 + i];
            const LayerPlacement& next = s.Placements[i];
            if (IsEmptyCharacterLayerName(s.Names[LayerStagedCharacter + i]) ||
                (shown.Alpha == 0 && next.Alpha == 0))
                continue;
            const int alpha = (shown.Alpha * u + next.Alpha * t) / 800;
            Device->DrawSprite((shown.X * u + next.X * t) / 800, (shown.Y * u + next.Y * t) / 800,
                               t < 400 ? ShownLayerTexture(i) : StagedLayerTexture(i), NULL,
                               BlendAlpha, static_cast<DWORD>(alpha) << 24 | 0xFFFFFF, NULL, 0, 0,
                               0);
        }
        return ReadBack();
    }
};

// A character walking over a background that stays shows that background
// under it: the staged background, the shown picture (shared, or loaded
// again from the same image), faded in over itself shows that picture. A new
// background fades in as defined.
TEST_F(KeptPictures, MoveShowsWhatFadingTheStagedBackgroundInShows) {
    ShakyScene();
    WriteImage("sky", 800, 600, OtherBackground);
    struct Case {
        const char* Line;
        bool SamePicture; // the staged background holds the shown one's pixels
    } cases[] = {
        {"SetCg 0 300 100 \"aoi\"\nTransition 8 100", true},
        {"SetCg 0 -60 100 \"aoi\"\nSetCgAlpha 0 90\nTransition 8 100", true},
        {"SetBackground 0 0 \"sky\"\nSetCg 1 400 150 \"aoi\"\nTransition 8 100", false},
        {"SetBackground -20 -10 \"room\"\nTransition 8 100", false},
        {"SetBackground 0 0 \"room\"\nSetCg 0 100 120 \"aoi\"\nTransition 8 100", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Line);
        RunScript(c.Line);
        ASSERT_EQ(Transition.Kind, TransitionMove);
        for (int a = 100; a > 0; a -= 9) {
            SCOPED_TRACE(a);
            std::vector<DWORD> frame = DrawFrame(a);
            EXPECT_EQ(CountDifferent(frame, MoveReference(a, c.SamePicture)), 0);
        }
        DrawFrame(0); // the commit
    }
}

// A move over a background that stays draws nothing into the staged half's
// render target, and a frame changes only where a character moves: with no
// character moving, the frames after the first are not presented again. A
// new background fades in through the target, frame after frame.
TEST_F(KeptPictures, MoveOverTheSameBackgroundRedrawsOnlyWhatMoves) {
    ShakyScene();
    WriteImage("sky", 800, 600, OtherBackground);
    struct Case {
        const char* Line;
        bool SamePicture;
        bool Moves; // a character moves
    } cases[] = {
        {"Transition 8 100", true, false},
        {"SetBackground -20 -10 \"room\"\nTransition 8 100", true, false},
        {"SetCg 0 300 100 \"aoi\"\nTransition 8 100", true, true},
        {"SetBackground 0 0 \"sky\"\nTransition 8 100", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Line);
        RunScript(c.Line);
        ASSERT_EQ(Transition.Kind, TransitionMove);
        Device->Present(); // what the case before drew
        const unsigned uses = StagedTargetUses();
        int presented = 0;
        for (int a = 100; a > 40; a -= 7) {
            Device->BeginScene();
            Device->ClearTarget(Black);
            DrawScene(a);
            Device->EndScene();
            HRESULT hr = Device->Present();
            ASSERT_GE(hr, 0);
            presented += a < 100 && hr == S_OK;
        }
        EXPECT_EQ(StagedTargetUses() == uses, c.SamePicture);
        EXPECT_EQ(presented, c.SamePicture && !c.Moves ? 0 : 8);
        DrawFrame(0); // the commit
    }
}

TEST_F(KeptPictures, QuakeShowsWhatItsLayersDrawnOneByOneShow) {
    ShakyScene();
    struct Case {
        const char* Line;
        int Total;
    } cases[] = {
        {"Quake 0 0x0A06 200", 200},    // everything shakes: the kept picture
        {"Quake 0x1F 0x0A06 200", 200}, // the same, every mask bit set
        {"Quake 0 0x70D4 200", 200},    // 112 and 212 pixels: the margins' limits
        {"Quake 0x01 0x0304 200", 200}, // the background alone
        {"Quake 0 0x7108 200", 200},    // beyond the margin: drawn layer by layer
        {"Quake 0 0x06D5 200", 200},    // 213 pixels up and down, beyond the margin
        {"Quake 0 0x0A06 40", 40},      // the shake dying away over its last ticks
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Line);
        RunScript(c.Line);
        ASSERT_EQ(Transition.Kind, TransitionQuake);
        // A period and a half of the sine: offsets either way (at their
        // largest 6 and 18 ticks in), and zero.
        for (int a = c.Total; a > c.Total - 36; a -= 3) {
            SCOPED_TRACE(a);
            std::vector<DWORD> frame = DrawFrame(a);
            EXPECT_EQ(CountDifferent(frame, QuakeReference(a)), 0);
        }
        Transition.Kind = TransitionNone;
    }
}

TEST_F(KeptPictures, RandomLinesShowTheRowsDrawnAnewFrameAfterFrame) {
    ShakyScene();
    RunScript("Transition 1 100");
    ASSERT_EQ(Transition.Kind, TransitionRandomLines);
    struct Step {
        int Remaining;
        const char* Between; // what happens before the frame
    } steps[] = {
        {100, "first frame"},
        {97, "next frame"},
        {97, "the same frame again"},
        {90, "a few rows on"},
        {80, "the staged half rendered in between"},
        {70, "the shown background changed"},
        {60, "the row table shuffled again"},
        {75, "back to fewer rows"},
        {1, "the last frame"},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.Between);
        if (std::strcmp(s.Between, "the staged half rendered in between") == 0) RenderStagedScene();
        if (std::strcmp(s.Between, "the shown background changed") == 0) {
            WriteImage("sky", 800, 600, OtherBackground);
            char name[LayerNameSize] = "sky"; // a layer name field
            LoadLayerImage(ShownBackgroundTexture(), name);
        }
        if (std::strcmp(s.Between, "the row table shuffled again") == 0) ShuffleTransitionRows();
        std::vector<DWORD> frame = DrawFrame(s.Remaining);
        EXPECT_EQ(CountDifferent(frame, LinesReference(s.Remaining)), 0);
    }
}

// Between halves that render only black every frame of every kind is the
// black frame; after the first the device presents none of them again. A
// half with a picture in it is presented frame after frame.
TEST_F(KeptPictures, TransitionsBetweenBlackHalvesArePresentedOnce) {
    const char* lines[] = {
        "Transition 1 100",
        "Transition 2 100",
        "Transition 3 100",
        "Transition 4 100",
        "Transition 5 100",
        "Transition 6 100",
        "Transition 7 100",
        "Transition 8 100",
        "Quake 0 0x0A06 100",
        "PushTransition 3 100",
        "TransitionParam 131 100 0x0104",
    };
    for (const char* line : lines) {
        SCOPED_TRACE(line);
        // The shown half as a reset leaves it (empty, cleared textures), the
        // staged one filled with black.
        std::memset(&Scene.Layers, 0, sizeof Scene.Layers);
        for (int slot : {SlotShownBackground, SlotStagedBackground}) TextureSlots[slot]->Fill(0);
        for (int i = 0; i < 4; ++i) {
            ShownLayerTexture(i)->Fill(0);
            StagedLayerTexture(i)->Fill(0);
        }
        RunScript(std::string("FillLayers 0x1F 0 0 0\n") + line);
        ASSERT_NE(Transition.Kind, TransitionNone);
        Device->Present(); // what the case before drew
        int presented = 0;
        for (int a = 100; a > 40; a -= 7) {
            Device->BeginScene();
            Device->ClearTarget(Black);
            DrawScene(a);
            Device->EndScene();
            HRESULT hr = Device->Present();
            ASSERT_GE(hr, 0);
            presented += a < 100 && hr == S_OK;
        }
        EXPECT_EQ(presented, 0);
        std::vector<DWORD> frame = DrawFrame(50);
        EXPECT_EQ(CountDifferent(frame, std::vector<DWORD>(800 * 600, Black)), 0);
        Transition.Kind = TransitionNone;
    }
    // A character on the staged half: the crossfade shows it coming in.
    WriteImage("aoi", 200, 400, Character);
    RunScript("SetCg 0 300 100 \"aoi\"\nTransition 3 100");
    Device->Present();
    int presented = 0;
    for (int a = 100; a > 40; a -= 7) {
        Device->BeginScene();
        Device->ClearTarget(Black);
        DrawScene(a);
        Device->EndScene();
        presented += Device->Present() == S_OK && a < 100;
    }
    EXPECT_GT(presented, 5);
}
