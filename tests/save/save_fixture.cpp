// What the save tests share.
#include "tests/save/save_fixture.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "input/text_input.h"
#include "platform/shared_int.h"
#include "save/save_format.h"
#include "save/save_slots.h"
#include "save/scene_snapshot.h"
#include "script/jumps.h"
#include "script/links.h"
#include "script/scene_state.h"
#include "script/script_state.h"
#include "script/variables.h"
#include "shell/data_folders.h"
#include "shell/frame_driver.h"
#include "sound/bgm.h"

// Gives the save tests a fresh folder, zeroed game values and raw access to slot files. SetUp
// creates the folder before it clears the values, and a test then saves through the engine and
// inspects the result with SlotPath, ReadBytes and DecodeStreamFile. EncodeStreamFile and
// WriteBytes go the other way, planting a file whose check bytes fit altered data. The values are
// globals of the process, so a test clears them between a save and a load to show that the load
// restored them.
void ClearSavedValues() {
    std::memset(VariableTable, 0, sizeof VariableTable);
    std::memset(FlagTable, 0, sizeof FlagTable);
    std::memset(StringVariableTable, 0, sizeof StringVariableTable);
    std::memset(GlossaryTable, 0, sizeof GlossaryTable);
    std::memset(&GosubStack, 0, sizeof GosubStack);
    std::memset(&EventCall, 0, sizeof EventCall);
    ClearSceneState();
    SceneSnapshot.Held = 0;
    // The tick may run: its countdown goes through the shared helpers.
    BgmState.requestedTrack = 0;
    BgmState.playingTrack = 0;
    BgmState.kind = 0;
    BgmState.fadeActive = 0;
    BgmState.fadeTotal = 0;
    SharedStore(BgmState.fadeRemaining, 0);
    std::memset(Script.ScriptName, 0, sizeof Script.ScriptName);
    Script.InstructionStart = 0;
    CommentInput.Active = 0;
    std::memset(CommentInput.Text, 0, sizeof CommentInput.Text);
    SaveAllowed = 0;
    SkipAllowed = 0;
    SaveCalls = SaveCallCounts{};
}

std::vector<std::uint8_t> ReadBytes(const std::string& path) {
    std::vector<std::uint8_t> bytes;
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return bytes;
    // An int, so that EOF stays distinct from a data byte of 0xFF.
    int c;
    while ((c = std::fgetc(file)) != EOF) bytes.push_back(static_cast<std::uint8_t>(c));
    std::fclose(file);
    return bytes;
}

void WriteBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    FILE* file = std::fopen(path.c_str(), "wb");
    // A failed ASSERT returns from this helper only; the calling test runs on with the failure
    // recorded.
    ASSERT_NE(file, nullptr) << path;
    ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), file), bytes.size());
    std::fclose(file);
}

std::vector<std::uint8_t> DecodeStreamFile(const std::vector<std::uint8_t>& file, int* checksOk) {
    std::vector<std::uint8_t> data;
    std::uint8_t key = SaveStreamSeed;
    std::uint8_t sum = 0;
    *checksOk = 1;
    std::size_t i = 0;
    while (i < file.size()) {
        std::uint8_t d = file[i++] ^ key;
        data.push_back(d);
        sum = static_cast<std::uint8_t>(sum + d);
        key = static_cast<std::uint8_t>(key + SaveStreamStep);
        std::size_t n = data.size();
        if (n >= 16 && (n - 16) % 256 == 0) {
            // The bounds test comes first, so a file ending where a check byte is due fails
            // without a read past its end. An end between two check points leaves the flag at 1,
            // so callers compare the length themselves.
            if (i >= file.size() || (file[i] ^ key) != sum) *checksOk = 0;
            ++i;
            key = static_cast<std::uint8_t>(key + SaveStreamStep);
        }
    }
    return data;
}

std::vector<std::uint8_t> EncodeStreamFile(const std::vector<std::uint8_t>& data) {
    std::vector<std::uint8_t> file;
    std::uint8_t key = SaveStreamSeed;
    std::uint8_t sum = 0;
    for (std::size_t n = 1; n <= data.size(); ++n) {
        file.push_back(data[n - 1] ^ key);
        sum = static_cast<std::uint8_t>(sum + data[n - 1]);
        key = static_cast<std::uint8_t>(key + SaveStreamStep);
        // The sum is not restarted and the check byte uses up a key step: 272 data bytes give 274
        // file bytes, with checks at offsets 16 and 273.
        if (n >= 16 && (n - 16) % 256 == 0) {
            file.push_back(sum ^ key);
            key = static_cast<std::uint8_t>(key + SaveStreamStep);
        }
    }
    return file;
}

std::vector<std::string> TemporaryFiles(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code error;
    // With the error code a missing folder gives an empty range instead of an exception.
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        std::string name = entry.path().filename().string();
        if (name.find(".tmp") != std::string::npos) names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

void SaveFolderTest::SetUp() {
    // A writable array, because mkdtemp replaces the X's in place.
    char pattern[] = "/tmp/brivalte-save-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    Folder = pattern;
    ASSERT_EQ(BuildDataFolders(Folder.c_str()), 1);
    ClearSavedValues();
}

void SaveFolderTest::TearDown() {
    std::error_code ignored;
    std::filesystem::remove_all(Folder, ignored);
}

std::string SaveFolderTest::SlotPath(int slot) const {
    char name[32];
    // Two digits at least: slot 3 gives /SAVE/Save03.dat.
    std::snprintf(name, sizeof name, "/SAVE/Save%02d.dat", slot);
    return Folder + name;
}
