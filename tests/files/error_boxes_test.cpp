// The script error and warning boxes: their texts, and the reset to the stop
// program. The boxes do not block (BRIVALTE_NO_DIALOGS=1); they print caption
// and text on standard error.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "platform/files.h"
#include "script/interpreter.h"
#include "script/script_state.h"
#include "shell/error_boxes.h"

namespace {

// "開発者に問い合わせてください。"
const char AskDeveloper[] = "\x8A\x4A\x94\xAD\x8E\xD2\x82\xC9\x96\xE2\x82\xA2\x8D\x87\x82\xED\x82"
                            "\xB9\x82\xC4\x82\xAD\x82\xBE"
                            "\x82\xB3\x82\xA2\x81\x42";
// "ラベル:"
const char LabelHead[] = "\x83\x89\x83\x78\x83\x8B:";

std::string Utf8(const std::string& cp932) {
    std::string out;
    Cp932ToUtf8(cp932.data(), cp932.size(), &out);
    return out;
}

TEST(ErrorBoxes, TextsAreComposedAndCutOnWholeCharacters) {
    char text[ErrorBoxTextSize];
    EXPECT_EQ(ComposeScriptErrorText(text, "Gosub:", "Stuck overflow"), 1);
    EXPECT_EQ(std::string(text), std::string("Gosub:\n") + AskDeveloper + "\n[Stuck overflow]");

    // A 300-byte label of double-byte characters, starting one byte in so that
    // byte 259 would fall inside a character.
    std::string label = "x";
    while (label.size() < 300) label += "\x82\xA0"; // あ
    std::string message = std::string(LabelHead) + label;
    std::memset(text, 'Z', sizeof text);
    EXPECT_EQ(ComposeScriptErrorText(text, message.c_str(), "No Label"), 0);
    std::size_t length = std::strlen(text);
    EXPECT_EQ(length, 258u);
    EXPECT_EQ(std::string(text), message.substr(0, 258));

    EXPECT_EQ(ComposeWarningText(text, "line one", "line two"), 1);
    EXPECT_STREQ(text, "line one\nline two");
    std::string longLine(400, '\x82');
    for (std::size_t i = 1; i < longLine.size(); i += 2) longLine[i] = '\xA2';
    EXPECT_EQ(ComposeWarningText(text, "a", longLine.c_str()), 0);
    EXPECT_EQ(std::strlen(text), 258u);
}

// The script registers as a running game would have them.
void RunningGame() {
    static const std::uint8_t script[] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05};
    ASSERT_EQ(InstallScriptBuffer(script, sizeof script), 1);
    Script.Position = 4;
    Script.LabelSearch = 1;
    Script.ClickSkip = 1;
    AutoMode = 1;
    SkipMode = 1;
    SkipAllowed = 1;
    QuitConfirm = 1;
}

TEST(ErrorBoxes, ScriptErrorShowsItsBoxAndResetsOnlyWhenAsked) {
    ASSERT_STREQ(std::getenv("BRIVALTE_NO_DIALOGS"), "1");
    RunningGame();
    testing::internal::CaptureStderr();
    ScriptErrorBox("BG:bg99\n\x82\xAA\x93\xC7\x82\xDD\x8D\x9E\x82\xDF\x82\xDC\x82\xB9\x82\xF1",
                   "BG File Error", 0);
    std::string shown = testing::internal::GetCapturedStderr();
    EXPECT_NE(shown.find(Utf8("\x83\x56\x83\x58\x83\x65\x83\x80\x83\x47\x83\x89\x81\x5B")),
              std::string::npos)
        << shown; // システムエラー
    EXPECT_NE(shown.find(Utf8(std::string(AskDeveloper) + "\n[BG File Error]")), std::string::npos)
        << shown;
    // Without reset the game goes on untouched.
    EXPECT_EQ(Script.Length, 6);
    EXPECT_EQ(Script.Position, 4);
    EXPECT_EQ(Script.LabelSearch, 1);
    EXPECT_EQ(AutoMode, 1);
    EXPECT_EQ(SkipMode, 1);
    EXPECT_EQ(QuitConfirm, 1);

    testing::internal::CaptureStderr();
    ScriptErrorBox("Gosub:", "Stuck underflow", 1);
    shown = testing::internal::GetCapturedStderr();
    EXPECT_NE(shown.find("[Stuck underflow]"), std::string::npos) << shown;
    ASSERT_NE(Script.Buffer, nullptr);
    ASSERT_EQ(Script.Length, 2);
    EXPECT_EQ(Script.Buffer[0], 0x10); // wait for a click
    EXPECT_EQ(Script.Buffer[1], 0xFF); // then back to the title
    EXPECT_EQ(Script.Position, 0);
    EXPECT_EQ(Script.LabelSearch, 0);
    EXPECT_EQ(Script.ClickSkip, 0);
    EXPECT_EQ(AutoMode, 0);
    EXPECT_EQ(SkipMode, 0);
    EXPECT_EQ(SkipAllowed, 0);
    EXPECT_EQ(QuitConfirm, 0);
}

TEST(ErrorBoxes, WarningBoxShowsCaptionAndBothLines) {
    testing::internal::CaptureStderr();
    WarningBox("Save", "first line", "second line");
    std::string shown = testing::internal::GetCapturedStderr();
    EXPECT_NE(shown.find("Save"), std::string::npos) << shown;
    EXPECT_NE(shown.find("first line\nsecond line"), std::string::npos) << shown;
}

} // namespace
