// Start-up outcomes: WinMain run in this process against a registry file,
// a runtime folder and a box log of the test's own, and once as the real
// executable; and the registry helpers' edge cases.
#include "platform/win32.h"
#include "platform/win32/registry_internal.h"
#include "save/save_slots.h"
#include "script/script_state.h"
#include "shell/data_folders.h"
#include "shell/frame_driver.h"
#include "shell/startup.h"
#include "tests/win32/test_folder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <csignal>

#include <iconv.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

struct Box {
    std::string Caption;
    std::string Text;
    unsigned Type;
};

std::vector<Box> ReadBoxes(const std::string& path) {
    std::vector<Box> boxes;
    std::string log = ReadWholeFile(path);
    size_t start = 0;
    for (size_t end; (end = log.find('\x1E', start)) != std::string::npos; start = end + 1) {
        std::string record = log.substr(start, end - start);
        size_t a = record.find('\x1F'), b = record.find('\x1F', a + 1);
        boxes.push_back(Box{record.substr(0, a), record.substr(a + 1, b - a - 1),
                            static_cast<unsigned>(std::stoul(record.substr(b + 1), nullptr, 16))});
    }
    return boxes;
}

bool KeyExists(const char* path) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, path, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    RegCloseKey(key);
    return true;
}

// The registry, runtime folder and box log of one start-up.
class ShellStartup {
public:
    ShellStartup() {
        setenv("BRIVALTE_REGISTRY", Registry().c_str(), 1);
        setenv("XDG_RUNTIME_DIR", Folder.Path.c_str(), 1);
        setenv("BRIVALTE_DIALOG_LOG", Log().c_str(), 1);
        setenv("BRIVALTE_NO_DIALOGS", "1", 1);
        // A start that reaches the message loop ends at its first pass.
        PostQuitMessage(0);
    }
    ~ShellStartup() { unsetenv("BRIVALTE_DIALOG_LOG"); }
    std::string Registry() const { return Folder.File("registry.reg"); }
    std::string Log() const { return Folder.File("boxes"); }
    void Values(const std::string& settings, const std::string& install) {
        std::string text = "REGEDIT4\n";
        if (!settings.empty())
            text += "\n[HKEY_CURRENT_USER\\Software\\Kesto\\Brivalte]\n" + settings;
        if (!install.empty())
            text += "\n[HKEY_CURRENT_USER\\Software\\Kesto\\Brivalte\\Install]\n" + install;
        WriteWholeFile(Registry(), text);
    }
    TestFolder Folder;
};

// The code page 932 bytes of a UTF-8 text, converted apart from the engine.
std::string Cp932(const char* utf8) {
    iconv_t cd = iconv_open("CP932", "UTF-8");
    std::string in = utf8, out(in.size() * 2, '\0');
    char* src = in.data();
    char* dst = out.data();
    size_t left = in.size(), room = out.size();
    size_t result = iconv(cd, &src, &left, &dst, &room);
    iconv_close(cd);
    EXPECT_NE(static_cast<size_t>(-1), result);
    out.resize(out.size() - room);
    return out;
}

TEST(ShellStartupTest, FailureTextsAreTheSystemsOwnBytes) {
    EXPECT_EQ(Cp932("既に起動しています"), AlreadyRunningText);
    EXPECT_EQ(Cp932("インストールされていません\n\nインストールしてから実行してください"),
              NotInstalledText);
    EXPECT_EQ(Cp932("DirectDrawの初期化に失敗しました。"), DisplayFailureText);
    EXPECT_STREQ("Brivalte", ApplicationName);
}

const char SettingsKey[] = "Software\\Kesto\\Brivalte";
const char InstallKey[] = "Software\\Kesto\\Brivalte\\Install";

TEST(ShellStartupTest, OutcomesOfAStart) {
    struct Case {
        const char* What;
        std::string Settings;
        std::string Install;
        bool AnotherCopy;
        const char* BoxText; // nullptr: no box
        const char* SystemFolder;
        int TextSpeed;
        int AutoSpeed;
    };
    const std::string longRoot(252, 'a'); // + "\SYSTEM" is 259, + "\SCRIPT" too; fits
    const std::string tooLong(253, 'a');  // one more does not
    const Case cases[] = {
        {"no registry values", "", "", false, NotInstalledText, "", 48, 25},
        {"an empty root", "", "\"Root\"=\"\"\n", false, NotInstalledText, "", 48, 25},
        {"root starting with a semicolon", "", "\"Root\"=\";C:\\\\Games\"\n", false,
         NotInstalledText, "", 48, 25},
        {"another copy runs", "", "\"Root\"=\"D:\\\\Games\"\n", true, AlreadyRunningText, "", 0, 0},
        {"root as it stands", "", "\"Root\"=\"D:\\\\Games\"\n", false, nullptr, "D:\\Games\\SYSTEM",
         48, 25},
        {"root with a trailing backslash", "", "\"Root\"=\"D:\\\\Games\\\\\"\n", false, nullptr,
         "D:\\Games\\\\SYSTEM", 48, 25},
        {"settings brought into their range",
         "\"TextSpeed\"=dword:000000fa\n\"AutoSpeed\"=dword:ffffffff\n", "\"Root\"=\"/srv/game\"\n",
         false, nullptr, "/srv/game\\SYSTEM", 100, 0},
        {"a DWORD stored as a longer string", "\"AutoSpeed\"=\"12345678\"\n",
         "\"Root\"=\"/srv/game\"\n", false, nullptr, "/srv/game\\SYSTEM", 48, 25},
        {"the longest root that fits", "", "\"Root\"=\"" + longRoot + "\"\n", false, nullptr,
         nullptr, 48, 25},
        {"a root too long for its folders", "", "\"Root\"=\"" + tooLong + "\"\n", false,
         NotInstalledText, "", 48, 25},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        ShellStartup start;
        if (!c.Settings.empty() || !c.Install.empty()) start.Values(c.Settings, c.Install);
        std::memset(DataFolders, 0, sizeof DataFolders);
        Settings = SettingsState{};
        HANDLE first = c.AnotherCopy ? CreateMutexA(nullptr, FALSE, "Brivalte") : nullptr;
        const int loads = RegistryFileLoads();

        EXPECT_EQ(0, WinMain(nullptr, nullptr, nullptr, SW_SHOWDEFAULT));

        std::vector<Box> boxes = ReadBoxes(start.Log());
        if (c.BoxText) {
            ASSERT_EQ(1u, boxes.size());
            EXPECT_EQ(c.BoxText, boxes[0].Text) << "byte for byte";
            EXPECT_EQ("Brivalte", boxes[0].Caption);
            EXPECT_EQ(MB_ICONERROR, boxes[0].Type & 0xF0);
        } else {
            EXPECT_TRUE(boxes.empty());
        }
        if (c.SystemFolder) {
            EXPECT_STREQ(c.SystemFolder, DataFolders[DataFolderSystem]);
        }
        EXPECT_EQ(c.TextSpeed, Settings.TextSpeed);
        EXPECT_EQ(c.AutoSpeed, Settings.AutoSpeed);
        if (c.AnotherCopy) {
            EXPECT_EQ(loads, RegistryFileLoads()) << "nothing was read";
            CloseHandle(first);
        } else {
            EXPECT_EQ(loads + 1, RegistryFileLoads()) << "the file is read once";
            EXPECT_TRUE(KeyExists(SettingsKey));
            EXPECT_TRUE(KeyExists(InstallKey));
        }
        // Whatever the road, the lock and the tick are gone afterwards.
        EXPECT_EQ(0u, TickTimerId);
        HANDLE again = CreateMutexA(nullptr, FALSE, "Brivalte");
        EXPECT_EQ(static_cast<DWORD>(ERROR_SUCCESS), GetLastError());
        CloseHandle(again);
    }
}

// A hand-edited settings file: every value is brought into its range as it
// is read, 0-100 for the speeds and volumes, 0 or 1 for the two modes.
TEST(ShellStartupTest, SettingsOutsideTheirRangesAreBroughtIntoThem) {
    struct Case {
        const char* Stored; // the dword as the file holds it
        int Percent;        // what a speed or a volume becomes
        int Switch;         // what ScreenMode and AlwaysTCM become
    };
    const Case cases[] = {
        {"fffffffb", 0, 1},   {"7fffffff", 100, 1}, {"80000000", 0, 1}, {"00000065", 100, 1},
        {"00000064", 100, 1}, {"00000030", 48, 1},  {"00000001", 1, 1}, {"00000000", 0, 0},
    };
    const char* const names[] = {"TextSpeed", "AutoSpeed", "BGMVol",     "SEVol",
                                 "MovieVol",  "VoiceVol",  "ScreenMode", "AlwaysTCM"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Stored);
        ShellStartup start;
        std::string values;
        for (const char* name : names)
            values += std::string("\"") + name + "\"=dword:" + c.Stored + "\n";
        start.Values(values, "\"Root\"=\"/srv/game\"\n");
        Settings = SettingsState{};
        EXPECT_EQ(0, WinMain(nullptr, nullptr, nullptr, SW_SHOWDEFAULT));
        EXPECT_EQ(c.Percent, Settings.TextSpeed);
        EXPECT_EQ(c.Percent, Settings.AutoSpeed);
        EXPECT_EQ(c.Percent, Settings.BGMVol);
        EXPECT_EQ(c.Percent, Settings.SEVol);
        EXPECT_EQ(c.Percent, Settings.MovieVol);
        EXPECT_EQ(c.Percent, Settings.VoiceVol);
        EXPECT_EQ(c.Switch, Settings.ScreenMode);
        EXPECT_EQ(c.Switch, Settings.AlwaysTCM);
    }
}

TEST(ShellStartupTest, ACompleteStartLeavesTheLaterNamesAndReleasesTheScript) {
    ShellStartup start;
    start.Values("\"ScreenMode\"=dword:00000001\n", "\"Root\"=\"/srv/game\"\n");
    EXPECT_EQ(0, WinMain(nullptr, nullptr, nullptr, SW_SHOWDEFAULT));
    EXPECT_STREQ("Start", Script.StartScriptName) << "later resets run Start at Logo";
    EXPECT_STREQ("System", SystemFileName);
    EXPECT_STREQ("Frame", FrameImageName);
    EXPECT_STREQ("/srv/game\\SCRIPT", DataFolders[DataFolderScript]);
    EXPECT_STREQ("/srv/game\\VOICE", DataFolders[DataFolderVoice]);
    EXPECT_EQ(1, Settings.ScreenMode);
    EXPECT_EQ(75, Settings.BGMVol);
    EXPECT_EQ(WaitNone, Script.WaitState);
    EXPECT_EQ(nullptr, Script.Buffer) << "the shutdown freed the script";
    EXPECT_EQ(1, AppActive);
}

// A registry file on a disk that takes no writes (a file size limit of 0,
// which holds for root too) that lacks the sections of the settings key's
// parents: the start still finds the installation, and the file is left as
// it was.
TEST(ShellStartupTest, AStartReadsARegistryThatCannotBeWritten) {
    ShellStartup start;
    start.Values("", "\"Root\"=\"/srv/game\"\n");
    const std::string before = ReadWholeFile(start.Registry());
    struct rlimit old;
    getrlimit(RLIMIT_FSIZE, &old);
    struct rlimit none = old;
    none.rlim_cur = 0;
    signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(0, setrlimit(RLIMIT_FSIZE, &none));
    std::memset(DataFolders, 0, sizeof DataFolders);
    const int result = WinMain(nullptr, nullptr, nullptr, SW_SHOWDEFAULT);
    setrlimit(RLIMIT_FSIZE, &old);
    signal(SIGXFSZ, SIG_DFL);
    EXPECT_EQ(0, result);
    EXPECT_TRUE(ReadBoxes(start.Log()).empty()) << "no box: the game is installed";
    EXPECT_STREQ("/srv/game\\SYSTEM", DataFolders[DataFolderSystem]);
    EXPECT_EQ(before, ReadWholeFile(start.Registry()));
}

TEST(ShellStartupTest, TheExecutableEndsWithCodeZeroWhenNotInstalled) {
    ShellStartup start;
    pid_t pid = fork();
    if (pid == 0) {
        std::string program = std::string(BRIVALTE_BINARY_DIR) + "/brivalte";
        execl(program.c_str(), "brivalte", static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(0, WEXITSTATUS(status));
    std::vector<Box> boxes = ReadBoxes(start.Log());
    ASSERT_EQ(1u, boxes.size());
    EXPECT_EQ(NotInstalledText, boxes[0].Text);
    EXPECT_NE(std::string::npos,
              ReadWholeFile(start.Registry())
                  .find("[HKEY_CURRENT_USER\\Software\\Kesto\\Brivalte\\Install]"));
}

// Runs the real executable with files limited to bytes (ulimit -f): it must
// end by itself with exit code 0, not by a signal.
void RunExecutableUnderFileLimit(rlim_t bytes) {
    pid_t pid = fork();
    if (pid == 0) {
        alarm(60); // a hang ends the child, and the test fails
        // Whatever this test program set, the engine starts with the
        // signal's default action: it must set up its own.
        signal(SIGXFSZ, SIG_DFL);
        struct rlimit limit = {bytes, bytes};
        setrlimit(RLIMIT_FSIZE, &limit);
        std::string program = std::string(BRIVALTE_BINARY_DIR) + "/brivalte";
        execl(program.c_str(), "brivalte", static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    ASSERT_EQ(pid, waitpid(pid, &status, 0));
    ASSERT_FALSE(WIFSIGNALED(status)) << "ended by signal " << WTERMSIG(status);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(0, WEXITSTATUS(status));
}

// The real executable under a file-size limit (ulimit -f) that the system
// data file passes: the write fails with the save box, the old file stays,
// and the game goes on (its next save fits and is written, then it quits).
TEST(ShellStartupTest, AFileSizeLimitFailsTheSaveWithItsBoxAndTheGameGoesOn) {
    ShellStartup start;
    const std::string game = start.Folder.File("game");
    for (const char* sub : {"", "/SCRIPT", "/SAVE"})
        ASSERT_EQ(0, mkdir((game + sub).c_str(), 0700)) << sub;
    // Env leaves for Start, which writes the system data first; Start saves
    // slot 1 and quits.
    WriteWholeFile(game + "/SCRIPT/Env.bin", std::string("\xF0\x05Start\x00", 8));
    WriteWholeFile(game + "/SCRIPT/Start.bin", std::string("\xF8\x01\xFB", 3));
    ASSERT_EQ(1, BuildDataFolders(game.c_str()));
    ASSERT_EQ(1, WriteSaveFile(0));
    const std::string systemData = ReadWholeFile(game + "/SAVE/Save00.dat");
    ASSERT_GT(systemData.size(), 100000u);
    start.Values("\"ScreenMode\"=dword:00000001\n", "\"Root\"=\"" + game + "\"\n");

    ASSERT_NO_FATAL_FAILURE(RunExecutableUnderFileLimit(100000));
    std::vector<Box> boxes = ReadBoxes(start.Log());
    ASSERT_EQ(1u, boxes.size());
    EXPECT_EQ(Cp932("データが保存できません:開発者へ問い合わせてください"), boxes[0].Caption);
    EXPECT_NE(std::string::npos, boxes[0].Text.find("(File too large)")) << boxes[0].Text;
    EXPECT_EQ(systemData, ReadWholeFile(game + "/SAVE/Save00.dat")) << "the old file stays";
    EXPECT_EQ(7285u, ReadWholeFile(game + "/SAVE/Save01.dat").size()) << "the game went on";
}

// The real executable under a file-size limit of 8 KB (ulimit -f 8) with a
// settings file already past it that has no installation key: reading the
// installation creates the key, so the file is rewritten before any window
// exists. The write fails and leaves the file as it was, with no temporary
// file beside it; the not-installed box follows and the program ends with 0.
TEST(ShellStartupTest, AFileSizeLimitBeforeAnyWindowLeavesTheSettingsFile) {
    ShellStartup start;
    std::string text = "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Kesto\\Brivalte]\n"
                       "\"ScreenMode\"=dword:00000001\n\n[HKEY_CURRENT_USER\\Software\\Other]\n";
    for (int k = 0; text.size() < 12000; ++k)
        text += "\"Value" + std::to_string(k) + "\"=\"kept as it is by every write\"\n";
    WriteWholeFile(start.Registry(), text);

    ASSERT_NO_FATAL_FAILURE(RunExecutableUnderFileLimit(8192));
    std::vector<Box> boxes = ReadBoxes(start.Log());
    ASSERT_EQ(1u, boxes.size());
    EXPECT_EQ(NotInstalledText, boxes[0].Text);
    EXPECT_EQ(text, ReadWholeFile(start.Registry()));
    for (const auto& entry : std::filesystem::directory_iterator(start.Folder.Path))
        EXPECT_EQ(std::string::npos, entry.path().filename().string().find(".tmp")) << entry.path();
}

TEST(ShellRegistryHelpersTest, ReadAndWriteUnderTheSettingsRoot) {
    ShellStartup start;
    ASSERT_NE(nullptr, OpenUserSettingsRoot("Kesto\\"));
    EXPECT_EQ(1, WriteDwordSetting("Brivalte", "TextSpeed", -7));
    EXPECT_EQ(-7, ReadDwordSetting("Brivalte", "TextSpeed", 48));
    EXPECT_EQ(48, ReadDwordSetting("Brivalte", "Missing", 48));
    EXPECT_NE(std::string::npos,
              ReadWholeFile(start.Registry()).find("\"TextSpeed\"=dword:fffffff9"));

    // Strings: a value that fills the buffer without its terminator, or is
    // longer than the buffer, reads as the default.
    HKEY key = CreateRegKey("Brivalte", SettingsRootKey);
    ASSERT_NE(nullptr, key);
    const BYTE unterminated[] = {'a', 'b', 'c', 'd'};
    RegSetValueExA(key, "Bare", 0, REG_SZ, unterminated, sizeof unterminated);
    const char text[] = "abc";
    RegSetValueExA(key, "Text", 0, REG_SZ, reinterpret_cast<const BYTE*>(text), sizeof text);
    RegCloseKey(key);
    struct Case {
        const char* Name;
        int Size;
        const char* Expected;
    };
    const Case cases[] = {
        {"Text", 4, "abc"},  {"Text", 3, "de"},    {"Bare", 4, "de"},
        {"Bare", 5, "abcd"}, {"Missing", 8, "de"},
    };
    for (const Case& c : cases) {
        char buffer[8];
        std::memset(buffer, 'x', sizeof buffer);
        ReadStringSetting("Brivalte", c.Name, "de", buffer, c.Size);
        EXPECT_STREQ(c.Expected, buffer) << c.Name << " in " << c.Size;
    }

    // Without a root nothing is read or written.
    std::string tooLong(260, 'k');
    EXPECT_EQ(nullptr, OpenUserSettingsRoot(tooLong.c_str()));
    EXPECT_EQ(nullptr, SettingsRootKey);
    EXPECT_EQ(0, WriteDwordSetting("Brivalte", "TextSpeed", 1));
    EXPECT_EQ(33, ReadDwordSetting("Brivalte", "TextSpeed", 33));
    char buffer[8];
    ReadStringSetting("Install", "Root", ";", buffer, sizeof buffer);
    EXPECT_STREQ(";", buffer);
}

} // namespace
