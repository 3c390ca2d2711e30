// The DirectSound layer on the running device (SDL's dummy driver consumes
// the output in real time on its own thread): notifications arrive from the
// mixer thread, and buffers are made, played and released while it mixes.
#include "platform/dsound.h"
#include "platform/win32.h"
#include "sound_fixtures.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

namespace {

using fixtures::FakeWindow;
using fixtures::Format;

// A failed creation is recorded but does not end the test, so callers check for null. The
// descriptor points at the by-value parameter f, which lives only until this function returns.
IDirectSoundBuffer* Make(IDirectSound8* ds, WAVEFORMATEX f, DWORD bytes, DWORD flags) {
    DSBUFFERDESC desc{};
    desc.dwSize = sizeof desc;
    desc.dwFlags = flags | DSBCAPS_CTRLVOLUME;
    desc.dwBufferBytes = bytes;
    desc.lpwfxFormat = &f;
    IDirectSoundBuffer* b = nullptr;
    EXPECT_EQ(ds->CreateSoundBuffer(&desc, &b, nullptr), DS_OK);
    return b;
}

TEST(DirectSoundDevice, NotificationsArriveFromTheMixerOnEveryLap) {
    IDirectSound8* ds = nullptr;
    ASSERT_EQ(DirectSoundCreate8(nullptr, &ds, nullptr), DS_OK);
    ASSERT_EQ(ds->SetCooperativeLevel(FakeWindow(), DSSCL_PRIORITY), DS_OK);
    // 50 ms of 16-bit stereo in two parts.
    const DWORD bytes = 44100 / 20 * 4;
    // 44100 / 20 is 2205 frames, or 8820 bytes, so the two positions below are bytes 4409 and
    // 8819, the last byte of each half.
    IDirectSoundBuffer* b = Make(ds, Format(2, 44100, 16), bytes, DSBCAPS_CTRLPOSITIONNOTIFY);
    ASSERT_NE(b, nullptr);
    // The second argument makes the event auto-reset: each successful wait consumes the signal, so
    // the next wait needs a new one. Both positions share this event.
    HANDLE event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    DSBPOSITIONNOTIFY positions[2] = {{bytes / 2 - 1, event}, {bytes - 1, event}};
    IDirectSoundNotify* notify = nullptr;
    ASSERT_EQ(b->QueryInterface(IID_IDirectSoundNotify, reinterpret_cast<void**>(&notify)), S_OK);
    ASSERT_EQ(notify->SetNotificationPositions(2, positions), DS_OK);
    notify->Release();
    ASSERT_EQ(b->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    // With two signals a lap, eight waits take about four laps, some 200 ms; the 5 seconds only
    // bound a stall.
    for (int i = 0; i < 8; ++i) ASSERT_EQ(WaitForSingleObject(event, 5000), WAIT_OBJECT_0) << i;
    b->Release(); // released while playing: unlinked from the mixer first
    // The event is closed after the buffer is gone, so the mixer can no longer signal it.
    CloseHandle(event);
    ds->Release();
}

TEST(DirectSoundDevice, BuffersComeAndGoWhileTheMixerRuns) {
    IDirectSound8* ds = nullptr;
    ASSERT_EQ(DirectSoundCreate8(nullptr, &ds, nullptr), DS_OK);
    ASSERT_EQ(ds->SetCooperativeLevel(FakeWindow(), DSSCL_PRIORITY), DS_OK);
    // The seed shifts the channel count, so at the same i one thread makes mono and the other
    // stereo. Rates run from 11025 to 44100 Hz, and 512 bytes hold whole frames in every
    // combination.
    auto worker = [ds](int seed) {
        for (int i = 0; i < 200; ++i) {
            IDirectSoundBuffer* b =
                Make(ds, Format(1 + (i + seed) % 2, 11025 * (1 + i % 4), 8 * (1 + i % 2)), 512, 0);
            if (!b) return;
            void* p;
            DWORD n;
            if (b->Lock(0, 512, &p, &n, nullptr, nullptr, 0) == DS_OK) {
                std::memset(p, 0x40, n);
                b->Unlock(p, n, nullptr, 0);
            }
            // Volumes step from 0 down to -990, and every third buffer is a one-shot, which may
            // end by itself before its release.
            b->SetVolume(-(i % 100) * 10);
            b->Play(0, 0, (i % 3) ? DSBPLAY_LOOPING : 0);
            DWORD status, play;
            b->GetStatus(&status);
            b->GetCurrentPosition(&play, nullptr);
            // The occasional pause gives the mixer time to run while a buffer is playing; the
            // other passes release it almost at once.
            if (i % 7 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            b->Release();
        }
    };
    std::thread a(worker, 0), c(worker, 1);
    // The workers hold a plain copy of ds without a reference of their own, so both must finish
    // before it is released.
    a.join();
    c.join();
    ds->Release();
}

} // namespace
