// The choice and text-input opcodes.
#include "script/choice_opcodes.h"

#include "graphics/texture.h"
#include "input/hover.h"
#include "platform/files.h"
#include "platform/shared_int.h"
#include "scene/scene_layers.h"
#include "screens/choice_plates.h"
#include "script/choice_state.h"
#include "script/interpreter.h"
#include "script/scene_state.h"
#include "script/screen_flags.h"
#include "script/script_state.h"
#include "script/variables.h"
#include "shell/data_folders.h"
#include "shell/frame_driver.h"

#include <cstdint>
#include <cstring>

namespace {

constexpr int TextRoom = 256; // a pstr holds at most 255 bytes

// Reads a pstr's bytes as they are (NUL bytes included) into text, which has
// room for 255; returns how many were there.
int FetchRawString(std::uint8_t* text) {
    int n = FetchU8();
    int got = 0;
    for (int i = 0; i < n && Script.Position < Script.Length; ++i) text[got++] = FetchU8();
    if (got < n) Script.Position = Script.Length;
    return got;
}

// Copies text[0, length) into a terminated field of size bytes, cut after the
// last whole code page 932 character that fits.
void StoreCut(char* field, int size, const std::uint8_t* text, int length) {
    const char* bytes = reinterpret_cast<const char*>(text);
    std::size_t n = Cp932FitLength(bytes, static_cast<std::size_t>(length), size - 1);
    std::memcpy(field, bytes, n);
    field[n] = '\0';
}

// Splits a choice text into ChoiceLines: CR, LF, CR LF and LF CR each end a
// line. Lines beyond the third are dropped, and each line keeps at most 128
// bytes, ending on a whole character.
void SplitChoiceText(const std::uint8_t* text, int length) {
    std::memset(ChoiceLines, 0, sizeof ChoiceLines);
    int line = 0, start = 0, i = 0;
    while (i <= length) {
        bool end = i == length;
        if (!end && text[i] != '\r' && text[i] != '\n') {
            ++i;
            continue;
        }
        if (line < 3) StoreCut(ChoiceLines[line], ChoiceLineSize, text + start, i - start);
        ++line;
        if (end) break;
        // A CR LF or LF CR pair is one break.
        if (i + 1 < length && text[i + 1] != text[i] &&
            (text[i + 1] == '\r' || text[i + 1] == '\n'))
            ++i;
        start = ++i;
    }
}

int ReadS16(const std::uint8_t* p) {
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(p[0] | p[1] << 8));
}

// A part of a hotspot: (x, y, x + w, y + h) when both x and y are 0 or more,
// else the empty (x, y, x, y): the hotspot has no such part.
HotspotRect PartAt(int x, int y, int width, int height) {
    if (x >= 0 && y >= 0) return HotspotRect{x, y, x + width, y + height};
    return HotspotRect{x, y, x, y};
}

void FillHotspot(Hotspot* spot, const std::uint8_t* record, int number) {
    int v[15];
    for (int k = 0; k < 15; ++k) v[k] = ReadS16(record + 2 * k);
    spot->Number = number;
    spot->FlagIndex = v[0];
    spot->Area = HotspotRect{v[1], v[2], v[3], v[4]};
    spot->X1 = v[5];
    spot->Y1 = v[6];
    spot->X2 = v[7];
    spot->Y2 = v[8];
    int width = v[7] - v[5], height = v[8] - v[6];
    spot->Normal = PartAt(v[9], v[10], width, height);
    spot->Second = PartAt(v[11], v[12], width, height);
    spot->Pressed = PartAt(v[13], v[14], width, height);
}

// -1 is always shown; any other index shows the hotspot only while its flag
// is 1, and an index outside the flag table counts as a flag not set.
int HotspotShown(int flag) {
    if (flag == -1) return 1;
    return flag >= 0 && flag < FlagCount && FlagTable[flag] == 1;
}

// The staged background again, from its file: the reload gives back the
// pixels that the scene's own draw may have changed; its transparent pixels
// become opaque black.
void ReloadStagedBackground() {
    CTexture* texture = StagedBackgroundTexture();
    if (!texture) return;
    if (LoadLayerFile(texture, Scene.Layers.Names[LayerStagedBackground]))
        texture->ReplaceColour(0xFF000000u, 0);
}

// The choice is offered: the player is waited for.
void OfferImageChoice() {
    Scene.Choice.ImageChoicePrepared = 0;
    Scene.Choice.Selection = 0;
    SharedStore(Scene.Choice.ImageChoiceShown, 1);
    // The hotspot already under the mouse is the selection at once.
    UpdateHover();
    ButtonsShown = 0;
    SkipMode = 0;
    Script.ClickWait = 1;
    Script.WaitState = WaitClick;
}

} // namespace

void OpTextChoice(int timed, int) {
    int limit = timed ? FetchU16() : 0;
    int count = FetchU8();
    std::uint8_t text[TextRoom];
    int length = FetchRawString(text);
    if (Script.LabelSearch) return;
    SplitChoiceText(text, length);
    // One to three items: the plates and lines stop at the third.
    if (count < 1) count = 1;
    if (count > 3) count = 3;
    Scene.Choice.Selection = 0;
    Scene.Choice.ItemCount = count;
    SharedStore(Scene.Choice.TimeLimit, timed ? limit * 10 : -1);
    SharedStore(Scene.Choice.TextChoiceShown, 1);
    // The plate or answer already under the mouse is the selection at once,
    // as for an image-map choice: a pointer that rests there picks it with
    // its first click.
    UpdateHover();
    Script.ClickWait = 1;
    SkipMode = 0; // skipping stops at a choice
    ButtonsShown = 0;
    Script.WaitState = WaitClick;
    TextLayerDirty = 1;
}

void OpImageChoice(int show, int timed) {
    int limit = timed ? FetchU16() : 0;
    int count = FetchU8();
    std::uint8_t names[3][TextRoom];
    int nameLengths[3];
    for (int k = 0; k < 3; ++k) nameLengths[k] = FetchRawString(names[k]);
    // The records are copied out before the nested message passes below, which
    // may replace the script buffer.
    std::uint8_t records[255 * HotspotRecordSize];
    int recordBytes = count * HotspotRecordSize;
    int available = Script.Length - Script.Position;
    if (recordBytes > available) recordBytes = available < 0 ? 0 : available;
    if (recordBytes > 0) std::memcpy(records, Script.Buffer + Script.Position, recordBytes);
    Script.Position += recordBytes;
    if (Script.LabelSearch) return;
    count = recordBytes / HotspotRecordSize;

    Script.WaitState = WaitImageMap;
    Scene.Choice.ItemCount = count;
    for (int k = 0; k < 3; ++k) {
        if (nameLengths[k] == 0) continue;
        char* field = Scene.Layers.Names[LayerStagedCharacter + k];
        std::memset(field, 0, LayerNameSize);
        StoreCut(field, LayerNameSize, names[k], nameLengths[k]);
    }
    SharedStore(Scene.Choice.ImageChoiceShown, 0);
    Scene.Choice.ImageChoicePrepared = show ? 0 : 1;
    if (show) ReloadStagedBackground();
    for (int k = 2; k >= 0; --k) {
        CTexture* texture = StagedLayerTexture(k);
        if (!texture) continue;
        texture->Fill(0);
        LoadLayerFile(texture, Scene.Layers.Names[LayerStagedCharacter + k]);
    }

    // Frames and messages go on while the hotspots are filled; the choice is
    // not offered yet, so the mouse neither hovers nor clicks it.
    int kept = 0;
    for (int r = 0; r < count; ++r) {
        MessageLoop(0);
        // A reset or a loaded game took the interpreter over: this choice is gone.
        if (Script.WaitState != WaitImageMap) return;
        Hotspot* spot = &Scene.HotspotTable[kept];
        FillHotspot(spot, records + r * HotspotRecordSize, r + 1);
        if (HotspotShown(spot->FlagIndex))
            ++kept;
        else
            --Scene.Choice.ItemCount;
    }

    if (kept == 0) {
        // Nothing to click: the choice ends as a timed-out one would.
        Scene.Choice.Selection = 0;
        Scene.Choice.ImageChoicePrepared = 0;
        SharedStore(Scene.Choice.ImageChoiceShown, 0);
        SharedStore(Scene.Choice.TextChoiceShown, 0);
        Script.WaitState = WaitNone;
        return;
    }
    SharedStore(Scene.Choice.TimeLimit, timed ? limit * 10 : -1);
    if (show) {
        OfferImageChoice();
    } else {
        Scene.Choice.ImageChoicePrepared = 1;
        Script.WaitState = WaitNone; // the script runs on until OpShowImageChoice
    }
}

void OpShowImageChoice() {
    if (Script.LabelSearch || !Scene.Choice.ImageChoicePrepared) return;
    OfferImageChoice();
}

void OpInputString() {
    int variable = FetchU16();
    int limit = FetchU8();
    SkipString();
    if (Script.LabelSearch || variable >= StringVariableCount) return;
    // The typed text goes into a string variable: no more than it holds.
    if (limit > InputByteLimitMax) limit = InputByteLimitMax;
    StringInput.Active = 1;
    StringInput.Target = variable;
    StringInput.ByteLimit = limit;
    const char* value = StringVariableTable[variable];
    StoreCut(StringInput.Buffer, limit + 1, reinterpret_cast<const std::uint8_t*>(value),
             static_cast<int>(strnlen(value, StringVariableSize)));
    SetImeEnabled(1);
    SkipMode = 0;
    Scene.Display.MessageWindowShown = 1;
    Scene.Display.MessageTextShown = 1;
    Script.ClickWait = 1;
    Script.WaitState = WaitClick;
    TextLayerDirty = 1;
}
