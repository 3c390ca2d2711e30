// Loading script files: plain or scrambled, with the check bytes.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/files.h"
#include "save/save_load.h"
#include "save/save_slots.h"
#include "script/interpreter.h"
#include "script/labels.h"
#include "script/opcodes.h"
#include "script/scene_state.h"
#include "script/script_scramble.h"
#include "script/script_state.h"
#include "shell/data_folders.h"
#include "shell/error_boxes.h"
#include "shell/pack_file.h"

namespace {

// "スクリプト:%s\nが開けませんでした"
constexpr const char* OpenFailedText =
    "\x83\x58\x83\x4E\x83\x8A\x83\x76\x83\x67:%s\n\x82\xAA\x8A\x4A\x82\xAF\x82\xDC\x82\xB9\x82"
    "\xF1\x82\xC5\x82\xB5\x82\xBD";

// Reads the whole file at path into a fresh script buffer. Returns 1, or 0
// with the reason in detail.
int ReadScriptFile(const char* path, char* detail, int detailSize) {
    CPackFile file;
    FILE* stream = file.Open(path);
    if (!stream) {
        std::snprintf(detail, detailSize, "[No File]");
        return 0;
    }
    std::uint32_t size = file.Size();
    std::free(Script.Buffer);
    Script.Buffer = nullptr;
    Script.Length = 0;
    std::uint8_t* raw = nullptr;
    if (size < 0x7FFFFFF0u) {
        Script.Buffer = static_cast<std::uint8_t*>(std::malloc(size ? size : 1));
        raw = static_cast<std::uint8_t*>(std::malloc(size ? size : 1));
    }
    if (!Script.Buffer || !raw) {
        std::snprintf(detail, detailSize, "[Too less physical memory]");
        file.Close();
        std::free(raw);
        std::free(Script.Buffer);
        Script.Buffer = nullptr;
        return 0;
    }
    size_t got = size ? std::fread(raw, 1, size, stream) : 0;
    file.Close();
    if (got != size) {
        // A file that cannot be read whole does not load.
        std::snprintf(detail, detailSize, "[No File]");
        std::free(raw);
        return 0;
    }
    int length = static_cast<int>(size);
    int ok = 1;
    if (IsScrambledScript(raw, length)) {
        int check = 0;
        int sum = 0;
        ok = DescrambleScript(raw, length, Script.Buffer, &length, &check, &sum);
        if (!ok) std::snprintf(detail, detailSize, "Sum Error %02X %02X", check, sum);
    } else {
        std::memcpy(Script.Buffer, raw, length);
    }
    std::free(raw);
    Script.Length = length;
    return ok;
}

} // namespace

void OpLoadScript() {
    if (Script.LabelSearch) {
        SkipString();
        SkipString();
        return;
    }
    char name[256];
    char label[256];
    int nameLength = FetchString(name, sizeof(name));
    FetchString(label, sizeof(label));

    // Leaving the start-up script: the saved system data comes over the
    // defaults it set, and the file is written back.
    if (std::strcmp(Script.ScriptName, "Env") == 0) {
        LoadSaveFile(0);
        WriteSaveFile(0);
    }

    ClearLabelTable();
    std::memset(Script.ScriptName, 0, sizeof(Script.ScriptName));
    std::memcpy(Script.ScriptName, name, strnlen(name, sizeof(Script.ScriptName) - 1));
    std::memset(Scene.LabelName, 0, sizeof(Scene.LabelName));
    std::memcpy(Scene.LabelName, label, std::strlen(label));
    LowerLabelName(Scene.LabelName);

    char text[260];
    FormatCp932(text, sizeof(text), OpenFailedText, name);
    char detail[64] = "";
    int loaded = 0;
    // A name too long for its field, or one that would leave the script
    // folder, is no file of the game.
    if (nameLength < ScriptNameSize && IsSafeFileName(name)) {
        char path[260];
        if (FormatCp932(path, sizeof(path), "%s\\%s.bin", DataFolders[DataFolderScript], name))
            loaded = ReadScriptFile(path, detail, sizeof(detail));
        else
            std::snprintf(detail, sizeof(detail), "[No File]");
    } else {
        std::snprintf(detail, sizeof(detail), "[No File]");
    }
    if (!loaded) ScriptErrorBox(text, detail, 1);
    Script.Position = 0;
    Script.InstructionStart = 0;
    Script.LabelSearch = loaded && Scene.LabelName[0] ? 1 : 0;
}
