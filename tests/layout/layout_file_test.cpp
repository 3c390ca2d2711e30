// The layout file found in the SYSTEM data folder, as a plain file or as a
// member of the folder's pack archive, through the real file layer.
#include "shell/data_folders.h"
#include "shell/system_layout.h"
#include "tools/pfdpack/pfd_writer.h"
#include "tools/sdlayout/layout_text.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

namespace {

enum class Place { Plain, Pack, Missing, WrongMagic };

struct FileCase {
    const char* name;
    Place place;
    int wantLeft; // CursorFrameTable[0].Left afterwards (55 = untouched)
};

// GoogleTest prints a case by its name, not as the bytes of the record.
void PrintTo(const FileCase& c, std::ostream* os) {
    *os << c.name;
}

void WriteFile(const std::string& path, const std::vector<unsigned char>& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr) << path;
    ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
    std::fclose(f);
}

// A pack archive with one other member first, then the layout as "SYSTEM.DAT".
std::vector<unsigned char> Pack(const std::vector<unsigned char>& member) {
    std::vector<PackMember> members = {
        {"Frame0", "Mrl", "RySD"}, // the first member: not a layout
        {"SYSTEM", "DAT", std::string(member.begin(), member.end())}};
    std::string archive, error;
    EXPECT_EQ(BuildPackArchive(members, &archive, &error), 1) << error;
    return std::vector<unsigned char>(archive.begin(), archive.end());
}

class LayoutFile : public testing::TestWithParam<FileCase> {};

TEST_P(LayoutFile, IsFoundInTheSystemFolder) {
    const FileCase& c = GetParam();
    char root[] = "/tmp/brivalte-layout-XXXXXX";
    ASSERT_NE(mkdtemp(root), nullptr);
    std::string system = std::string(root) + "/SYSTEM";
    ASSERT_EQ(BuildDataFolders(root), 1);
    std::strcpy(SystemFileName, "System");

    std::vector<unsigned char> layout;
    std::string error;
    ASSERT_EQ(BuildSystemLayout("cursors\nframe 3 4 5 6\n", layout, error), 1) << error;
    switch (c.place) {
    case Place::Plain:
        ASSERT_EQ(mkdir(system.c_str(), 0700), 0);
        WriteFile(system + "/system.dat", layout); // found whatever its letter case
        break;
    case Place::Pack:
        WriteFile(system + ".pfd", Pack(layout));
        break;
    case Place::Missing:
        break;
    case Place::WrongMagic:
        ASSERT_EQ(mkdir(system.c_str(), 0700), 0);
        layout[0] = 'X';
        WriteFile(system + "/System.Dat", layout);
        break;
    }
    std::memset(CursorFrameTable, 0, sizeof CursorFrameTable);
    CursorFrameTable[0].Left = 55;
    ReadSystemLayout();
    EXPECT_EQ(CursorFrameTable[0].Left, c.wantLeft);
    if (c.wantLeft == 3) {
        EXPECT_EQ(CursorFrameTable[0].Bottom, 10);
    }
    std::string cleanup = std::string("rm -rf '") + root + "'";
    EXPECT_EQ(std::system(cleanup.c_str()), 0);
}

const FileCase FileCases[] = {
    {"PlainFile", Place::Plain, 3},
    {"PackMember", Place::Pack, 3},
    {"MissingFileChangesNothing", Place::Missing, 55},
    {"WrongMagicChangesNothing", Place::WrongMagic, 55},
};

INSTANTIATE_TEST_SUITE_P(Cases, LayoutFile, testing::ValuesIn(FileCases),
                         [](const testing::TestParamInfo<FileCase>& i) { return i.param.name; });

} // namespace
