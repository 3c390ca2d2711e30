// Shared set-up of the script tests: a fresh interpreter, a temporary game
// folder, and scripts assembled from text.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

class ScriptTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Assembles text (a failure fails the test).
    std::vector<std::uint8_t> Assemble(const std::string& text);
    // Makes the assembled text the running script, at position 0.
    void Install(const std::string& text);
    // Runs instructions while the script runs (WaitNone), at most maxSteps;
    // returns the number run.
    int RunUntilWait(int maxSteps = 100000);
    // Ends a timed wait as the frame driver would once its countdowns ran out.
    void FinishTimers();
    // Writes SCRIPT/<name>.bin of the game folder from text.
    void WriteScript(const std::string& name, const std::string& text, int scrambled = 0);
    // Writes SCRIPT/<name>.bin with exactly these bytes.
    void WriteScriptBytes(const std::string& name, const std::vector<std::uint8_t>& bytes);

    std::string folder; // the temporary game folder
};

// The whole state a label search must leave alone, as bytes.
std::vector<std::uint8_t> CaptureInterpreterState();
