// The registry file: values written and read back through the file, the
// buffer-size rules, key creation, a hand-written export, the lines the layer
// does not understand, a location that takes no writes, links and modes.
#include "platform/win32.h"
#include "platform/win32/registry_internal.h"
#include "tests/win32/test_folder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include <csignal>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

class Win32RegistryTest : public ::testing::Test {
protected:
    void SetUp() override {
        RegistryFile = Folder.File("config/brivalte/registry.reg");
        setenv("BRIVALTE_REGISTRY", RegistryFile.c_str(), 1);
    }
    HKEY Create(const char* path) {
        HKEY key = nullptr;
        DWORD disposition = 0;
        EXPECT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_CURRENT_USER, path, 0, nullptr, 0,
                                                 KEY_ALL_ACCESS, nullptr, &key, &disposition));
        return key;
    }
    TestFolder Folder;
    std::string RegistryFile;
};

TEST_F(Win32RegistryTest, CreatesKeysWithTheirParentsInTheFile) {
    HKEY key = nullptr;
    DWORD disposition = 0;
    ASSERT_EQ(ERROR_SUCCESS,
              RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Kesto\\Brivalte", 0, nullptr, 0,
                              KEY_ALL_ACCESS, nullptr, &key, &disposition));
    EXPECT_EQ(REG_CREATED_NEW_KEY, disposition);
    RegCloseKey(key);
    ASSERT_EQ(ERROR_SUCCESS,
              RegCreateKeyExA(HKEY_CURRENT_USER, "software\\KESTO\\brivalte\\", 0, nullptr, 0,
                              KEY_ALL_ACCESS, nullptr, &key, &disposition));
    EXPECT_EQ(REG_OPENED_EXISTING_KEY, disposition) << "key names ignore case";
    RegCloseKey(key);

    EXPECT_EQ("REGEDIT4\n"
              "\n[HKEY_CURRENT_USER\\Software]\n"
              "\n[HKEY_CURRENT_USER\\Software\\Kesto]\n"
              "\n[HKEY_CURRENT_USER\\Software\\Kesto\\Brivalte]\n",
              ReadWholeFile(RegistryFile));

    HKEY opened = nullptr;
    EXPECT_EQ(ERROR_SUCCESS,
              RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Kesto", 0, KEY_READ, &opened));
    RegCloseKey(opened);
    EXPECT_EQ(ERROR_FILE_NOT_FOUND,
              RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Other", 0, KEY_READ, &opened));
    EXPECT_EQ(nullptr, opened);
}

TEST_F(Win32RegistryTest, ValuesRoundTripThroughTheFile) {
    HKEY key = Create("Software\\Kesto\\Brivalte");
    DWORD speed = 0x4B;
    ASSERT_EQ(ERROR_SUCCESS, RegSetValueExA(key, "TextSpeed", 0, REG_DWORD,
                                            reinterpret_cast<const BYTE*>(&speed), 4));
    const char root[] = "/home/\x83\x5C\x83t\x83g"; // /home/ソフト: 0x5C is a trail byte
    ASSERT_EQ(ERROR_SUCCESS, RegSetValueExA(key, "Root", 0, REG_SZ,
                                            reinterpret_cast<const BYTE*>(root), sizeof root));
    const BYTE odd[] = {0x01, 0x00, 0xFF};
    ASSERT_EQ(ERROR_SUCCESS, RegSetValueExA(key, "Blob", 0, REG_BINARY, odd, sizeof odd));
    RegCloseKey(key);

    std::string text = ReadWholeFile(RegistryFile);
    EXPECT_NE(std::string::npos, text.find("\"TextSpeed\"=dword:0000004b\n"));
    EXPECT_NE(std::string::npos,
              text.find("\"Root\"=\"/home/\xE3\x82\xBD\xE3\x83\x95\xE3\x83\x88\"\n"))
        << "strings are UTF-8 in the file";
    EXPECT_NE(std::string::npos, text.find("\"Blob\"=hex:01,00,ff\n"));

    key = Create("Software\\Kesto\\Brivalte");
    DWORD value = 0, size = 4, type = 0;
    EXPECT_EQ(ERROR_SUCCESS, RegQueryValueExA(key, "textspeed", nullptr, &type,
                                              reinterpret_cast<BYTE*>(&value), &size));
    EXPECT_EQ(0x4Bu, value);
    EXPECT_EQ(REG_DWORD, type);
    char buffer[64];
    size = sizeof buffer;
    EXPECT_EQ(ERROR_SUCCESS, RegQueryValueExA(key, "Root", nullptr, &type,
                                              reinterpret_cast<BYTE*>(buffer), &size));
    EXPECT_EQ(REG_SZ, type);
    EXPECT_EQ(sizeof root, size);
    EXPECT_EQ(0, std::memcmp(root, buffer, sizeof root)) << "code page 932 for the engine";
    BYTE blob[8];
    size = sizeof blob;
    EXPECT_EQ(ERROR_SUCCESS, RegQueryValueExA(key, "Blob", nullptr, &type, blob, &size));
    EXPECT_EQ(3u, size);
    EXPECT_EQ(0, std::memcmp(odd, blob, 3));
    RegCloseKey(key);
}

TEST_F(Win32RegistryTest, ReadsFollowTheBufferRules) {
    HKEY key = Create("Software\\Kesto\\Brivalte");
    const char longer[] = "12345678";
    RegSetValueExA(key, "AutoSpeed", 0, REG_SZ, reinterpret_cast<const BYTE*>(longer),
                   sizeof longer);
    struct Case {
        const char* Name;
        bool WithData;
        DWORD Room;
        LONG Result;
        DWORD Size;
    };
    const Case cases[] = {
        {"AutoSpeed", true, 4, ERROR_MORE_DATA, 9}, // a longer value fails the read
        {"AutoSpeed", true, 9, ERROR_SUCCESS, 9},
        {"AutoSpeed", false, 0, ERROR_SUCCESS, 9}, // no buffer: the size is asked
        {"Missing", true, 4, ERROR_FILE_NOT_FOUND, 4},
    };
    for (const Case& c : cases) {
        BYTE data[16];
        std::memset(data, 0xEE, sizeof data);
        DWORD size = c.Room;
        EXPECT_EQ(c.Result, RegQueryValueExA(key, c.Name, nullptr, nullptr,
                                             c.WithData ? data : nullptr, &size))
            << c.Name << " room " << c.Room;
        EXPECT_EQ(c.Size, size) << c.Name << " room " << c.Room;
        if (c.Result == ERROR_MORE_DATA) {
            EXPECT_EQ(0xEE, data[0]) << "nothing copied";
        }
    }
    RegCloseKey(key);
}

TEST_F(Win32RegistryTest, ReadsAHandWrittenExportAndSkipsWhatItCannotRead) {
    std::string dir = Folder.File("config");
    mkdir(dir.c_str(), 0700);
    mkdir((dir + "/brivalte").c_str(), 0700);
    WriteWholeFile(RegistryFile, "REGEDIT4\r\n"
                                 "\r\n"
                                 "; a comment\r\n"
                                 "[HKEY_CURRENT_USER\\Software\\Kesto\\Brivalte]\r\n"
                                 "\"TextSpeed\"=dword:000000fa\r\n"
                                 "\"Broken\"=dword:zz\r\n"
                                 "\"Quoted\"=\"a \\\"b\\\" c\\\\d\"\r\n"
                                 "\"Long\"=hex:01,02,\\\r\n"
                                 "  03,04\r\n"
                                 "garbage line\r\n"
                                 "[HKEY_CURRENT_USER\\Software\\Kesto\\Brivalte\\Install\r\n");
    HKEY key = nullptr;
    ASSERT_EQ(ERROR_SUCCESS,
              RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Kesto\\Brivalte", 0, KEY_READ, &key));
    DWORD value = 0, size = 4;
    EXPECT_EQ(ERROR_SUCCESS, RegQueryValueExA(key, "TextSpeed", nullptr, nullptr,
                                              reinterpret_cast<BYTE*>(&value), &size));
    EXPECT_EQ(250u, value);
    size = 4;
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, RegQueryValueExA(key, "Broken", nullptr, nullptr,
                                                     reinterpret_cast<BYTE*>(&value), &size));
    char text[32];
    size = sizeof text;
    EXPECT_EQ(ERROR_SUCCESS, RegQueryValueExA(key, "Quoted", nullptr, nullptr,
                                              reinterpret_cast<BYTE*>(text), &size));
    EXPECT_STREQ("a \"b\" c\\d", text);
    BYTE bytes[8];
    size = sizeof bytes;
    EXPECT_EQ(ERROR_SUCCESS, RegQueryValueExA(key, "Long", nullptr, nullptr, bytes, &size));
    ASSERT_EQ(4u, size);
    EXPECT_EQ(4, bytes[3]);
    RegCloseKey(key);
}

TEST_F(Win32RegistryTest, WritesReplaceTheFileWholeAndLeaveNoTemporary) {
    HKEY key = Create("Software\\Kesto\\Brivalte");
    for (DWORD i = 0; i < 20; ++i)
        ASSERT_EQ(ERROR_SUCCESS, RegSetValueExA(key, "AutoSpeed", 0, REG_DWORD,
                                                reinterpret_cast<const BYTE*>(&i), 4));
    RegCloseKey(key);
    std::string text = ReadWholeFile(RegistryFile);
    EXPECT_EQ(text.find("\"AutoSpeed\""), text.rfind("\"AutoSpeed\"")) << "one value, replaced";
    EXPECT_NE(std::string::npos, text.find("\"AutoSpeed\"=dword:00000013"));
    int entries = 0;
    std::string listing;
    if (DIR* dir = opendir(Folder.File("config/brivalte").c_str())) {
        while (dirent* entry = readdir(dir))
            if (entry->d_name[0] != '.') {
                ++entries;
                listing += entry->d_name;
            }
        closedir(dir);
    }
    EXPECT_EQ(1, entries) << listing;
}

} // namespace

// The registry file as a user or another tool leaves it: every line the layer
// does not understand stays byte for byte, and the file is only replaced
// when a value really changes.
namespace {

struct stat StatOf(const std::string& path) {
    struct stat st = {};
    stat(path.c_str(), &st);
    return st;
}

class Win32RegistryFileTest : public Win32RegistryTest {
protected:
    void SetUp() override {
        Win32RegistryTest::SetUp();
        mkdir(Folder.File("config").c_str(), 0700);
        mkdir(Folder.File("config/brivalte").c_str(), 0700);
    }
    HKEY Open(const char* path) {
        HKEY key = nullptr;
        EXPECT_EQ(ERROR_SUCCESS, RegOpenKeyExA(HKEY_CURRENT_USER, path, 0, KEY_READ, &key));
        return key;
    }
    LONG SetDword(HKEY key, const char* name, DWORD value) {
        return RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), 4);
    }
    DWORD Dword(HKEY key, const char* name) {
        DWORD value = 0xDEAD, size = 4;
        RegQueryValueExA(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size);
        return value;
    }
};

const std::string HandMade = "REGEDIT4\r\n"
                             "\r\n"
                             "; written by hand\r\n"
                             "[HKEY_CURRENT_USER\\Software\\Kesto\\Brivalte]\r\n"
                             "\"TextSpeed\"=dword:00000030\r\n"
                             "\"Paths\"=hex(7):61,00,62,00,00,00\r\n"
                             "\"Gone\"=-\r\n"
                             "this line means nothing\r\n"
                             "\r\n"
                             "[HKEY_CURRENT_USER\\Software\\Other]\r\n"
                             "\"Keep\"=\"me\"\r\n";

TEST_F(Win32RegistryFileTest, KeepsEveryLineItDoesNotUnderstandAndWritesOnlyChanges) {
    WriteWholeFile(RegistryFile, HandMade);
    struct stat before = StatOf(RegistryFile);

    // Opening and creating existing keys, and writing a value as it is, do
    // not touch the file.
    HKEY key = Create("Software\\Kesto\\Brivalte");
    EXPECT_EQ(48u, Dword(key, "TextSpeed"));
    EXPECT_EQ(ERROR_SUCCESS, SetDword(key, "TextSpeed", 48));
    EXPECT_EQ(before.st_ino, StatOf(RegistryFile).st_ino) << "not rewritten";
    EXPECT_EQ(HandMade, ReadWholeFile(RegistryFile));

    // A change replaces its own line; a new value goes after the key's last
    // line, with the file's line ending; nothing else moves.
    ASSERT_EQ(ERROR_SUCCESS, SetDword(key, "TextSpeed", 250));
    ASSERT_EQ(ERROR_SUCCESS, SetDword(key, "AutoSpeed", 7));
    RegCloseKey(key);
    std::string expected = HandMade;
    expected.replace(expected.find("dword:00000030"), 14, "dword:000000fa");
    expected.insert(expected.find("\r\n\r\n[HKEY_CURRENT_USER\\Software\\Other]") + 2,
                    "\"AutoSpeed\"=dword:00000007\r\n");
    EXPECT_EQ(expected, ReadWholeFile(RegistryFile));

    // A new key is appended; the other key's values are still there.
    HKEY install = Create("Software\\Kesto\\Brivalte\\Install");
    const char root[] = "/srv/game";
    ASSERT_EQ(ERROR_SUCCESS, RegSetValueExA(install, "Root", 0, REG_SZ,
                                            reinterpret_cast<const BYTE*>(root), sizeof root));
    RegCloseKey(install);
    EXPECT_EQ(expected + "\r\n[HKEY_CURRENT_USER\\Software\\Kesto\\Brivalte\\Install]\r\n"
                         "\"Root\"=\"/srv/game\"\r\n",
              ReadWholeFile(RegistryFile));
}

// A hex value cut short after its continuation backslashes (two here), at
// the end of the file: a value added after it does not become part of it.
TEST_F(Win32RegistryFileTest, AValueAddedAfterACutContinuationStaysApart) {
    const std::string text = "REGEDIT4\n[HKEY_CURRENT_USER\\Software\\Kesto\\Brivalte]\n"
                             "\"Long\"=hex:01,02,\\\\";
    WriteWholeFile(RegistryFile, text);
    HKEY key = Open("Software\\Kesto\\Brivalte");
    ASSERT_EQ(ERROR_SUCCESS, SetDword(key, "AutoSpeed", 5));
    RegCloseKey(key);
    WriteWholeFile(RegistryFile + ".copy", ReadWholeFile(RegistryFile));
    setenv("BRIVALTE_REGISTRY", (RegistryFile + ".copy").c_str(), 1); // read afresh
    key = Open("Software\\Kesto\\Brivalte");
    EXPECT_EQ(5u, Dword(key, "AutoSpeed"));
    BYTE bytes[8] = {};
    DWORD size = sizeof bytes;
    EXPECT_EQ(ERROR_SUCCESS, RegQueryValueExA(key, "Long", nullptr, nullptr, bytes, &size));
    EXPECT_EQ(2u, size);
    RegCloseKey(key);
    EXPECT_EQ(0u, ReadWholeFile(RegistryFile).find(text)) << "the cut line is kept";
}

// A file of CR LF lines whose last line was cut after its CR: a value added
// after it leaves that line readable (one LF completes it, not another CR LF).
TEST_F(Win32RegistryFileTest, AValueAddedAfterALineCutAfterItsCarriageReturnKeepsIt) {
    const std::string text = "REGEDIT4\r\n[HKEY_CURRENT_USER\\Software\\Kesto\\Brivalte]\r\n"
                             "\"TextSpeed\"=dword:00000030\r";
    WriteWholeFile(RegistryFile, text);
    HKEY key = Open("Software\\Kesto\\Brivalte");
    EXPECT_EQ(0x30u, Dword(key, "TextSpeed"));
    ASSERT_EQ(ERROR_SUCCESS, SetDword(key, "AutoSpeed", 5));
    RegCloseKey(key);
    WriteWholeFile(RegistryFile + ".copy", ReadWholeFile(RegistryFile));
    setenv("BRIVALTE_REGISTRY", (RegistryFile + ".copy").c_str(), 1); // read afresh
    key = Open("Software\\Kesto\\Brivalte");
    EXPECT_EQ(0x30u, Dword(key, "TextSpeed"));
    EXPECT_EQ(5u, Dword(key, "AutoSpeed"));
    RegCloseKey(key);
}

TEST_F(Win32RegistryFileTest, AUtf16ExportIsReadAndWrittenBackAsUtf16) {
    auto wide = [](const std::string& ascii) {
        std::string out;
        for (char c : ascii) {
            out += c;
            out += '\0';
        }
        return out;
    };
    const std::string head = "Windows Registry Editor Version 5.00\r\n\r\n"
                             "[HKEY_CURRENT_USER\\Software\\Kesto\\Brivalte]\r\n";
    WriteWholeFile(RegistryFile, "\xFF\xFE" + wide(head + "\"TextSpeed\"=dword:00000010\r\n"));
    HKEY key = Open("Software\\Kesto\\Brivalte");
    EXPECT_EQ(16u, Dword(key, "TextSpeed"));
    ASSERT_EQ(ERROR_SUCCESS, SetDword(key, "TextSpeed", 17));
    RegCloseKey(key);
    EXPECT_EQ("\xFF\xFE" + wide(head + "\"TextSpeed\"=dword:00000011\r\n"),
              ReadWholeFile(RegistryFile));
}

// A UTF-16 export that does not decode (a lone surrogate) is not understood
// at all: nothing is read from it, and it is never replaced.
TEST_F(Win32RegistryFileTest, AUtf16ExportThatDoesNotDecodeIsNeverReplaced) {
    const std::string text("\xFF\xFE[\0H\0\x00\xD8]\0\r\0\n\0", 14);
    WriteWholeFile(RegistryFile, text);
    HKEY key = nullptr;
    DWORD disposition = 0;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Kesto", 0, nullptr, 0,
                                             KEY_ALL_ACCESS, nullptr, &key, &disposition));
    EXPECT_EQ(REG_CREATED_NEW_KEY, disposition);
    EXPECT_NE(ERROR_SUCCESS, SetDword(key, "TextSpeed", 1));
    RegCloseKey(key);
    EXPECT_EQ(text, ReadWholeFile(RegistryFile));
}

// A location that takes no writes (here: a file size limit of 0, which holds
// for root as well): keys still open and read; only the writes fail, and the
// file stays as it was.
TEST_F(Win32RegistryFileTest, AKeyThatCannotBeSavedStillOpensForReading) {
    const std::string text = "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Kesto\\Brivalte\\Install]\n"
                             "\"Root\"=\"/srv/game\"\n";
    WriteWholeFile(RegistryFile, text);
    struct rlimit old;
    getrlimit(RLIMIT_FSIZE, &old);
    struct rlimit none = old;
    none.rlim_cur = 0;
    signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(0, setrlimit(RLIMIT_FSIZE, &none));

    HKEY settings = Create("Software\\Kesto\\Brivalte"); // its parents are missing
    HKEY install = Create("Software\\Kesto\\Brivalte\\Install");
    char root[32] = {};
    DWORD size = sizeof root;
    EXPECT_EQ(ERROR_SUCCESS, RegQueryValueExA(install, "Root", nullptr, nullptr,
                                              reinterpret_cast<BYTE*>(root), &size));
    EXPECT_STREQ("/srv/game", root);
    EXPECT_NE(ERROR_SUCCESS, SetDword(settings, "TextSpeed", 9));
    EXPECT_EQ(0xDEADu, Dword(settings, "TextSpeed")) << "a failed write changes nothing";

    setrlimit(RLIMIT_FSIZE, &old);
    signal(SIGXFSZ, SIG_DFL);
    RegCloseKey(settings);
    RegCloseKey(install);
    EXPECT_EQ(text, ReadWholeFile(RegistryFile));
}

TEST_F(Win32RegistryFileTest, WritesKeepTheModeFollowLinksAndClearAStaleTemporary) {
    // The real file is elsewhere; the registry path is a relative link to it.
    mkdir(Folder.File("real").c_str(), 0700);
    std::string real = Folder.File("real/settings.reg");
    WriteWholeFile(real, "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software]\n");
    chmod(real.c_str(), 0640);
    ASSERT_EQ(0, symlink("../../real/settings.reg", RegistryFile.c_str()));
    // What a run killed in the middle of a write left behind.
    WriteWholeFile(real + ".tmp", "half a file");

    HKEY key = Create("Software");
    EXPECT_EQ(nullptr, std::fopen((real + ".tmp").c_str(), "rb")) << "the stale file is gone";
    ASSERT_EQ(ERROR_SUCCESS, SetDword(key, "Speed", 3));
    RegCloseKey(key);

    struct stat link = {};
    ASSERT_EQ(0, lstat(RegistryFile.c_str(), &link));
    EXPECT_TRUE(S_ISLNK(link.st_mode)) << "the link stays a link";
    EXPECT_EQ("REGEDIT4\n\n[HKEY_CURRENT_USER\\Software]\n\"Speed\"=dword:00000003\n",
              ReadWholeFile(real));
    EXPECT_EQ(0640u, StatOf(real).st_mode & 07777);
}

// Another engine writing the same file at the same moment holds its own
// temporary file: neither the first read (which clears leftovers) nor a write
// here removes or reuses it, so neither rename can put the other's
// half-written file in place.
TEST_F(Win32RegistryFileTest, AWriteLeavesTheTemporaryFileAnotherWriterHolds) {
    for (const char* suffix : {".tmp", ".tmpAbc123"}) {
        std::string other = RegistryFile + suffix;
        WriteWholeFile(other, "half of another writer's file");
        int fd = open(other.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(0, flock(fd, LOCK_EX));

        HKEY key = Create("Software");
        ASSERT_EQ(ERROR_SUCCESS, SetDword(key, "Speed", 7));
        RegCloseKey(key);
        EXPECT_EQ("half of another writer's file", ReadWholeFile(other)) << suffix;
        EXPECT_NE(std::string::npos, ReadWholeFile(RegistryFile).find("\"Speed\"=dword:00000007"));

        close(fd);
    }
}

// A settings file holding 40,000 keys of other programs (comments, other
// value types and values defined twice among them), with the engine's key
// in two sections in different letter cases, the second far behind the
// first: the engine's values and any other key read as with a few keys
// (sections merged, the last definition winning, names without their case,
// a key known from the keys below it); a change rewrites its own line and
// adds a new value after the key's last line, and every other line of the
// file stays as it was.
TEST_F(Win32RegistryFileTest, ManyKeysKeepEveryLineAndReadAsFewDo) {
    const int keys = 40000;
    std::string text = "REGEDIT4\r\n\r\n";
    char line[160];
    for (int k = 0; k < keys; ++k) {
        if (k == keys / 2)
            text += "[HKEY_CURRENT_USER\\Software\\Kesto\\Brivalte]\r\n"
                    "\"TextSpeed\"=dword:00000030\r\n\r\n";
        std::snprintf(line, sizeof line,
                      "[HKEY_CURRENT_USER\\Software\\Other\\Key%05d]\r\n\"Value\"=dword:%08x\r\n",
                      k, k * 7);
        text += line;
        if (k % 97 == 0) text += "; a note of its own\r\n\"Paths\"=hex(7):61,00,00,00\r\n";
        if (k % 101 == 0) {
            std::snprintf(line, sizeof line, "\"value\"=dword:%08x\r\n", k * 11);
            text += line;
        }
        text += "\r\n";
    }
    const std::string last = "[hkey_current_user\\software\\KESTO\\brivalte]\r\n"
                             "\"textspeed\"=dword:00000040\r\n"
                             "\"Other\"=\"kept\"\r\n";
    text += last;
    WriteWholeFile(RegistryFile, text);

    HKEY key = Create("Software\\Kesto\\Brivalte");
    EXPECT_EQ(0x40u, Dword(key, "TextSpeed"));
    EXPECT_EQ(ReadWholeFile(RegistryFile), text) << "opening rewrote the file";
    for (int k : {0, 101, 12345, keys - 1}) {
        std::string path = "software\\other\\KEY" + std::to_string(100000 + k).substr(1);
        HKEY other = Open(path.c_str());
        EXPECT_EQ(static_cast<DWORD>(k % 101 == 0 ? k * 11 : k * 7), Dword(other, "VALUE")) << k;
        RegCloseKey(other);
    }
    HKEY parent = nullptr;
    EXPECT_EQ(ERROR_SUCCESS,
              RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Other", 0, KEY_READ, &parent));
    RegCloseKey(parent);
    EXPECT_EQ(ERROR_FILE_NOT_FOUND,
              RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Oth", 0, KEY_READ, &parent));
    EXPECT_EQ(ERROR_FILE_NOT_FOUND,
              RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Other\\Key40000", 0, KEY_READ, &parent));

    ASSERT_EQ(ERROR_SUCCESS, SetDword(key, "TextSpeed", 0x41));
    ASSERT_EQ(ERROR_SUCCESS, SetDword(key, "AutoSpeed", 7));
    RegCloseKey(key);
    std::string expected = text;
    // The changed line takes the name as the writer spells it.
    const std::string was = "\"textspeed\"=dword:00000040";
    expected.replace(expected.rfind(was), was.size(), "\"TextSpeed\"=dword:00000041");
    expected += "\"AutoSpeed\"=dword:00000007\r\n";
    EXPECT_TRUE(ReadWholeFile(RegistryFile) == expected) << "another line changed";
}

TEST_F(Win32RegistryFileTest, TheFileIsReadOnceUntilSomethingElseReplacesIt) {
    WriteWholeFile(RegistryFile, HandMade);
    int before = RegistryFileLoads();
    for (int i = 0; i < 10; ++i) {
        HKEY key = Create("Software\\Kesto\\Brivalte");
        EXPECT_EQ(48u, Dword(key, "TextSpeed"));
        RegCloseKey(key);
    }
    EXPECT_EQ(before + 1, RegistryFileLoads());

    // Another program replaces the file: the next call sees its values.
    std::string other = RegistryFile + ".new";
    WriteWholeFile(other, "REGEDIT4\n[HKEY_CURRENT_USER\\Software\\Kesto\\Brivalte]\n"
                          "\"TextSpeed\"=dword:00000005\n");
    ASSERT_EQ(0, rename(other.c_str(), RegistryFile.c_str()));
    HKEY key = Open("Software\\Kesto\\Brivalte");
    EXPECT_EQ(5u, Dword(key, "TextSpeed"));
    RegCloseKey(key);
    EXPECT_EQ(before + 2, RegistryFileLoads());
}

} // namespace
