// The music room's draws, its list text, the beat indicator and the tracks.
#include "screens/music_room.h"

#include <algorithm>

#include "graphics/graphics_device.h"
#include "graphics/text_renderer.h"
#include "graphics/texture.h"
#include "input/mouse_state.h"
#include "platform/shared_int.h"
#include "screens/frame_composer.h"
#include "screens/screen_records.h"
#include "screens/screen_stack.h"
#include "script/scene_state.h"
#include "script/screen_flags.h"
#include "shell/frame_driver.h"
#include "shell/main_window.h"
#include "shell/system_layout.h"
#include "shell/system_textures.h"
#include "sound/bgm.h"
#include "sound/bgm_stream.h"
#include "sound/sound_system.h"

// The sample game's music, every track made by its generator.
const MusicTrack MusicTrackTable[MusicTrackCount + 1] = {
    {"\x96\xE9\x82\xCC\x8B\x75", 2, {}, BgmLoop, 72},                          // 夜の丘
    {"\x92\xA9\x82\xCC\x8C\xF5", 3, {}, BgmIntroLoop, 96},                     // 朝の光
    {"\x82\xA2\x82\xC2\x82\xE0\x82\xCC\x95\x94\x89\xAE", 4, {}, BgmLoop, 88},  // いつもの部屋
    {"\x95\x97\x82\xCC\x92\xCA\x82\xE8\x93\xB9", 5, {}, BgmLoop, 110},         // 風の通り道
    {"\x82\xD3\x82\xBD\x82\xE8\x82\xCC\x96\xF1\x91\xA9", 6, {}, BgmOnce, 64},  // ふたりの約束
    {"\x90\xAF\x82\xF0\x90\x94\x82\xA6\x82\xC4", 7, {}, BgmIntroLoop, 55},     // 星を数えて
    {"\x95\xFA\x89\xDB\x8C\xE3\x82\xCC\x8D\xE2\x93\xB9", 8, {}, BgmLoop, 120}, // 放課後の坂道
    {"\x89\x4A\x8F\xE3\x82\xAA\x82\xE8", 9, {}, BgmOnce, 70},                  // 雨上がり
    {"\x89\x93\x82\xA2\x8B\x4C\x89\xAF", 10, {}, BgmLoop, 60},                 // 遠い記憶
    {"\x8B\xEC\x82\xAF\x91\xAB\x82\xCC\x8C\xDF\x8C\xE3", 11, {}, BgmLoop, 150}, // 駆け足の午後
    {"\x90\xC3\x82\xA9\x82\xC8\x8C\x88\x88\xD3", 12, {}, BgmIntroLoop, 84},     // 静かな決意
    {"\x97\xAC\x82\xEA\x90\xAF", 13, {}, BgmOnce, 132},                         // 流れ星
    {"\x8B\x75\x82\xCC\x8F\xE3\x82\xC5", 14, {}, BgmLoop, 100},                 // 丘の上で
    {"\x83\x47\x83\x93\x83\x68\x83\x8D\x81\x5B\x83\x8B", 16, {}, BgmIntroLoop, 90}, // エンドロール
    {nullptr, 0, {}, 0, 0},
};

int MusicPlaying;

namespace {

// The draws below also use 50 as a plain number in their slides, alpha and pitch, so a change here
// has to be made there too.
constexpr int OpeningTicks = 50;
constexpr int TopPanel = 12;
constexpr int ListPanel = 32;

int PanelHeight(int panel) {
    return PanelTable[panel].Source.Bottom - PanelTable[panel].Source.Top;
}

int PanelWidth(int panel) {
    return PanelTable[panel].Source.Right - PanelTable[panel].Source.Left;
}

// Both panels, frame pieces then highlight pieces, moved and turned.
void DrawPanels(int topDy, int leftDx, DWORD colour, float pitch) {
    const PanelDef& top = PanelTable[TopPanel];
    const PanelDef& list = PanelTable[ListPanel];
    // Both frames first, then both highlights added on top. Positive offsets move the top panel up
    // and the list panel left.
    for (int lit = 0; lit < 2; ++lit) {
        DWORD blend = lit ? BlendAddAlpha : BlendAlpha;
        DrawPanelImage(TopPanel, lit, top.X, top.Y - topDy, blend, colour, pitch);
        DrawPanelImage(ListPanel, lit, list.X - leftDx, list.Y, blend, colour, pitch);
    }
}

void DrawSteady() {
    // Set before the device test, so the buttons count as shown even in a frame that draws
    // nothing.
    ButtonsShown = 1;
    if (!Device) return;
    Device->DrawSprite(0, 0, nullptr, nullptr, BlendAlpha, 0x7F000000u, nullptr, 0, 0, 0);
    DrawPanels(0, 0, 0xFFFFFFFFu, 0.0f);
    RECT whole = {0, 0, 800, 600};
    Device->DrawSprite(0, 0, TextureSlots[SlotTextLayer], &whole, BlendAddColour, 0xFFFFFFFFu,
                       nullptr, 0, 0, 0);
    DrawFrameOverlay(50);
    DrawBeatIndicator();
}

// The stream object is created and deleted on the main thread only, so the
// main thread reads it without the stream lock (a status query is not one of
// the changes the lock guards).
int StreamPlaying(int* playing) {
    // With no stream *playing is left as it was, which is how MusicPlaying keeps its last value;
    // the result tells whether there was a stream to ask.
    CBgmStream* stream = SoundObjects.bgmStream;
    if (stream) *playing = stream->IsPlaying() ? 1 : 0;
    return stream != nullptr;
}

} // namespace

int BeatPeriodOf(int tempo) {
    // Whole ticks only: a tempo of 72 gives 83. A tempo above 6000 also gives 0, which callers
    // take as no beat.
    return tempo > 0 ? 6000 / tempo : 0;
}

int BeatFrame(int t, int period) {
    if (period <= 0) return 0;
    // 3t / P without overflow near INT32_MAX, kept non-negative.
    long long f = (3LL * t / period) % 12;
    return static_cast<int>(f < 0 ? f + 12 : f);
}

int BeatMarkStep(int t, int period) {
    if (period <= 0) return 0;
    // Sixteen steps a beat, repeating after two beats: t = 100 with period 60 gives step 26.
    long long b = (16LL * t / period) % 32;
    return static_cast<int>(b < 0 ? b + 32 : b);
}

void DrawMusicRoomScreen() {
    if (TopScreenKind() != ScreenMusicRoom) return;
    // Phase 0 means the opening has not begun. Setting it to 1 lets the timer be loaded once
    // instead of on every frame.
    if (AnimationPhases.Screen == 0) {
        AnimationPhases.Screen = 1;
        SharedStore(AnimationTimers.Screen, OpeningTicks);
        ListView.SelectedRow = 0;
    }
    int v = SharedLoad(AnimationTimers.Screen);
    if (v < 1) {
        DrawSteady();
        return;
    }
    if (!Device) return;
    // At v = 50 the panels are fully out and transparent; at v = 25 they are halfway in, with
    // alpha 125 and pitch 6.25. The steady draw then sets the pitch to 0.
    DrawVeil(100 - 2 * v);
    DrawPanels(PanelHeight(TopPanel) * v / 50, PanelWidth(ListPanel) * v / 50,
               WhiteWithAlpha(250 - 5 * v), static_cast<float>(50 - v) / 4.0f);
    DrawFrameOverlay(50 - v);
}

void DrawMusicRoomClose() {
    int v = RestartClosing(&AnimationPhases.Screen, &AnimationTimers.Screen, OpeningTicks);
    // The commit does not depend on the device, so leaving the screen works without one.
    if (v <= 0) {
        CommitScreenChange();
        return;
    }
    if (!Device) return;
    // The distance grows as v runs down, taking the panels out the way they came in.
    int w = 50 - v;
    DrawVeil(2 * v);
    DrawPanels(PanelHeight(TopPanel) * w / 50, PanelWidth(ListPanel) * w / 50,
               WhiteWithAlpha(250 - 5 * v), static_cast<float>(v) / 4.0f);
    DrawFrameOverlay(v);
}

void RenderMusicListText() {
    StreamPlaying(&MusicPlaying);
    // Cleared first, so that a mouse outside all rows leaves 0 for ClickMusicList.
    Scene.Choice.Selection = 0;
    const PanelDef& list = PanelTable[ListPanel];
    CTexture* layer = TextureSlots[SlotTextLayer];
    CTextRenderer* r = TextRenderers[0];
    // A null renderer skips only the drawing; the hovered track is still found.
    if (r && (!layer || r->Begin(layer) != 0)) r = nullptr;
    int first = std::max(0, ListView.Page);
    for (int row = 0; row < MusicListRows; ++row) {
        // c is the index in the whole table, and SelectedRow is compared with it, so the selection
        // stays on its track when the list is scrolled.
        int c = first + row;
        if (c >= MusicTrackCount || !MusicTrackTable[c].Title) break;
        int x = list.X + 32, y = list.Y + 32 + 26 * row;
        // Edges excluded.
        int hovered = MouseState.X > x && MouseState.X < list.X + 318 && MouseState.Y > y &&
                      MouseState.Y < list.Y + 58 + 26 * row;
        DWORD colour = 0xBFBFBFFFu;
        if (hovered) {
            colour = 0xDFFFFFFFu;
            Scene.Choice.Selection = c + 1;
        } else if (c == ListView.SelectedRow) {
            colour = 0xDFFFFFBFu;
        }
        // Compares the track's music number, not its row, and comes last so that the playing
        // colour wins over hovered and selected.
        if (MusicTrackTable[c].Bgm == BgmState.playingTrack && MusicPlaying == 1)
            colour = 0xBFFF0000u;
        if (r) r->DrawText(x, y, colour, MusicTrackTable[c].Title);
    }
    if (r) r->End();
}

void DrawBeatIndicator() {
    int period = BgmState.beatPeriod;
    int playing = 0;
    // Asks the stream afresh into a local variable, so MusicPlaying stays as the last list
    // rendering left it.
    if (!Device || period <= 0 || !StreamPlaying(&playing) || !playing) return;
    int t = TickForDrawing();
    const PanelDef& list = PanelTable[ListPanel];
    int f = BeatFrame(t, period);
    RECT source;
    // The twelve frames lie in three rows of four cells, 112 pixels apart: frame 5 is column 1 of
    // row 1, so left is 280 and top is 112.
    source.left = 168 + 112 * (f % 4);
    source.top = 112 * (f / 4);
    source.right = source.left + 111;
    source.bottom = source.top + 111;
    // Centres the cell between the screen's left edge and the panel's right edge.
    Device->DrawSprite((list.X + PanelWidth(ListPanel) - 112) / 2,
                       (list.Y + PanelHeight(ListPanel) - 112) / 2, TextureSlots[SlotSystemSheet],
                       &source, BlendAlpha, 0x7FFFFFFFu, nullptr, 0, 0, 0);
    int b = BeatMarkStep(t, period);
    const WaitMarkFrame& mark = WaitMarkTable[b];
    // The mark moves 10 pixels right per step, so step 26 is at x = 292, and its angle index
    // repeats every eight steps.
    Device->DrawSpriteRect16(32 + 10 * b, mark.Dy + list.Source.Bottom + list.Y - 192,
                             TextureSlots[SlotSystemSheet], &mark.Source, BlendAlpha, 0x7FFFFFFFu,
                             nullptr, WaitMarkAngles[8 * (b % 8)], 0, 0);
}

int MusicTrackValid(int row) {
    if (row < 0 || row >= MusicTrackCount) return 0;
    // Every row up to this one needs a title, so a row behind an end row is refused as well.
    for (int k = 0; k <= row; ++k)
        if (!MusicTrackTable[k].Title) return 0;
    return 1;
}

void StartMusicTrack(int k) {
    if (!MusicTrackValid(k)) return;
    const MusicTrack& track = MusicTrackTable[k];
    BgmState.requestedTrack = track.Bgm;
    // The complement differs from the number in every bit: 2 becomes 253. No track in the table
    // has such a number, so no row shows as playing until this field is set again.
    BgmState.playingTrack = static_cast<BYTE>(~track.Bgm);
    BgmState.kind = track.Kind;
    BgmState.beatPeriod = BeatPeriodOf(track.Tempo);
}

void ClickMusicList() {
    int hovered = Scene.Choice.Selection;
    // With nothing hovered the index is -1, which fails the check and puts the selection back on
    // the first track.
    if (!MusicTrackValid(hovered - 1)) {
        ListView.SelectedRow = 0;
        return;
    }
    int k = hovered - 1;
    // While music plays, the first click on another track only selects it and the second starts
    // it. The comparison has to come before SelectedRow is updated, or each click would start the
    // track at once.
    if (MusicPlaying == 0 || k == ListView.SelectedRow) StartMusicTrack(k);
    ListView.SelectedRow = k;
}
