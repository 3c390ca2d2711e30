// The music room: the list of the game's music tracks, the track started
// from it, and the beat indicator that runs in time with the track's tempo.
#pragma once

#include <cstdint>

// One row of the built-in track table.
struct MusicTrack {
    const char* Title; // code page 932; nullptr ends the table
    std::uint8_t Bgm;  // the number of the music files (BGM<nn>, BGM<nn>A/B)
    std::uint8_t Pad[3];
    int Kind;  // BgmKind: once, loop, or intro then loop
    int Tempo; // beats per minute
};

constexpr int MusicTrackCount = 14;
constexpr int MusicListRows = 11; // rows shown at once
// The game's tracks and the end row.
extern const MusicTrack MusicTrackTable[MusicTrackCount + 1];

// 1 while the music stream reported playing at the last list rendering; kept
// while there is no stream.
extern int MusicPlaying;

// Ticks per beat for a tempo: 6000 / tempo, 0 for a tempo of 0 or less.
int BeatPeriodOf(int tempo);

// The screen's steady and closing draws, called by the frame composer.
void DrawMusicRoomScreen();
void DrawMusicRoomClose();
// Renders the list into the (cleared) text layer and sets the hovered track
// number (the choice selection: track index + 1, 0 for none).
void RenderMusicListText();
// The beat indicator, at the end of every steady frame.
void DrawBeatIndicator();
// The frame (0-11) and mark step (0-31) of the indicator at tick t for a
// beat period; both stay in range for any t and any period above 0.
int BeatFrame(int t, int period);
int BeatMarkStep(int t, int period);

// 1 when row is one of the table's tracks (inside the table, before the end row).
int MusicTrackValid(int row);
// Starts track k (a valid row): the request, the loop kind and the beat. The
// playing track becomes the request's complement, so the music manager
// always sees a new request and restarts the track.
void StartMusicTrack(int k);

// A click on the music list: selects the hovered track and starts it when
// no music plays or when it was selected already.
void ClickMusicList();
