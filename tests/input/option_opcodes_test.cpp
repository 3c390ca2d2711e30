// The script's options: the game screen's buttons follow the system-buttons,
// load and save options, a saving change rescans the slots once, and the skip
// option ends skip mode.
#include "tests/input/input_fixture.h"

#include "save/save_slots.h"
#include "screens/buttons.h"
#include "screens/screen_stack.h"
#include "script/scene_state.h"
#include "script/script_state.h"
#include "shell/frame_driver.h"
#include "shell/system_layout.h"

#include <string>
#include <vector>

namespace {

// Buttons 0-5 on the game screen (history, auto, skip, configuration,
// load, save); the rest on no screen.
std::string OptionLayout() {
    std::string text = "buttons\n";
    for (int id = 0; id <= 88; ++id)
        text += id <= 5 ? "button owner=0 texture=1 hit=0,0,10,10\n" : "button owner=200\n";
    text += "panels\npanel id=0 texture=0 source=0,0,0,0 at=0,0\n";
    return text;
}

class OptionOpcodeTest : public InputTest {
public:
    void SetUp() override {
        InputTest::SetUp();
        UseLayout(OptionLayout());
    }
    // Runs the script up to its click wait.
    void Run(const std::string& text) {
        Install(text + "WaitClick\n");
        Script.WaitState = WaitNone; // the script before it may still wait
        ASSERT_TRUE(PassUntil(WaitClick));
    }
    static std::vector<int> Offered() {
        std::vector<int> ids;
        for (int i = 0; i < ButtonTable.Count; ++i) ids.push_back(ButtonTable.Entries[i].DefId);
        return ids;
    }
};

TEST_F(OptionOpcodeTest, TheGameScreensButtonsFollowTheOptions) {
    struct Case {
        const char* What;
        const char* Script;
        std::vector<int> Want;
    };
    const Case cases[] = {
        {"every option on", "SetOptions 0xFFFF, 1\n", {0, 1, 2, 3, 4, 5}},
        {"no system buttons", "SetOptions 0xFFFF, 1\nSetOptions 1, 0\n", {}},
        {"no loading", "SetOptions 0xFFFF, 1\nAllowLoad 0\n", {0, 1, 2, 3, 5}},
        {"no saving", "SetOptions 0xFFFF, 1\nAllowSave 0\n", {0, 1, 2, 3, 4}},
        {"no skipping: no history", "SetOptions 0xFFFF, 1\nSetOptions 8, 0\n", {1, 2, 3, 4, 5}},
        {"a mask of 0 only rebuilds",
         "SetOptions 0xFFFF, 1\nSetOptions 0, 0\n",
         {0, 1, 2, 3, 4, 5}},
    };
    for (const Case& c : cases) {
        SetUp();
        Run(c.Script);
        EXPECT_EQ(Offered(), c.Want) << c.What;
    }
}

TEST_F(OptionOpcodeTest, ASavingChangeRescansTheSlotsOnce) {
    Run("SetOptions 4, 1\n");
    ASSERT_EQ(SaveAllowed, 1);
    int scans = SaveCalls.ScanSaveSlots;
    Run("SetOptions 4, 0\n");
    EXPECT_EQ(SaveAllowed, 0);
    EXPECT_EQ(SaveCalls.ScanSaveSlots, scans + 1);
    Run("SetOptions 4, 0\n");
    EXPECT_EQ(SaveCalls.ScanSaveSlots, scans + 1) << "no change, no scan";
}

TEST_F(OptionOpcodeTest, SkippingSwitchedOffEndsSkipMode) {
    Install("AllowSkip 0\nWaitClick\n");
    SkipMode = 1;
    ASSERT_TRUE(PassUntil(WaitClick));
    EXPECT_EQ(SkipMode, 0);
    EXPECT_EQ(SkipAllowed, 0);
    EXPECT_EQ(NextChoiceItemState, 0);
    Run("AllowSkip 1\n");
    EXPECT_EQ(SkipAllowed, 1);
    EXPECT_EQ(NextChoiceItemState, 1);
}

} // namespace
