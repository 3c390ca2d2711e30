// The bsasm command: text to plain and scrambled script files and back.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "script/script_state.h"
#include "script/variables.h"
#include "tests/script/script_fixture.h"
#include "tools/bsasm/assembler.h"

namespace {

class BsasmTest : public ScriptTest {
protected:
    int Command(const std::string& arguments) {
        std::string line = std::string(BSASM_COMMAND) + " " + arguments + " 2>" + folder + "/err";
        return std::system(line.c_str());
    }
    std::string Read(const std::string& name) {
        std::string text;
        FILE* in = std::fopen((folder + "/" + name).c_str(), "rb");
        if (!in) return text;
        char buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof(buffer), in)) > 0) text.append(buffer, n);
        std::fclose(in);
        return text;
    }
    void Write(const std::string& name, const std::string& text) {
        FILE* out = std::fopen((folder + "/" + name).c_str(), "wb");
        ASSERT_NE(out, nullptr);
        std::fwrite(text.data(), 1, text.size(), out);
        std::fclose(out);
    }
};

TEST_F(BsasmTest, AssemblesAndDisassemblesBothForms) {
    const std::string source = "# a page\n"
                               "SetSpeaker \"\xE7\xBE\x8E\xE5\x92\xB2\"\n" // 美咲
                               "start:\n"
                               "ShowMessage \"Hello $5$\\n~w=g:l~\"\n"
                               "WaitClick\n"
                               "Goto \"start\"\n";
    Write("page.txt", source);
    std::vector<std::uint8_t> code = Assemble(source);
    for (const char* form : {"", "-s "}) {
        std::string f = form;
        ASSERT_EQ(Command(f + folder + "/page.txt " + folder + "/page.bin"), 0) << Read("err");
        std::string file = Read("page.bin");
        std::vector<std::uint8_t> back;
        EXPECT_EQ(ScriptFileCode(std::vector<std::uint8_t>(file.begin(), file.end()), &back), 1);
        EXPECT_EQ(back, code) << form;
        EXPECT_EQ(file.compare(0, 2, "Ry") == 0, f == "-s ") << form;
        // The text form read back assembles to the same bytes.
        ASSERT_EQ(Command("-d " + folder + "/page.bin " + folder + "/back.txt"), 0);
        EXPECT_EQ(Assemble(Read("back.txt")), code) << Read("back.txt");
    }
}

TEST_F(BsasmTest, ReportsTheLineOfAnError) {
    Write("bad.txt", "WaitClick\nWait 70000\n");
    EXPECT_NE(Command(folder + "/bad.txt " + folder + "/bad.bin"), 0);
    EXPECT_NE(Read("err").find("line 2"), std::string::npos) << Read("err");
    Write("magic.txt", ".bytes 0x52 0x79\n");
    EXPECT_NE(Command(folder + "/magic.txt " + folder + "/magic.bin"), 0);
    EXPECT_EQ(Command("-s " + folder + "/magic.txt " + folder + "/magic.bin"), 0);
}

// Labels in either spelling, numbers and comments as the README has them.
TEST_F(BsasmTest, WritesLabelsNumbersAndCommentsAsTheReadmeSays) {
    struct Case {
        const char* Source;
        std::vector<std::uint8_t> Bytes;
    } cases[] = {
        // 森 is 90 58 in code page 932, however the label is written.
        {"\xE6\xA3\xAE:", {0x01, 0x02, 0x90, 0x58}},
        {"Label \"\xE6\xA3\xAE\"", {0x01, 0x02, 0x90, 0x58}},
        {"Goto \"\xE6\xA3\xAE\"", {0x50, 0x02, 0x90, 0x58}},
        {"\xE6\xA3\xAE:;the forest", {0x01, 0x02, 0x90, 0x58}},
        // Decimal whatever the leading zeros; 0x for hexadecimal.
        {"SetVar 600, 010", {0x40, 0x58, 0x02, 0x0A, 0x00, 0x00, 0x00}},
        {"SetVar 1, -010", {0x40, 0x01, 0x00, 0xF6, 0xFF, 0xFF, 0xFF}},
        {"Wait 08", {0x11, 0x08, 0x00}},
        {"Wait 0", {0x11, 0x00, 0x00}},
        {"Wait 0x10", {0x11, 0x10, 0x00}},
        {"Wait 0X1f", {0x11, 0x1F, 0x00}},
        {".bytes 010 0x0A", {0x0A, 0x0A}},
        // A comment right after a number or a word.
        {"Wait 10;c", {0x11, 0x0A, 0x00}},
        {"Wait 10#c", {0x11, 0x0A, 0x00}},
        {"WaitClick;c", {0x10}},
        {"Wait 10 ; c", {0x11, 0x0A, 0x00}},
    };
    for (const Case& c : cases) {
        std::vector<std::uint8_t> code;
        std::string error;
        EXPECT_EQ(AssembleScript(c.Source, &code, &error), 1) << c.Source << ": " << error;
        EXPECT_EQ(code, c.Bytes) << c.Source;
    }
    // What is no number is refused, with the line.
    for (const char* bad : {"Wait 0x", "Wait 1x", "Wait 0x0x1", "Wait 08a", "Wait 0b1", "Wait -",
                            "Wait 99999999999999999999"}) {
        std::vector<std::uint8_t> code;
        std::string error;
        EXPECT_EQ(AssembleScript(std::string("WaitClick\n") + bad, &code, &error), 0) << bad;
        EXPECT_NE(error.find("line 2"), std::string::npos) << bad << ": " << error;
    }
}

// A script written by hand with such labels runs: the jump forward to a
// non-ASCII label finds it, and the number after it is the decimal one.
TEST_F(BsasmTest, AHandWrittenScriptJumpsToItsNonAsciiLabel) {
    testing::internal::CaptureStderr();
    Install("Goto \"\xE6\xA3\xAE\"   ;to the forest\n"
            "SetVar 1, 1\n"
            "\xE6\xA3\xAE:\n"
            "SetVar 2, 010;ten\n"
            "WaitClick\n");
    RunUntilWait();
    const std::string printed = testing::internal::GetCapturedStderr();
    EXPECT_EQ(printed.find("No Label"), std::string::npos) << printed;
    EXPECT_EQ(VariableTable[1], 0);
    EXPECT_EQ(VariableTable[2], 10);
    EXPECT_EQ(Script.WaitState, WaitClick);
}

} // namespace
