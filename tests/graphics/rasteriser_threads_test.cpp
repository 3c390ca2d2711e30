// The software rasteriser gets a thread for each processor the process may
// run on, at most four: under an affinity of two processors llvmpipe runs two
// threads, whatever the machine has. The GL library reads the count once, so
// this program holds this one test and makes its device only after setting
// the affinity.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sched.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "graphics/graphics_device.h"
#include "platform/d3d8/test_window.h"

namespace {

// The threads of this process whose name begins with prefix.
int ThreadsNamed(const std::string& prefix) {
    int count = 0;
    DIR* tasks = opendir("/proc/self/task");
    if (!tasks) return -1;
    while (dirent* entry = readdir(tasks)) {
        if (entry->d_name[0] == '.') continue;
        std::ifstream comm(std::string("/proc/self/task/") + entry->d_name + "/comm");
        std::string name;
        if (std::getline(comm, name) && name.compare(0, prefix.size(), prefix) == 0) ++count;
    }
    closedir(tasks);
    return count;
}

TEST(RasteriserThreads, FollowTheProcessorsTheProcessMayRunOn) {
    cpu_set_t before;
    ASSERT_EQ(sched_getaffinity(0, sizeof before, &before), 0);
    // The first two processors this process may run on (one on a machine
    // that allows only one).
    cpu_set_t two;
    CPU_ZERO(&two);
    int chosen = 0;
    for (int cpu = 0; cpu < CPU_SETSIZE && chosen < 2; ++cpu)
        if (CPU_ISSET(cpu, &before)) {
            CPU_SET(cpu, &two);
            ++chosen;
        }
    ASSERT_GT(chosen, 0);
    ASSERT_EQ(sched_setaffinity(0, sizeof two, &two), 0);
    unsetenv("LP_NUM_THREADS");

    HWND window = D3D8CreateTestWindow(800, 600);
    ASSERT_NE(window, nullptr);
    CGraphicsDevice* device = new CGraphicsDevice();
    ASSERT_GE(device->Init(), 0);
    ASSERT_GE(device->CreateWindowed(window, 800, 600), 0);

    const char* count = std::getenv("LP_NUM_THREADS");
    ASSERT_NE(count, nullptr);
    EXPECT_EQ(std::string(count), std::to_string(chosen));
    EXPECT_EQ(ThreadsNamed("llvmpipe-"), chosen);

    delete device;
    D3D8DestroyTestWindow(window);
    sched_setaffinity(0, sizeof before, &before);
}

} // namespace
