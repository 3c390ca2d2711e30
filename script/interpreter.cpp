// The dispatcher, the operand fetchers, the boot program and the reset.
#include "script/interpreter.h"

#include "save/scene_snapshot.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/files.h"
#include "platform/shared_int.h"
#include "screens/screen_stack.h"
#include "script/backlog.h"
#include "script/choice_state.h"
#include "script/jumps.h"
#include "script/links.h"
#include "script/message.h"
#include "script/opcodes.h"
#include "script/scene_state.h"
#include "script/script_state.h"
#include "script/variables.h"
#include "shell/error_boxes.h"
#include "shell/frame_driver.h"
#include "sound/sound_system.h"

namespace {

constexpr int BootBufferSize = 256;

// Runs the instruction whose opcode byte was just fetched.
void Dispatch(int opcode, int length) {
    const OpcodeEntry* entry = FindOpcode(opcode);
    if (!entry) {
        // An unknown opcode takes the byte after it along.
        Script.Position = Script.InstructionStart + 2;
        if (Script.Position > Script.Length) Script.Position = Script.Length;
        Script.ClickWait = 0;
        Script.WaitState = WaitNone;
        return;
    }
    if (entry->ArgHandler)
        entry->ArgHandler(entry->Arg0, entry->Arg1);
    else if (entry->Handler)
        entry->Handler();
    else
        Script.Position = Script.InstructionStart + length; // not built yet: pass over
}

} // namespace

int FetchU8() {
    if (!Script.Buffer || Script.Position < 0 || Script.Position >= Script.Length) {
        Script.Position = Script.Length;
        return 0;
    }
    return Script.Buffer[Script.Position++];
}

int FetchU16() {
    int low = FetchU8();
    int high = FetchU8();
    return low | high << 8;
}

int FetchI32() {
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i) value |= static_cast<std::uint32_t>(FetchU8()) << (8 * i);
    return static_cast<int>(value);
}

int SignExtend16(int value) {
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(value));
}

int FetchString(char* buffer, int size) {
    int n = FetchU8();
    int copied = 0;
    for (int i = 0; i < n; ++i) {
        int byte = FetchU8();
        if (copied < size - 1) buffer[copied++] = static_cast<char>(byte);
    }
    if (size > 0) buffer[copied] = 0;
    return n;
}

int SkipString() {
    int n = FetchU8();
    if (n > Script.Length - Script.Position)
        Script.Position = Script.Length;
    else
        Script.Position += n;
    return n;
}

int InstallScriptBuffer(const std::uint8_t* bytes, int length) {
    std::free(Script.Buffer);
    Script.Buffer = nullptr;
    Script.Length = 0;
    Script.Position = 0;
    Script.InstructionStart = 0;
    Script.Buffer = static_cast<std::uint8_t*>(std::malloc(length > 0 ? length : 1));
    if (!Script.Buffer) return 0;
    if (length > 0) std::memcpy(Script.Buffer, bytes, length);
    Script.Length = length;
    return 1;
}

int WriteScriptStub(const std::uint8_t* bytes, int length) {
    return InstallScriptBuffer(bytes, length);
}

void LowerLabelName(char* name) {
    for (; *name; ++name)
        if (*name >= 'A' && *name <= 'Z') *name = static_cast<char>(*name + ('a' - 'A'));
}

void StopWithNoLabel() {
    // "ラベル:%s\nがありませんでした"
    char text[ErrorBoxTextSize];
    FormatCp932(text, sizeof(text),
                "\x83\x89\x83\x78\x83\x8B:%s\n\x82\xAA\x82\xA0\x82\xE8\x82\xDC\x82\xB9\x82\xF1"
                "\x82\xC5\x82\xB5\x82\xBD",
                Scene.LabelName);
    ScriptErrorBox(text, "No Label", 1);
}

int BuildBootProgram(const char* startScriptName, int fromStart, std::uint8_t* buffer) {
    static const std::uint8_t head[] = {
        0xE0, 0xFF, 0xFF, 0xFF,       // SetOptions: every option on
        0xA1,                         // StopSoundEffect
        0x02, 0x00,                   // SetSpeaker ""
        0x00, 0x00,                   // ShowMessage "": window emptied
        0x91, 0xC8, 0x00,             // FadeOutBgm 200
        0x28, 0xFF, 0x00, 0x00, 0x00, // FillLayers FF, black
        0x2B, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xC8, 0x00, // WaveEffect 0 0 0 0, 200
        0x20, 0x03, 0xC8, 0x00,                                     // Transition crossfade 200
        0x92,                                                       // StopBgm
        0x1E,                                                       // ResetTicks
    };
    int n = static_cast<int>(sizeof(head));
    std::memcpy(buffer, head, sizeof(head));
    buffer[n++] = 0xF0; // LoadScript
    const char* name = startScriptName && startScriptName[0] ? startScriptName : "Start";
    int nameLength = static_cast<int>(strnlen(name, KeptScriptNameLength));
    buffer[n++] = static_cast<std::uint8_t>(nameLength);
    std::memcpy(buffer + n, name, nameLength);
    n += nameLength;
    if (fromStart) {
        buffer[n++] = 0;
    } else {
        buffer[n++] = 4;
        std::memcpy(buffer + n, "Logo", 4);
        n += 4;
    }
    buffer[n++] = 0xFF; // ReturnToTitle
    return n;
}

void ExecuteInstruction() {
    for (int attempt = 0; attempt < 2; ++attempt) {
        int length = -1;
        if (Script.Buffer && Script.Position >= 0 && Script.Position < Script.Length)
            length = InstructionLength(Script.Buffer, Script.Length, Script.Position);
        if (length < 0) {
            // A search that reached the end of the script found no label; and a
            // script that runs off its end (or whose last operands are cut)
            // stops the same way. The stop program runs in this same call.
            StopWithNoLabel();
            continue;
        }
        Script.InstructionStart = Script.Position;
        int opcode = FetchU8();
        Dispatch(opcode, length);
        return;
    }
}

void ResetInterpreter(int fromStart) {
    ClearGameValues();
    for (TextObject& object : TextObjectTable) object = TextObject{-1, 0, 0};
    // A looping effect of the game left behind would play on over the title.
    if (SoundObjects.soundEffect) DestroySound(&SoundObjects.soundEffect);

    std::uint8_t boot[BootBufferSize] = {};
    int bootLength = BuildBootProgram(Script.StartScriptName, fromStart, boot);
    std::free(Script.Buffer);
    Script.Buffer = static_cast<std::uint8_t*>(std::malloc(BootBufferSize));
    if (Script.Buffer) {
        std::memcpy(Script.Buffer, boot, BootBufferSize);
        Script.Length = bootLength;
    } else {
        Script.Length = 0;
    }
    Script.Position = 0;
    Script.InstructionStart = 0;
    Script.LabelSearch = 0;

    ResetGosubStack();
    // A replay left for the title (or by a fatal error's stop program) is
    // over: the next game's OpEndReplay must not jump back into it, and the
    // buttons are those of a game.
    ReplayState.Active = 0;
    ClearSceneState();
    // The held snapshot belongs to the game left: never saved into a later one.
    SceneSnapshot.Held = 0;
    std::memset(&BacklogRing, 0, sizeof(BacklogRing));

    // Back to the game screen, alone on the stack; the screen shown so far
    // gets its leave actions.
    ResetScreenStack(1);

    SharedStore(AppActive, 1);
    QuitConfirm = 1;
    Script.ClickWait = 0;
    Scene.Display.SystemButtons = 1;
    StringInput.Active = 0;
    SkipAllowed = 1;
    SetSaveAllowed(0);

    SkipMode = 0;
    PageLinks.Count = 0;
    Script.WaitState = WaitNone;
    MessageRun.SpeedFactor = 32;
}
