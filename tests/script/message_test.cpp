// Message text, speaker, history and the page end.
#include <cstring>
#include <string>
#include <vector>

#include "platform/shared_int.h"
#include "save/save_slots.h"
#include "script/backlog.h"
#include "script/interpreter.h"
#include "script/links.h"
#include "script/message.h"
#include "script/scene_state.h"
#include "script/screen_flags.h"
#include "script/script_state.h"
#include "script/variables.h"
#include "shell/startup.h"
#include "tests/script/script_fixture.h"

namespace {

class MessageTest : public ScriptTest {
protected:
    // Runs one instruction given as text.
    void Run(const std::string& text) {
        Install(text);
        Script.WaitState = WaitNone;
        ExecuteInstruction();
    }
    const char* Line(int k) { return Scene.Message.MessageLines[k]; }
    const BacklogEntry& Newest(int back = 0) { return BacklogRing.Entry(BacklogRing.Last - back); }
};

constexpr int E = 208; // the reveal unit with the default speeds

TEST_F(MessageTest, RevealCountsOnlyTheNewLines) {
    ASSERT_EQ(RevealUnit(), E);
    struct Step {
        int total;
        int remaining;
        int linesInUse;
    } steps[] = {{E, E, 1}, {2 * E, E, 2}, {3 * E, E, 3}, {3 * E, 0, 3}};
    Run("ClearMessage 0");
    for (int i = 0; i < 4; ++i) {
        Run("ShowMessage \"line" + std::to_string(i) + "\"");
        EXPECT_EQ(MessageRun.RevealTotal, steps[i].total) << i;
        EXPECT_EQ(SharedLoad(MessageRun.RevealRemaining), steps[i].remaining) << i;
        EXPECT_EQ(Scene.Message.LinesInUse, steps[i].linesInUse) << i;
        EXPECT_EQ(Script.WaitState, WaitTimer);
    }
    // The fourth message scrolled the first line out.
    EXPECT_STREQ(Line(0), "line1");
    EXPECT_STREQ(Line(2), "line3");
    EXPECT_EQ(Scene.Message.RevealWidths[2], 5 * E * 13);

    // A click-skipped page shows at once; a factor of 0 too.
    Script.ClickSkip = 1;
    Run("ShowMessage \"x\"");
    EXPECT_EQ(SharedLoad(MessageRun.RevealRemaining), 0);
    Script.ClickSkip = 0;
    Run("SetTextSpeed 0");
    EXPECT_EQ(RevealUnit(), 0);
}

TEST_F(MessageTest, VariableReferencesExpand) {
    VariableTable[5] = -3;
    VariableTable[8] = 77;
    VariableTable[16] = 1600;
    VariableTable[0] = 4;
    StoreStringVariable(2, "abc", 3);
    struct Case {
        const char* text;
        const char* shown;
    } cases[] = {
        {"<$5$>", "<-3>"},      {"<$S2$>", "<abc>"}, {"<$s2$>", "<abc>"}, {"<$010$>", "<77>"},
        {"<$0x10$>", "<1600>"}, {"<$2000$>", "<>"},  {"<$-1$>", "<>"},    {"<$S64$>", "<>"},
        {"<$1024$>", "<>"},     {"<$5", "<-3"}, // an unclosed reference ends with the text
        {"<$\\x82", "<4"},                      // so does one ending in a lead byte
        {"\\x82$5", "\x82$5"},                  // '$' as a trail byte is no reference
    };
    for (const Case& c : cases) {
        Run("ClearMessage 0");
        Run(std::string("ShowMessage \"") + c.text + "\"");
        EXPECT_STREQ(Line(0), c.shown) << c.text;
    }
}

TEST_F(MessageTest, LongExpansionIsCutOnWholeCharacters) {
    // 127 bytes: one ASCII letter and 63 double-byte characters.
    std::string value = "a";
    for (int i = 0; i < 63; ++i) value += "\x82\xA0";
    StoreStringVariable(0, value.c_str(), static_cast<int>(value.size()));
    std::string text;
    for (int i = 0; i < 63; ++i) text += "$S0$";
    text += "xyz"; // 255 bytes
    Run("ClearMessage 0");
    Run("ShowMessage \"" + text + "\"");
    std::string line = Line(0);
    ASSERT_EQ(line.size(), 128u);
    EXPECT_EQ(line, value + "a");
    EXPECT_EQ(Line(1)[0], 0);
}

TEST_F(MessageTest, LinksTakeNoWidthAndLeaveOnlyTheWordInTheHistory) {
    Run("SetSpeaker \"Mio\"");
    Run("ShowMessage \"~word=gl:page~ abc\"");
    EXPECT_STREQ(Line(0), "~word=gl:page~ abc");
    EXPECT_EQ(Scene.Message.RevealWidths[0], 8 * E * 13); // "word", " ", "abc"
    EXPECT_EQ(MessageRun.LinkMarkup, LinkOutside);
    EXPECT_EQ(Newest().Type, BacklogText);
    EXPECT_STREQ(Newest().Text, "word abc");
    EXPECT_EQ(Newest(1).Type, BacklogSpeaker);
    EXPECT_STREQ(Newest(1).Text, "Mio");
    EXPECT_EQ(Scene.Display.SpeakerPlateShown, 1);
    EXPECT_EQ(TextLayerDirty, 1);

    // A link without target counts its closing '~'.
    Run("ClearMessage 0");
    Run("ShowMessage \"~ab~\"");
    EXPECT_EQ(Scene.Message.RevealWidths[0], 3 * E * 13);
}

TEST_F(MessageTest, TextEndingInsideALinkContinuesWithTheNextMessage) {
    Install("ClearMessage 0\nShowMessage \"see ~wo=\"\nShowMessage \"gl:p~ end\"\nWaitClick");
    Script.WaitState = WaitNone;
    ExecuteInstruction();
    ExecuteInstruction();
    EXPECT_STREQ(Line(0), "see ~wo=");
    EXPECT_STREQ(Line(1), "gl:p~ end");
    EXPECT_EQ(Scene.Message.LinesInUse, 2);
    EXPECT_EQ(SharedLoad(MessageRun.RevealRemaining), 2 * E);
    EXPECT_EQ(MessageRun.LinkMarkup, LinkOutside);
    ExecuteInstruction();
    EXPECT_EQ(Script.WaitState, WaitClick); // the next instruction is the page end

    // Not followed by a message: the text simply ends inside the link.
    Install("ClearMessage 0\nShowMessage \"~wo=\"\nWaitClick");
    MessageRun.LinkMarkup = LinkOutside;
    Script.WaitState = WaitNone;
    ExecuteInstruction();
    ExecuteInstruction();
    EXPECT_EQ(Scene.Message.LinesInUse, 1);
    EXPECT_EQ(MessageRun.LinkMarkup, LinkOutside) << "the refused continuation ends the link";
    ExecuteInstruction();
    EXPECT_EQ(Script.WaitState, WaitClick);

    // So the next page's messages are shown one by one, not merged.
    Install("ClearMessage 0\nShowMessage \"one\"\nShowMessage \"two\"\nWaitClick");
    Script.WaitState = WaitNone;
    ExecuteInstruction();
    ExecuteInstruction();
    EXPECT_EQ(Scene.Message.LinesInUse, 1);
    EXPECT_STREQ(Line(1), "");
    EXPECT_EQ(SharedLoad(MessageRun.RevealRemaining), E);
}

TEST_F(MessageTest, LineBreaksAndTheEmptyMessage) {
    Run("ClearMessage 0");
    Run("ShowMessage \"a\\nb\\r\\nc\\nd\"");
    // CR LF makes two breaks; the break on line 2 scrolls it into the history.
    EXPECT_STREQ(Line(0), "");
    EXPECT_STREQ(Line(1), "c");
    EXPECT_STREQ(Line(2), "d");
    EXPECT_STREQ(Newest().Text, "d");
    EXPECT_STREQ(Newest(1).Text, "c"); // scrolled out at the break on line 2
    Run("ShowMessage \"\"");
    EXPECT_EQ(Scene.Message.LinesInUse, 1);
    EXPECT_EQ(Scene.Display.MessageWindowShown, 0);
    EXPECT_EQ(Scene.Display.MessageTextShown, 0);
    EXPECT_STREQ(Newest().Text, " ");
    Run("ShowMessage \"next\"");
    EXPECT_STREQ(Line(1), "next"); // starts on the second line
}

// Every line that a line break ends goes to the history, on whichever line
// it stands, read from the link markup state it began in (outside a link,
// inside its shown word, inside its target).
TEST_F(MessageTest, EveryLineOfAMessageReachesTheHistory) {
    struct Case {
        const char* Text;
        std::vector<std::string> History; // oldest first
    };
    const Case cases[] = {
        {"one\\ntwo\\nthree", {"one", "two", "three"}},
        {"one\\ntwo\\nthree\\nfour", {"one", "two", "three", "four"}},
        {"see ~wo\\nrd=Gloss:page~ now", {"see wo", "rd now"}},
        {"~word=Glo\\nss:page~ x", {"word", " x"}},
        {"a\\n\\nb", {"a", "b"}}, // an empty line adds nothing
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Text);
        std::memset(&BacklogRing, 0, sizeof(BacklogRing));
        Run("ClearMessage 0");
        Run(std::string("ShowMessage \"") + c.Text + "\"");
        ASSERT_EQ(BacklogRing.Last, static_cast<int>(c.History.size()));
        for (std::size_t k = 0; k < c.History.size(); ++k) {
            EXPECT_EQ(BacklogRing.Entry(static_cast<int>(k) + 1).Type, BacklogText) << k;
            EXPECT_STREQ(BacklogRing.Entry(static_cast<int>(k) + 1).Text, c.History[k].c_str())
                << k;
        }
    }
    // A second message on the same page adds only its own lines.
    std::memset(&BacklogRing, 0, sizeof(BacklogRing));
    Run("ClearMessage 0");
    Run("ShowMessage \"first\"");
    Run("ShowMessage \"second\\nthird\"");
    ASSERT_EQ(BacklogRing.Last, 3);
    EXPECT_STREQ(BacklogRing.Entry(1).Text, "first");
    EXPECT_STREQ(BacklogRing.Entry(2).Text, "second");
    EXPECT_STREQ(BacklogRing.Entry(3).Text, "third");
}

TEST_F(MessageTest, SpeakerNames) {
    struct Case {
        const char* text;
        const char* name;
        int plate;
    } cases[] = {
        {"Mio", "Mio", 1},
        {"*", "", 0},
        {"", "", 0},
        {"A\\r\\nB", "B", 1},
        {"A\\n\\rB\\nC", "C", 1},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZ0123", "ABCDEFGHIJKLMNOPQRSTUVWXYZ", 1},
    };
    for (const Case& c : cases) {
        Scene.Message.LinesInUse = 2;
        std::strcpy(Scene.Message.MessageLines[0], "old");
        Run(std::string("SetSpeaker \"") + c.text + "\"");
        EXPECT_STREQ(Scene.Message.SpeakerName, c.name) << c.text;
        EXPECT_EQ(Scene.Display.SpeakerPlateShown, c.plate) << c.text;
        EXPECT_EQ(Scene.Message.LinesInUse, 0);
        EXPECT_STREQ(Line(0), "");
    }
}

TEST_F(MessageTest, HistoryKeepsTheNewestThousand) {
    for (int i = 1; i <= 999; ++i) AddBacklogEntry(BacklogText, std::to_string(i).c_str(), 0);
    EXPECT_EQ(BacklogRing.Last, 999);
    EXPECT_EQ(BacklogRing.Entry(0).Type, BacklogEmptied);
    AddBacklogEntry(BacklogText, "1000", 0);
    EXPECT_EQ(BacklogRing.Last, 999);
    for (int k = 0; k < 1000; ++k)
        ASSERT_STREQ(BacklogRing.Entry(k).Text, std::to_string(k + 1).c_str()) << k;
    AddBacklogEntry(BacklogText, "1001", 0);
    for (int k = 0; k < 1000; ++k)
        ASSERT_STREQ(BacklogRing.Entry(k).Text, std::to_string(k + 2).c_str()) << k;
    EXPECT_EQ(BacklogRing.View, 999);
    AddBacklogEntry(BacklogText, "", 0);
    AddBacklogEntry(BacklogEmptied, "x", 0);
    EXPECT_STREQ(BacklogRing.Entry(999).Text, "1001");
}

// The history as a plain array whose append shifts every entry down, the
// way the format describes it, against the ring: a long run of appends of
// every kind and of page-end trims, several times around the ring, leaves every
// index holding the same entry.
TEST_F(MessageTest, HistoryRingKeepsTheOrderOfAShiftingArray) {
    struct Model {
        BacklogEntry Entries[BacklogSize] = {};
        int Last = 0, View = 0;
        void Add(int type, const char* text) {
            int index;
            if (Last >= BacklogSize - 1) {
                std::memmove(&Entries[0], &Entries[1], sizeof(BacklogEntry) * (BacklogSize - 1));
                index = Last = BacklogSize - 1;
            } else {
                index = ++Last;
            }
            std::memset(&Entries[index], 0, sizeof(BacklogEntry));
            Entries[index].Type = type;
            std::strcpy(Entries[index].Text, text);
            View = Last;
        }
        void Trim() {
            while (Last != View + 1 && Last > 0 && Entries[Last - 1].Type == BacklogVoice) {
                std::memset(&Entries[Last - 1], 0, sizeof(BacklogEntry));
                --Last;
            }
        }
    };
    static Model model; // 136 KB: not on the stack
    model = Model{};
    const std::uint8_t clear[] = {0x0F, 0x00}; // ClearMessage 0
    std::uint32_t seed = 7;
    auto next = [&seed](std::uint32_t n) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) % n;
    };
    for (int step = 0; step < 6000; ++step) {
        const std::uint32_t what = next(10);
        if (what < 7) {
            const int type = what < 4 ? BacklogText : what < 5 ? BacklogSpeaker : BacklogVoice;
            std::string text = "e";
            text += std::to_string(step);
            AddBacklogEntry(type, text.c_str(), 0);
            model.Add(type, text.c_str());
        } else {
            // The history screen moved the view, then a page is cleared.
            const int view = model.Last - static_cast<int>(next(4));
            BacklogRing.View = model.View = view;
            InstallScriptBuffer(clear, sizeof clear);
            Script.WaitState = WaitNone;
            ExecuteInstruction();
            model.Trim();
        }
        ASSERT_EQ(BacklogRing.Last, model.Last) << step;
        ASSERT_EQ(BacklogRing.View, model.View) << step;
        if (step % 97 == 0 || step > 5900)
            for (int k = 0; k < BacklogSize; ++k) {
                ASSERT_EQ(BacklogRing.Entry(k).Type, model.Entries[k].Type) << step << " " << k;
                ASSERT_STREQ(BacklogRing.Entry(k).Text, model.Entries[k].Text) << step << " " << k;
            }
    }
    // Indices are taken modulo the size, as the wheel's look-up does.
    EXPECT_EQ(&BacklogRing.Entry(-1), &BacklogRing.Entry(BacklogSize - 1));
    EXPECT_EQ(&BacklogRing.Entry(BacklogSize + 3), &BacklogRing.Entry(3));
}

TEST_F(MessageTest, HistoryEntryKinds) {
    std::string longText(200, 'x');
    struct Case {
        int type;
        std::string text;
        int inLink;
        std::string stored;
    } cases[] = {
        {BacklogText, "~w=f:l~ a=b", 0, "w a=b"},
        {BacklogText, "rd=f:l~ z", 1, "rd z"},
        {BacklogText, "\x82~x", 0, "\x82~x"}, // a trail byte '~' is no markup
        {BacklogText, longText, 0, std::string(128, 'x')},
        {BacklogSpeaker, longText, 0, std::string(26, 'x')},
        {BacklogVoice, longText, 0, std::string(128, 'x')},
    };
    for (const Case& c : cases) {
        AddBacklogEntry(c.type, c.text.c_str(), c.inLink);
        EXPECT_EQ(Newest().Type, c.type);
        EXPECT_EQ(std::string(Newest().Text), c.stored) << c.text;
    }
}

TEST_F(MessageTest, ClearMessageDropsAVoiceThatNoLineFollowed) {
    Run("ShowMessage \"hello\"");
    AddBacklogEntry(BacklogVoice, "v001", 0);
    Run("WaitClick");
    int last = BacklogRing.Last;
    ASSERT_STREQ(Newest().Text, " ");
    Run("ClearMessage 1");
    EXPECT_EQ(BacklogRing.Last, last - 1);
    EXPECT_EQ(Newest().Type, BacklogEmptied); // the emptied voice entry is the newest
    EXPECT_STREQ(BacklogRing.Entry(last - 2).Text, "hello");
    EXPECT_EQ(Scene.Display.MessageWindowShown, 0);
    EXPECT_EQ(Scene.Message.LinesInUse, 0);

    // At the ring's start the trim stops (after a replay emptied the indices).
    BacklogRing.Last = 0;
    BacklogRing.View = 5;
    BacklogRing.Entry(20).Type = BacklogVoice;
    Run("ClearMessage 0");
    EXPECT_EQ(BacklogRing.Last, 0);
}

TEST_F(MessageTest, PageEndRecordsNewLinks) {
    auto link = [](const char* word, const char* file, const char* label) {
        LinkRecord r{};
        std::strcpy(r.Word, word);
        std::strcpy(r.File, file);
        std::strcpy(r.Label, label);
        return r;
    };
    GlossaryTable[0] = link("known", "gl", "a");
    PageLinks.Records[0] = link("known again", "gl", "a");
    PageLinks.Records[1] = link("new", "gl", "b");
    PageLinks.Records[2] = link("", "", ""); // a link without target
    PageLinks.Count = 3;
    int writes = SaveCalls.WriteSaveFile;
    Script.ClickSkip = 1;
    Run("WaitClick");
    EXPECT_EQ(Script.WaitState, WaitClick);
    EXPECT_EQ(Script.ClickWait, 1);
    EXPECT_EQ(Script.ClickSkip, 0);
    EXPECT_STREQ(GlossaryTable[1].Word, "new");
    EXPECT_STREQ(GlossaryTable[1].Label, "b");
    EXPECT_EQ(GlossaryTable[2].Label[0], 0);
    EXPECT_EQ(SaveCalls.WriteSaveFile, writes + 1);

    // A full glossary drops the new link.
    for (int k = 0; k < GlossaryTableSize; ++k) {
        std::string label = "l";
        label += std::to_string(k);
        GlossaryTable[k] = link("w", "f", label.c_str());
    }
    PageLinks.Records[0] = link("new", "gl", "zz");
    PageLinks.Count = 1;
    writes = SaveCalls.WriteSaveFile;
    Run("WaitClick");
    EXPECT_EQ(SaveCalls.WriteSaveFile, writes);
}

TEST_F(MessageTest, TextObjectsAndSystemBars) {
    struct Case {
        const char* text;
        int slot;
        TextObject expected;
    } cases[] = {
        {"PlaceTextObject 3 -10 20 5", 3, {5, -10, 20}},
        {"PlaceTextObject 3 1 2 -1", 3, {-1, 1, 2}},
        {"PlaceTextObject 3 7 7 70", 3, {-1, 1, 2}}, // no such string variable: kept
        {"PlaceTextObject 31 0 0 63", 31, {63, 0, 0}},
        {"PlaceTextObject 32 0 0 1", 31, {63, 0, 0}}, // no such slot
    };
    for (const Case& c : cases) {
        TextLayerDirty = 0;
        Run(c.text);
        EXPECT_EQ(TextObjectTable[c.slot].StringVariable, c.expected.StringVariable) << c.text;
        EXPECT_EQ(TextObjectTable[c.slot].X, c.expected.X) << c.text;
        EXPECT_EQ(TextObjectTable[c.slot].Y, c.expected.Y) << c.text;
        EXPECT_EQ(TextLayerDirty, 1);
        EXPECT_EQ(Script.Position, 8);
    }
    ButtonsShown = 1;
    Run("ShowSystemBars 2");
    EXPECT_EQ(Scene.Display.SystemBars, 1);
    EXPECT_EQ(ButtonsShown, 1);
    Run("ShowSystemBars 0");
    EXPECT_EQ(Scene.Display.SystemBars, 0);
    EXPECT_EQ(ButtonsShown, 0);
}

} // namespace
