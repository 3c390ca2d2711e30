// Every transition kind drawn on the real device at fixed remaining counts and
// read back, and every kind run through its opcode to the commit.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "graphics/graphics_device.h"
#include "platform/shared_int.h"
#include "scene/scene_layers.h"
#include "scene/transition_state.h"
#include "scene/transitions.h"
#include "scene_fixture.h"
#include "script/scene_state.h"
#include "script/script_state.h"
#include "shell/frame_driver.h"

namespace {

constexpr DWORD Black = 0xFF000000u;
constexpr DWORD White = 0xFFFFFFFFu;
constexpr DWORD Red = 0xFFFF0000u;
constexpr DWORD Blue = 0xFF0000FFu;

// Blocks of 16 pixels in three colours, a different set for each half, so a
// part drawn one pixel off shows at the block edges.
DWORD ShownPattern(int x, int y) {
    const DWORD colours[3] = {0x0000FF, 0x00FFFF, 0xFF00FF};
    return colours[(x / 16 + y / 16) % 3];
}
DWORD StagedPattern(int x, int y) {
    const DWORD colours[3] = {0xFF0000, 0x00FF00, 0xFFFF00};
    return colours[(x / 16 + y / 16) % 3];
}

int Channel(DWORD colour, int shift) {
    return (colour >> shift) & 0xFF;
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

class Transitions : public SceneTest {
protected:
    // The shown background solid shown (0xRRGGBB), the staged one staged.
    void SolidHalves(DWORD shown, DWORD staged) {
        RunScript(Fill(shown) + "Transition 0 0\n" + Fill(staged));
    }
    static std::string Fill(DWORD rgb) {
        return "FillLayers 1 " + std::to_string(rgb & 0xFF) + " " +
               std::to_string((rgb >> 8) & 0xFF) + " " + std::to_string(rgb >> 16) + "\n";
    }
};

// Kind 1 brings the shown scene up row by row in the shuffled order: its first
// frame shows exactly the row of table entry 0, half-way 300 rows (entries 0
// to 299).
TEST_F(Transitions, RandomLinesShowRowsOfTheShownSceneInTableOrder) {
    SolidHalves(0xFFFFFF, 0xFF0000);
    RunScript("Transition 1 100");
    ASSERT_EQ(Transition.Kind, TransitionRandomLines);
    struct Case {
        int Remaining;
        int Rows;
    } cases[] = {{100, 1}, {50, 300}, {1, 594}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Remaining);
        std::vector<DWORD> expected(800 * 600, Black);
        for (int k = 0; k < c.Rows; ++k)
            for (int x = 0; x < 799; ++x) expected[TransitionRowTable[k] * 800 + x] = White;
        EXPECT_EQ(CountDifferent(DrawFrame(c.Remaining), expected), 0);
    }
}

// Kind 3 over 100 ticks at 75 remaining draws the staged scene at alpha 64
// over the shown one.
TEST_F(Transitions, CrossfadeDrawsTheStagedSceneAtItsElapsedAlpha) {
    SolidHalves(0x0000FF, 0xFF0000);
    struct Case {
        const char* Line;
        int Remaining;
        int Alpha;
    } cases[] = {{"Transition 3 100", 75, 64},
                 {"Transition 4 100", 75, 64},
                 {"Transition 3 100", 100, 0},
                 {"Transition 3 200", 1, 254}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Line);
        RunScript(c.Line);
        DWORD p = At(DrawFrame(c.Remaining), 400, 300);
        EXPECT_NEAR(Channel(p, 16), c.Alpha, 2) << std::hex << p;
        EXPECT_NEAR(Channel(p, 0), 255 - c.Alpha, 2) << std::hex << p;
    }
}

// Kind 5 at its first frame: the rows at places 0-407 of the table show only
// the shown scene; the others have the staged scene from 795 (places 408-431)
// down to 767 (places 576-598); half-way the edges are 431 minus the stagger.
TEST_F(Transitions, JaggedWipeStaggersEachRowsEdge) {
    SolidHalves(0x0000FF, 0xFF0000);
    RunScript("Transition 5 100");
    struct Case {
        int Remaining;
        int Place;
        int Edge; // first staged column, 799 for none
    } cases[] = {{100, 0, 799},   {100, 407, 799}, {100, 408, 795}, {100, 431, 795},
                 {100, 432, 791}, {100, 575, 771}, {100, 576, 767}, {100, 598, 767},
                 {50, 0, 431},    {50, 24, 427},   {50, 598, 335},  {1, 598, 0}};
    int lastRemaining = -1;
    std::vector<DWORD> pixels;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.Remaining << " place " << c.Place);
        if (c.Remaining != lastRemaining) pixels = DrawFrame(lastRemaining = c.Remaining);
        int y = TransitionRowTable[c.Place];
        for (int x = 0; x < 800; ++x) {
            DWORD expected = x >= c.Edge && x < 799 ? Red : Blue;
            ASSERT_EQ(At(pixels, x, y), expected) << "x " << x;
        }
    }
}

// Kind 7 half-way: bands of 8 rows at every multiple of 16 down to the bottom
// (the last band stops before row 599); at the first frame nothing.
TEST_F(Transitions, BlindsGrowBandsOfSixteenRows) {
    SolidHalves(0xFFFFFF, 0xFF0000);
    RunScript("Transition 7 100");
    struct Case {
        int Remaining;
        int Height;
    } cases[] = {{100, 0}, {50, 8}, {1, 15}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Remaining);
        std::vector<DWORD> expected(800 * 600, Black);
        for (int y = 0; y < 599; ++y)
            if (y % 16 < c.Height)
                for (int x = 0; x < 799; ++x) expected[y * 800 + x] = White;
        EXPECT_EQ(CountDifferent(DrawFrame(c.Remaining), expected), 0);
    }
}

// Kinds 2 and 6 half-way: two staged copies offset by the table's 199 (149)
// pixels either way, each at alpha 128, over the shown scene: where only one
// copy reaches, half the staged colour; where both overlap, three quarters.
TEST_F(Transitions, ConvergingCopiesMeetAtTheirTableOffsets) {
    SolidHalves(0x000000, 0xFFFFFF);
    struct Case {
        const char* Line;
        int X, Y;
        int Level;
    } cases[] = {
        {"Transition 2 100", 100, 300, 128}, {"Transition 2 100", 198, 300, 128},
        {"Transition 2 100", 199, 300, 192}, {"Transition 2 100", 700, 300, 192},
        {"Transition 6 100", 400, 100, 128}, {"Transition 6 100", 400, 148, 128},
        {"Transition 6 100", 400, 149, 192}, {"Transition 6 100", 400, 500, 192},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.Line << " at " << c.X << "," << c.Y);
        RunScript(c.Line);
        DWORD p = At(DrawFrame(50), c.X, c.Y);
        EXPECT_NEAR(Channel(p, 8), c.Level, 3) << std::hex << p;
    }
    EXPECT_EQ(TransitionColumnTable[399], 199);
    EXPECT_EQ(TransitionRowTable[299], 149);
}

// Kind 8: layers with equal placements stay in place and change from the
// shown to the staged image at t = 400; placements and alphas in between.
TEST_F(Transitions, MoveBlendsPlacementsAndSwitchesImagesHalfWay) {
    WriteSolidImage("bluedot", 20, 20, 0x0000FF);
    WriteSolidImage("reddot", 20, 20, 0xFF0000);
    struct Case {
        int StagedX;
        int Remaining;
        int X;
        DWORD Colour;
    } cases[] = {
        {100, 401, 100, Blue}, {100, 400, 100, Red}, {300, 400, 200, Red}, {300, 600, 150, Blue}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.StagedX << " at " << c.Remaining);
        RunScript("FillLayers 0x1F 0 0 0\nSetCg 0 100 100 \"bluedot\"\nTransition 0 0\n"
                  "SetCg 0 " +
                  std::to_string(c.StagedX) + " 100 \"reddot\"\nTransition 8 800");
        std::vector<DWORD> pixels = DrawFrame(c.Remaining);
        EXPECT_EQ(At(pixels, c.X, 100), c.Colour);
        EXPECT_EQ(At(pixels, c.X + 19, 119), c.Colour);
        EXPECT_EQ(At(pixels, c.X - 1, 110), Black);
        EXPECT_EQ(At(pixels, c.X + 20, 110), Black);
    }
}

// The quake's offset: 0x0410 at six ticks in gives dy 15 and dx 3 (in float
// the sine would round to 1 and give 16); below 128 remaining the amplitudes
// shrink.
TEST_F(Transitions, QuakeOffsetFollowsTheSine) {
    struct Case {
        int Total, Remaining, Parameter;
        int Dx, Dy;
    } cases[] = {
        {200, 194, 0x0410, 3, 15},   {200, 200, 0x0410, 0, 0}, {200, 188, 0x0410, 0, 0},
        {200, 182, 0x0410, -3, -15}, {94, 64, 0x0410, 1, 7},   {200, 194, 0x30410, 3, 15},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.Total << " " << c.Remaining);
        int dx = 99, dy = 99;
        QuakeOffset(c.Total, c.Remaining, c.Parameter, &dx, &dy);
        EXPECT_EQ(dx, c.Dx);
        EXPECT_EQ(dy, c.Dy);
    }
}

// Kind 129 on screen: the mask picks what shakes. Character layers shake at
// their shown placement (the staged one was moved and shows only at the
// commit).
TEST_F(Transitions, QuakeShakesTheMaskedLayersOfTheShownScene) {
    WriteSolidImage("box", 50, 50, 0xFFFFFF);
    WriteSolidImage("reddot", 20, 20, 0xFF0000);
    struct Case {
        int Mask;
        int BoxX, BoxY, DotX, DotY;
    } cases[] = {{0, 103, 115, 403, 315}, {1, 103, 115, 400, 300}, {2, 100, 100, 403, 315}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Mask);
        RunScript("SetBackground 100 100 \"box\"\nSetCg 0 400 300 \"reddot\"\nTransition 0 0\n"
                  "SetCg 0 600 50 \"\"\nQuake " +
                  std::to_string(c.Mask) + " 0x0410 200");
        ASSERT_EQ(Transition.Kind, TransitionQuake);
        std::vector<DWORD> pixels = DrawFrame(194);
        EXPECT_EQ(At(pixels, c.BoxX, c.BoxY), White);
        EXPECT_EQ(At(pixels, c.BoxX - 1, c.BoxY + 10), Black);
        EXPECT_EQ(At(pixels, c.BoxX + 10, c.BoxY - 1), Black);
        EXPECT_EQ(At(pixels, c.DotX, c.DotY), Red);
        EXPECT_EQ(At(pixels, c.DotX + 19, c.DotY + 19), Red);
        EXPECT_EQ(At(pixels, c.DotX - 1, c.DotY + 5), Black);
        EXPECT_EQ(At(pixels, 605, 55), Black);
    }
}

// Kind 130 half-way in each of the eight directions (9 acts as 0): the parts
// of the shown and staged scenes land where their table puts them.
TEST_F(Transitions, PushMovesBothScenesInEveryDirection) {
    WriteImage("shown", 800, 600, ShownPattern);
    WriteImage("staged", 800, 600, StagedPattern);
    struct Part {
        int Left, Top, Right, Bottom, X, Y;
    };
    struct Case {
        int Direction;
        Part Shown, Staged;
    } cases[] = {
        {0, {0, 299, 799, 599, 0, 0}, {0, 0, 799, 299, 0, 300}},
        {1, {0, 299, 400, 599, 399, 0}, {400, 0, 799, 299, 0, 300}},
        {2, {0, 0, 400, 599, 399, 0}, {400, 0, 799, 599, 0, 0}},
        {3, {0, 0, 400, 300, 399, 299}, {400, 300, 799, 599, 0, 0}},
        {4, {0, 0, 799, 300, 0, 299}, {0, 300, 799, 599, 0, 0}},
        {5, {399, 0, 799, 300, 0, 299}, {0, 300, 399, 599, 400, 0}},
        {6, {399, 0, 799, 599, 0, 0}, {0, 0, 399, 599, 400, 0}},
        {7, {399, 299, 799, 599, 0, 0}, {0, 0, 399, 299, 400, 300}},
        {9, {0, 299, 799, 599, 0, 0}, {0, 0, 799, 299, 0, 300}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Direction);
        RunScript("SetBackground 0 0 \"shown\"\nTransition 0 0\nSetBackground 0 0 \"staged\"\n"
                  "PushTransition " +
                  std::to_string(c.Direction) + " 100");
        ASSERT_EQ(Transition.Kind, TransitionPush);
        std::vector<DWORD> expected(800 * 600, Black);
        auto paint = [&](const Part& p, DWORD (*pattern)(int, int)) {
            for (int y = p.Top; y < p.Bottom; ++y)
                for (int x = p.Left; x < p.Right; ++x)
                    expected[(p.Y + y - p.Top) * 800 + p.X + x - p.Left] =
                        0xFF000000u | pattern(x, y);
        };
        paint(c.Shown, ShownPattern);
        paint(c.Staged, StagedPattern);
        EXPECT_EQ(CountDifferent(DrawFrame(50), expected), 0);
    }
}

// At the first frame of a push the staged part has no area and is not drawn.
TEST_F(Transitions, PushFirstFrameShowsTheShownSceneAlone) {
    SolidHalves(0x0000FF, 0xFF0000);
    RunScript("PushTransition 2 100");
    std::vector<DWORD> pixels = DrawFrame(100);
    EXPECT_EQ(At(pixels, 0, 0), Blue);
    EXPECT_EQ(At(pixels, 798, 598), Blue);
    EXPECT_EQ(At(pixels, 799, 300), Black);
}

// The soft wipe's corner alphas: f 4, n 2 at b 256 opens the top corners
// fully and the bottom ones at 2; an odd stripe turns the direction round.
TEST_F(Transitions, SoftWipeCornerAlphas) {
    struct Case {
        unsigned B, F, N, Cx, Cy;
        unsigned Alpha;
    } cases[] = {
        {256, 4, 2, 0, 0, 255},   {256, 4, 2, 799, 0, 255}, {256, 4, 2, 0, 599, 2},
        {256, 4, 2, 799, 599, 2}, {256, 4, 3, 0, 599, 255}, {0, 4, 2, 0, 0, 0},
        {128, 2, 1, 799, 0, 0},   {300, 2, 1, 0, 0, 255},   {1, 8, 1, 0, 600, 255},
        {0, 8, 1, 0, 600, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(GetSoftWipeCornerAlpha(c.B, c.F, c.N, c.Cx, c.Cy), c.Alpha)
            << c.B << " " << c.F << " " << c.N << " " << c.Cx << "," << c.Cy;
    }
    // Every direction, corner and stripe bit, at every progress: no division
    // by zero (the sanitizer builds would stop here) and alphas in range.
    const unsigned corners[4][2] = {{0, 0}, {0, 599}, {799, 0}, {799, 599}};
    for (unsigned f = 0; f < 256; ++f)
        for (unsigned n : {1u, 2u, 3u, 256u})
            for (unsigned b : {0u, 1u, 254u, 255u, 256u, 511u})
                for (const auto& corner : corners) {
                    unsigned alpha = GetSoftWipeCornerAlpha(b, f, n, corner[0], corner[1]);
                    ASSERT_LE(alpha, 255u);
                    if (b == 0) {
                        ASSERT_EQ(alpha, 0u);
                    }
                }
}

// Kind 131 on screen: the staged background comes in from the top with the
// corner alphas blended down the view; a character layer reaches its
// placement's alpha half-way and keeps it (it does not start again from 0).
TEST_F(Transitions, SoftWipeFadesTheStagedHalfInWithItsCorners) {
    WriteSolidImage("dot", 20, 20, 0xFFFFFF);
    RunScript("FillLayers 0x1F 0 0 0\nTransition 0 0\nFillLayers 1 255 255 255\n"
              "TransitionParam 131 512 0x0104");
    ASSERT_EQ(Transition.Kind, TransitionSoftWipe);
    std::vector<DWORD> pixels = DrawFrame(256);
    EXPECT_GE(Channel(At(pixels, 400, 0), 0), 250);
    EXPECT_NEAR(Channel(At(pixels, 400, 299), 0), 128, 4);
    EXPECT_LE(Channel(At(pixels, 400, 598), 0), 4);

    EXPECT_EQ(SoftWipeLayerAlpha(255, 256), 255);
    EXPECT_EQ(SoftWipeLayerAlpha(255, 511), 255);
    EXPECT_EQ(SoftWipeLayerAlpha(128, 128), 64);
    EXPECT_EQ(SoftWipeLayerAlpha(200, 0), 0);
    RunScript("FillLayers 0x1F 0 0 0\nTransition 0 0\nSetCg 0 300 400 \"dot\"\n"
              "TransitionParam 131 512 0x0104");
    pixels = DrawFrame(128); // b = 384
    EXPECT_EQ(At(pixels, 310, 410), White);
}

// The row and band parts of the scene render target show the scene exactly as
// the steady frame does, mid-tones included.
TEST_F(Transitions, PartsOfTheSceneShowItAsTheSteadyFrameDoes) {
    SolidHalves(0x806040, 0x806040);
    DWORD steady = At(DrawFrame(0), 400, 300);
    struct Case {
        const char* Line;
        int Remaining;
        int X, Y; // a pixel the effect draws from the scene target
    } cases[] = {
        {"Transition 7 100", 50, 400, 0},
        {"Transition 5 100", 50, 500, -1}, // the row at place 0 of the table
        {"Transition 1 100", 100, 400, -1},
        {"PushTransition 0 100", 50, 400, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Line);
        RunScript(c.Line);
        int y = c.Y < 0 ? TransitionRowTable[0] : c.Y;
        EXPECT_EQ(At(DrawFrame(c.Remaining), c.X, y), steady) << std::hex << steady;
    }
}

// The move and the soft wipe draw the staged background as the steady frame
// does: their last frame is the committed frame (within a unit of rounding),
// mid-tones included, so nothing brightens and snaps back at the commit.
TEST_F(Transitions, LastFramesOfMoveAndSoftWipeAreTheCommittedFrame) {
    WriteSolidImage("mid", 300, 200, 0x806040);
    const std::string offset = "SetBackground -100 -50 \"mid\"\n";
    struct Case {
        bool Offset; // both halves a smaller picture reaching past the view's corner
        const char* Line;
        int Remaining; // the last frame before the commit
    } cases[] = {
        {false, "Transition 8 800", 1},
        {false, "TransitionParam 131 512 0x0104", 1},
        {true, "Transition 8 800", 1},
        {true, "TransitionParam 131 512 0x0104", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.Line << (c.Offset ? " offset" : ""));
        if (c.Offset)
            RunScript(Fill(0) + offset + "Transition 0 0\n" + Fill(0) + offset);
        else
            SolidHalves(0x806040, 0x806040);
        RunScript(c.Line);
        std::vector<DWORD> last = DrawFrame(c.Remaining);
        std::vector<DWORD> committed = DrawFrame(0);
        int differing = 0;
        for (size_t i = 0; i < last.size(); ++i)
            for (int shift : {0, 8, 16})
                if (std::abs(Channel(last[i], shift) - Channel(committed[i], shift)) > 1) {
                    if (differing++ < 3)
                        ADD_FAILURE() << "pixel " << i % 800 << "," << i / 800 << " is " << std::hex
                                      << last[i] << " then " << committed[i];
                    break;
                }
        EXPECT_EQ(differing, 0);
        EXPECT_NE(At(committed, 100, 100), Black);
    }
}

// A transition whose total is 0 draws nothing of its own.
TEST_F(Transitions, ZeroTotalDrawsNothing) {
    SolidHalves(0xFFFFFF, 0xFF0000);
    Transition.Total = 0;
    SharedStore(Transition.Remaining, 5);
    for (int kind : {1, 2, 5, 6, 7, 8, 129, 130}) {
        SCOPED_TRACE(kind);
        Transition.Kind = kind;
        std::vector<DWORD> pixels = DrawFrame(5);
        EXPECT_EQ(At(pixels, 400, 300), Black);
    }
}

// Every kind, started by its opcode, runs frame by frame to the commit: the
// staged half is shown and the script goes on.
TEST_F(Transitions, EveryKindRunsToItsCommit) {
    const char* lines[] = {
        "Transition 1 4",
        "Transition 2 4",
        "Transition 3 4",
        "Transition 4 4",
        "Transition 5 4",
        "Transition 6 4",
        "Transition 7 4",
        "Transition 8 4",
        "Quake 0 0x0410 4",
        "PushTransition 3 4",
        "TransitionParam 131 4 0x0104",
        "TransitionParam 7 4 0",
        "TransitionParam 5 4 0",
    };
    for (const char* line : lines) {
        SCOPED_TRACE(line);
        SolidHalves(0x0000FF, 0xFF0000);
        RunScript(line);
        ASSERT_EQ(Script.WaitState, WaitTimer);
        for (int a = 4; a >= 0; --a) {
            SharedStore(Transition.Remaining, a);
            DrawScene(a);
        }
        EXPECT_EQ(Transition.Kind, TransitionNone);
        StepWaitState();
        EXPECT_EQ(Script.WaitState, WaitNone);
        std::vector<DWORD> pixels = DrawFrame(0);
        EXPECT_EQ(At(pixels, 0, 0), Red);
        EXPECT_EQ(At(pixels, 799, 599), Red);
        EXPECT_EQ(std::memcmp(Scene.Layers.Names[LayerShownBackground],
                              Scene.Layers.Names[LayerStagedBackground], LayerNameSize),
                  0);
    }
}
