// Shared set-up of the script tests.
#include "tests/script/script_fixture.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "platform/shared_int.h"
#include "scene/transition_state.h"
#include "script/backlog.h"
#include "script/interpreter.h"
#include "script/jumps.h"
#include "script/labels.h"
#include "script/links.h"
#include "script/message.h"
#include "script/scene_state.h"
#include "script/script_state.h"
#include "script/variables.h"
#include "shell/data_folders.h"
#include "shell/startup.h"
#include "tools/bsasm/assembler.h"

// Gives each script test a reset interpreter over its own temporary folder, and removes that
// folder afterwards. A test assembles text and either installs it as the running script or writes
// it under SCRIPT for a load to find, then steps it until it waits. The interpreter state is
// global, so whatever one test changes must be put back here before the next starts. The speed
// factor is set after MessageRun is replaced, which would otherwise wipe it, and the script name
// is emptied after the reset because loading another script while "Env" runs writes the system
// data.
void ScriptTest::SetUp() {
    char pattern[] = "/tmp/brivalte-script-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder = pattern;
    std::filesystem::create_directories(folder + "/SCRIPT");
    ASSERT_EQ(BuildDataFolders(folder.c_str()), 1);
    Settings.TextSpeed = 48;
    std::strcpy(Script.StartScriptName, "Env");
    ResetInterpreter(1);
    Script.ScriptName[0] = 0;
    std::memset(LabelTable, 0, sizeof(LabelTable));
    std::memset(GlossaryTable, 0, sizeof(GlossaryTable));
    std::memset(&PageLinks, 0, sizeof(PageLinks));
    Transition = TransitionState{};
    MessageRun = MessageRuntime{};
    MessageRun.SpeedFactor = 32;
    AutoMode = 0;
    SkipMode = 0;
}

void ScriptTest::TearDown() {
    // The error code overload does not throw on a file system error, so a failed clean-up does not
    // fail the test.
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}

std::vector<std::uint8_t> ScriptTest::Assemble(const std::string& text) {
    std::vector<std::uint8_t> code;
    std::string error;
    // An ASSERT cannot be used in a function that returns a value, so after a failure the caller
    // still gets whatever code holds.
    EXPECT_EQ(AssembleScript(text, &code, &error), 1) << error;
    return code;
}

void ScriptTest::Install(const std::string& text) {
    std::vector<std::uint8_t> code = Assemble(text);
    ASSERT_EQ(InstallScriptBuffer(code.data(), static_cast<int>(code.size())), 1);
}

int ScriptTest::RunUntilWait(int maxSteps) {
    int steps = 0;
    // A wait already in force runs nothing and returns 0, so a test that goes on after one clears
    // WaitState first. The step limit ends a script that loops without waiting.
    while (Script.WaitState == WaitNone && steps < maxSteps) {
        ExecuteInstruction();
        ++steps;
    }
    return steps;
}

void ScriptTest::FinishTimers() {
    // Both countdowns go to zero along with the wait, so the next instruction does not find a
    // reveal or transition still running.
    SharedStore(MessageRun.RevealRemaining, 0);
    SharedStore(Transition.Remaining, 0);
    Script.WaitState = WaitNone;
}

void ScriptTest::WriteScript(const std::string& name, const std::string& text, int scrambled) {
    std::string error;
    ASSERT_EQ(AssembleScriptFile(text, folder + "/SCRIPT/" + name + ".bin", scrambled, &error), 1)
        << error;
}

void ScriptTest::WriteScriptBytes(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    FILE* out = std::fopen((folder + "/SCRIPT/" + name + ".bin").c_str(), "wb");
    ASSERT_NE(out, nullptr);
    // An empty vector may have a null data pointer, so the write is skipped and an empty file
    // results.
    size_t written = bytes.empty() ? 0 : std::fwrite(bytes.data(), 1, bytes.size(), out);
    std::fclose(out);
    ASSERT_EQ(written, bytes.size());
}

namespace {
// Copies the object's raw bytes, so T must be trivially copyable. An array binds by reference and
// is appended whole: a 4-byte value after 8 bytes lands at offset 8 and makes the size 12.
template <typename T> void Append(std::vector<std::uint8_t>* out, const T& value) {
    const std::size_t at = out->size();
    out->resize(at + sizeof(T));
    std::memcpy(out->data() + at, &value, sizeof(T));
}
} // namespace

std::vector<std::uint8_t> CaptureInterpreterState() {
    std::vector<std::uint8_t> state;
    // Works on a copy, since clearing the live label name would break a search in progress.
    SceneState scene = Scene;
    std::memset(scene.LabelName, 0, sizeof(scene.LabelName)); // the search's own register
    Append(&state, scene);
    Append(&state, MessageRun);
    Append(&state, BacklogRing);
    Append(&state, TextObjectTable);
    Append(&state, VariableTable);
    Append(&state, FlagTable);
    Append(&state, StringVariableTable);
    Append(&state, GosubStack);
    Append(&state, EventScriptTable);
    Append(&state, ReplayState);
    Append(&state, Transition);
    Append(&state, PageLinks);
    Append(&state, GlossaryTable);
    // Script goes in field by field, leaving out Position and LabelSearch, which a search itself
    // changes.
    Append(&state, Script.ClickSkip);
    Append(&state, Script.ClickWait);
    Append(&state, Script.WaitState);
    Append(&state, Script.WaitTarget);
    Append(&state, Script.ScriptName);
    Append(&state, AutoMode);
    Append(&state, SkipMode);
    Append(&state, SkipAllowed);
    Append(&state, QuitConfirm);
    return state;
}
