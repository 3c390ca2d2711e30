// Loading the system data and saved games.
#include "save/save_load.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "graphics/texture.h"
#include "platform/files.h"
#include "platform/shared_int.h"
#include "platform/win32.h"
#include "save/save_slots.h"
#include "save/save_stream.h"
#include "save/save_writer.h"
#include "save/scene_snapshot.h"
#include "scene/scene_layers.h"
#include "scene/transition_state.h"
#include "screens/buttons.h"
#include "screens/screen_stack.h"
#include "script/backlog.h"
#include "script/choice_state.h"
#include "script/jumps.h"
#include "script/links.h"
#include "script/scene_state.h"
#include "script/script_file.h"
#include "script/script_state.h"
#include "script/variables.h"
#include "shell/data_folders.h"
#include "shell/error_boxes.h"
#include "shell/frame_driver.h"
#include "shell/system_textures.h"
#include "sound/bgm.h"
#include "sound/sound_system.h"

namespace {

// "データロードエラー"
const char LoadErrorCaption[] =
    "\x83\x66\x81\x5B\x83\x5E\x83\x8D\x81\x5B\x83\x68\x83\x47\x83\x89\x81\x5B";
// "セーブデータが削除されています"
const char DeletedText[] = "\x83\x5A\x81\x5B\x83\x75\x83\x66\x81\x5B\x83\x5E\x82\xAA\x8D\xED"
                           "\x8F\x9C\x82\xB3\x82\xEA\x82\xC4\x82\xA2\x82\xDC\x82\xB7";
// "データが改変されています"
const char AlteredText[] = "\x83\x66\x81\x5B\x83\x5E\x82\xAA\x89\xFC\x95\xCF\x82\xB3\x82\xEA"
                           "\x82\xC4\x82\xA2\x82\xDC\x82\xB7";
// "データは読み込めませんでした"
const char NotLoadedText[] = "\x83\x66\x81\x5B\x83\x5E\x82\xCD\x93\xC7\x82\xDD\x8D\x9E\x82\xDF"
                             "\x82\xDC\x82\xB9\x82\xF1\x82\xC5\x82\xB5\x82\xBD";

constexpr int CrossfadeTicks = 300;

SystemData SystemScratch; // 158 KB: not on the stack; main thread only
std::uint8_t DataScratch[SystemDataSize];
SaveRecord Saved;

// ---------------------------------------------------------------------------
// The system data

void ClearSystemValues() {
    std::memset(VariableTable + FirstSystemVariable, 0,
                sizeof(VariableTable) - FirstSystemVariable * sizeof(VariableTable[0]));
    std::memset(FlagTable, 0, sizeof FlagTable);
    std::memset(GlossaryTable, 0, sizeof GlossaryTable);
}

void ApplySystemData(const SystemData& d, int checksOk) {
    if (checksOk) {
        std::memcpy(VariableTable + FirstSystemVariable, d.Variables, sizeof d.Variables);
        for (int k = 0; k < SystemFlagBytes; ++k)
            for (int bit = 0; bit < 8; ++bit)
                FlagTable[8 * k + bit] = (d.Flags[k] >> (7 - bit)) & 1;
        for (int k = 0; k < SystemGlossaryEntries; ++k) {
            const SaveLinkRecord& from = d.Glossary[k];
            LinkRecord& to = GlossaryTable[k];
            to.Left = from.Left;
            to.Top = from.Top;
            to.Right = from.Right;
            to.Bottom = from.Bottom;
            LoadSaveText(to.Word, LinkWordSize, from.Word, sizeof from.Word);
            LoadSaveText(to.File, LinkFileSize, from.File, sizeof from.File);
            LoadSaveText(to.Label, LinkLabelSize, from.Label, sizeof from.Label);
            // A page file that would leave the script folder names no page.
            if (to.File[0] && !IsSafeFileName(to.File)) std::memset(to.File, 0, LinkFileSize);
        }
    } else {
        ClearSystemValues();
    }
    for (int k = 0; k < 32; ++k)
        LoadSaveText(StringVariableTable[FirstSystemString + k], StringVariableSize,
                     d.Strings + SaveStringSize * k,
                     static_cast<std::size_t>(SystemStringLength(k)));
}

// Moves a damaged system data file aside under the first free name of
// Save00.dat.bad, Save00.dat.bad1 ... (an older one is never replaced).
// Returns the name it got, or NULL.
const char* KeepDamagedFile(const char* path) {
    static char kept[DataFolderSize + 8];
    for (int n = 0; n < 100; ++n) {
        int fits = n == 0 ? FormatCp932(kept, sizeof kept, "%s.bad", path)
                          : FormatCp932(kept, sizeof kept, "%s.bad%d", path, n);
        if (!fits) return nullptr;
        if (RenameFileNoReplace(path, kept)) return kept;
        if (errno != EEXIST) return nullptr;
    }
    return nullptr;
}

int LoadSystemData() {
    char path[DataFolderSize];
    if (!SaveFilePath(0, path)) return 0;
    // A write still on its way lands first: the file read is the newest.
    FlushSaveWrites();
    for (int slot = 0; slot <= SaveSlotCount; ++slot) {
        char slotPath[DataFolderSize];
        if (SaveFilePath(slot, slotPath)) RemoveLeftoverTemporary(slotPath);
    }
    CSaveStream stream;
    if (!stream.Open(path, 0)) return 0; // no system data yet
    int good = 0;
    if (stream.Size() == SystemDataFileSize) {
        stream.Read(DataScratch, SystemDataSize);
        DecodeSystemData(DataScratch, &SystemScratch);
        good = !stream.Error();
        ApplySystemData(SystemScratch, good);
    } else {
        // Nothing of a file of the wrong size can be trusted.
        ClearSystemValues();
        for (int k = FirstSystemString; k < StringVariableCount; ++k)
            std::memset(StringVariableTable[k], 0, StringVariableSize);
    }
    stream.Close();
    if (good) return 1;
    const char* kept = KeepDamagedFile(path);
    char line[ErrorBoxTextSize];
    const char* name = kept ? std::strrchr(kept, '\\') : nullptr;
    FormatCp932(line, sizeof line, "(%s)", name ? name + 1 : "Save00.dat");
    WarningBox(LoadErrorCaption, AlteredText, line);
    return 0;
}

// ---------------------------------------------------------------------------
// A saved game

// The bytecode length of SCRIPT\<name>.bin as the script loader would load
// it, or -1 when it would not load.
int ScriptLength(const char* name) {
    char path[DataFolderSize];
    if (!FormatCp932(path, sizeof path, "%s\\%s.bin", DataFolders[DataFolderScript], name))
        return -1;
    ScriptFile script = ReadScriptFile(path, 0);
    return script.Result == ScriptReadOk ? script.Length : -1;
}

// 1 when the record can be resumed: a Gosub depth the stack holds, names
// that stay inside the script folder, and a resume position inside the
// saved script.
int ResumableRecord(const SaveRecord& r) {
    if (r.GosubDepth > static_cast<std::uint32_t>(GosubDepthLimit)) return 0;
    for (std::uint32_t k = 0; k < r.GosubDepth; ++k) {
        char name[SaveGosubNameSize + 1];
        LoadSaveText(name, sizeof name, r.Gosub[k].ScriptName, SaveGosubNameSize);
        if (!IsSafeFileName(name)) return 0;
    }
    char script[ScriptNameSize];
    LoadSaveText(script, sizeof script, r.ScriptName, SaveNameSize);
    if (!IsSafeFileName(script)) return 0;
    int length = ScriptLength(script);
    return length > 0 && r.Position >= 0 && r.Position < length;
}

int QuitPending() {
    MSG msg;
    return PeekMessageA(&msg, nullptr, WM_QUIT, WM_QUIT, PM_NOREMOVE) ? 1 : 0;
}

// Nested passes of the message loop keep the frames, the tick and the music
// running while the crossfade runs. A quit on its way ends the wait: the
// program is closing and the timer may already be gone.
void PumpWhileTimed() {
    while (Script.WaitState == WaitTimer && !QuitPending()) {
        MessageLoop(0);
        Sleep(1);
    }
}

void StartCrossfade() {
    Transition.Kind = TransitionCrossfade;
    Transition.Total = CrossfadeTicks;
    Transition.Parameter = 0;
    SharedStore(Transition.Remaining, CrossfadeTicks);
}

void HideChoices() {
    SharedStore(Scene.Choice.TextChoiceShown, 0);
    SharedStore(Scene.Choice.ImageChoiceShown, 0);
    Scene.Choice.ImageChoicePrepared = 0;
    Script.ClickWait = 0;
    StringInput.Active = 0;
}

void SetBlackLayers() {
    char black[8];
    MakeSolidColourName(black, 0, 0, 0);
    for (int k = LayerStagedCharacter; k <= LayerStagedBackground; ++k) {
        std::memset(Scene.Layers.Names[k], 0, LayerNameSize);
        std::memcpy(Scene.Layers.Names[k], black, SolidColourNameLength);
    }
}

void FadeOut() {
    SkipMode = 0;
    // A loaded game is never a replay, whatever was running.
    ReplayState.Active = 0;
    RestoreSceneSnapshot();
    for (int k = 0; k < FirstSystemString; ++k)
        std::memset(StringVariableTable[k], 0, StringVariableSize);
    std::memset(Scene.Message.SpeakerName, 0, sizeof Scene.Message.SpeakerName);
    std::memset(Script.ScriptName, 0, sizeof Script.ScriptName);
    std::memset(EventCall.ScriptName, 0, sizeof EventCall.ScriptName);
    SetBlackLayers();
    ReloadSceneImages();
    StartCrossfade();
    BgmState.fadeTotal = CrossfadeTicks;
    SharedStore(BgmState.fadeRemaining, CrossfadeTicks);
    BgmState.fadeActive = 1;
    Scene.Display.MessageTextShown = 0;
    HideChoices();
    Script.WaitState = WaitTimer;
    ResetScreenStack(0); // the shown screen closes, the game screen follows
    PumpWhileTimed();
}

LayerPlacement PlacementOf(const SavePlacement& p) {
    return LayerPlacement{p.X, p.Y, p.Alpha};
}

void RestoreValues(const SaveRecord& r) {
    const std::uint32_t bits = r.DisplayBits;
    Scene.Display.SpeakerPlateShown = (bits & SaveBitSpeakerPlate) ? 1 : 0;
    SetSaveAllowed((bits & SaveBitSaveAllowed) ? 1 : 0);
    SkipAllowed = (bits & SaveBitSkipAllowed) ? 1 : 0;
    Scene.Display.SystemBars = (bits & SaveBitSystemBars) ? 1 : 0;
    Scene.Display.SystemButtons = (bits & SaveBitSystemButtons) ? 1 : 0;

    WaveEffect& wave = Scene.Wave;
    wave.Active = r.WaveActive;
    for (int k = 0; k < 4; ++k) {
        wave.Current[k] = r.WaveCurrent[k];
        wave.Previous[k] = r.WavePrevious[k];
        wave.Target[k] = r.WaveTarget[k];
    }
    SharedStore(wave.Remaining, r.WaveRemaining);

    // The saved script is loaded from its start (no label search) and
    // resumed at the saved position, with the labels before it rescanned so
    // that the game can jump back to them. The whole saved name is used: a
    // name cut to eight characters would open another file.
    char script[ScriptNameSize];
    LoadSaveText(script, sizeof script, r.ScriptName, SaveNameSize);
    std::memcpy(Script.ScriptName, script, sizeof script);
    static const std::uint8_t quit[] = {0xFB};
    if (LoadScriptByStub(script, static_cast<int>(std::strlen(script)), "", quit, 1))
        ResumeAt(r.Position);

    LoadSaveText(Scene.Message.SpeakerName, SpeakerNameSize, r.SpeakerName, SaveSpeakerSize);

    DestroyBgmStream();
    BgmState.kind = r.BgmKind;
    BgmState.requestedTrack = r.BgmTrack;
    BgmState.fadeActive = 0;
    SharedStore(BgmState.fadeRemaining, 0);
    BgmState.playingTrack = 0;

    GosubStack.Depth = static_cast<std::int32_t>(r.GosubDepth);
    for (int k = 0; k < SaveGosubEntries; ++k) {
        std::memcpy(GosubStack.Entries[k].ScriptName, r.Gosub[k].ScriptName, GosubNameSize);
        GosubStack.Entries[k].ReturnPosition = r.Gosub[k].ReturnPosition;
    }
    ClearEventCall();
    std::memcpy(VariableTable, r.Variables, sizeof r.Variables);
    for (int k = 0; k < SaveGameStrings; ++k)
        LoadSaveText(StringVariableTable[k], StringVariableSize, r.Strings[k], SaveStringSize);
    int lines = 0;
    for (int k = 0; k < SaveMessageLines; ++k) {
        LoadSaveText(Scene.Message.MessageLines[k], MessageLineSize, r.MessageLines[k],
                     SaveMessageText);
        if (Scene.Message.MessageLines[k][0]) lines = k + 1;
    }
    EnableNextChoiceItem(SkipAllowed);

    MessageRun.LinesShown = lines;
    Scene.Message.LinesInUse = lines;
    for (int& width : Scene.Message.RevealWidths) width = 0;
    PageLinks.Count = 0;
    Scene.Display.MessageTextShown = (bits & SaveBitMessageText) ? 1 : 0;
    Scene.Display.MessageWindowShown = (bits & SaveBitMessageWindow) ? 1 : 0;
}

// The saved shown scene comes in over the black one.
void FirstDisplayPhase(const SaveRecord& r) {
    for (int slot : {SlotStagedBackground, SlotShownBackground})
        if (TextureSlots[slot]) TextureSlots[slot]->Fill(0);
    for (int k = 0; k < 4; ++k) {
        if (CTexture* texture = StagedLayerTexture(k)) texture->Fill(0);
        if (CTexture* texture = ShownLayerTexture(k)) texture->Fill(0);
    }
    LayerSet& layers = Scene.Layers;
    for (int k = 0; k < 4; ++k) {
        std::memset(layers.Names[LayerShownCharacter + k], 0, LayerNameSize);
        LoadSaveText(layers.Names[LayerStagedCharacter + k], LayerNameSize, r.ShownNames[k],
                     SaveNameSize);
        layers.Placements[k] = PlacementOf(r.ShownPlacements[k]);
    }
    std::memset(layers.Names[LayerShownBackground], 0, LayerNameSize);
    LoadSaveText(layers.Names[LayerStagedBackground], LayerNameSize, r.ShownBackground,
                 SaveNameSize);
    layers.StagedBackgroundX = r.ShownBackgroundX;
    layers.StagedBackgroundY = r.ShownBackgroundY;
    ReloadSceneImages();
    StartCrossfade();
    Script.WaitState = WaitTimer;
    HideChoices();
    DestroySound(&SoundObjects.soundEffect);
    PumpWhileTimed();
}

// Both halves as saved; the shown images are already those of the first
// phase.
void SecondDisplayPhase(const SaveRecord& r) {
    LayerSet& layers = Scene.Layers;
    for (int k = 0; k < 4; ++k) {
        LoadSaveText(layers.Names[LayerShownCharacter + k], LayerNameSize, r.ShownNames[k],
                     SaveNameSize);
        LoadSaveText(layers.Names[LayerStagedCharacter + k], LayerNameSize, r.StagedNames[k],
                     SaveNameSize);
        layers.Placements[4 + k] = PlacementOf(r.ShownPlacements[k]);
        layers.Placements[k] = PlacementOf(r.StagedPlacements[k]);
    }
    LoadSaveText(layers.Names[LayerShownBackground], LayerNameSize, r.ShownBackground,
                 SaveNameSize);
    LoadSaveText(layers.Names[LayerStagedBackground], LayerNameSize, r.StagedBackground,
                 SaveNameSize);
    layers.ShownBackgroundX = r.ShownBackgroundX;
    layers.ShownBackgroundY = r.ShownBackgroundY;
    layers.StagedBackgroundX = r.StagedBackgroundX;
    layers.StagedBackgroundY = r.StagedBackgroundY;
    Script.WaitState = WaitNone;
    // The history starts afresh with the loaded game.
    std::memset(&BacklogRing, 0, sizeof BacklogRing);
    Scene.Display.MessageWindowShown = Scene.Display.MessageTextShown;
    BuildButtonTable();
}

// 1 while a game loads: input handled by the nested passes cannot start a
// second load over the first.
int Loading;

int LoadGame(int slot) {
    if (Loading) return 0;
    int found = ReadGameSave(slot, &Saved);
    if (found == SaveReadOk && !ResumableRecord(Saved)) found = SaveReadDamaged;
    if (found != SaveReadOk) {
        WarningBox(LoadErrorCaption, found == SaveReadMissing ? DeletedText : AlteredText,
                   NotLoadedText);
        return 0;
    }
    Loading = 1;
    FadeOut();
    RestoreValues(Saved);
    FirstDisplayPhase(Saved);
    SecondDisplayPhase(Saved);
    Loading = 0;
    return 1;
}

} // namespace

int LoadSaveFile(int slot) {
    if (slot == 0) return LoadSystemData();
    if (slot < 1 || slot > SaveSlotCount) return 0;
    return LoadGame(slot);
}
