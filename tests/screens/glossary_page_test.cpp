// The glossary page and the confirmation dialog: the page loader over plain,
// scrambled and damaged page files, the page panel over the game screen, and
// the confirmation's veil and prompt.
#include "tests/screens/screens_fixture.h"

#include "platform/shared_int.h"
#include "screens/frame_composer.h"
#include "screens/glossary_page.h"
#include "screens/screen_records.h"
#include "screens/screen_stack.h"
#include "script/links.h"
#include "script/scene_state.h"
#include "script/screen_flags.h"
#include "script/script_state.h"
#include "shell/frame_driver.h"
#include "shell/system_layout.h"
#include "tools/bsasm/assembler.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

class GlossaryPageTest : public ScreensTest {
protected:
    void WriteBytes(const std::string& name, const std::vector<std::uint8_t>& bytes) {
        FILE* f = std::fopen((Root + "/SCRIPT/" + name + ".bin").c_str(), "wb");
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
        std::fclose(f);
    }
    void WritePage(const std::string& name, const std::string& source, int scrambled) {
        std::string error;
        ASSERT_EQ(AssembleScriptFile(source, Root + "/SCRIPT/" + name + ".bin", scrambled, &error),
                  1)
            << error;
    }
    int LineCount() {
        int n = 0;
        while (n < GlossaryPageLineCount && GlossaryPage.Lines[n][0]) ++n;
        return n;
    }
};

// Two sections, then a third, assembled as a page script.
const char* TwoWords = "Label \"Apple\"\n"
                       "ShowMessage \"A red fruit.\"\n"
                       "ShowMessage \"It grows on trees.\"\n"
                       "Label \"Pear\"\n"
                       "ShowMessage \"A green fruit.\"\n"
                       "Label \"Last\"\n";

TEST_F(GlossaryPageTest, LoaderFindsTheSectionOfItsLabel) {
    WritePage("Plain", TwoWords, 0);
    WritePage("Scram", TwoWords, 1);
    struct {
        const char* File;
        const char* Label;
        int Lines;
        const char* First;
    } cases[] = {
        {"Plain", "Apple", 2, "A red fruit."},
        {"Scram", "Apple", 2, "A red fruit."},  // the scrambled form reads the same
        {"plain", "Pear", 1, "A green fruit."}, // the file name's case does not matter
        {"Plain", "Last", 0, ""},               // a label at the very end: empty
        {"Plain", "apple", 0, ""},              // labels compare exactly
        {"Plain", "Banana", 0, ""},             // no such label
        {"Missing", "Apple", 0, ""},            // no such file
        {"../SCRIPT/Plain", "Apple", 0, ""},    // not a plain file name
    };
    for (auto& c : cases) {
        std::strcpy(GlossaryPage.Lines[5], "stale");
        LoadGlossaryPage(c.File, c.Label);
        EXPECT_EQ(LineCount(), c.Lines) << c.File << " " << c.Label;
        EXPECT_STREQ(GlossaryPage.Lines[0], c.First) << c.File << " " << c.Label;
        EXPECT_STREQ(GlossaryPage.Lines[5], "") << "every line is cleared first";
    }
}

TEST_F(GlossaryPageTest, LongSectionsAndOddRecordsStayInsideThePage) {
    // 21 texts: the page keeps 20. A 200-byte text is cut to 128.
    std::string source = "Label \"Many\"\n";
    for (int i = 0; i < 21; ++i) source += "ShowMessage \"line " + std::to_string(i) + "\"\n";
    source += "Label \"Long\"\nShowMessage \"" + std::string(200, 'x') + "\"\n";
    WritePage("Many", source, 0);
    LoadGlossaryPage("Many", "Many");
    EXPECT_EQ(LineCount(), 20);
    EXPECT_STREQ(GlossaryPage.Lines[19], "line 19");
    LoadGlossaryPage("Many", "Long");
    EXPECT_EQ(std::strlen(GlossaryPage.Lines[0]), 128u);

    // Another record type is passed over by one byte plus its length; a
    // text running past the end of the file ends the walk.
    WriteBytes("Odd", {1, 3, 'O', 'd', 'd', 7, 2, 'z', 'z', 0, 2, 'h', 'i', 0, 40, 'c', 'u'});
    LoadGlossaryPage("Odd", "Odd");
    EXPECT_EQ(LineCount(), 1);
    EXPECT_STREQ(GlossaryPage.Lines[0], "hi");

    // A scrambled page with a wrong check byte is damaged: it stays empty.
    std::vector<std::uint8_t> code, file;
    std::string error;
    ASSERT_EQ(AssembleScript(TwoWords, &code, &error), 1) << error;
    ASSERT_EQ(MakeScriptFile(code, 1, &file, &error), 1) << error;
    file[2 + 16] ^= 0x55; // the first check byte
    WriteBytes("Bad", file);
    LoadGlossaryPage("Bad", "Apple");
    EXPECT_EQ(LineCount(), 0);
}

TEST_F(GlossaryPageTest, ALinkRecordsFieldsNeedNoTerminator) {
    WritePage("Fruit77", TwoWords, 0);
    LinkRecord link;
    std::memset(&link, 'Q', sizeof link);
    std::memcpy(link.File, "Fruit77", 7);
    link.File[7] = 'Z'; // eight bytes, no terminator: "Fruit77Z"
    std::memcpy(link.Label, "Pear", 5);
    LoadLinkPage(link);
    EXPECT_EQ(LineCount(), 0); // Fruit77Z is no file
    link.File[7] = 0;
    LoadLinkPage(link);
    EXPECT_STREQ(GlossaryPage.Lines[0], "A green fruit.");
}

class ConfirmDialogTest : public ScreensTest {
protected:
    static void SetUpTestSuite() {
        WithDisplay = true;
        ScreensTest::SetUpTestSuite();
    }
};

TEST_F(ConfirmDialogTest, VeilAndPromptFollowTheOpeningAndTheClose) {
    // The dialog panel (36) borrows the window's frame image.
    PanelTable[36].Texture = 0;
    PanelTable[36].X = 100;
    PanelTable[36].Y = 200;
    SetRect16(&PanelTable[36].Source, 0, 0, 600, 130);
    ConfirmTable.Selected = 0;
    ASSERT_EQ(PushScreen(ScreenConfirm), 1);
    for (int i = 0; i < 3 && ShownScreenKind() != ScreenConfirm; ++i) {
        SharedStore(AnimationTimers.Screen, 0);
        ASSERT_GE(DrawFrame(), 0);
    }
    ASSERT_EQ(ShownScreenKind(), ScreenConfirm);
    EXPECT_EQ(QuitConfirm, 0) << "entering the quit question clears the question";
    ASSERT_GE(DrawFrame(), 0);
    EXPECT_EQ(SharedLoad(AnimationTimers.Screen), 50);

    // Standing: the prompt in the 32-pixel font at (132, 226) on the panel.
    SharedStore(AnimationTimers.Screen, 0);
    TextLayerDirty = 1;
    ASSERT_GE(DrawFrame(), 0);
    std::vector<DWORD> f = ReadBack();
    EXPECT_TRUE(HasTextPixels(f, 132, 226, 500, 262));
    EXPECT_FALSE(HasTextPixels(f, 0, 0, 800, 190)) << "the prompt only";
    EXPECT_GT(CountColour(f, 110, 205, 700, 215, WindowColour), 1000) << "the panel in place";

    // Closing: the prompt is not drawn; the panel slides out to the left.
    PopScreen();
    ASSERT_GE(DrawFrame(), 0);
    SharedStore(AnimationTimers.Screen, 25);
    ASSERT_GE(DrawFrame(), 0);
    f = ReadBack();
    EXPECT_FALSE(HasTextPixels(f, 132, 226, 500, 262));
    SharedStore(AnimationTimers.Screen, 0);
    ASSERT_GE(DrawFrame(), 0);
    EXPECT_EQ(ShownScreenKind(), ScreenGame);
}

} // namespace
