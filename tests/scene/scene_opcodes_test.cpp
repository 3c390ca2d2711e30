// The scene and effect opcodes, run from assembled scripts on the real device.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <vector>

#include "graphics/texture.h"
#include "platform/shared_int.h"
#include "scene/scene_layers.h"
#include "scene/transition_state.h"
#include "scene_fixture.h"
#include "script/interpreter.h"
#include "script/scene_state.h"
#include "script/script_state.h"
#include "shell/frame_driver.h"
#include "shell/system_textures.h"
#include "tools/bsasm/assembler.h"

namespace {

// Runs short opcode scripts and compares what they leave in the shared globals Scene, Transition,
// the two transition tables and Script.WaitState, along with texels of the staged textures,
// against exact values. Most tests go through RunScript; the label search test installs its own
// buffer and steps a single instruction, because it must set a flag in between. State carries over
// from one script to the next, and several case tables depend on that, so their rows can't be
// reordered freely. Where an opcode must change nothing, a byte snapshot is taken before and
// after.
constexpr DWORD Red = 0xFFFF0000u;

// Copies the table out of the global, since the next Transition line may rewrite it in place.
std::vector<int> RowTable() {
    return std::vector<int>(TransitionRowTable, TransitionRowTable + TransitionRowCount);
}

// The state the scene opcodes may change, as bytes.
std::vector<unsigned char> SceneBytes() {
    std::vector<unsigned char> bytes;
    auto add = [&bytes](const void* p, size_t n) {
        const unsigned char* b = static_cast<const unsigned char*>(p);
        bytes.insert(bytes.end(), b, b + n);
    };
    // Raw object bytes are compared, so a write to any field shows without naming it. Texture
    // contents are not included; a test that cares about them has to read pixels itself.
    add(&Scene, sizeof Scene);
    add(&Transition, sizeof Transition);
    add(TransitionRowTable, sizeof TransitionRowTable);
    add(TransitionColumnTable, sizeof TransitionColumnTable);
    // Only the wait is taken from Script, because fields such as Position must move whenever an
    // instruction runs.
    add(&Script.WaitState, sizeof Script.WaitState);
    return bytes;
}

} // namespace

class SceneOpcodes : public SceneTest {};

// Kinds 1 and 5 shuffle the rows: a permutation of 0-598, different each time;
// kind 2 and kind 6 fill the squared offsets.
TEST_F(SceneOpcodes, TransitionPreparesItsTables) {
    // Kind 1 is run twice, so two shuffles of the same kind must differ as well as shuffles of
    // different kinds.
    std::set<std::vector<int>> orders;
    for (const char* line : {"Transition 1 10", "Transition 5 10", "Transition 1 10"}) {
        SCOPED_TRACE(line);
        RunScript(line);
        std::vector<int> rows = RowTable();
        std::vector<int> sorted = rows;
        std::sort(sorted.begin(), sorted.end());
        // With 599 sorted entries, a duplicate or missing row would put some value off its index,
        // so equality throughout proves a permutation.
        for (int i = 0; i < TransitionRowCount; ++i) ASSERT_EQ(sorted[i], i);
        orders.insert(rows);
    }
    // The set merges equal orders, so a size of 3 means no two runs gave the same one.
    EXPECT_EQ(orders.size(), 3u);

    // The row table still holds a shuffle from the loop above, so squares found in it must come
    // from these lines.
    RunScript("Transition 2 10");
    RunScript("Transition 6 10");
    // The division truncates: entry 399 is 159201 / 799, which gives 199.
    for (int i = 0; i < TransitionColumnCount; ++i)
        ASSERT_EQ(TransitionColumnTable[i], i * i / 799);
    for (int i = 0; i < TransitionRowCount; ++i) ASSERT_EQ(TransitionRowTable[i], i * i / 599);
    // 798 * 798 is 636804, or 797 * 799 + 1, so the last offset ends one below its index. The row
    // table does the same: 598 * 598 is 597 * 599 + 1.
    EXPECT_EQ(TransitionColumnTable[798], 797);
    EXPECT_EQ(TransitionRowTable[598], 597);
}

// What each transition opcode leaves: kind, ticks, parameter, the wait, and
// whether the staged half was committed at once.
TEST_F(SceneOpcodes, TransitionOpcodesStartTheirCountdowns) {
    struct Case {
        const char* Line;
        int Kind, Total, Parameter;
        int Committed;
        int Wait; // a plain wait of no ticks ends at once and the script runs on
    } cases[] = {
        {"Transition 0 50", 0, 50, 0, 1, WaitTimer},
        {"Transition 3 0", 3, 0, 0, 0, WaitTimer},
        {"Transition 3 200", 3, 200, 0, 0, WaitTimer},
        {"TransitionParam 5 0 7", 0, 0, 7, 0, WaitClick},
        {"TransitionParam 131 100 0x0204", 131, 100, 0x0204, 0, WaitTimer},
        {"Quake 0x03 0x0410 300", 129, 300, 0x30410, 0, WaitTimer},
        {"PushTransition 6 40", 130, 40, 6, 0, WaitTimer},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Line);
        // Shows black and stages red, so the two background names differ before each case and can
        // only match if the case itself commits.
        RunScript("FillLayers 1 0 0 0\nTransition 0 0\nFillLayers 1 0 0 255");
        // Cleared so that the parameter read below can't be left over from an earlier script.
        Transition.Parameter = 0;
        RunScript(c.Line);
        EXPECT_EQ(Transition.Kind, c.Kind);
        EXPECT_EQ(Transition.Total, c.Total);
        EXPECT_EQ(SharedLoad(Transition.Remaining), c.Total);
        // Quake packs its mask above the 16-bit amplitude operand: 0x03 and 0x0410 become 0x30410.
        EXPECT_EQ(Transition.Parameter, c.Parameter);
        EXPECT_EQ(Script.WaitState, c.Wait);
        EXPECT_EQ(std::memcmp(Scene.Layers.Names[LayerShownBackground],
                              Scene.Layers.Names[LayerStagedBackground], LayerNameSize) == 0,
                  c.Committed == 1);
    }
    // A crossfade of no ticks resumes after the one frame that commits it.
    RunScript("Transition 3 0");
    DrawFrame(0);
    StepWaitState();
    EXPECT_NE(Script.WaitState, WaitTimer);
    // The last loop pass left red staged and uncommitted, so red on screen shows that the
    // crossfade's frame did commit.
    EXPECT_EQ(At(DrawFrame(0), 400, 300), Red);
}

// The staged background and character layers from their opcodes: the name,
// the texture, the placement and its alpha, and the refusals.
TEST_F(SceneOpcodes, BackgroundAndCharacterImages) {
    WriteSolidImage("red", 40, 40, 0xFF0000);
    WriteSolidImage("abcdefghijklmnopqrstu", 10, 10, 0xFF0000); // 21 bytes: fits its field
    struct Case {
        const char* Line;
        const char* Name; // the staged name afterwards
        DWORD Pixel;      // at (5, 5) of the texture afterwards
    } cases[] = {
        {"SetBackground 3 4 \"red\"", "red", Red},
        {"SetBackground 3 4 \"missing\"", "missing", 0},
        {"SetBackground 3 4 \"abcdefghijklmnopqrstu\"", "abcdefghijklmnopqrstu", Red},
        {"SetBackground 3 4 \"abcdefghijklmnopqrstuv\"", "before", 0x11223344},
        {"SetBackground 3 4 \"..\\\\red\"", "..\\red", 0},
        {"SetBackground 3 4 \"\"", "before", 0x11223344},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Line);
        // Name and texture get marker values first, so a refused name, which leaves both alone,
        // can be told from a failed load, which records the name and clears the texture to 0.
        std::strcpy(Scene.Layers.Names[LayerStagedBackground], "before");
        StagedBackgroundTexture()->Fill(0x11223344);
        RunScript(c.Line);
        EXPECT_STREQ(Scene.Layers.Names[LayerStagedBackground], c.Name);
        EXPECT_EQ(TexturePixel(SlotStagedBackground, 5, 5), c.Pixel);
        // The position is taken in every case, even when the name is refused or empty.
        EXPECT_EQ(Scene.Layers.StagedBackgroundX, 3);
        EXPECT_EQ(Scene.Layers.StagedBackgroundY, 4);
    }

    RunScript("SetCg 1 -20 30 \"red\"");
    // A reference, so the checks below see the live placement after each further script.
    const LayerPlacement& p = Scene.Layers.Placements[1];
    EXPECT_STREQ(Scene.Layers.Names[LayerStagedCharacter + 1], "red");
    EXPECT_EQ(p.X, -20);
    EXPECT_EQ(p.Y, 30);
    EXPECT_EQ(p.Alpha, 255);
    EXPECT_EQ(TexturePixel(SlotStagedLayers + 1, 39, 0), Red);
    // An empty name only moves the layer: the alpha of 90 survives, whereas naming an image sets
    // it back to 255, even if the image can't be found.
    RunScript("SetCgAlpha 1 90\nSetCg 1 7 8 \"\"");
    EXPECT_EQ(p.X, 7);
    EXPECT_EQ(p.Y, 8);
    EXPECT_EQ(p.Alpha, 90);
    EXPECT_EQ(Scene.Layers.Placements[5].X, 0); // the shown half is untouched
    RunScript("SetCg 1 7 8 \"missing\"");
    EXPECT_STREQ(Scene.Layers.Names[LayerStagedCharacter + 1], "missing");
    EXPECT_EQ(p.Alpha, 255);
    EXPECT_EQ(TexturePixel(SlotStagedLayers + 1, 5, 5), 0u);
    // A name too long for its field is dropped along with the alpha reset, but the new position
    // still applies.
    RunScript("SetCgAlpha 1 90\nSetCg 1 1 2 \"abcdefghijklmnopqrstuvwxyz\"");
    EXPECT_STREQ(Scene.Layers.Names[LayerStagedCharacter + 1], "missing");
    EXPECT_EQ(p.Alpha, 90);
    EXPECT_EQ(p.X, 1);

    // A slot outside the four layers changes nothing.
    std::vector<unsigned char> before = SceneBytes();
    // Slot 4 is the first one past the staged layers; the placements of the shown half follow
    // there, so an unchecked index would write into the shown scene.
    RunScript("SetCg 4 1 1 \"red\"\nSetCg 255 1 1 \"\"\nSetCgAlpha 4 0\nSetCgAlpha 200 9");
    EXPECT_EQ(SceneBytes(), before);
}

// The solid fills: mask 0x1F with black names all five layers '*' and six
// bytes of 1, the background opaque black, the characters transparent at
// alpha level 0; mask 0x04 touches character layer 1 alone.
TEST_F(SceneOpcodes, FillLayersNamesAndFillsTheMaskedLayers) {
    // After the '*' comes one byte per hex digit of the three colour operands, high digit first,
    // each plus 1. The added 1 keeps a zero digit from ending the string early.
    const char black[8] = {'*', 1, 1, 1, 1, 1, 1, 0};
    // Position and alpha are set to odd values first, to show that a fill resets the position to 0
    // but leaves the placement's alpha at 33.
    RunScript(
        "SetCg 2 50 60 \"x\"\nSetCgAlpha 2 33\nSetBackground 9 9 \"\"\nFillLayers 0x1F 0 0 0");
    const LayerSet& s = Scene.Layers;
    for (int i = 0; i < 5; ++i) EXPECT_EQ(std::memcmp(s.Names[i], black, 8), 0) << i;
    EXPECT_EQ(s.StagedBackgroundX, 0);
    EXPECT_EQ(s.StagedBackgroundY, 0);
    EXPECT_EQ(s.Placements[2].X, 0);
    EXPECT_EQ(s.Placements[2].Y, 0);
    EXPECT_EQ(s.Placements[2].Alpha, 33);
    // The far corner of the texture is read to show that the fill covers all of it, not just the
    // visible area.
    EXPECT_EQ(TexturePixel(SlotStagedBackground, 1023, 1023), 0xFF000000u);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(TexturePixel(SlotStagedLayers + i, 0, 0), 0u) << i;
        EXPECT_EQ(StagedLayerTexture(i)->AlphaLevel(), 1) << i;
    }

    // Bit 0 of the mask is the background, so character layer n answers to bit n + 1 and 0x04
    // means layer 1.
    RunScript("FillLayers 0x04 0x00 0x00 0xFF");
    const char red[8] = {'*', 1, 1, 1, 1, 16, 16, 0};
    EXPECT_EQ(std::memcmp(s.Names[1], red, 8), 0);
    for (int i : {0, 2, 3, 4}) EXPECT_EQ(std::memcmp(s.Names[i], black, 8), 0) << i;
    EXPECT_EQ(TexturePixel(SlotStagedLayers + 1, 512, 512), Red);
    EXPECT_EQ(StagedLayerTexture(1)->AlphaLevel(), 256);
    EXPECT_EQ(TexturePixel(SlotStagedLayers, 0, 0), 0u);

    // Of 0xE1 only bit 0 names a layer; the upper three bits have no effect. The operands run
    // blue, green, red, so 0x12 0x34 0x56 fills with 0xFF563412.
    RunScript("FillLayers 0xE1 0x12 0x34 0x56");
    const char mixed[8] = {'*', 2, 3, 4, 5, 6, 7, 0};
    EXPECT_EQ(std::memcmp(s.Names[LayerStagedBackground], mixed, 8), 0);
    EXPECT_EQ(TexturePixel(SlotStagedBackground, 0, 0), 0xFF563412u);
    EXPECT_EQ(std::memcmp(s.Names[1], red, 8), 0);
}

// The wave effect's record, as each opcode leaves it.
TEST_F(SceneOpcodes, WaveEffectParametersAndFade) {
    // The rows form one sequence: each Previous is the Target of the row before. With a fade, the
    // first three current values wait and the fourth jumps at once, so 5 6 7 8 over 50 gives 1 2 3
    // 8. In the third row the effect goes inactive although three values are nonzero; in the last,
    // a running fade keeps it active on its way to zeros.
    struct Case {
        const char* Line;
        std::uint16_t Current[4];
        std::uint32_t Active;
        std::uint16_t Remaining;
        std::uint16_t Previous[4];
        std::uint16_t Target[4];
    } cases[] = {
        {"WaveEffect 1 2 3 4 0", {1, 2, 3, 4}, 1, 0, {0, 0, 0, 0}, {1, 2, 3, 4}},
        {"WaveEffect 5 6 7 8 50", {1, 2, 3, 8}, 1, 50, {1, 2, 3, 4}, {5, 6, 7, 8}},
        {"WaveEffect 9 0 7 1 0", {9, 0, 7, 1}, 0, 0, {5, 6, 7, 8}, {9, 0, 7, 1}},
        {"WaveEffect 0 0 0 0 200", {9, 0, 7, 0}, 1, 200, {9, 0, 7, 1}, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Line);
        RunScript(c.Line);
        const WaveEffect& w = Scene.Wave;
        EXPECT_EQ(std::memcmp(w.Current, c.Current, sizeof w.Current), 0);
        EXPECT_EQ(w.Active, c.Active);
        EXPECT_EQ(w.Remaining, c.Remaining);
        EXPECT_EQ(w.Total, c.Remaining);
        EXPECT_EQ(std::memcmp(w.Previous, c.Previous, sizeof w.Previous), 0);
        EXPECT_EQ(std::memcmp(w.Target, c.Target, sizeof w.Target), 0);
        EXPECT_EQ(Script.WaitState, WaitClick); // never waits: the script ran on
    }
}

TEST_F(SceneOpcodes, OverlayFlags) {
    struct Case {
        const char* Line;
        int ScanBand, Flicker;
    } cases[] = {{"SetScanBand 2", 1, 0},
                 {"SetFlicker 255", 1, 1},
                 {"SetScanBand 0", 0, 1},
                 {"SetFlicker 0", 0, 0}};
    // Any nonzero operand is stored as 1, and each opcode must leave the other flag as the
    // previous row set it.
    for (const Case& c : cases) {
        RunScript(c.Line);
        EXPECT_EQ(Scene.Display.ScanBand, c.ScanBand) << c.Line;
        EXPECT_EQ(Scene.Display.Flicker, c.Flicker) << c.Line;
    }
}

// During a label search every scene and effect opcode only passes over its
// operands.
TEST_F(SceneOpcodes, LabelSearchOnlyPassesOverTheOperands) {
    // The image has to exist, otherwise a SetBackground that wrongly ran might not show its
    // effect.
    WriteSolidImage("red", 40, 40, 0xFF0000);
    RunScript("FillLayers 0x1F 0 0 0\nTransition 1 10");
    const char* lines[] = {
        "Transition 0 50",
        "Transition 1 50",
        "Transition 2 50",
        "Transition 6 50",
        "SetBackground 1 2 \"red\"",
        "SetCg 0 1 2 \"red\"",
        "TransitionParam 131 5 9",
        "SetCgAlpha 0 7",
        "FillLayers 0xFF 1 2 3",
        "Quake 0 0x0410 9",
        "PushTransition 2 9",
        "WaveEffect 1 2 3 4 5",
        "SetScanBand 1",
        "SetFlicker 1",
        "PlayMovie \"op.avi\"",
    };
    for (const char* line : lines) {
        SCOPED_TRACE(line);
        std::vector<std::uint8_t> code;
        std::string error;
        ASSERT_EQ(AssembleScript(line, &code, &error), 1) << error;
        ASSERT_EQ(InstallScriptBuffer(code.data(), static_cast<int>(code.size())), 1);
        // Taken after the install, so only the instruction itself can account for a difference.
        std::vector<unsigned char> before = SceneBytes();
        DWORD pixel = TexturePixel(SlotStagedBackground, 0, 0);
        // Set only around the one step and cleared before the next pass, which would otherwise
        // start in search mode.
        Script.LabelSearch = 1;
        ExecuteInstruction();
        Script.LabelSearch = 0;
        // The buffer holds just this instruction, so ending at its size means every operand was
        // passed over, strings included. Stopping short would make the search read operand bytes
        // as an opcode.
        EXPECT_EQ(Script.Position, static_cast<int>(code.size()));
        EXPECT_EQ(SceneBytes(), before);
        // The snapshot has no texels, so this is what would reveal a fill or image load that ran.
        EXPECT_EQ(TexturePixel(SlotStagedBackground, 0, 0), pixel);
    }
}
