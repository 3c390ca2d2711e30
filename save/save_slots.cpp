// The save slots: building and writing the records, the slot directory and
// the thumbnails' scene of a slot.
#include "save/save_slots.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "graphics/texture.h"
#include "input/text_input.h"
#include "platform/files.h"
#include "platform/shared_int.h"
#include "platform/win32.h"
#include "save/save_stream.h"
#include "save/save_writer.h"
#include "save/scene_snapshot.h"
#include "scene/scene_layers.h"
#include "script/jumps.h"
#include "script/links.h"
#include "script/scene_state.h"
#include "script/script_state.h"
#include "script/variables.h"
#include "shell/data_folders.h"
#include "shell/frame_driver.h"
#include "sound/bgm.h"

SaveSlotInfo SaveSlotTable[SaveSlotCount + 1];
SaveCallCounts SaveCalls;

namespace {

// The records are built here rather than on the stack (the system data is
// 158 KB); main thread only.
SaveRecord GameScratch;
SystemData SystemScratch;
std::uint8_t DataScratch[SystemDataSize];

// What the last scan found in each slot's file, with the file's stamp then.
// A file whose stamp has not changed since holds the same bytes, so it is
// not read again (the stamp names the file itself, whatever folder the
// slot's path now leads to).
struct SlotScan {
    int Trusted; // 1 when Info may stand for a file with this Stamp
    FileStamp Stamp;
    SaveSlotInfo Info;
};
SlotScan LastScan[SaveSlotCount + 1];

// File systems step their times coarsely (by up to 2 s), so a change made
// soon after another may leave the times as they were; a file changed less
// than this long before the scan is read again at every scan.
constexpr long long SettledNs = 3'000'000'000LL;

bool SameStamp(const FileStamp& a, const FileStamp& b) {
    return a.Device == b.Device && a.Inode == b.Inode && a.Size == b.Size &&
           a.ModifiedNs == b.ModifiedNs && a.ChangedNs == b.ChangedNs;
}

void StorePlacement(SavePlacement* to, const LayerPlacement& from) {
    to->X = from.X;
    to->Y = from.Y;
    to->Alpha = from.Alpha;
}

} // namespace

int SaveFilePath(int slot, char* path) {
    const char* folder = DataFolders[DataFolderSave];
    // Without an installation there is no folder to keep saves in (an empty
    // folder would name the root of the file system).
    if (!folder[0]) return 0;
    return FormatCp932(path, DataFolderSize, "%s\\Save%02d.dat", folder, slot);
}

void BuildSaveRecord(SaveRecord* r) {
    std::memset(r, 0, sizeof *r);
    StoreSaveText(r->Title, SaveTitleSize, CommentInput.Text, CommentTextLimit, 1);
    SYSTEMTIME now{};
    GetLocalTime(&now);
    r->Year = static_cast<std::uint16_t>(now.wYear % 100);
    r->Month = static_cast<std::uint8_t>(now.wMonth);
    r->Day = static_cast<std::uint8_t>(now.wDay);
    r->Hour = static_cast<std::uint8_t>(now.wHour);
    r->Minute = static_cast<std::uint8_t>(now.wMinute);
    r->Second = static_cast<std::uint8_t>(now.wSecond);

    const DisplayFlags& display = Scene.Display;
    std::uint32_t bits = 0;
    if (display.SpeakerPlateShown) bits |= SaveBitSpeakerPlate;
    if (SaveAllowed) bits |= SaveBitSaveAllowed;
    if (SkipAllowed) bits |= SaveBitSkipAllowed;
    if (display.SystemButtons) bits |= SaveBitSystemButtons;
    if (display.SystemBars) bits |= SaveBitSystemBars;
    if (display.MessageTextShown) bits |= SaveBitMessageText;
    if (display.MessageWindowShown) bits |= SaveBitMessageWindow;
    r->DisplayBits = bits;

    const WaveEffect& wave = Scene.Wave;
    r->WaveActive = wave.Active;
    r->WaveRemaining = SharedLoad(wave.Remaining);
    for (int k = 0; k < 4; ++k) {
        r->WaveCurrent[k] = wave.Current[k];
        r->WavePrevious[k] = wave.Previous[k];
        r->WaveTarget[k] = wave.Target[k];
    }

    // During a right-click event call the game resumes where the call was
    // made, else at the start of the instruction being run.
    if (EventCall.Flag) {
        StoreSaveText(r->ScriptName, SaveNameSize, EventCall.ScriptName, SaveNameSize, 0);
        r->Position = EventCall.Position;
    } else {
        StoreSaveText(r->ScriptName, SaveNameSize, Script.ScriptName, SaveNameSize, 0);
        r->Position = Script.InstructionStart;
    }
    StoreSaveText(r->SpeakerName, SaveSpeakerSize, Scene.Message.SpeakerName, SaveSpeakerSize, 1);

    const LayerSet& layers = Scene.Layers;
    for (int k = 0; k < 4; ++k) {
        StoreSaveText(r->StagedNames[k], SaveNameSize, layers.Names[LayerStagedCharacter + k],
                      SaveNameSize, 0);
        StoreSaveText(r->ShownNames[k], SaveNameSize, layers.Names[LayerShownCharacter + k],
                      SaveNameSize, 0);
        StorePlacement(&r->StagedPlacements[k], layers.Placements[k]);
        StorePlacement(&r->ShownPlacements[k], layers.Placements[4 + k]);
    }
    StoreSaveText(r->StagedBackground, SaveNameSize, layers.Names[LayerStagedBackground],
                  SaveNameSize, 0);
    StoreSaveText(r->ShownBackground, SaveNameSize, layers.Names[LayerShownBackground],
                  SaveNameSize, 0);
    r->ShownBackgroundX = layers.ShownBackgroundX;
    r->ShownBackgroundY = layers.ShownBackgroundY;
    r->StagedBackgroundX = layers.StagedBackgroundX;
    r->StagedBackgroundY = layers.StagedBackgroundY;

    // A track that is fading out is saved as no music.
    if (!BgmState.fadeActive) {
        r->BgmKind = static_cast<std::uint8_t>(BgmState.kind);
        r->BgmTrack = BgmState.requestedTrack;
    }

    // During the event call the game resumes where the call was made, so the
    // depth is the one the call found: the entry the call pushed for its own
    // return belongs to the event, not to the saved game.
    r->GosubDepth = static_cast<std::uint32_t>(EventCall.Flag ? EventCall.Depth : GosubStack.Depth);
    for (int k = 0; k < SaveGosubEntries; ++k) {
        std::memcpy(r->Gosub[k].ScriptName, GosubStack.Entries[k].ScriptName, SaveGosubNameSize);
        r->Gosub[k].ReturnPosition = GosubStack.Entries[k].ReturnPosition;
    }
    std::memcpy(r->Variables, VariableTable, sizeof r->Variables);
    for (int k = 0; k < SaveGameStrings; ++k)
        StoreSaveText(r->Strings[k], SaveStringSize, StringVariableTable[k], StringVariableMaxText,
                      1);
    for (int k = 0; k < SaveMessageLines; ++k)
        StoreSaveText(r->MessageLines[k], SaveStringSize, Scene.Message.MessageLines[k],
                      SaveMessageText, 0);
}

void BuildSystemData(SystemData* d) {
    std::memcpy(d->Variables, VariableTable + FirstSystemVariable, sizeof d->Variables);
    for (int k = 0; k < SystemFlagBytes; ++k) {
        std::uint8_t byte = 0;
        for (int bit = 0; bit < 8; ++bit)
            if (FlagTable[8 * k + bit] & 1) byte = static_cast<std::uint8_t>(byte | (0x80 >> bit));
        d->Flags[k] = byte;
    }
    for (int k = 0; k < SystemGlossaryEntries; ++k) {
        const LinkRecord& from = GlossaryTable[k];
        SaveLinkRecord& to = d->Glossary[k];
        to.Left = from.Left;
        to.Top = from.Top;
        to.Right = from.Right;
        to.Bottom = from.Bottom;
        std::memcpy(to.Word, from.Word, sizeof to.Word);
        std::memcpy(to.File, from.File, sizeof to.File);
        std::memcpy(to.Label, from.Label, sizeof to.Label);
    }
    for (int k = 0; k < 32; ++k) {
        int room = SystemStringLength(k);
        // The last string keeps only what the file holds of it, so it is cut
        // there on a whole character.
        StoreSaveText(
            d->Strings + SaveStringSize * k, static_cast<std::size_t>(room),
            StringVariableTable[FirstSystemString + k],
            static_cast<std::size_t>(room < SaveStringSize ? room : StringVariableMaxText), 1);
    }
}

int WriteSaveFile(int slot) {
    ++SaveCalls.WriteSaveFile;
    SaveCalls.LastSlot = slot;
    if (slot < 0 || slot > SaveSlotCount) return 0;

    char path[DataFolderSize];
    int written = 0;
    int error = ENOENT;
    if (SaveFilePath(slot, path)) {
        CreateFolder(DataFolders[DataFolderSave]);
        CSaveStream stream;
        stream.Open(path, 1);
        if (slot == 0) {
            BuildSystemData(&SystemScratch);
            EncodeSystemData(SystemScratch, DataScratch);
            stream.Write(DataScratch, SystemDataSize);
        } else {
            // The record shows the scene from before the save screen opened.
            SwapSnapshotState();
            BuildSaveRecord(&GameScratch);
            SwapSnapshotState();
            EncodeSaveRecord(GameScratch, DataScratch);
            stream.Write(DataScratch, SaveRecordSize);
        }
        // The system data lands behind the game while it runs; a game save is
        // in place at once, since the scan below reads it. The system data
        // still on its way lands first, so that a crash can never leave a
        // game save that is newer than the system data of its moment.
        if (slot != 0) FlushSaveWrites();
        written =
            slot == 0 ? WriteFileBehind(path, stream.Bytes(), stream.Size()) : stream.Commit();
        error = errno;
        stream.Close();
    }
    if (!written) ShowSaveFailedBox(error);
    ScanSaveSlots();
    return written;
}

int ReadGameSave(int slot, SaveRecord* record) {
    char path[DataFolderSize];
    if (slot < 1 || slot > SaveSlotCount || !SaveFilePath(slot, path)) return SaveReadMissing;
    CSaveStream stream;
    if (!stream.Open(path, 0)) return SaveReadMissing;
    if (stream.Size() != SaveRecordFileSize) return SaveReadDamaged;
    stream.Read(DataScratch, SaveRecordSize);
    if (stream.Error()) return SaveReadDamaged;
    DecodeSaveRecord(DataScratch, record);
    return SaveReadOk;
}

void ScanSaveSlots() {
    ++SaveCalls.ScanSaveSlots;
    const long long now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                              std::chrono::system_clock::now().time_since_epoch())
                              .count();
    // One listing of the SAVE folder gives the stamps of all the slot files
    // (none when there is no folder or the slots' paths do not fit).
    char names[SaveSlotCount][16];
    const char* nameList[SaveSlotCount];
    for (int slot = 1; slot <= SaveSlotCount; ++slot) {
        std::snprintf(names[slot - 1], sizeof names[0], "Save%02d.dat", slot);
        nameList[slot - 1] = names[slot - 1];
    }
    FileStamp stamps[SaveSlotCount];
    int found[SaveSlotCount] = {};
    char path[DataFolderSize];
    if (SaveFilePath(SaveSlotCount, path))
        GetFolderFileStamps(DataFolders[DataFolderSave], nameList, SaveSlotCount, stamps, found);
    std::memset(SaveSlotTable, 0, sizeof(SaveSlotTable));
    for (int slot = 1; slot <= SaveSlotCount; ++slot) {
        SlotScan& last = LastScan[slot];
        const FileStamp& stamp = stamps[slot - 1];
        if (!found[slot - 1]) {
            last.Trusted = 0; // no file: an empty slot
            continue;
        }
        if (last.Trusted && SameStamp(last.Stamp, stamp)) {
            SaveSlotTable[slot] = last.Info;
            continue;
        }
        SaveSlotInfo info{};
        int read = ReadGameSave(slot, &GameScratch);
        if (read == SaveReadOk) {
            info.Exists = 1;
            info.Year = GameScratch.Year;
            info.Month = GameScratch.Month;
            info.Day = GameScratch.Day;
            info.Hour = GameScratch.Hour;
            info.Minute = GameScratch.Minute;
            info.Second = GameScratch.Second;
            StoreSaveText(info.Title, SaveSlotTitleSize, GameScratch.Title, SaveSlotTitleSize - 1,
                          1);
            info.Title[SaveSlotTitleSize - 1] = '\0';
        }
        SaveSlotTable[slot] = info;
        // Kept for the next scan only when the file's bytes decided it (a file
        // that could not be opened or read is tried again), and only once the
        // file's last change lies so far before the stamp was taken that any
        // later change must give it other times.
        last.Stamp = stamp;
        last.Info = info;
        last.Trusted = read != SaveReadMissing &&
                       now - std::max(stamp.ModifiedNs, stamp.ChangedNs) > SettledNs;
    }
}

int LoadSlotPreview(int slot) {
    if (slot == 0) return 0;
    if (ReadGameSave(slot, &GameScratch) != SaveReadOk) return -1;
    for (int k = 0; k < 4; ++k)
        if (CTexture* texture = ShownLayerTexture(k)) texture->Fill(0);
    if (CTexture* texture = ShownBackgroundTexture()) texture->Fill(0);
    LayerSet& layers = Scene.Layers;
    for (int k = 0; k < 4; ++k) {
        LoadSaveText(layers.Names[LayerShownCharacter + k], LayerNameSize,
                     GameScratch.ShownNames[k], SaveNameSize);
        const SavePlacement& p = GameScratch.ShownPlacements[k];
        layers.Placements[4 + k] = LayerPlacement{p.X, p.Y, p.Alpha};
    }
    LoadSaveText(layers.Names[LayerShownBackground], LayerNameSize, GameScratch.ShownBackground,
                 SaveNameSize);
    layers.ShownBackgroundX = GameScratch.ShownBackgroundX;
    layers.ShownBackgroundY = GameScratch.ShownBackgroundY;
    return 0;
}
