// The layout builder: the bytes it writes for each statement, and the line it
// blames for a bad description.
#include "tools/sdlayout/layout_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Checks the text-to-binary layout builder from both sides: exact bytes for good descriptions, and
// the message with its line number for bad ones. The expected output is put together by hand, with
// 16-bit numbers low byte first, and compared with what BuildSystemLayout returns. Failed builds
// must return 0 and leave the output empty.
std::vector<unsigned char> Bytes(const std::string& s) {
    return {s.begin(), s.end()};
}

// One description mixes comments, indentation, a CR LF ending, a tag with a space in it, and
// chunks with and without an end record.
TEST(LayoutBuilder, WritesChunksInTextOrder) {
    std::vector<unsigned char> out;
    std::string error;
    ASSERT_EQ(BuildSystemLayout("# comment\n"
                                "panels\n"
                                "  panel id=2 texture=0x1 source=-1,2,3,4 at=5,65535 # trailing\r\n"
                                "tag AB D\n"
                                "buttons noend\n"
                                "button owner=6 on=7,8\n",
                                out, error),
              1)
        << error;
    std::vector<unsigned char> want = Bytes("RySDSYST");
    // The eight words of the panel; -1 and 65535 both come out as 0xFFFF.
    for (int v : {2, 1, 0xFFFF, 2, 3, 4, 5, 0xFFFF}) {
        want.push_back(v & 0xFF);
        want.push_back(v >> 8);
    }
    want.push_back(0xFF); // end record
    want.push_back(0xFF);
    want.insert(want.end(), 14, 0);
    for (char c : std::string("AB DICON")) want.push_back(c);
    want.push_back(6);
    // The owner's high byte and 38 bytes of fields not given; the "on" pair then completes a
    // record of 44 bytes.
    want.insert(want.end(), 39, 0);
    want.push_back(7);
    want.push_back(0);
    want.push_back(8);
    want.push_back(0);
    EXPECT_EQ(out, want);
}

TEST(LayoutBuilder, PadsTheFixedChunks) {
    std::vector<unsigned char> out;
    std::string error;
    ASSERT_EQ(BuildSystemLayout("cursors\nframe 1 2 3 4\nmarks\n", out, error), 1) << error;
    // Magic, tag, 12 frames of 8 bytes, tag, marks: the second tag therefore starts at 8 + 96 =
    // 104.
    ASSERT_EQ(out.size(), 4u + 4 + 96 + 4 + 384);
    EXPECT_EQ(out[8], 1);
    EXPECT_EQ(std::string(out.begin() + 104, out.begin() + 108), "MARK");
}

struct BadCase {
    const char* text;
    const char* error;
};

TEST(LayoutBuilder, BlamesTheBadLine) {
    const BadCase cases[] = {
        {"frame 1 2 3 4\n", "line 1: frame outside a cursors chunk"},
        {"cursors\nframe 1 2 3\n", "line 2: frame needs 4 numbers"},
        {"cursors\nframe 1 2 3 70000\n", "line 2: frame needs 4 numbers between"},
        {"marks\n\nmark 1 2 3 4 5 x\n", "line 3: mark needs 6 numbers"},
        {"buttons\nbutton size=1\n", "line 2: unknown field \"size\""},
        {"buttons\nbutton hit=1,2,3\n", "line 2: field \"hit\" needs 4 number(s)"},
        {"buttons\nbutton owner=0xFFFF\n", "line 2: owner 0xFFFF is the end record"},
        {"panels\npanel id=65535\n", "line 2: id 0xFFFF is the end record"},
        {"panels\npanel id\n", "line 2: expected key=value"},
        {"cursors noend\n", "line 1: unexpected \"noend\" after cursors"},
        {"tag AB\n", "line 1: tag needs four characters"},
        {"sprites\n", "line 1: unknown statement \"sprites\""},
    };
    for (const BadCase& c : cases) {
        SCOPED_TRACE(c.text);
        std::vector<unsigned char> out;
        std::string error;
        EXPECT_EQ(BuildSystemLayout(c.text, out, error), 0);
        // Searching backwards from position 0 matches only at the start, so the table may hold
        // just the beginning of a message.
        EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
        EXPECT_TRUE(out.empty());
    }
    std::string thirteen = "cursors\n";
    for (int i = 0; i < 13; ++i) thirteen += "frame 0 0 0 0\n";
    std::vector<unsigned char> out;
    std::string error;
    EXPECT_EQ(BuildSystemLayout(thirteen, out, error), 0);
    EXPECT_EQ(error, "line 14: a cursors chunk holds 12 frames");
}

} // namespace
