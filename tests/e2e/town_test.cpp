// The sample game's town scene played by the real brivalte binary in a real
// X window, from a boot script that goes straight to it; the steps are those
// the whole story's playthrough takes there. Its end leads to the hill.
#include "tests/e2e/play_fixture.h"
#include "tests/e2e/story_steps.h"
#include "tools/bsasm/assembler.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(TownPlayTest, TheWalkThroughTownLeadsToTheHill) {
    CPlaySession session;
    std::string error;
    ASSERT_TRUE(session.Prepare(&error)) << error;
    ASSERT_EQ(AssembleScriptFile("SetTextSpeed 40\nClearMessage 1\nGosub \"Extras\", \"define\"\n"
                                 "LoadScript \"Town\", \"\"\n",
                                 session.Folder() + "/game/Script/Env.bin", 0, &error),
              1)
        << error;
    ASSERT_TRUE(session.Launch(&error)) << error;

    ASSERT_TRUE(PlayTownScene(session, &error)) << error;

    // The hill by day: the blue sky and the first line of the hill's scene.
    Shot s;
    EXPECT_TRUE(session.WaitFor(&s, 30, [](const Shot& t) {
        double sky[3];
        t.Mean(20, 20, 200, 120, sky);
        return sky[2] > sky[0] + 60 && t.Count(72, 464, 760, 490, [](int r, int g, int b) {
            return r > 200 && g > 200 && b > 200;
        }) > 100;
    })) << (s.Save(std::string(BRIVALTE_BINARY_DIR) + "/e2e-town-hill.ppm"), "the hill");
}

} // namespace
