// The small records of the system screens that a screen change resets: the
// list position, the confirmation prompts, the glossary page, the backlog's
// and the picture viewer's state.
#pragma once

constexpr int ListViewNone = -1;

// The list position of the list screens (backlog, glossary, replay list,
// gallery, music room, save and load).
struct ListViewState {
    int Page;        // the first listed entry or the shown page
    int SelectedRow; // the row last clicked; -1 for none
};
extern ListViewState ListView;

constexpr int ConfirmActionQuit = 0;
constexpr int ConfirmActionTitle = 1;
constexpr int ConfirmPromptCount = 2;

// One question of the yes/no confirmation.
struct ConfirmPrompt {
    const char* Text; // code page 932
    int Action;       // ConfirmActionQuit or ConfirmActionTitle
    int Opcode;       // run as a one-instruction script for the other actions
};

struct ConfirmTableState {
    ConfirmPrompt Prompts[ConfirmPromptCount];
    int Selected; // set by the requester before it pushes ScreenConfirm
};
extern ConfirmTableState ConfirmTable;

// The glossary page of a term: shown over the game screen or in the glossary
// screen's left panel while Open is 1.
constexpr int GlossaryPageLineCount = 20;
constexpr int GlossaryPageLineSize = 129;

struct GlossaryPageState {
    int Open;
    char Lines[GlossaryPageLineCount][GlossaryPageLineSize];
};
extern GlossaryPageState GlossaryPage;

// The message history screen's state beside the ring.
constexpr int BacklogRowCount = 20;

struct BacklogViewState {
    int VoiceButtons[BacklogRowCount]; // 1 while a row has its voice-replay button
    int ReplayingEntry;                // ring index of the replayed voice, 0xFFFF for none
    int Opened;                        // 1 once this visit's opening animation has ended
};
extern BacklogViewState BacklogView;

// The picture gallery's and viewer's state.
struct CgViewerStateRecord {
    int SelectedCell;   // page * 16 + cell, -1 for none
    int PictureCounter; // which unlocked picture of the cell is shown
    int PanX;
    int PanY;
    int PanRangeX;
    int PanRangeY;
};
extern CgViewerStateRecord CgViewerState;

// The gallery page's unlocked cells: entries 0-15 are 1 for each cell of the
// shown page with at least one unlocked picture. Rebuilt by every page load;
// the gallery's hover test lets only unlocked cells be hovered.
constexpr int CgCellUnlockCount = 96;
constexpr int CgCellsPerPage = 16;
extern int CgCellUnlocks[CgCellUnlockCount];
