// The sample game's scripts (sample/scripts/*.txt), assembled by the
// project's assembler and walked instruction by instruction: every jump lands
// on a label of its own script, every script the game loads, calls, replays
// or runs on a right click is there with its label, every choice is followed
// by a label list of its size, and every script name fits the 8 characters
// the call stack and the replay keep. A slip in a branch the end-to-end
// tests do not take would otherwise only show as the "No Label" error box in
// front of a player.
#include "script/opcodes.h"
#include "tools/bsasm/assembler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <dirent.h>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string Lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> out;
    std::string line;
    for (char c : text) {
        if (c == '\n' || c == '\r') {
            out.push_back(line);
            line.clear();
        } else {
            line += c;
        }
    }
    out.push_back(line);
    return out;
}

// One instruction: its opcode, its numbers and its strings in operand order.
struct Instruction {
    int Opcode = 0;
    int Offset = 0;
    std::vector<long> Numbers;
    std::vector<std::string> Strings;
};

struct Script {
    std::vector<Instruction> Code;
    std::set<std::string> Labels; // lower case
};

std::vector<Instruction> Walk(const std::vector<std::uint8_t>& code, std::string* error) {
    std::vector<Instruction> out;
    const int length = static_cast<int>(code.size());
    int pos = 0;
    while (pos < length) {
        const OpcodeEntry* entry = FindOpcode(code[pos]);
        const int n = InstructionLength(code.data(), length, pos);
        if (!entry || n < 1) {
            *error = "an unknown or cut instruction at " + std::to_string(pos);
            return out;
        }
        Instruction in;
        in.Opcode = entry->Byte;
        in.Offset = pos;
        int at = pos + 1;
        for (const char* op = entry->Operands; *op; ++op) {
            switch (*op) {
            case 'b':
                in.Numbers.push_back(code[at]);
                at += 1;
                break;
            case 'w':
                in.Numbers.push_back(code[at] | code[at + 1] << 8);
                at += 2;
                break;
            case 'i':
                in.Numbers.push_back(static_cast<std::int16_t>(code[at] | code[at + 1] << 8));
                at += 2;
                break;
            case 'd':
                in.Numbers.push_back(
                    static_cast<std::int32_t>(code[at] | code[at + 1] << 8 | code[at + 2] << 16 |
                                              static_cast<std::uint32_t>(code[at + 3]) << 24));
                at += 4;
                break;
            case 's':
                in.Strings.emplace_back(reinterpret_cast<const char*>(&code[at + 1]), code[at]);
                at += 1 + code[at];
                break;
            default: // hotspot records: the rest of the instruction
                at = pos + n;
                break;
            }
        }
        out.push_back(in);
        pos += n;
    }
    return out;
}

class SampleScriptsTest : public testing::Test {
protected:
    void SetUp() override {
        const std::string dir = std::string(BRIVALTE_SOURCE_DIR) + "/sample/scripts";
        DIR* d = opendir(dir.c_str());
        ASSERT_NE(d, nullptr) << dir;
        std::vector<std::string> names;
        while (dirent* e = readdir(d)) {
            const std::string name = e->d_name;
            if (name.size() > 4 && name.compare(name.size() - 4, 4, ".txt") == 0)
                names.push_back(name.substr(0, name.size() - 4));
        }
        closedir(d);
        std::sort(names.begin(), names.end());
        ASSERT_FALSE(names.empty());
        for (const std::string& name : names) {
            std::ifstream file(dir + "/" + name + ".txt", std::ios::binary);
            std::stringstream text;
            text << file.rdbuf();
            std::vector<std::uint8_t> code;
            std::string error;
            ASSERT_EQ(AssembleScript(text.str(), &code, &error), 1) << name << ": " << error;
            Script script;
            script.Code = Walk(code, &error);
            ASSERT_TRUE(error.empty()) << name << ": " << error;
            for (const Instruction& in : script.Code)
                if (in.Opcode == 0x01) script.Labels.insert(Lower(in.Strings[0]));
            Names.push_back(name);
            Scripts[Lower(name)] = script;
        }
    }

    // "" when the script exists and holds the label (an empty label: its
    // start), else what is missing.
    std::string Missing(const std::string& script, const std::string& label) const {
        auto it = Scripts.find(Lower(script));
        if (it == Scripts.end()) return "no script " + script;
        if (!label.empty() && !it->second.Labels.count(Lower(label)))
            return "no label " + label + " in " + script;
        return "";
    }

    std::vector<std::string> Names;
    std::map<std::string, Script> Scripts;
};

TEST_F(SampleScriptsTest, EveryJumpLandsOnALabelOfItsScript) {
    int jumps = 0;
    for (const auto& [name, script] : Scripts)
        for (const Instruction& in : script.Code) {
            std::vector<std::string> targets;
            if (in.Opcode == 0x50 || in.Opcode == 0x52 || in.Opcode == 0x55)
                targets.push_back(in.Strings[0]);                  // Goto, IfVarConst, IfVarVar
            if (in.Opcode == 0x51) targets = Lines(in.Strings[0]); // ChoiceJump
            for (const std::string& label : targets) {
                ++jumps;
                EXPECT_TRUE(script.Labels.count(Lower(label)))
                    << name << " at " << in.Offset << " jumps to " << label
                    << ", which it does not hold";
            }
        }
    EXPECT_GT(jumps, 10);
}

TEST_F(SampleScriptsTest, EveryScriptLoadedCalledReplayedOrRunOnARightClickIsThere) {
    int links = 0;
    for (const auto& [name, script] : Scripts)
        for (const Instruction& in : script.Code) {
            std::string target, label;
            if (in.Opcode == 0xF0 || in.Opcode == 0x53) { // LoadScript, Gosub
                target = in.Strings[0];
                label = in.Strings[1];
            } else if (in.Opcode == 0xF5 && !in.Strings[0].empty()) { // SetEventScript
                target = in.Strings[0];
                label = in.Strings[1];
            } else if (in.Opcode == 0xE2) { // DefineReplayScene
                target = in.Strings[1];
                label = in.Strings[2];
            } else {
                continue;
            }
            ++links;
            EXPECT_EQ(Missing(target, label), "") << name << " at " << in.Offset;
        }
    EXPECT_GT(links, 8);
}

// A text choice of n lines has n labels, the one-line question two (its
// yes and no); an image-map choice one per record, hidden ones included.
TEST_F(SampleScriptsTest, EveryChoiceIsFollowedByALabelListOfItsSize) {
    int choices = 0;
    for (const auto& [name, script] : Scripts) {
        int expected = -1;
        for (const Instruction& in : script.Code) {
            switch (in.Opcode) {
            case 0x30: // TextChoice: count, text
                expected = in.Numbers[0] == 1 ? 2 : static_cast<int>(in.Numbers[0]);
                break;
            case 0x38: // TextChoiceTimed: limit, count, text
                expected = in.Numbers[1] == 1 ? 2 : static_cast<int>(in.Numbers[1]);
                break;
            case 0x31:
            case 0x32:
                expected = static_cast<int>(in.Numbers[0]);
                break;
            case 0x39:
            case 0x3A:
                expected = static_cast<int>(in.Numbers[1]);
                break;
            case 0x33: // ShowImageChoice keeps the prepared one
                break;
            case 0x51:
                ++choices;
                EXPECT_EQ(static_cast<int>(Lines(in.Strings[0]).size()), expected)
                    << name << " at " << in.Offset;
                expected = -1;
                break;
            default:
                EXPECT_EQ(expected, -1)
                    << name << " at " << in.Offset << ": a choice not followed by its label list";
                expected = -1;
                break;
            }
        }
    }
    EXPECT_GE(choices, 5);
}

TEST_F(SampleScriptsTest, EveryScriptNameFitsTheCallStack) {
    for (const std::string& name : Names) EXPECT_LE(name.size(), 8u) << name;
}

// Every character that speaks with a voice has a voice switch of its own,
// and each switch is a system variable (512-1023): the system data keeps it,
// so a voice the player switched off stays off at the next start.
TEST_F(SampleScriptsTest, EveryVoicedCharacterHasItsOwnSwitchAmongTheSystemVariables) {
    std::map<long, long> switches; // character -> variable
    std::set<long> voiced;
    for (const auto& [name, script] : Scripts)
        for (const Instruction& in : script.Code) {
            if (in.Opcode == 0xE3) { // BindVoiceSwitch: character, variable
                EXPECT_FALSE(switches.count(in.Numbers[0])) << name << " binds it again";
                switches[in.Numbers[0]] = in.Numbers[1];
                EXPECT_GE(in.Numbers[1], 512) << name << " at " << in.Offset;
                EXPECT_LE(in.Numbers[1], 1023) << name << " at " << in.Offset;
            }
            if (in.Opcode == 0xA2) voiced.insert(in.Numbers[1]); // PlayVoice: pan, character
        }
    EXPECT_FALSE(voiced.empty());
    for (long c : voiced) EXPECT_TRUE(switches.count(c)) << "character " << c << " has no switch";
    std::set<long> variables;
    for (const auto& [c, v] : switches)
        EXPECT_TRUE(variables.insert(v).second) << "characters share variable " << v;
}

} // namespace
