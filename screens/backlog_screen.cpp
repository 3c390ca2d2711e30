// The message history screen's draws and its text with the voice buttons.
#include "screens/backlog_screen.h"

#include "graphics/graphics_device.h"
#include "graphics/text_renderer.h"
#include "graphics/texture.h"
#include "platform/shared_int.h"
#include "screens/buttons.h"
#include "screens/frame_composer.h"
#include "screens/screen_records.h"
#include "screens/screen_stack.h"
#include "script/backlog.h"
#include "shell/frame_driver.h"
#include "shell/main_window.h"
#include "shell/system_layout.h"
#include "shell/system_textures.h"
#include "sound/sound_system.h"

#include <cstring>

namespace {

constexpr int FadeTicks = 50;
constexpr int VoiceButtonDef = 16;
constexpr int BottomRowY = 489; // the bottom row; rows go up 24 pixels each
constexpr int TopRowLimit = 32; // no row starts above this
constexpr int RowHeight = 24;
constexpr int TextX = 90;
constexpr DWORD SpeakerColour = 0xBF3FFFFFu;
constexpr DWORD LineColour = 0xBFFFFFFFu;

void DrawSteady() {
    if (!Device) return;
    DrawVeil(0x7F);
    RECT whole = {0, 0, 800, 600};
    Device->DrawSprite(0, 0, TextureSlots[SlotTextLayer], &whole, BlendAddAlpha, 0xFFFFFFFFu,
                       nullptr, 0, 0, 0);
}

// Takes the previous rendering's voice buttons off the end of the table.
// Only entries that are voice buttons go, so a table rebuilt meanwhile loses
// none of its own buttons.
void RemoveVoiceButtons() {
    for (int& flag : BacklogView.VoiceButtons) {
        if (flag != 1) continue;
        flag = 0;
        int last = ButtonTable.Count - 1;
        if (last < 0 || last >= ButtonTableSize) continue;
        ButtonEntry& entry = ButtonTable.Entries[last];
        if (entry.DefId != VoiceButtonDef) continue;
        entry.State = 0;
        ButtonTable.Count = last;
    }
    std::memset(BacklogView.VoiceButtons, 0, sizeof BacklogView.VoiceButtons);
}

int VoicePlaying() {
    CSoundBuffer* voice = SoundObjects.voice;
    return voice && voice->IsPlaying();
}

} // namespace

void DrawBacklogScreen() {
    if (BacklogView.Opened == 0) {
        int v = BeginOpening(&AnimationPhases.Screen, &AnimationTimers.Screen, FadeTicks);
        if (v > 0) {
            DrawVeil(100 - 2 * v);
            return;
        }
        BacklogView.Opened = 1;
    }
    DrawSteady();
}

void DrawBacklogClose() {
    int v = BeginClosing(&AnimationPhases.Screen, &AnimationTimers.Screen, FadeTicks);
    if (v <= 0) {
        CommitScreenChange();
        return;
    }
    DrawVeil(2 * v);
}

void RenderBacklogText() {
    RemoveVoiceButtons();
    if (!VoicePlaying()) BacklogView.ReplayingEntry = 0xFFFF;

    CTexture* layer = TextureSlots[SlotTextLayer];
    CTextRenderer* r = TextRenderers[3];
    if (r && (!layer || r->Begin(layer) != 0)) r = nullptr;
    int y = BottomRowY;
    int row = BacklogRowCount - 1;
    for (int i = BacklogRing.View; i >= 1 && y >= TopRowLimit; --i) {
        const BacklogEntry& e = BacklogRing.Entry(i);
        if (e.Type == BacklogVoice) {
            // The button sits on the row drawn just before: the first line
            // written after the voice.
            if (BacklogView.VoiceButtons[row] == 0 &&
                AddButton(0, y + 23 - ButtonDefTable[VoiceButtonDef].Y, VoiceButtonDef, i)) {
                BacklogView.VoiceButtons[row] = 1;
                if (i == BacklogView.ReplayingEntry)
                    ButtonTable.Entries[ButtonTable.Count - 1].State = 1;
            }
            continue;
        }
        char text[BacklogTextSize + 1] = {};
        std::memcpy(text, e.Text, strnlen(e.Text, BacklogTextSize));
        if (r) r->DrawText(TextX, y, e.Type == BacklogSpeaker ? SpeakerColour : LineColour, text);
        y -= RowHeight;
        --row;
    }
    if (r) r->End();
}
