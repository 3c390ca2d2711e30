// The accelerator keys through the real event path: each key's command, its
// conditions, exact modifier matching and the key's dropped characters.
#include "tests/input/input_fixture.h"

#include "platform/shared_int.h"
#include "screens/frame_composer.h"
#include "screens/screen_records.h"
#include "screens/screen_stack.h"
#include "script/choice_state.h"
#include "script/scene_state.h"
#include "script/screen_flags.h"
#include "script/script_state.h"
#include "script/variables.h"
#include "shell/main_window.h"
#include "shell/startup.h"

#include <cstring>
#include <functional>
#include <vector>

namespace {

class MenuKeyTest : public InputTest {};

// One key going down. Mod is the modifier state sent along with it, which for a modifier key
// already holds its own bit.
struct Press {
    SDL_Keycode Key;
    Uint16 Mod;
};

} // namespace

// Each case starts from the same shown page at its click wait, changes the state its condition
// depends on, sends its keys and looks at the result. The order in the loop matters: Setup runs
// after the script has reached the wait, so that the script's own progress can't undo it.
TEST_F(MenuKeyTest, KeysGiveTheirCommandsUnderTheirConditions) {
    struct Case {
        const char* What;
        std::function<void()> Setup;
        std::vector<Press> Keys; // pressed in order, released in reverse
        std::function<void()> Check;
    };
    // For cases that need nothing beyond the page at its click wait.
    const std::function<void()> none = [] {};
    const Case cases[] = {
        {"Tab switches skipping on", none, {{SDLK_TAB, 0}}, [] { EXPECT_NE(SkipMode, 0); }},
        {"Tab switches it off again",
         [] { SkipMode = 1; },
         {{SDLK_TAB, 0}},
         [] { EXPECT_EQ(SkipMode, 0); }},
        {"Tab while skipping is not allowed leaves it",
         [] { SkipAllowed = 0; },
         {{SDLK_TAB, 0}},
         [] { EXPECT_EQ(SkipMode, 0); }},
        {"Tab during a name input leaves skipping on",
         [] {
             // The name input is only marked as active here; no InputString runs. Skip mode starts
             // at 1, so a Tab that got through would show as 0.
             StringInput.Active = 1;
             SkipMode = 1;
         },
         {{SDLK_TAB, 0}},
         [] { EXPECT_EQ(SkipMode, 1); }},
        {"Shift hides the window at a click wait",
         none,
         {{SDLK_LSHIFT, KMOD_LSHIFT}},
         [] {
             EXPECT_EQ(Scene.Display.MessageWindowShown, 0);
             EXPECT_EQ(ButtonsShown, 0);
         }},
        {"Shift shows it again",
         [] {
             // The hidden state is set by hand, together with a choice input phase of 1, to see
             // that showing the window also puts that phase back to 0.
             Scene.Display.MessageWindowShown = 0;
             AnimationPhases.ChoiceInput = 1;
         },
         {{SDLK_LSHIFT, KMOD_LSHIFT}},
         [] {
             EXPECT_EQ(Scene.Display.MessageWindowShown, 1);
             EXPECT_EQ(AnimationPhases.ChoiceInput, 0);
         }},
        {"Shift with the message text off keeps it hidden",
         [] {
             // The window starts hidden and the text is off, so the key has to leave the 0 in
             // place where the case before turned it into 1.
             Scene.Display.MessageWindowShown = 0;
             Scene.Display.MessageTextShown = 0;
         },
         {{SDLK_LSHIFT, KMOD_LSHIFT}},
         [] { EXPECT_EQ(Scene.Display.MessageWindowShown, 0); }},
        {"Alt+I opens the system information at a click wait",
         none,
         {{SDLK_LALT, KMOD_LALT}, {SDLK_i, KMOD_LALT}},
         [] { EXPECT_EQ(TopScreenKind(), ScreenSystemInfo); }},
        {"Alt+I during a timed wait does nothing",
         [] { Script.WaitState = WaitTimer; },
         {{SDLK_LALT, KMOD_LALT}, {SDLK_i, KMOD_LALT}},
         [] { EXPECT_EQ(ScreenStack.TopIndex, 0); }},
        {"Alt+T asks the title question",
         none,
         {{SDLK_LALT, KMOD_LALT}, {SDLK_t, KMOD_LALT}},
         [] {
             EXPECT_EQ(TopScreenKind(), ScreenConfirm);
             EXPECT_EQ(ConfirmTable.Selected, ConfirmActionTitle);
         }},
        {"Alt+T during a screen change only ends skipping",
         [] {
             PushScreen(ScreenBacklog);
             SkipMode = 1;
         },
         {{SDLK_LALT, KMOD_LALT}, {SDLK_t, KMOD_LALT}},
         [] {
             // The backlog pushed by Setup is entry 1 above the game screen at 0. A title question
             // would have raised the index to 2.
             EXPECT_EQ(ScreenStack.TopIndex, 1);
             EXPECT_EQ(SkipMode, 0);
         }},
        {"Ctrl+Space ends auto and skip mode (skipping not allowed: Ctrl alone advances nothing)",
         [] {
             SkipAllowed = 0;
             AutoMode = 1;
         },
         {{SDLK_LCTRL, KMOD_LCTRL}, {SDLK_SPACE, KMOD_LCTRL}},
         [] {
             EXPECT_EQ(AutoMode, 0);
             EXPECT_EQ(SkipMode, 0);
             EXPECT_EQ(Script.WaitState, WaitClick);
         }},
        {"Shift+Enter is no key of the table",
         none,
         {{SDLK_LSHIFT, KMOD_LSHIFT}, {SDLK_RETURN, KMOD_LSHIFT}},
         [] { EXPECT_EQ(Script.WaitState, WaitClick); }},
        {"Alt+Enter switches to full screen",
         none,
         {{SDLK_LALT, KMOD_LALT}, {SDLK_RETURN, KMOD_LALT}},
         [] { EXPECT_EQ(Settings.ScreenMode, 0); }},
    };
    for (const Case& c : cases) {
        // The test framework has already called this once for the whole test. Calling it again
        // gives every case a fresh start, without the screens, modes and flags left by the one
        // before.
        SetUp();
        Install("ShowMessage \"A page\"\nWaitClick\nSetVar 1, 2\nWaitClick\n");
        ASSERT_TRUE(PassUntil(WaitTimer));
        SharedStore(MessageRun.RevealRemaining, 0);
        ASSERT_TRUE(PassUntil(WaitClick));
        c.Setup();
        for (const Press& p : c.Keys) Key(true, p.Key, false, p.Mod);
        for (auto it = c.Keys.rbegin(); it != c.Keys.rend(); ++it) Key(false, it->Key);
        // The keys are only queued until this pass handles them, so the checks have to come after
        // it.
        Pass(0);
        SCOPED_TRACE(c.What);
        c.Check();
        // Set back here because a name input left active would change what the keys do in a later
        // case.
        StringInput.Active = 0;
        // Alt+Enter really switches the window to full screen. Going back to windowed keeps that
        // from reaching the following cases and tests.
        if (Settings.ScreenMode == 0) {
            ASSERT_EQ(SetScreenMode(1), 1);
        }
    }
}

// The typed text comes as an event of its own after the key press, so a matched key has to take
// the following text event with it, while the next plain key must type as usual.
TEST_F(MenuKeyTest, AMatchedKeyTypesNothingIntoTheName) {
    Install("ShowMessage \"A page\"\nWaitClick\n");
    ASSERT_TRUE(PassUntil(WaitTimer));
    StringInput.Active = 1;
    // Ten bytes have room for both letters, so the limit can't be the reason the first one is
    // missing.
    StringInput.ByteLimit = 10;
    StringInput.Buffer[0] = '\0';
    SDL_Event text{};
    text.type = SDL_TEXTINPUT;
    // The event carries the window's id like one from SDL, so that it takes the same path as real
    // typing. The same event is filled again for the second letter.
    text.text.windowID = WindowId();
    // Alt+T with the text its key would type, then a plain letter.
    Key(true, SDLK_LALT, false, KMOD_LALT);
    // The text is pushed between this press and its release, the order in which a real key press
    // delivers it.
    Key(true, SDLK_t, false, KMOD_LALT);
    std::strcpy(text.text.text, "t");
    Push(text);
    Key(false, SDLK_t);
    Key(false, SDLK_LALT);
    // No modifier is held any more, so this key matches no command and its text has to arrive.
    Key(true, SDLK_k);
    std::strcpy(text.text.text, "k");
    Push(text);
    Key(false, SDLK_k);
    Pass(0);
    // A buffer of "tk" would mean that the command key had typed its letter too, an empty one that
    // the dropping went on past its own key.
    EXPECT_STREQ(StringInput.Buffer, "k");
    EXPECT_EQ(TopScreenKind(), ScreenConfirm) << "the key's command ran";
    // The name input is a global and would stay active into the next test.
    StringInput.Active = 0;
}
