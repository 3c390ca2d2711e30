// Without any Japanese face on the system, creating the UI font fails (the
// engine then shows its missing-font box) instead of falling back to a face
// that cannot show the text. fontconfig is pointed at an empty configuration
// before its first use in this program.
#include "gdi_font.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

TEST(GdiNoFont, CreateFontFailsWhenNoJapaneseFaceIsInstalled) {
    char dir[] = "/tmp/brivalte-gdi-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string conf = std::string(dir) + "/fonts.conf";
    FILE* f = std::fopen(conf.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs("<?xml version=\"1.0\"?>\n<fontconfig><cachedir>", f);
    std::fputs(dir, f);
    std::fputs("</cachedir></fontconfig>\n", f);
    std::fclose(f);
    setenv("FONTCONFIG_FILE", conf.c_str(), 1);

    EXPECT_EQ(CreateUiFont(26), nullptr);
    EXPECT_EQ(CreateFontA(-16, 0, 0, 0, FW_MEDIUM, 0, 0, 0, SHIFTJIS_CHARSET, 0, 1, 4, 0, ""),
              nullptr);

    std::remove(conf.c_str());
    rmdir(dir);
}
