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
#include "script/script_file.h"
#include "script/script_state.h"
#include "shell/data_folders.h"
#include "shell/error_boxes.h"

namespace {

// "スクリプト:%s\nが開けませんでした"
constexpr const char* OpenFailedText =
    "\x83\x58\x83\x4E\x83\x8A\x83\x76\x83\x67:%s\n\x82\xAA\x8A\x4A\x82\xAF\x82\xDC\x82\xB9\x82"
    "\xF1\x82\xC5\x82\xB5\x82\xBD";

// Reads the whole file at path into a fresh script buffer. Returns 1, or 0
// with the reason in detail.
int LoadScriptBuffer(const char* path, char* detail, int detailSize) {
    // The old script goes first, so that it and the new one are never held
    // at once.
    std::free(Script.Buffer);
    Script.Buffer = nullptr;
    Script.Length = 0;
    ScriptFile file = ReadScriptFile(path, 1);
    switch (file.Result) {
    case ScriptReadOk:
        Script.Buffer = file.Code;
        Script.Length = file.Length;
        return 1;
    case ScriptReadMissing:
        std::snprintf(detail, detailSize, "[No File]");
        return 0;
    case ScriptReadTooLong:
        // More than a script can hold is refused as one that finds no memory.
        std::snprintf(detail, detailSize, "[Too less physical memory]");
        return 0;
    case ScriptReadDamaged:
        std::snprintf(detail, detailSize, "Sum Error %02X %02X", file.BadCheck, file.BadSum);
        return 0;
    }
    return 0;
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
            loaded = LoadScriptBuffer(path, detail, sizeof(detail));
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
