// The bsasm command: text to plain and scrambled script files and back.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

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

} // namespace
