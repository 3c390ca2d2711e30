// The readable description of a layout file and its translation into the
// System.Dat bytes the engine reads. Used by the sdlayout command and by the
// tests, which build their fixtures from text in-process.
//
// One statement per line; '#' starts a comment. A chunk starts with one of
//   cursors                 the 12 cursor frames ("CUR ")
//   marks                   the 32 wait-mark frames ("MARK")
//   buttons [noend]         button definitions ("ICON"), closed by an end record
//   panels [noend]          panels ("SYST"), closed by an end record
//   tag ABCD                a bare four-character tag (no body)
// and is followed by its records:
//   frame x y w h           in cursors; missing frames are written as zeros
//   mark x y w h dx dy      in marks; missing frames are written as zeros
//   button owner=N texture=N normal=x,y,w,h at=x,y hit=x,y,w,h
//          hover=x,y,w,h draw=x,y pressed=x,y on=x,y
//   panel id=N texture=N source=x,y,w,h at=x,y
// Fields left out are 0. Numbers are decimal or 0x hexadecimal, -32768 to
// 65535. "noend" leaves out the end record (the reader then stops at its
// record limit or at the next bytes that happen to end the chunk).
#pragma once

#include <string>
#include <vector>

// 1 with out holding the file; 0 with error set to "line N: what is wrong".
int BuildSystemLayout(const std::string& text, std::vector<unsigned char>& out, std::string& error);
