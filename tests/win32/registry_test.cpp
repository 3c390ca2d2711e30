// The registry file: values written and read back through the file, the
// buffer-size rules, key creation and a hand-written export.
#include "platform/win32.h"
#include "tests/win32/test_folder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include <dirent.h>
#include <sys/stat.h>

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
