// Writing the slots and scanning them: the fields at their offsets (read
// back with the test's own decoder), the directory, damaged and missing
// files, the save-write box, and what the scene snapshot changes.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "input/text_input.h"
#include "platform/win32.h"
#include "save/save_format.h"
#include "save/save_slots.h"
#include "save/scene_snapshot.h"
#include "script/jumps.h"
#include "script/links.h"
#include "script/scene_state.h"
#include "script/script_state.h"
#include "script/variables.h"
#include "sound/bgm.h"
#include "tests/save/save_fixture.h"

namespace {

// Each test here fills the engine's global script, scene, variable and music state, writes a slot
// with WriteSaveFile and checks what comes of it. For the byte layout, SavedData decodes the file
// without the engine's reader, and I32At and TextAt pick fields out of the result, so an offset
// that moves in the engine shows up as a failure. Other tests damage or block files and look at
// the slot table, the return values or the logged box. The last two cover a held scene snapshot
// and the slot preview, where the live scene must keep certain values.
std::int32_t I32At(const std::vector<std::uint8_t>& data, std::size_t at) {
    return static_cast<std::int32_t>(data[at] | data[at + 1] << 8 | data[at + 2] << 16 |
                                     static_cast<std::uint32_t>(data[at + 3]) << 24);
}

// Cuts the field at its first zero byte. A field filled to its last byte has none; find then gives
// npos and substr returns all size bytes.
std::string TextAt(const std::vector<std::uint8_t>& data, std::size_t at, std::size_t size) {
    std::string text(reinterpret_cast<const char*>(&data[at]), size);
    return text.substr(0, text.find('\0'));
}

class SaveSlotsTest : public SaveFolderTest {
protected:
    // The data bytes of slot's file, checked.
    std::vector<std::uint8_t> SavedData(int slot, std::size_t size) {
        // The expectations below do not end the test when they fail, so the resize matters: it
        // gives the caller exactly size bytes, and fixed offsets stay inside the vector even after
        // a short decode.
        std::vector<std::uint8_t> file = ReadBytes(SlotPath(slot));
        EXPECT_EQ(file.size(), SaveStreamFileSize(size));
        int ok = 0;
        std::vector<std::uint8_t> data = DecodeStreamFile(file, &ok);
        EXPECT_EQ(ok, 1);
        data.resize(size);
        return data;
    }
};

TEST_F(SaveSlotsTest, AGameSaveHoldsEachFieldAtItsOffset) {
    std::strcpy(Script.ScriptName, "Chapter2");
    // The two positions differ so that the check at offset 132 can tell which one is saved: it
    // expects 1234, not 1240.
    Script.InstructionStart = 1234;
    Script.Position = 1240;
    std::strcpy(Scene.Layers.Names[LayerShownBackground], "ShownBg");
    std::strcpy(Scene.Layers.Names[LayerStagedBackground], "StagedBg");
    std::strcpy(Scene.Layers.Names[LayerShownCharacter + 2], "Girl");
    Scene.Layers.ShownBackgroundX = 11;
    Scene.Layers.ShownBackgroundY = -12;
    Scene.Layers.StagedBackgroundX = 21;
    Scene.Layers.StagedBackgroundY = -22;
    // Entry 6 of the scene's placements is entry 2 in the file. At three 4-byte numbers each, it
    // starts at 412 + 2 * 12 = 436, with its last number at 444.
    Scene.Layers.Placements[4 + 2] = LayerPlacement{300, 40, 200};
    Scene.Display.SpeakerPlateShown = 1;
    Scene.Display.MessageWindowShown = 1;
    SkipAllowed = 1;
    VariableTable[0] = 7;
    VariableTable[511] = -9;
    VariableTable[512] = 99; // a system variable: not in a game save
    std::strcpy(StringVariableTable[31], "last game string");
    std::strcpy(Scene.Message.MessageLines[1], "second line");
    GosubStack.Depth = 2;
    // Eight characters fill the saved name field with no room for a terminator. memcpy copies just
    // those; strcpy would write a ninth byte.
    std::memcpy(GosubStack.Entries[1].ScriptName, "Sub12345", 8);
    GosubStack.Entries[1].ReturnPosition = 77;
    BgmState.kind = BgmLoop;
    BgmState.requestedTrack = 5;
    std::strcpy(CommentInput.Text, "At the gate");

    ASSERT_EQ(WriteSaveFile(4), 1);
    std::vector<std::uint8_t> d = SavedData(4, SaveRecordSize);
    EXPECT_EQ(TextAt(d, 0, 64), "At the gate");
    // The whole word is compared, so a stray bit fails as well: 1 + 4 + 64 = 69.
    EXPECT_EQ(I32At(d, 72), 1 | 4 | 64); // speaker plate, skip allowed, window shown
    EXPECT_EQ(TextAt(d, 108, 21), "Chapter2");
    EXPECT_EQ(I32At(d, 132), 1234) << "the start of the instruction being run";
    EXPECT_EQ(TextAt(d, 296, 21), "StagedBg");
    EXPECT_EQ(I32At(d, 320), 11) << "the shown background's position behind the staged name";
    EXPECT_EQ(I32At(d, 324), -12);
    // Character names are 21 bytes apart, so the name at LayerShownCharacter + 2 starts at 328 + 2
    // * 21 = 370.
    EXPECT_EQ(TextAt(d, 328 + 42, 21), "Girl");
    EXPECT_EQ(I32At(d, 412 + 24), 300);
    EXPECT_EQ(I32At(d, 412 + 32), 200);
    EXPECT_EQ(TextAt(d, 460, 21), "ShownBg");
    EXPECT_EQ(I32At(d, 484), 21) << "the staged background's position behind the shown name";
    EXPECT_EQ(I32At(d, 488), -22);
    EXPECT_EQ(d[492], BgmLoop);
    EXPECT_EQ(d[493], 5);
    EXPECT_EQ(I32At(d, 496), 2);
    // A stack entry takes 12 bytes, 8 of name and 4 of position. Entry 1 therefore has its name at
    // 512 and its return position at 520.
    EXPECT_EQ(TextAt(d, 500 + 12, 8), "Sub12345");
    EXPECT_EQ(I32At(d, 508 + 12), 77);
    EXPECT_EQ(I32At(d, 692), 7);
    EXPECT_EQ(I32At(d, 692 + 4 * 511), -9);
    // The 512 game variables end at 692 + 4 * 512 = 2740, where the strings begin. String 31
    // starts at 6739 and its 129 bytes end at 6868, where the message lines begin.
    EXPECT_EQ(TextAt(d, 2740 + 129 * 31, 129), "last game string");
    EXPECT_EQ(TextAt(d, 6868 + 129, 129), "second line");
    // The record's last byte, since 6868 + 3 * 129 = 7255 and the record is 7256 bytes long.
    EXPECT_EQ(d[7255], 0);
}

TEST_F(SaveSlotsTest, DuringAMusicFadeOutNoMusicIsSaved) {
    BgmState.kind = BgmIntroLoop;
    BgmState.requestedTrack = 9;
    // Kind and track are still set at this point; the running fade alone makes both saved bytes
    // zero.
    BgmState.fadeActive = 1;
    ASSERT_EQ(WriteSaveFile(1), 1);
    std::vector<std::uint8_t> d = SavedData(1, SaveRecordSize);
    EXPECT_EQ(d[492], 0);
    EXPECT_EQ(d[493], 0);
}

TEST_F(SaveSlotsTest, DuringAnEventCallTheCallsReturnPointIsSaved) {
    std::strcpy(Script.ScriptName, "RClick");
    Script.InstructionStart = 5;
    EventCall.Flag = 1;
    std::strcpy(EventCall.ScriptName, "Main");
    EventCall.Position = 432;
    // The call found the stack 2 deep and pushed its own return on it: the
    // game resumes at the call's return point with the depth the call found.
    GosubStack.Depth = 3;
    // The live depth of 3 and the recorded depth of 2 differ on purpose, so the saved number shows
    // which one was taken.
    EventCall.Depth = 2;
    ASSERT_EQ(WriteSaveFile(2), 1);
    std::vector<std::uint8_t> d = SavedData(2, SaveRecordSize);
    EXPECT_EQ(TextAt(d, 108, 21), "Main");
    EXPECT_EQ(I32At(d, 132), 432);
    EXPECT_EQ(I32At(d, 496), 2);
    // Only the flag changes before the second write to the same slot. The recorded depth is still
    // 2, so the 3 read back shows that the flag decides which depth is used.
    EventCall.Flag = 0;
    ASSERT_EQ(WriteSaveFile(2), 1);
    EXPECT_EQ(I32At(SavedData(2, SaveRecordSize), 496), 3) << "outside the call: as it stands";
}

TEST_F(SaveSlotsTest, TextsAreCutOnWholeCharacters) {
    // Thirteen double-byte characters are 26 bytes; the field holds 25, so
    // twelve of them are kept whole.
    std::string name;
    for (int i = 0; i < 13; ++i) name += "\x88\x9F"; // 亜
    std::strcpy(Scene.Message.SpeakerName, name.c_str());
    std::string wide;
    for (int i = 0; i < 64; ++i) wide += "\x82\xA0"; // あ, 128 bytes
    std::strcpy(StringVariableTable[0], wide.c_str());
    std::strcpy(StringVariableTable[63], wide.c_str());
    ASSERT_EQ(WriteSaveFile(1), 1);
    std::vector<std::uint8_t> d = SavedData(1, SaveRecordSize);
    // TextAt stops at a zero byte, so getting 24 bytes from a 25-byte field also proves that no
    // lone lead byte of the thirteenth character follows them.
    EXPECT_EQ(TextAt(d, 136, 25), name.substr(0, 24));
    // At 128 bytes plus a terminator this text exactly fills the 129-byte field and must come back
    // uncut.
    EXPECT_EQ(TextAt(d, 2740, 129), wide);

    ASSERT_EQ(WriteSaveFile(0), 1);
    // System strings start at number 32, so string 63 is entry 31, at 157824 + 129 * 31 = 161823.
    // Its 97 bytes end at 161920. An odd length cannot end on a whole double-byte character, hence
    // the 96 bytes expected.
    std::vector<std::uint8_t> s = SavedData(0, SystemDataSize);
    // String 63 keeps 97 bytes in the file: 48 whole characters.
    EXPECT_EQ(TextAt(s, 157824 + 129 * 31, 97), wide.substr(0, 96));
}

TEST_F(SaveSlotsTest, FlagsArePackedFromTheHighBitAndSystemValuesSaved) {
    struct Case {
        int Flag;
        std::size_t Byte;
        std::uint8_t Value;
    };
    // Flag n goes to byte n / 8 as the bit 0x80 >> (n % 8). Flag 9 gives byte 1 and 0x80 >> 1 =
    // 0x40; flag 1023 gives byte 127 and 0x01.
    const Case cases[] = {{0, 0, 0x80}, {7, 0, 0x01}, {9, 1, 0x40}, {1023, 127, 0x01}};
    for (const Case& c : cases) {
        // Without clearing, flag 0 would still be set when flag 7 is tested, and byte 0 would read
        // 0x81.
        std::memset(FlagTable, 0, sizeof FlagTable);
        FlagTable[c.Flag] = 1;
        ASSERT_EQ(WriteSaveFile(0), 1);
        std::vector<std::uint8_t> s = SavedData(0, SystemDataSize);
        EXPECT_EQ(s[2048 + c.Byte], c.Value) << "flag " << c.Flag;
    }
    VariableTable[1023] = 4242;
    std::strcpy(StringVariableTable[32], "system string");
    std::strcpy(GlossaryTable[1].Label, "page2");
    ASSERT_EQ(WriteSaveFile(0), 1);
    std::vector<std::uint8_t> s = SavedData(0, SystemDataSize);
    // System variables are stored from number 512 on, so variable 1023 is at 4 * (1023 - 512) =
    // 2044, the last number before the flags at 2048.
    EXPECT_EQ(I32At(s, 4 * 511), 4242);
    EXPECT_EQ(TextAt(s, 157824, 129), "system string");
    // The 128 flag bytes end at 2176, where the glossary begins. Its entries are 152 bytes each
    // with the label 88 bytes in, so entry 1's label is at 2416.
    EXPECT_EQ(TextAt(s, 2176 + 152 + 88, 64), "page2");
}

TEST_F(SaveSlotsTest, TheScanListsGoodSlotsAndShowsDamagedOnesEmpty) {
    SYSTEMTIME before{};
    // The clock is read on both sides of the writes because a minute, day or month may turn over
    // between them; either reading is accepted.
    GetLocalTime(&before);
    std::string comment(42, 'c');
    std::strcpy(CommentInput.Text, comment.c_str());
    for (int slot : {3, 5, 6, 65}) ASSERT_EQ(WriteSaveFile(slot), 1);
    SYSTEMTIME after{};
    GetLocalTime(&after);

    // 5: a byte before the last check byte changed; 6: cut short; 65 grown.
    std::vector<std::uint8_t> bytes = ReadBytes(SlotPath(5));
    // The length stays right here, so only a check byte can give this slot away. The cut and the
    // grown file are the opposite case: their change lies behind the last check byte, and only the
    // length tells.
    bytes[100] ^= 1;
    WriteBytes(SlotPath(5), bytes);
    bytes = ReadBytes(SlotPath(6));
    bytes.pop_back();
    WriteBytes(SlotPath(6), bytes);
    bytes = ReadBytes(SlotPath(65));
    bytes.push_back(0);
    WriteBytes(SlotPath(65), bytes);

    ScanSaveSlots();
    // Starts at 1 because slot 0 holds the system data, and ends at 65, the highest number
    // WriteSaveFile accepts.
    for (int slot = 1; slot <= 65; ++slot)
        EXPECT_EQ(SaveSlotTable[slot].Exists, slot == 3 ? 1 : 0) << "slot " << slot;
    const SaveSlotInfo& info = SaveSlotTable[3];
    EXPECT_EQ(std::string(info.Title), comment);
    EXPECT_TRUE(info.Minute == before.wMinute || info.Minute == after.wMinute);
    EXPECT_TRUE(info.Day == before.wDay || info.Day == after.wDay);
    EXPECT_TRUE(info.Month == before.wMonth || info.Month == after.wMonth);
    EXPECT_EQ(info.Year, after.wYear % 100);
    EXPECT_EQ(SaveSlotTable[5].Title[0], 0);
}

TEST_F(SaveSlotsTest, SlotsBeyondTheDirectoryAreNotWritten) {
    EXPECT_EQ(WriteSaveFile(66), 0);
    EXPECT_EQ(WriteSaveFile(-1), 0);
    EXPECT_FALSE(std::filesystem::exists(Folder + "/SAVE/Save66.dat"));
}

TEST_F(SaveSlotsTest, AMissingSaveFolderIsCreated) {
    ASSERT_FALSE(std::filesystem::exists(Folder + "/SAVE"));
    EXPECT_EQ(WriteSaveFile(0), 1);
    EXPECT_TRUE(std::filesystem::is_regular_file(SlotPath(0)));
    EXPECT_TRUE(TemporaryFiles(Folder + "/SAVE").empty());
}

TEST_F(SaveSlotsTest, AFailedWriteShowsTheBoxAndReportsFailure) {
    // A file where the SAVE folder should be: nothing can be written there.
    WriteBytes(Folder + "/SAVE", {1});
    std::string log = Folder + "/boxes.log";
    setenv("BRIVALTE_DIALOG_LOG", log.c_str(), 1);
    // Taken before the write, so the check below counts only the rescan that the failed write
    // causes.
    int writes = SaveCalls.ScanSaveSlots;
    EXPECT_EQ(WriteSaveFile(2), 0);
    unsetenv("BRIVALTE_DIALOG_LOG");
    EXPECT_EQ(SaveCalls.ScanSaveSlots, writes + 1) << "the slots are rescanned";
    std::vector<std::uint8_t> box = ReadBytes(log);
    std::string text(box.begin(), box.end());
    // "データが保存できません:開発者へ問い合わせてください" and
    // "データファイルの書き出しに失敗しました" with the reason.
    EXPECT_NE(text.find("\x83\x66\x81\x5B\x83\x5E\x82\xAA\x95\xDB\x91\xB6\x82\xC5\x82\xAB"),
              std::string::npos);
    EXPECT_NE(text.find("\x8F\x91\x82\xAB\x8F\x6F\x82\xB5\x82\xC9\x8E\xB8\x94\x73"),
              std::string::npos);
    // The reason is the real one: the folder's name is taken by a file.
    EXPECT_NE(text.find("\n(Not a directory)"), std::string::npos) << text;
}

TEST_F(SaveSlotsTest, ASaveWhileASnapshotIsHeldRecordsTheSnapshotsScene) {
    std::strcpy(Scene.Layers.Names[LayerShownBackground], "Before");
    Scene.Choice.TimeLimit = 40;
    TakeSceneSnapshot();
    std::strcpy(Scene.Layers.Names[LayerShownBackground], "Screen");
    Scene.Choice.TimeLimit = 3;
    ASSERT_EQ(WriteSaveFile(7), 1);
    std::vector<std::uint8_t> d = SavedData(7, SaveRecordSize);
    EXPECT_EQ(TextAt(d, 460, 21), "Before");
    EXPECT_STREQ(Scene.Layers.Names[LayerShownBackground], "Screen") << "the live scene is back";
    EXPECT_EQ(Scene.Choice.TimeLimit, 3);
    // The write must leave the snapshot as it was too, not only the live scene.
    EXPECT_STREQ(SceneSnapshot.State.Layers.Names[LayerShownBackground], "Before");
    EXPECT_EQ(SceneSnapshot.State.Choice.TimeLimit, 40);
}

TEST_F(SaveSlotsTest, ThePreviewTakesTheSavedShownSceneOnly) {
    std::strcpy(Scene.Layers.Names[LayerShownBackground], "Saved");
    std::strcpy(Scene.Layers.Names[LayerStagedBackground], "SavedStaged");
    Scene.Layers.ShownBackgroundX = 5;
    ASSERT_EQ(WriteSaveFile(8), 1);
    std::strcpy(Scene.Layers.Names[LayerShownBackground], "Live");
    std::strcpy(Scene.Layers.Names[LayerStagedBackground], "LiveStaged");
    Scene.Layers.ShownBackgroundX = 0;
    EXPECT_EQ(LoadSlotPreview(8), 0);
    EXPECT_STREQ(Scene.Layers.Names[LayerShownBackground], "Saved");
    EXPECT_STREQ(Scene.Layers.Names[LayerStagedBackground], "LiveStaged");
    // In the file the shown background's position lies behind the staged name, so the preview has
    // to take the name from 460 and the position from 320.
    EXPECT_EQ(Scene.Layers.ShownBackgroundX, 5);
    // The preview answers 0 for success and -1 for a slot with no file, unlike the 1 and 0 of
    // WriteSaveFile. Slot 0 gives 0 although this test never wrote it.
    EXPECT_EQ(LoadSlotPreview(9), -1);
    EXPECT_EQ(LoadSlotPreview(0), 0);
}

} // namespace
