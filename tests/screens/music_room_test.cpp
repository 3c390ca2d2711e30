// The music room and the configuration screen: the track table, the beat
// timing, the list's hover and colours, the track click, and the voice pairs
// and the panel's close of the configuration screen.
#include "tests/screens/screens_fixture.h"

#include "graphics/texture.h"
#include "input/mouse_state.h"
#include "platform/shared_int.h"
#include "screens/buttons.h"
#include "screens/config_screen.h"
#include "screens/frame_composer.h"
#include "screens/music_room.h"
#include "screens/screen_records.h"
#include "screens/screen_stack.h"
#include "script/scene_state.h"
#include "script/variables.h"
#include "shell/frame_driver.h"
#include "shell/system_layout.h"
#include "shell/system_textures.h"
#include "sound/bgm.h"
#include "sound/voice_switch_table.h"

#include <dirent.h>

#include <cctype>
#include <climits>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>

namespace {

TEST(MusicTrackTable, FourteenTracksOfEveryKindWithinTheirRanges) {
    int kinds[4] = {};
    for (int i = 0; i < MusicTrackCount; ++i) {
        const MusicTrack& t = MusicTrackTable[i];
        ASSERT_NE(t.Title, nullptr) << i;
        EXPECT_LE(std::strlen(t.Title), 22u);
        EXPECT_GE(t.Bgm, 2);
        EXPECT_LE(t.Bgm, 16);
        EXPECT_GE(t.Tempo, 55);
        EXPECT_LE(t.Tempo, 150);
        ASSERT_GE(t.Kind, BgmOnce);
        ASSERT_LE(t.Kind, BgmIntroLoop);
        ++kinds[t.Kind];
    }
    EXPECT_EQ(MusicTrackTable[MusicTrackCount].Title, nullptr);
    EXPECT_GT(kinds[BgmOnce], 0);
    EXPECT_GT(kinds[BgmLoop], 0);
    EXPECT_GT(kinds[BgmIntroLoop], 0);
}

// The sample game's generator makes every track the table lists: one file,
// or the intro and loop parts (letter case as the files layer resolves it).
TEST(MusicTrackTable, EveryTrackHasItsFilesInTheSampleGame) {
    std::set<std::string> files;
    DIR* dir = opendir(BRIVALTE_BINARY_DIR "/game/BGM");
    ASSERT_NE(dir, nullptr) << "the sample game is built with the tests";
    while (dirent* e = readdir(dir)) {
        std::string name = e->d_name;
        for (char& ch : name) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        files.insert(name);
    }
    closedir(dir);
    for (int i = 0; i < MusicTrackCount; ++i) {
        const MusicTrack& t = MusicTrackTable[i];
        char one[16], a[16], b[16];
        std::snprintf(one, sizeof one, "BGM%02d.WAV", t.Bgm);
        std::snprintf(a, sizeof a, "BGM%02dA.WAV", t.Bgm);
        std::snprintf(b, sizeof b, "BGM%02dB.WAV", t.Bgm);
        if (t.Kind == BgmIntroLoop) {
            EXPECT_TRUE(files.count(a) && files.count(b)) << a;
        } else {
            EXPECT_TRUE(files.count(one)) << one;
        }
    }
}

TEST(MusicBeat, PeriodsAndIndicatorStepsStayInRange) {
    EXPECT_EQ(BeatPeriodOf(120), 50);
    EXPECT_EQ(BeatPeriodOf(70), 85);
    EXPECT_EQ(BeatPeriodOf(0), 0);
    struct {
        int T, Period, Frame, Step;
    } cases[] = {
        {0, 50, 0, 0},
        {17, 50, 1, 5},  // 51 / 50 = 1; 272 / 50 = 5
        {200, 50, 0, 0}, // four beats: the cycle starts again
        {100, 50, 6, 0}, // two beats: the sweep starts again
        {INT_MAX, 1, static_cast<int>(3LL * INT_MAX % 12), static_cast<int>(16LL * INT_MAX % 32)},
        {INT_MAX, 85, static_cast<int>(3LL * INT_MAX / 85 % 12),
         static_cast<int>(16LL * INT_MAX / 85 % 32)},
    };
    for (auto& c : cases) {
        EXPECT_EQ(BeatFrame(c.T, c.Period), c.Frame) << c.T << " " << c.Period;
        EXPECT_EQ(BeatMarkStep(c.T, c.Period), c.Step) << c.T << " " << c.Period;
        EXPECT_GE(BeatFrame(c.T, c.Period), 0);
        EXPECT_LT(BeatMarkStep(c.T, c.Period), 32);
    }
}

class MusicRoomTest : public ScreensTest {
protected:
    static void SetUpTestSuite() {
        WithDisplay = true;
        ScreensTest::SetUpTestSuite();
    }
    void SetUp() override {
        ScreensTest::SetUp();
        PanelTable[32].X = 40;
        PanelTable[32].Y = 70;
        SetRect16(&PanelTable[32].Source, 0, 0, 360, 400);
        ListView = ListViewState{0, 0};
        MusicPlaying = 0;
        BgmState = BgmStateRecord{};
        BgmState.fadeLevel = 255;
        MouseState.X = MouseState.Y = 0;
    }
    // The RGB of the most opaque pixel of list row r in the text layer (a
    // glyph's most covered pixels carry the text colour's RGB; their alpha
    // is the coverage's).
    DWORD RowColour(int row) {
        CTexture* layer = TextureSlots[SlotTextLayer];
        BYTE* bits = layer->Lock(0);
        DWORD found = 0;
        for (int y = 70 + 32 + 26 * row; y < 70 + 58 + 26 * row; ++y)
            for (int x = 72; x < 358; ++x) {
                DWORD p = reinterpret_cast<DWORD*>(bits)[y * layer->Width() + x];
                if ((p >> 24) > (found >> 24)) found = p;
            }
        layer->Unlock(0);
        return found & 0xFFFFFF;
    }
    void Render() {
        TextureSlots[SlotTextLayer]->Fill(0);
        RenderMusicListText();
    }
};

TEST_F(MusicRoomTest, ListHoverExcludesTheEdgesAndColoursEachRow) {
    // Row 2's hit rectangle: x 72..358, y 70 + 32 + 52 = 154 .. 180, edges out.
    struct {
        int X, Y, Hovered;
    } cases[] = {{100, 160, 3}, {72, 160, 0},  {358, 160, 0}, {100, 154, 0}, {100, 155, 3},
                 {357, 179, 3}, {100, 180, 0}, {100, 181, 4}, {10, 10, 0}};
    for (auto& c : cases) {
        MouseState.X = c.X;
        MouseState.Y = c.Y;
        Render();
        EXPECT_EQ(Scene.Choice.Selection, c.Hovered) << c.X << "," << c.Y;
    }
    // A later page numbers from its first track.
    ListView.Page = 5;
    MouseState.X = 100;
    MouseState.Y = 160;
    Render();
    EXPECT_EQ(Scene.Choice.Selection, 8);
    ListView.Page = 0;

    // Colours: hovered white, selected yellowish, others grey-blue; the
    // playing track red over the hover.
    ListView.SelectedRow = 1;
    MouseState.Y = 160; // row 2 hovered
    Render();
    EXPECT_EQ(RowColour(0), 0xBFBFFFu);
    EXPECT_EQ(RowColour(1), 0xFFFFBFu);
    EXPECT_EQ(RowColour(2), 0xFFFFFFu);
    BgmState.playingTrack = MusicTrackTable[2].Bgm;
    Render(); // no stream: the playing flag stays 0, nothing is red
    EXPECT_EQ(RowColour(2), 0xFFFFFFu);
    MusicPlaying = 1;
    Render();
    EXPECT_EQ(RowColour(2), 0xFF0000u);
}

TEST_F(MusicRoomTest, ClickSelectsAndStartsTracks) {
    // Nothing hovered: the first track is selected.
    ListView.SelectedRow = 4;
    Scene.Choice.Selection = 0;
    ClickMusicList();
    EXPECT_EQ(ListView.SelectedRow, 0);
    EXPECT_EQ(BgmState.requestedTrack, 0);
    // No music playing: the hovered track starts at once.
    Scene.Choice.Selection = 7; // track index 6
    ClickMusicList();
    const MusicTrack& t6 = MusicTrackTable[6];
    EXPECT_EQ(ListView.SelectedRow, 6);
    EXPECT_EQ(BgmState.requestedTrack, t6.Bgm);
    EXPECT_EQ(BgmState.playingTrack, static_cast<BYTE>(~t6.Bgm));
    EXPECT_EQ(BgmState.kind, t6.Kind);
    EXPECT_EQ(BgmState.beatPeriod, 6000 / t6.Tempo);
    // While music plays a first click on another row only selects it...
    MusicPlaying = 1;
    Scene.Choice.Selection = 2;
    ClickMusicList();
    EXPECT_EQ(ListView.SelectedRow, 1);
    EXPECT_EQ(BgmState.requestedTrack, t6.Bgm);
    // ...and a second click starts it.
    ClickMusicList();
    EXPECT_EQ(BgmState.requestedTrack, MusicTrackTable[1].Bgm);
    // A hovered number past the table selects the first track.
    Scene.Choice.Selection = MusicTrackCount + 1;
    ClickMusicList();
    EXPECT_EQ(ListView.SelectedRow, 0);
}

TEST_F(MusicRoomTest, OpeningPreselectsTheFirstTrackAndTheRoomCloses) {
    PushScreen(ScreenMusicRoom);
    for (int i = 0; i < 3 && ShownScreenKind() != ScreenMusicRoom; ++i) {
        SharedStore(AnimationTimers.Screen, 0);
        ASSERT_GE(DrawFrame(), 0);
    }
    ASSERT_EQ(ShownScreenKind(), ScreenMusicRoom);
    EXPECT_EQ(BgmState.beatPeriod, 0); // entering clears the beat
    ListView.SelectedRow = 5;
    ASSERT_GE(DrawFrame(), 0);
    EXPECT_EQ(ListView.SelectedRow, 0);
    EXPECT_EQ(SharedLoad(AnimationTimers.Screen), 50);
    SharedStore(AnimationTimers.Screen, 0);
    ASSERT_GE(DrawFrame(), 0);
    PopScreen();
    ASSERT_GE(DrawFrame(), 0);
    EXPECT_EQ(SharedLoad(AnimationTimers.Screen), 50);
    SharedStore(AnimationTimers.Screen, 0);
    ASSERT_GE(DrawFrame(), 0);
    EXPECT_EQ(ShownScreenKind(), ScreenGame);
}

class ConfigScreenTest : public ScreensTest {};

TEST_F(ConfigScreenTest, VoicePairsLightFromTheirSwitchVariables) {
    ButtonTable.Count = 2;
    ButtonTable.Entries[0] = ButtonEntry{};
    ButtonTable.Entries[1] = ButtonEntry{};
    ButtonTable.Entries[0].DefId = 65 + 2 * 3; // character 3 on
    ButtonTable.Entries[1].DefId = 66 + 2 * 3; // character 3 off
    VoiceSwitchTable[3] = 40;
    struct {
        int Value, OnLit, OffLit;
    } cases[] = {{0, 1, 0}, {-1, 0, 1}, {5, 1, 1}};
    for (auto& c : cases) {
        VariableTable[40] = c.Value;
        SetVoicePairStates();
        EXPECT_EQ(ButtonTable.Entries[0].State != 0, c.OnLit != 0) << c.Value;
        EXPECT_EQ(ButtonTable.Entries[1].State != 0, c.OffLit != 0) << c.Value;
    }
    // A switch naming a variable outside the table reads as 0: on lit.
    VoiceSwitchTable[3] = 0xFFFF;
    SetVoicePairStates();
    EXPECT_NE(ButtonTable.Entries[0].State, 0);
    EXPECT_EQ(ButtonTable.Entries[1].State, 0);
    VoiceSwitchTable[3] = 0;
    VariableTable[40] = 0;
}

TEST_F(ConfigScreenTest, CloseBegunDuringTheOpeningLeavesFromWhereItStood) {
    AnimationPhases.Screen = 1;
    SharedStore(AnimationTimers.Screen, 30); // 30 ticks of the opening left
    DrawConfigClose();
    EXPECT_EQ(AnimationPhases.Screen, 0);
    EXPECT_EQ(SharedLoad(AnimationTimers.Screen), 20);
    // A countdown of 50 or more is left as it is.
    AnimationPhases.Screen = 1;
    SharedStore(AnimationTimers.Screen, 50);
    DrawConfigClose();
    EXPECT_EQ(SharedLoad(AnimationTimers.Screen), 50);
}

} // namespace
