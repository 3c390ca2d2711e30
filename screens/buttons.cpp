// The shown screen's buttons: building the table from the layout's button
// definitions and drawing it with its slides.
#include "screens/buttons.h"

#include "graphics/graphics_device.h"
#include "input/button_actions.h"
#include "input/hover.h"
#include "input/mouse_state.h"
#include "input/text_input.h"
#include "platform/shared_int.h"
#include "screens/screen_records.h"
#include "screens/screen_stack.h"
#include "script/jumps.h"
#include "script/scene_state.h"
#include "script/screen_flags.h"
#include "script/script_state.h"
#include "shell/frame_driver.h"
#include "shell/startup.h"
#include "shell/system_layout.h"
#include "sound/sound_system.h"

#include <cstring>

// Collects the shown screen's buttons into one table and draws them with their slides, on images
// and hover image. BuildButtonTable empties the table and refills it through AddButton from the
// layout definitions; another screen may then append entries of its own. DrawButtons picks the
// slide direction from ButtonsShown and the top screen, while ButtonsActive remembers which
// direction was already started, so the shared bar timer is turned once per change. The slider
// settings are read here for the fills and also written here while a slider is dragged.
ButtonTableState ButtonTable = {{}, 0, ButtonNone};
int ButtonsActive;

// The ids must stay in ascending order: BuildButtonTable stops at the first one that meets the
// layout's end marker. The closing 89 ends the walk and is not itself offered.
const std::uint16_t ReplayButtonIds[] = {0,  1,  2,  3,  6,  7,  8,  9,  12, 13, 16, 52, 55, 56, 57,
                                         58, 59, 60, 61, 62, 63, 64, 65, 66, 67, 68, 69, 70, 71, 72,
                                         73, 74, 75, 76, 77, 78, 79, 80, 81, 82, 86, 87, 88, 89};

namespace {

constexpr int ReplayListEnd = 89;

int LeftButtonHeld() {
    return MouseState.LeftDown;
}

// The ids here, in SliderSetting and in GetSliderFillRect must stay the same set. The two speeds
// are read through their low 16 bits as signed values.
int SliderValue(int defId) {
    switch (defId) {
    case 58:
        return Settings.BGMVol;
    case 59:
        return Settings.SEVol;
    case 60:
        return Settings.VoiceVol;
    case 61:
        return static_cast<short>(Settings.AutoSpeed);
    case 62:
        return static_cast<short>(Settings.TextSpeed);
    }
    return 0;
}

CTexture* EntryTexture(const ButtonEntry& e) {
    return ButtonTexture(ButtonDefTable[e.DefId]);
}

// An entry draws only from a texture slot a button may use; any other
// index draws nothing (its hit rectangle still counts).
int Drawable(const ButtonEntry& e) {
    // The index is tested first, so that ButtonTexture is not asked for a slot beyond 255.
    return ButtonDefTable[e.DefId].Texture <= 255 && EntryTexture(e) != nullptr;
}

// The slide offset of an entry for k of 0..50.
int SlideOffset(const ButtonEntry& e, int k) {
    // Right-hand buttons, and ids 17-51 wherever they stand, travel until their X reaches 799 at k
    // = 50: X 600 at k 25 gives 199 * 25 / 50 = 99. The others go left by their own image width,
    // so one 120 wide is at -60 halfway.
    if ((e.DefId >= 17 && e.DefId <= 51) || e.X >= 400) return (799 - e.X) * k / 50;
    const Rect16& n = ButtonDefTable[e.DefId].Normal;
    return -(n.Right - n.Left) * k / 50;
}

// The clamp keeps a count outside 0..50 from spilling into a wrong alpha: 250 - 5 * 60 would be
// -50 and becomes 0.
DWORD White(int alpha) {
    if (alpha < 0) alpha = 0;
    if (alpha > 255) alpha = 255;
    return (static_cast<DWORD>(alpha) << 24) | 0x00FFFFFFu;
}

// Moves only the picture; the entry's hit rectangle stays at its resting place during a slide. The
// caller has checked Device and Drawable.
void DrawNormal(const ButtonEntry& e, int dx, DWORD colour) {
    Device->DrawSpriteRect16(e.X + dx, e.Y, EntryTexture(e), &ButtonDefTable[e.DefId].Normal,
                             BlendAlpha, colour, nullptr, 0, 0, 0);
}

} // namespace

int* SliderSetting(int defId) {
    switch (defId) {
    case 58:
        return &Settings.BGMVol;
    case 59:
        return &Settings.SEVol;
    case 60:
        return &Settings.VoiceVol;
    case 61:
        return &Settings.AutoSpeed;
    case 62:
        return &Settings.TextSpeed;
    }
    return nullptr;
}

// State is not written here, so the slot must already hold 0: BuildButtonTable clears them all,
// and the backlog clears the state of each voice button it takes off. A new entry is always the
// last one, at Count - 1.
int AddButton(int dx, int dy, int defId, int param) {
    if (ButtonTable.Count >= ButtonTableSize || defId < 0 || defId >= ButtonDefCount) return 0;
    const ButtonDef& d = ButtonDefTable[defId];
    ButtonEntry& e = ButtonTable.Entries[ButtonTable.Count];
    e.DefId = static_cast<std::uint16_t>(defId);
    e.Param = param;
    e.X = static_cast<short>(d.X + dx);
    e.Y = static_cast<short>(d.Y + dy);
    e.Hit.Left = static_cast<short>(d.Hit.Left + dx);
    e.Hit.Right = static_cast<short>(d.Hit.Right + dx);
    e.Hit.Top = static_cast<short>(d.Hit.Top + dy);
    e.Hit.Bottom = static_cast<short>(d.Hit.Bottom + dy);
    e.DrawX = static_cast<short>(d.DrawX + dx);
    e.DrawY = static_cast<short>(d.DrawY + dy);
    ++ButtonTable.Count;
    return 1;
}

void BuildButtonTable() {
    // A rebuild ends the save comment being typed.
    CommentInput.Active = 0;
    CommentInput.Slot = 0;
    ButtonTable.Count = 0;
    // No entry of the old table stays hovered.
    ButtonTable.Hovered = ButtonNone;
    // The whole array is cleared, not just the used part, because buttons appended later take over
    // whatever State their slot holds.
    for (ButtonEntry& e : ButtonTable.Entries) {
        e.DefId = 0;
        e.State = 0;
    }
    int shown = ShownScreenKind();
    int top = ScreenStack.Modes[ScreenStack.TopIndex < ScreenStackSize ? ScreenStack.TopIndex : 0];
    // The game screen with its system buttons turned off gets an empty table, except while the
    // confirm screen is on top of it.
    int none = shown == ScreenGame && !Scene.Display.SystemButtons && top != ScreenConfirm;
    // During a replay the fixed id list decides, and the skip, load and save permissions tested in
    // the other branch are not consulted.
    if (!none && ReplayState.Active) {
        for (int i = 0; ReplayButtonIds[i] != ReplayListEnd; ++i) {
            int id = ReplayButtonIds[i];
            if (ButtonDefTable[id].Owner == LayoutEndMarker) break;
            if (ButtonDefTable[id].Owner == shown) AddButton(0, 0, id, 0);
        }
    } else if (!none) {
        for (int id = 0; id <= ButtonDefCount; ++id) {
            const ButtonDef& d = ButtonDefTable[id];
            if (d.Owner == LayoutEndMarker) break;
            if (d.Owner != shown) continue;
            // Without permission to save, button 54 is missing on the load screen only; on another
            // screen that owns it, it stays.
            if (id == 54 && shown == ScreenLoad && !SaveAllowed) continue;
            if (id == 5 && !SaveAllowed) continue;
            if (id == 4 && !LoadAllowed) continue;
            if (id == 0 && !SkipAllowed) continue;
            AddButton(0, 0, id, 0);
        }
    }
    ButtonsShown = 0;
    ListView.SelectedRow = 0;
    Scene.Choice.Selection = 0;
}

int GetSliderFillRect(Rect16* out, const Rect16* source, int defId) {
    *out = *source;
    // For any other id the full copy of the source stands, so callers can draw the result without
    // telling sliders apart.
    if (defId < 58 || defId > 62) return 0;
    int v = SliderValue(defId);
    // The setting counts as a percentage of the width: 200 pixels at 75 leave 150. The value is
    // not clamped here, so one above 100 would reach past the source image.
    out->Right = static_cast<short>(out->Left + (out->Right - out->Left) * v / 100);
    return 1;
}

void DrawButtons() {
    if (!Device) return;
    int top = ScreenStack.Modes[ScreenStack.TopIndex < ScreenStackSize ? ScreenStack.TopIndex : 0];
    // Only the game screen slides its buttons out. On every other top screen the code below runs
    // even while ButtonsShown is 0.
    if (!ButtonsShown && top == ScreenGame) {
        int c;
        // The first frame of the slide-out drops the hover and ends hit-testing; later frames only
        // read the count.
        if (ButtonsActive == 1) {
            ButtonTable.Hovered = ButtonNone;
            ButtonsActive = 0;
            c = SharedReverse(AnimationTimers.ButtonBar, 50);
        } else {
            c = SharedLoad(AnimationTimers.ButtonBar);
        }
        if (c <= 0) return;
        for (int i = 0; i < ButtonTable.Count; ++i) {
            const ButtonEntry& e = ButtonTable.Entries[i];
            // A slide-out at c looks exactly like a slide-in at 50 - c. At c = 20 both give offset
            // step 30 and alpha 100.
            if (Drawable(e)) DrawNormal(e, SlideOffset(e, 50 - c), White(5 * c));
        }
        return;
    }
    int c;
    if (ButtonsActive == 0) {
        ButtonsActive = 1;
        c = SharedReverse(AnimationTimers.ButtonBar, 50);
        // The buttons may be hit-tested from now on. The pointer may rest on
        // one already (a screen opened under a still pointer, whose change
        // tested the hover while they could not be): it is tested again, so
        // that the first click acts on the button drawn under it.
        UpdateHover();
    } else {
        c = SharedLoad(AnimationTimers.ButtonBar);
    }
    // On images, slider fills and the hover image wait until the slide-in is over.
    if (c > 0) {
        for (int i = 0; i < ButtonTable.Count; ++i) {
            const ButtonEntry& e = ButtonTable.Entries[i];
            if (Drawable(e)) DrawNormal(e, SlideOffset(e, c), White(250 - 5 * c));
        }
        return;
    }
    // All normal images go down before any on image, so that a neighbour's normal image cannot
    // cover one.
    for (int i = 0; i < ButtonTable.Count; ++i) {
        const ButtonEntry& e = ButtonTable.Entries[i];
        if (Drawable(e)) DrawNormal(e, 0, 0xFFFFFFFFu);
    }
    for (int i = 0; i < ButtonTable.Count; ++i) {
        ButtonEntry& e = ButtonTable.Entries[i];
        // These states are taken anew from the modes in every frame, so a mode changed elsewhere
        // shows without a rebuild. Of 56 and 57 one is lit: 56 for screen mode 0, 57 otherwise.
        if (e.DefId == 1) e.State = AutoMode;
        if (e.DefId == 2) e.State = SkipMode;
        if (e.DefId == 56) e.State = Settings.ScreenMode == 0;
        if (e.DefId == 57) e.State = Settings.ScreenMode;
        // With the left button held the playing sound effect and voice
        // follow their sliders, so that a drag is heard at once.
        if (LeftButtonHeld()) {
            if (SoundObjects.soundEffect)
                SoundObjects.soundEffect->SetVolume(SoundEffectVolume(Settings.SEVol));
            if (SoundObjects.voice) SoundObjects.voice->SetVolume(VoiceVolume(Settings.VoiceVol));
        }
        const ButtonDef& d = ButtonDefTable[e.DefId];
        Rect16 on;
        // This call must come before the test of State: it fills the rectangle drawn below and
        // switches a slider on for good, even at value 0.
        if (GetSliderFillRect(&on, &d.On, e.DefId)) e.State = 1;
        if (e.State && Drawable(e))
            Device->DrawSpriteRect16(e.DrawX, e.DrawY, EntryTexture(e), &on, BlendAlpha,
                                     0xFFFFFFFFu, nullptr, 0, 0, 0);
    }
    // The count may have shrunk since the hover was set, as when the backlog takes its voice
    // buttons off, so the index is checked again.
    if (ButtonTable.Hovered == ButtonNone || ButtonTable.Hovered >= ButtonTable.Count) return;
    const ButtonEntry& e = ButtonTable.Entries[ButtonTable.Hovered];
    const ButtonDef& d = ButtonDefTable[e.DefId];
    // A held slider follows the mouse once its knob is grabbed.
    if (LeftButtonHeld())
        if (int* setting = SliderSetting(e.DefId))
            *setting = DragSlider(e.DefId, SliderValue(e.DefId));
    // Cut after the drag has stored its value, so the hovered bar already shows the new setting in
    // this frame.
    Rect16 part;
    GetSliderFillRect(&part, LeftButtonHeld() ? &d.Pressed : &d.Hover, e.DefId);
    if (Drawable(e))
        Device->DrawSpriteRect16(e.DrawX, e.DrawY, EntryTexture(e), &part, BlendAlpha, 0xFFFFFFFFu,
                                 nullptr, 0, 0, 0);
}
