// The start-up steps of the save data: WinMain, run in this process against
// a registry file of the test's own, loads the system data, scans the slots
// and clears what a killed writer left behind.
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "platform/win32.h"
#include "save/save_slots.h"
#include "script/variables.h"
#include "shell/startup.h"
#include "tests/save/save_fixture.h"

namespace {

class SaveStartupTest : public SaveFolderTest {};

TEST_F(SaveStartupTest, StartUpLoadsTheSystemDataAndScansTheSlots) {
    FlagTable[5] = 1;
    VariableTable[700] = 321;
    std::strcpy(StringVariableTable[50], "kept across runs");
    ASSERT_EQ(WriteSaveFile(0), 1);
    ASSERT_EQ(WriteSaveFile(2), 1);
    // What killed writers left: temporary files of this engine's own form
    // and of the earlier fixed name.
    WriteBytes(SlotPath(2) + ".tmp", {9, 9});
    WriteBytes(SlotPath(0) + ".tmp", {9});
    WriteBytes(SlotPath(0) + ".tmpA1b2C3", {9});
    WriteBytes(SlotPath(65) + ".tmpzzzzzz", {9});
    ClearSavedValues();
    std::memset(SaveSlotTable, 0, sizeof SaveSlotTable);

    std::string registry = Folder + "/registry.reg";
    std::string text = "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Kesto\\Brivalte\\Install]\n"
                       "\"Root\"=\"" +
                       Folder + "\"\n";
    WriteBytes(registry, std::vector<std::uint8_t>(text.begin(), text.end()));
    setenv("BRIVALTE_REGISTRY", registry.c_str(), 1);
    setenv("XDG_RUNTIME_DIR", Folder.c_str(), 1);
    PostQuitMessage(0); // the start ends at the message loop's first pass
    EXPECT_EQ(WinMain(nullptr, nullptr, nullptr, SW_SHOWDEFAULT), 0);

    EXPECT_EQ(FlagTable[5], 1);
    EXPECT_EQ(VariableTable[700], 321);
    EXPECT_STREQ(StringVariableTable[50], "kept across runs");
    EXPECT_EQ(SaveSlotTable[2].Exists, 1);
    EXPECT_EQ(SaveSlotTable[3].Exists, 0);
    EXPECT_EQ(TemporaryFiles(Folder + "/SAVE"), std::vector<std::string>{});
}

} // namespace
