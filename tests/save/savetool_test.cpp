// The savetool command on the files the engine writes: the fields at their
// offsets, and the engine reading a save the tool built from text.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "input/text_input.h"
#include "save/save_slots.h"
#include "script/scene_state.h"
#include "script/variables.h"
#include "sound/bgm.h"
#include "tests/save/save_fixture.h"

namespace {

// Runs the savetool command as a separate process and holds it against the engine in both
// directions. Saves written by WriteSaveFile are dumped and their lines compared; a save built
// from text is scanned by the engine. Run passes the arguments through the shell and returns exit
// code and output, which Has searches for lines.
class SavetoolTest : public SaveFolderTest {
protected:
    // Runs savetool with args; returns its exit code and its output in *out.
    int Run(const std::string& args, std::string* out) {
        // Error output is merged in, so the tests can look for the tool's messages in out as well.
        std::string command = std::string(SAVETOOL_COMMAND) + " " + args + " 2>&1";
        FILE* pipe = popen(command.c_str(), "r");
        if (!pipe) return -1;
        char buffer[4096];
        std::size_t n;
        out->clear();
        while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out->append(buffer, n);
        int status = pclose(pipe);
        // A tool ended by a signal has no exit code and gives -1, the same as a pipe that could
        // not be opened.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    static bool Has(const std::string& text, const std::string& line) {
        // The newline keeps a value from matching a longer one: "x 11" is not found in "x 110".
        // The start of the line is not tied down.
        return text.find(line + "\n") != std::string::npos;
    }
};

TEST_F(SavetoolTest, ShowsTheEnginesFieldsAtTheirOffsets) {
    Scene.Layers.ShownBackgroundX = 11;
    Scene.Layers.StagedBackgroundX = 21;
    BgmState.kind = BgmLoop;
    BgmState.requestedTrack = 6;
    // Makes the engine save zeros for the music, so the dump must show 0 and not the track 6 set
    // above.
    BgmState.fadeActive = 1;
    ASSERT_EQ(WriteSaveFile(1), 1);
    std::string out;
    ASSERT_EQ(Run("dump --all " + SlotPath(1), &out), 0) << out;
    EXPECT_TRUE(Has(out, "@0320 shown_background_x 11")) << out;
    EXPECT_TRUE(Has(out, "@0484 staged_background_x 21")) << out;
    EXPECT_TRUE(Has(out, "@0492 bgm_kind 0")) << "saved during a fade-out";
    EXPECT_TRUE(Has(out, "@0493 bgm_track 0"));
    EXPECT_NE(out.find("check bytes good"), std::string::npos);

    struct Case {
        int Flag;
        const char* Line;
    };
    for (const Case& c : {Case{0, "@2048 flags[0] 0x80"}, Case{7, "@2048 flags[0] 0x01"}}) {
        // Each pass needs the other flag cleared, or byte 0 would come out as 0x81.
        std::memset(FlagTable, 0, sizeof FlagTable);
        FlagTable[c.Flag] = 1;
        ASSERT_EQ(WriteSaveFile(0), 1);
        ASSERT_EQ(Run("dump " + SlotPath(0), &out), 0) << out;
        EXPECT_TRUE(Has(out, c.Line)) << out;
    }
}

TEST_F(SavetoolTest, BuildsASaveTheEngineReadsAndRefusesBadFiles) {
    std::string text = Folder + "/slot.txt";
    std::string dat = Folder + "/SAVE/Save09.dat";
    ASSERT_EQ(std::system(("mkdir -p " + Folder + "/SAVE").c_str()), 0);
    // The doubled backslashes leave the escapes as text in the file, so the tool itself must turn
    // them into the two bytes. Lines work with or without a leading offset.
    const char source[] = "kind game\n"
                          "@0000 title \"From \\x82\\xA0 text\"  # from the tool\n"
                          "month 12\nday 24\nhour 18\nminute 30\n";
    // The size less one leaves out the literal's terminating zero.
    WriteBytes(text, std::vector<std::uint8_t>(source, source + sizeof source - 1));
    std::string out;
    ASSERT_EQ(Run("build " + text + " " + dat, &out), 0) << out;
    ScanSaveSlots();
    // The scan lists only files of the right length with good check bytes, so this covers both for
    // the built file.
    ASSERT_EQ(SaveSlotTable[9].Exists, 1);
    EXPECT_STREQ(SaveSlotTable[9].Title, "From \x82\xA0 text");
    EXPECT_EQ(SaveSlotTable[9].Month, 12);
    EXPECT_EQ(SaveSlotTable[9].Minute, 30);

    // Dump and build again give the same bytes.
    ASSERT_EQ(Run("dump " + dat + " > " + Folder + "/back.txt", &out), 0);
    ASSERT_EQ(Run("build " + Folder + "/back.txt " + Folder + "/again.dat", &out), 0) << out;
    EXPECT_EQ(ReadBytes(Folder + "/again.dat"), ReadBytes(dat));

    std::vector<std::uint8_t> bytes = ReadBytes(dat);
    // A failed check byte is only reported, and dump still exits with 0. A wrong length, 7285 - 1
    // = 7284, is refused with 1.
    bytes[3] ^= 1;
    WriteBytes(dat, bytes);
    ASSERT_EQ(Run("dump " + dat, &out), 0);
    EXPECT_NE(out.find("CHECK BYTES FAILED"), std::string::npos);
    bytes.pop_back();
    WriteBytes(dat, bytes);
    EXPECT_EQ(Run("dump " + dat, &out), 1);
    EXPECT_NE(out.find("not 7284"), std::string::npos) << out;

    const char wrong[] = "kind game\nnot_a_field 3\n";
    WriteBytes(text, std::vector<std::uint8_t>(wrong, wrong + sizeof wrong - 1));
    // An unknown field name must stop the build and be named in the message.
    EXPECT_EQ(Run("build " + text + " " + Folder + "/x.dat", &out), 1);
    EXPECT_NE(out.find("not_a_field"), std::string::npos) << out;
}

} // namespace
