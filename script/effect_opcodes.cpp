// The effect opcodes.
#include "script/effect_opcodes.h"

#include <cstring>

#include "graphics/texture.h"
#include "platform/shared_int.h"
#include "scene/scene_layers.h"
#include "scene/transition_state.h"
#include "script/interpreter.h"
#include "script/scene_state.h"
#include "script/script_state.h"

namespace {

// The copy brings no terminator, so zeroing the field first also clears what a longer old name
// would leave behind it.
void SetSolidName(char* field, const char* name) {
    std::memset(field, 0, LayerNameSize);
    std::memcpy(field, name, SolidColourNameLength);
}

// Fills in kind, total and parameter before the shared countdown, then puts the script into its
// timer wait.
void StartTimedEffect(int kind, int duration, int parameter) {
    Transition.Kind = kind;
    Transition.Total = duration;
    Transition.Parameter = parameter;
    SharedStore(Transition.Remaining, duration);
    Script.WaitState = WaitTimer;
}

} // namespace

void OpFillLayers() {
    int mask = FetchU8();
    int blue = FetchU8();
    int green = FetchU8();
    int red = FetchU8();
    // The operands are fetched before this test so that a label search still steps over them but
    // changes no layer.
    if (Script.LabelSearch) return;
    char name[SolidColourNameLength + 1];
    MakeSolidColourName(name, static_cast<BYTE>(red), static_cast<BYTE>(green),
                        static_cast<BYTE>(blue));
    // Opaque ARGB: red 255, green 128, blue 0 gives 0xFFFF8000.
    DWORD colour = 0xFF000000u | static_cast<DWORD>(red) << 16 | static_cast<DWORD>(green) << 8 |
                   static_cast<DWORD>(blue);
    LayerSet& layers = Scene.Layers;
    if (mask & 1) {
        layers.StagedBackgroundX = 0;
        layers.StagedBackgroundY = 0;
        SetSolidName(layers.Names[LayerStagedBackground], name);
        if (CTexture* texture = StagedBackgroundTexture()) texture->Fill(colour);
    }
    // On the layers below, black means empty: they get transparent pixels and alpha level 0, while
    // the background above is filled with opaque black.
    int black = red == 0 && green == 0 && blue == 0;
    for (int layer = 3; layer >= 0; --layer) {
        // Bit 0 was the background, so layer 0 tests bit 1 (2) and layer 3 tests bit 4 (16).
        if (!(mask & (2 << layer))) continue;
        SetSolidName(layers.Names[LayerStagedCharacter + layer], name);
        layers.Placements[layer].X = 0;
        layers.Placements[layer].Y = 0;
        CTexture* texture = StagedLayerTexture(layer);
        if (!texture) continue;
        texture->Fill(black ? 0 : colour);
        texture->SetAlphaLevel(black ? 0 : 255);
    }
}

void OpQuake() {
    int mask = FetchU8();
    int amplitudes = FetchU16();
    int duration = FetchU16();
    if (Script.LabelSearch) return;
    // Amplitudes fill the low 16 bits and the mask sits above them: mask 3 with 0x0204 gives
    // 0x00030204.
    StartTimedEffect(TransitionQuake, duration, mask * 65536 + amplitudes);
}

void OpPushTransition() {
    int direction = FetchU8();
    int duration = FetchU16();
    if (Script.LabelSearch) return;
    StartTimedEffect(TransitionPush, duration, direction);
}

void OpWaveEffect() {
    std::uint16_t operands[4];
    operands[0] = static_cast<std::uint16_t>(FetchU8());
    for (int i = 1; i < 4; ++i) operands[i] = static_cast<std::uint16_t>(FetchU16());
    std::uint16_t duration = static_cast<std::uint16_t>(FetchU16());
    if (Script.LabelSearch) return;
    WaveEffect& wave = Scene.Wave;
    wave.Total = duration;
    // Must come before Target is overwritten: the old target, not the value reached so far,
    // becomes Previous.
    std::memcpy(wave.Previous, wave.Target, sizeof wave.Previous);
    std::memcpy(wave.Target, operands, sizeof wave.Target);
    SharedStore(wave.Remaining, duration);
    if (duration == 0)
        for (int i = 0; i < 3; ++i) wave.Current[i] = operands[i];
    // The fourth operand takes effect at once, whatever the duration.
    wave.Current[3] = operands[3];
    if (!wave.Active) wave.Active = 1;
    // Only an immediate change can switch the wave off here; zeros with a duration of 200 leave
    // Active at 1.
    if (duration == 0 && (wave.Current[1] == 0 || wave.Current[2] == 0)) wave.Active = 0;
}

void OpSetScanBand() {
    int on = FetchU8();
    if (Script.LabelSearch) return;
    // Any non-zero operand is stored as 1.
    Scene.Display.ScanBand = on ? 1 : 0;
}

void OpSetFlicker() {
    int on = FetchU8();
    if (Script.LabelSearch) return;
    Scene.Display.Flicker = on ? 1 : 0;
}
