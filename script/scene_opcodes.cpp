// The scene opcodes.
#include "script/scene_opcodes.h"

#include <cstring>

#include "graphics/texture.h"
#include "platform/files.h"
#include "platform/shared_int.h"
#include "scene/scene_layers.h"
#include "scene/transition_state.h"
#include "script/interpreter.h"
#include "script/scene_state.h"
#include "script/script_state.h"
#include "shell/error_boxes.h"

// "が読み込めませんでした"
#define CANNOT_LOAD                                                                                \
    "\x82\xAA\x93\xC7\x82\xDD\x8D\x9E\x82\xDF\x82\xDC\x82\xB9\x82\xF1\x82\xC5\x82\xB5\x82\xBD"
const char BackgroundErrorText[] = "BG:%s\n" CANNOT_LOAD;
const char CgErrorText[] = "CG:%s\n" CANNOT_LOAD;
const char BackgroundErrorDetail[] = "BG File Error";
const char CgErrorDetail[] = "CG File Error";

namespace {

constexpr int NameBufferSize = 256; // a pstr holds at most 255 bytes

void LayerFileError(const char* format, const char* name, const char* detail) {
    char text[ErrorBoxTextSize];
    FormatCp932(text, sizeof text, format, name);
    ScriptErrorBox(text, detail, 0);
}

// Stores name into a layer's field and loads the image onto the cleared
// texture. A name that does not fit the field is refused and changes
// nothing; a name that cannot be loaded (missing, undecodable or not a safe
// file name) is kept with the texture left transparent. Both show the box.
// Returns 1 when the name was stored.
int SetLayerImage(char* field, CTexture* texture, const char* name, const char* format,
                  const char* detail) {
    // The field needs room for the terminator, so a name of exactly LayerNameSize bytes is already
    // too long.
    if (std::strlen(name) >= static_cast<size_t>(LayerNameSize)) {
        LayerFileError(format, name, detail);
        return 0;
    }
    // The copy below leaves out the terminator; this zero fill supplies it.
    std::memset(field, 0, LayerNameSize);
    std::memcpy(field, name, std::strlen(name));
    // Clearing comes before loading, so that a failed load leaves no remains of the previous
    // picture.
    if (texture) texture->Fill(0);
    if (!LoadLayerFile(texture, name)) LayerFileError(format, name, detail);
    return 1;
}

// Total and Remaining start out equal, and the script is put into the same timer wait that
// OpShowMessage uses.
void StartTransition(int kind, int duration, int parameter) {
    Transition.Kind = kind;
    Transition.Total = duration;
    Transition.Parameter = parameter;
    SharedStore(Transition.Remaining, duration);
    Script.WaitState = WaitTimer;
}

} // namespace

void OpTransition() {
    int kind = FetchU8();
    int duration = FetchU16();
    if (Script.LabelSearch) return;
    // Some kinds need their row or column order prepared before the transition starts.
    // TransitionNone commits the layers at once, yet still goes through StartTransition and its
    // wait.
    switch (kind) {
    case TransitionNone:
        CommitLayerSet();
        break;
    case TransitionRandomLines:
    case TransitionJaggedWipe:
        ShuffleTransitionRows();
        break;
    case TransitionConvergeH:
        FillConvergeColumns();
        break;
    case TransitionConvergeV:
        FillConvergeRows();
        break;
    default:
        break;
    }
    // This instruction carries no parameter, so the value already stored is passed back in
    // unchanged.
    StartTransition(kind, duration, Transition.Parameter);
}

void OpTransitionParam() {
    int kind = FetchU8();
    int duration = FetchU16();
    int parameter = FetchU16();
    if (Script.LabelSearch) return;
    // A duration of 0 overrides the kind: whatever the script asked for is started as
    // TransitionNone.
    StartTransition(duration == 0 ? TransitionNone : kind, duration, parameter);
}

void OpSetBackground() {
    int x = SignExtend16(FetchU16());
    int y = SignExtend16(FetchU16());
    char name[NameBufferSize];
    FetchString(name, sizeof name);
    if (Script.LabelSearch) return;
    Scene.Layers.StagedBackgroundX = x;
    Scene.Layers.StagedBackgroundY = y;
    // An empty name only moves the layer: the new position is already stored, and the picture and
    // its name stay.
    if (name[0] == 0) return;
    SetLayerImage(Scene.Layers.Names[LayerStagedBackground], StagedBackgroundTexture(), name,
                  BackgroundErrorText, BackgroundErrorDetail);
}

void OpSetCg() {
    int slot = FetchU8();
    int x = SignExtend16(FetchU16());
    int y = SignExtend16(FetchU16());
    char name[NameBufferSize];
    FetchString(name, sizeof name);
    if (Script.LabelSearch) return;
    // The slot comes from an unsigned byte, so this one test limits it to 0 to 3 before it indexes
    // Placements and the layer names.
    if (slot > 3) return; // outside the four character layers
    LayerPlacement& placement = Scene.Layers.Placements[slot];
    placement.X = x;
    placement.Y = y;
    if (name[0] == 0) return;
    // A newly named picture starts opaque, even if its file failed to load, because SetLayerImage
    // returns 1 then too. A refused name keeps the old alpha, as does an instruction that only
    // moves the layer. A script that wants another alpha must therefore set it after this
    // instruction.
    if (SetLayerImage(Scene.Layers.Names[LayerStagedCharacter + slot], StagedLayerTexture(slot),
                      name, CgErrorText, CgErrorDetail))
        placement.Alpha = 255;
}

void OpSetCgAlpha() {
    int slot = FetchU8();
    int alpha = FetchU8();
    if (Script.LabelSearch) return;
    // Checked only after both operands are fetched, so a slot out of range is ignored without
    // upsetting the script position.
    if (slot > 3) return;
    Scene.Layers.Placements[slot].Alpha = alpha;
}
