// The layout reader over files built from text by the layout builder: chunk
// by chunk, the limits of the tables, files cut inside records, unknown tags.
#include "shell/system_layout.h"
#include "tools/sdlayout/layout_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace {

// Runs ParseSystemLayout over files made by the layout builder and checks the global tables it
// fills. A parameterised test clears the tables, builds the case's text, cuts bytes off the end if
// asked, parses, and calls the case's check. Clearing must come before parsing, as the tables are
// shared by all cases and an entry left from an earlier one could pass for a stored record. A
// separate test covers input that does not begin with the magic.
void ClearTables() {
    std::memset(CursorFrameTable, 0, sizeof CursorFrameTable);
    std::memset(WaitMarkTable, 0, sizeof WaitMarkTable);
    std::memset(WaitMarkAngles, 0, sizeof WaitMarkAngles);
    std::memset(ButtonDefTable, 0, sizeof ButtonDefTable);
    std::memset(PanelTable, 0, sizeof PanelTable);
    std::memset(&MessageWindowRect, 0, sizeof MessageWindowRect);
}

// A build error is reported here with the builder's message, but the bytes are still returned and
// the test goes on.
std::vector<BYTE> Build(const std::string& text) {
    std::vector<unsigned char> bytes;
    std::string error;
    EXPECT_EQ(BuildSystemLayout(text, bytes, error), 1) << error;
    return bytes;
}

// n button records whose owner is 1 and whose texture is their record number.
std::string Buttons(int n, const char* header = "buttons") {
    std::string s = std::string(header) + "\n";
    for (int i = 0; i < n; ++i)
        s += "button owner=1 texture=" + std::to_string(i) + " normal=1,2,3,4\n";
    return s;
}
// Source is given as left, top, width, height, so panel i runs from i to i + 10; the left edge
// tells which record an entry came from.
std::string Panels(int n, const char* header = "panels") {
    std::string s = std::string(header) + "\n";
    for (int i = 0; i < n; ++i)
        s += "panel id=" + std::to_string(i) + " texture=1 source=" + std::to_string(i) +
             ",0,10,20 at=5,6\n";
    return s;
}
// Stored as edges, this is 7, 8, 16, 18. Placed after another chunk, it shows whether the reader
// found the right end of that chunk.
const char* OneCursor = "cursors\nframe 7 8 9 10\n";

// Compares raw bytes, so it also covers fields that a check does not name.
bool AllZero(const void* p, std::size_t n) {
    const BYTE* b = static_cast<const BYTE*>(p);
    for (std::size_t i = 0; i < n; ++i)
        if (b[i]) return false;
    return true;
}

struct ReaderCase {
    const char* name;
    std::string text;
    std::size_t cutBytes; // bytes taken off the end of the built file
    std::function<void()> check;
};

// GoogleTest prints a case by its name, not as the bytes of the record.
void PrintTo(const ReaderCase& c, std::ostream* os) {
    *os << c.name;
}

class LayoutReader : public testing::TestWithParam<ReaderCase> {};

// A file cut short still counts as read: the parse must return 1 as long as the magic is there.
TEST_P(LayoutReader, Reads) {
    const ReaderCase& c = GetParam();
    ClearTables();
    std::vector<BYTE> file = Build(c.text);
    // Keeps the four bytes of the magic whole and the subtraction below from wrapping.
    ASSERT_GE(file.size(), c.cutBytes + 4);
    file.resize(file.size() - c.cutBytes);
    EXPECT_EQ(ParseSystemLayout(file.data(), file.size()), 1);
    c.check();
}

const ReaderCase ReaderCases[] = {
    {"MagicOnly", "", 0,
     [] {
         EXPECT_TRUE(AllZero(CursorFrameTable, sizeof CursorFrameTable));
         EXPECT_TRUE(AllZero(WaitMarkTable, sizeof WaitMarkTable));
         EXPECT_TRUE(AllZero(WaitMarkAngles, sizeof WaitMarkAngles));
         EXPECT_TRUE(AllZero(ButtonDefTable, sizeof ButtonDefTable));
         EXPECT_TRUE(AllZero(PanelTable, sizeof PanelTable));
         EXPECT_TRUE(AllZero(&MessageWindowRect, sizeof MessageWindowRect));
         // ClearTables does not reset LastLayoutChanges, so this count is what the parse itself
         // leaves.
         EXPECT_EQ(LastLayoutChanges.CursorFrames, 0);
     }},
    {"UnknownTagBetweenChunksIsSteppedOver",
     std::string(OneCursor) + "tag ABCD\ntag CURS\n" + Panels(3), 0,
     [] {
         EXPECT_EQ(CursorFrameTable[0].Left, 7);
         EXPECT_EQ(CursorFrameTable[0].Bottom, 18);
         EXPECT_EQ(PanelTable[2].Id, 2);
         EXPECT_EQ(PanelTable[2].Source.Right, 12);
         EXPECT_EQ(LastLayoutChanges.CursorFrames, 1);
     }},
    // Entry 51 (the gallery's sixth page tab) is a record like every other.
    {"Icon60FillsEntries0To59AndEndsAt60", Buttons(60), 0,
     [] {
         for (int k = 0; k < 60; ++k) {
             SCOPED_TRACE(k);
             EXPECT_EQ(ButtonDefTable[k].Owner, 1);
             EXPECT_EQ(ButtonDefTable[k].Texture, k);
         }
         // The end record is stored too, right behind the 60 buttons.
         EXPECT_EQ(ButtonDefTable[60].Owner, 0xFFFF);
     }},
    {"Icon120KeepsTheTableAndFindsTheNextChunk", Buttons(120) + OneCursor, 0,
     [] {
         // Records beyond the table are dropped but must still be read past, or the cursors chunk
         // behind them would be missed. The entry at ButtonDefCount stays the end mark.
         EXPECT_EQ(ButtonDefTable[88].Texture, 88);
         EXPECT_EQ(ButtonDefTable[ButtonDefCount].Owner, 0xFFFF);
         EXPECT_EQ(CursorFrameTable[0].Left, 7);
     }},
    {"IconWithoutEndStopsAfter255Records", Buttons(255, "buttons noend") + OneCursor, 0,
     [] {
         // With no end record the count alone ends the chunk; one record more would swallow the
         // tag of the cursors chunk.
         EXPECT_EQ(ButtonDefTable[ButtonDefCount].Owner, 0xFFFF);
         EXPECT_EQ(CursorFrameTable[0].Left, 7);
     }},
    {"Syst50KeepsTheTableAndFindsTheNextChunk", Panels(50) + OneCursor, 0,
     [] {
         EXPECT_EQ(PanelTable[43].Id, 43);
         EXPECT_EQ(PanelTable[43].Source.Left, 43);
         for (int k = 0; k < PanelCount; ++k) EXPECT_EQ(LastLayoutChanges.Panels[k], 1);
         EXPECT_EQ(CursorFrameTable[0].Left, 7);
     }},
    {"SystWithoutEndStopsAfter64Records", Panels(64, "panels noend") + OneCursor, 0,
     [] { EXPECT_EQ(CursorFrameTable[0].Left, 7); }},
    {"SystOf44FillsThePanelTable", Panels(44), 0,
     [] {
         for (int k = 0; k < PanelCount; ++k) {
             EXPECT_EQ(PanelTable[k].Id, k);
             EXPECT_EQ(PanelTable[k].Texture, 1);
             EXPECT_EQ(PanelTable[k].X, 5);
         }
     }},
    // The last button record loses its last 2 bytes: it must not be stored.
    {"IconCutInsideARecordStoresNoStaleEntry", Buttons(2, "buttons noend"), 2,
     [] {
         // The second record has 42 of its 44 bytes left. Entry 1 becomes the end mark, and its
         // texture stays 0 where the record would have given 1.
         EXPECT_EQ(ButtonDefTable[0].Texture, 0);
         EXPECT_EQ(ButtonDefTable[0].Owner, 1);
         EXPECT_EQ(ButtonDefTable[1].Owner, 0xFFFF);
         EXPECT_EQ(ButtonDefTable[1].Texture, 0);
         EXPECT_EQ(ButtonDefTable[1].Normal.Right, 0);
     }},
    {"SystCutInsideARecordStoresNoStaleEntry", Panels(3, "panels noend"), 1,
     [] {
         // The third record has 15 of its 16 bytes. It is not stored, so the message window
         // rectangle, which is taken from it, stays empty as well.
         EXPECT_EQ(PanelTable[1].Id, 1);
         EXPECT_EQ(LastLayoutChanges.Panels[1], 1);
         EXPECT_EQ(LastLayoutChanges.Panels[2], 0);
         EXPECT_TRUE(AllZero(&PanelTable[2], sizeof PanelTable[2]));
         EXPECT_TRUE(AllZero(&MessageWindowRect, sizeof MessageWindowRect));
     }},
    {"CursorsCutKeepsTheWholeFrames", "cursors\nframe 1 1 1 1\nframe 2 2 2 2\nframe 3 3 3 3\n",
     12 * 8 - 2 * 8 - 3,
     [] {
         // The cut is 77 of the chunk's 96 bytes, leaving 19: two frames of 8 and 3 bytes of the
         // third, which must not reach the table.
         EXPECT_EQ(CursorFrameTable[0].Right, 2);
         EXPECT_EQ(CursorFrameTable[1].Right, 4);
         EXPECT_TRUE(AllZero(&CursorFrameTable[2], sizeof(Rect16) * 10));
     }},
    {"MessageWindowRectFollowsPanel2",
     "panels\npanel id=0\npanel id=1\npanel id=9 texture=2 source=100,200,760,150 at=-20,440\n", 0,
     [] {
         // The position in the chunk decides, not the id, which is 9 here. The size of the source
         // is laid at the panel's place: -20 + 760 = 740 and 440 + 150 = 590.
         EXPECT_EQ(MessageWindowRect.left, -20);
         EXPECT_EQ(MessageWindowRect.top, 440);
         EXPECT_EQ(MessageWindowRect.right, 740);
         EXPECT_EQ(MessageWindowRect.bottom, 590);
     }},
    {"ButtonFieldsAndSixteenBitWrap",
     "buttons\nbutton owner=7 texture=3 normal=10,20,30,40 at=32760,-5 hit=10,1,20,30 "
     "hover=1,2,3,4 draw=-2,-3 pressed=100,200 on=300,400\n",
     0,
     [] {
         const ButtonDef& b = ButtonDefTable[0];
         EXPECT_EQ(b.Owner, 7);
         EXPECT_EQ(b.Texture, 3);
         EXPECT_EQ(b.Normal.Left, 10);
         EXPECT_EQ(b.Normal.Top, 20);
         EXPECT_EQ(b.Normal.Right, 40);
         EXPECT_EQ(b.Normal.Bottom, 60);
         EXPECT_EQ(b.X, 32760);
         EXPECT_EQ(b.Y, -5);
         EXPECT_EQ(b.Hit.Left, -32766); // 32760 + 10 wraps
         EXPECT_EQ(b.Hit.Top, -4);
         // Worked out from the wrapped left edge: -32766 + 20.
         EXPECT_EQ(b.Hit.Right, -32746);
         EXPECT_EQ(b.Hit.Bottom, 26);
         EXPECT_EQ(b.Hover.Right, 4);
         EXPECT_EQ(b.Hover.Bottom, 6);
         // The draw position is an offset from the button's own place: 32760 - 2, and below -5 -
         // 3.
         EXPECT_EQ(b.DrawX, 32758);
         EXPECT_EQ(b.DrawY, -8);
         EXPECT_EQ(b.Pressed.Left, 100);
         EXPECT_EQ(b.Pressed.Right, 120); // sized by the hit area
         EXPECT_EQ(b.Pressed.Bottom, 230);
         // The same size again, 20 by 30: 300 + 20 = 320 and 400 + 30 = 430.
         EXPECT_EQ(b.On.Right, 320);
         EXPECT_EQ(b.On.Bottom, 430);
         EXPECT_EQ(ButtonDefTable[1].Owner, 0xFFFF);
     }},
    {"MarksAndTheirAngles", "marks\nmark 1 2 3 4 -5 -6\n", 0,
     [] {
         EXPECT_EQ(WaitMarkTable[0].Source.Right, 4);
         EXPECT_EQ(WaitMarkTable[0].Source.Bottom, 6);
         EXPECT_EQ(WaitMarkTable[0].Dx, -5);
         EXPECT_EQ(WaitMarkTable[0].Dy, -6);
         // The expected angles fit steps of 2.9625 degrees around entry 32: entry 0 is -32 steps,
         // or -94.8, and entry 63 is 31 steps, 91.8375, turned back by 180 to -88.1625.
         const double degree = 3.14159265358979323846 / 180;
         EXPECT_NEAR(WaitMarkAngles[0], -94.8 * degree, 1e-5);
         EXPECT_NEAR(WaitMarkAngles[63], (31 * 2.9625 - 180) * degree, 1e-5);
         EXPECT_NEAR(WaitMarkAngles[63] / degree, -88.1625, 1e-3);
         EXPECT_NEAR(WaitMarkAngles[32], 0, 1e-7);
     }},
    {"ALaterChunkOverwritesAnEarlierOne",
     std::string(OneCursor) + Buttons(5) + "cursors\nframe 1 1 1 1\n" + Buttons(2), 0,
     [] {
         EXPECT_EQ(CursorFrameTable[0].Left, 1);
         // The end mark of the second, shorter chunk overwrites entry 2; a walk that stops there
         // does not reach the older entries behind it.
         EXPECT_EQ(ButtonDefTable[2].Owner, 0xFFFF);
         EXPECT_EQ(ButtonDefTable[3].Owner, 1); // the earlier chunk's entries stay
     }},
};

// The case name becomes part of the test name, so it must be unique and made of letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, LayoutReader, testing::ValuesIn(ReaderCases),
                         [](const testing::TestParamInfo<ReaderCase>& i) { return i.param.name; });

// A wrong magic, or a file shorter than it, touches nothing.
TEST(LayoutReaderMagic, WrongMagicReadsNothing) {
    ClearTables();
    // A marker that a parse of this file would replace with 7.
    CursorFrameTable[0].Left = 99;
    std::vector<BYTE> file = Build(OneCursor);
    // One letter in the wrong case is enough to spoil the magic.
    file[3] = 'd';
    EXPECT_EQ(ParseSystemLayout(file.data(), file.size()), 0);
    EXPECT_EQ(ParseSystemLayout(file.data(), 3), 0);
    EXPECT_EQ(ParseSystemLayout(nullptr, 0), 0);
    EXPECT_EQ(CursorFrameTable[0].Left, 99);
    // The frame would have given 7 + 9 = 16 here.
    EXPECT_EQ(CursorFrameTable[0].Right, 0);
}

} // namespace
