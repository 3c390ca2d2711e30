// Typed text: the save comment of the save screen and the characters that
// reach the name input and the comment from WM_CHAR.
#pragma once

constexpr int CommentTextLimit = 42; // bytes of a save comment
constexpr int CommentTextSize = CommentTextLimit + 1;

struct CommentInputState {
    int Active; // 1 while the comment is typed
    int Slot;   // save slot 1-65 it belongs to
    char Text[CommentTextSize];
    int BoxLow; // 1: the input box stands higher (slot on rows 4-5); 1 at start-up
};

// Main thread only.
extern CommentInputState CommentInput;

// One byte of typed text (a double-byte character comes lead byte first).
// 1 = handled, 0 = refused (default processing sees it).
int OnCharInput(int code);
