// The DirectSound layer driven by hand: the output is held and the tests mix
// frames themselves, so cursors, notifications and gains are exact.
#include "platform/dsound.h"
#include "platform/win32.h"
#include "sound_fixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace {

using fixtures::FakeWindow;
using fixtures::Format;

// The fixture owns the buffers: whatever Make creates goes into made and lives until TearDown, so
// a test must not release it. Time moves only when a test calls Mix.
class DirectSoundTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(DirectSoundCreate8(nullptr, &ds, nullptr), DS_OK);
        ASSERT_EQ(ds->SetCooperativeLevel(FakeWindow(), DSSCL_PRIORITY), DS_OK);
        // From here the device must not pull frames itself, or cursors would move between two Mix
        // calls.
        DirectSoundHoldOutput(1);
    }
    void TearDown() override {
        // Buffers go first, while the output is still held and before the device object they came
        // from.
        for (IDirectSoundBuffer* b : made) b->Release();
        DirectSoundHoldOutput(0);
        // TearDown also runs when an assertion in SetUp fails, so ds may still be null.
        if (ds) ds->Release();
    }
    // Volume and pan control are always requested, so SetVolume and SetPan are available on each
    // buffer made here; a test that needs them missing has to build its own description.
    IDirectSoundBuffer* Make(WAVEFORMATEX format, DWORD bytes, DWORD flags) {
        DSBUFFERDESC desc{};
        desc.dwSize = sizeof desc;
        desc.dwFlags = flags | DSBCAPS_CTRLVOLUME | DSBCAPS_CTRLPAN;
        desc.dwBufferBytes = bytes;
        desc.lpwfxFormat = &format;
        IDirectSoundBuffer* b = nullptr;
        EXPECT_EQ(ds->CreateSoundBuffer(&desc, &b, nullptr), DS_OK);
        if (b) made.push_back(b);
        return b;
    }
    // Writing starts at offset 0 and must not exceed the buffer, so the lock never wraps and the
    // second part can be null. A failed assertion leaves only this helper, not the test.
    static void Fill(IDirectSoundBuffer* b, const std::vector<BYTE>& bytes) {
        void* p1;
        DWORD n1;
        ASSERT_EQ(b->Lock(0, static_cast<DWORD>(bytes.size()), &p1, &n1, nullptr, nullptr, 0),
                  DS_OK);
        std::memcpy(p1, bytes.data(), n1);
        ASSERT_EQ(b->Unlock(p1, n1, nullptr, 0), DS_OK);
    }
    // The result is interleaved stereo: frame i has its left sample at out[2 * i] and its right
    // one at out[2 * i + 1]. Each call also advances the playing buffers.
    static std::vector<short> Mix(int frames) {
        std::vector<short> out(static_cast<size_t>(frames) * 2);
        DirectSoundMixFrames(out.data(), frames);
        return out;
    }
    IDirectSound8* ds = nullptr;
    std::vector<IDirectSoundBuffer*> made;
};

std::vector<BYTE> Constant(int frames, std::vector<BYTE> frame) {
    std::vector<BYTE> out;
    for (int i = 0; i < frames; ++i) out.insert(out.end(), frame.begin(), frame.end());
    return out;
}

// Low byte first: -10000 is 0xD8F0 and becomes F0, D8.
std::vector<BYTE> Le16(std::initializer_list<int> samples) {
    std::vector<BYTE> out;
    for (int s : samples) {
        out.push_back(static_cast<BYTE>(s & 0xFF));
        out.push_back(static_cast<BYTE>((s >> 8) & 0xFF));
    }
    return out;
}

// Formats are converted while mixing, and volume and pan follow the law
// gain = 10^(v/2000), the far channel attenuated by |pan|.
TEST_F(DirectSoundTest, FormatsVolumeAndPanReachTheOutputAtTheirGains) {
    // 8-bit samples are unsigned around 128: 0xC0 gives (192 - 128) * 256 = 16384, and 0xFF gives
    // 127 * 256 = 32512. Volume -1250 gives 10000 * 10^-0.625 = 2371.4. At -10000 the gain is
    // 10^-5, which leaves 0.1 and so fits an expected 0.
    struct Case {
        int bits, channels, rate;
        std::vector<BYTE> frame;
        LONG volume, pan;
        double left, right;
    } cases[] = {
        {16, 2, 44100, Le16({10000, -10000}), 0, 0, 10000, -10000},
        {16, 1, 44100, Le16({8000}), -2000, 0, 800, 800},
        {8, 1, 22050, {0xC0}, 0, 0, 16384, 16384},
        {8, 2, 11025, {0x00, 0xFF}, 0, 0, -32768, 32512},
        {16, 1, 48000, Le16({10000}), -10000, 0, 0, 0},
        {16, 1, 44100, Le16({10000}), 0, 2000, 1000, 10000},
        {16, 1, 44100, Le16({10000}), 0, -2000, 10000, 1000},
        {16, 1, 44100, Le16({10000}), 0, -10000, 10000, 0},
        {16, 1, 44100, Le16({10000}), 0, 10000, 0, 10000},
        {16, 1, 44100, Le16({10000}), -1250, 0, 2371.4, 2371.4},
        {16, 1, 44100, Le16({10000}), -625, -10000, 4869.7, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.bits << " bits " << c.channels << " ch " << c.rate
                                        << " Hz vol " << c.volume << " pan " << c.pan);
        // 400 frames outlast the mix: even at 48000 Hz, 64 output frames use only about 70 source
        // frames.
        IDirectSoundBuffer* b =
            Make(Format(c.channels, c.rate, c.bits), static_cast<DWORD>(c.frame.size() * 400), 0);
        ASSERT_NE(b, nullptr);
        Fill(b, Constant(400, c.frame));
        ASSERT_EQ(b->SetVolume(c.volume), DS_OK);
        ASSERT_EQ(b->SetPan(c.pan), DS_OK);
        ASSERT_EQ(b->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
        std::vector<short> out = Mix(64);
        EXPECT_NEAR(out[2 * 32], c.left, 1.0);
        EXPECT_NEAR(out[2 * 32 + 1], c.right, 1.0);
        // The buffer lives on until TearDown, so it has to be stopped or it would add to the next
        // case.
        b->Stop();
    }
}

// Two buffers add up; the sum is clipped, not wrapped.
TEST_F(DirectSoundTest, BuffersAddAndClip) {
    IDirectSoundBuffer* a = Make(Format(1, 44100, 16), 800, 0);
    IDirectSoundBuffer* b = Make(Format(1, 44100, 16), 800, 0);
    Fill(a, Constant(400, Le16({30000})));
    Fill(b, Constant(400, Le16({-20000})));
    a->Play(0, 0, DSBPLAY_LOOPING);
    std::vector<short> out = Mix(8);
    EXPECT_EQ(out[0], 30000);
    b->Play(0, 0, DSBPLAY_LOOPING);
    out = Mix(8);
    EXPECT_EQ(out[0], 10000);
    // The samples are replaced while b plays and are heard in the next mix without a new Play.
    Fill(b, Constant(400, Le16({20000})));
    out = Mix(8);
    // 30000 + 20000 is held at 32767; wrapping would have given -15536.
    EXPECT_EQ(out[0], 32767);
}

// The play cursor is the next byte to be mixed; Play on a playing buffer does
// not restart it; a one-shot stops at its end and reports not playing.
TEST_F(DirectSoundTest, CursorPlayAndOneShotEnd) {
    IDirectSoundBuffer* b = Make(Format(2, 22050, 16), 100 * 4, DSBCAPS_GETCURRENTPOSITION2);
    Fill(b, Constant(100, Le16({1000, 1000})));
    // The variables start at 99 so that a call which leaves them untouched cannot pass for one
    // that wrote 0.
    DWORD play = 99, write = 99, status = 99;
    ASSERT_EQ(b->GetCurrentPosition(&play, &write), DS_OK);
    EXPECT_EQ(play, 0u);
    ASSERT_EQ(b->Play(0, 0, 0), DS_OK);
    Mix(60); // 30 source frames at half the output rate
    b->GetCurrentPosition(&play, nullptr);
    EXPECT_EQ(play, 30u * 4);
    ASSERT_EQ(b->Play(0, 0, 0), DS_OK);
    b->GetStatus(&status);
    EXPECT_EQ(status, DSBSTATUS_PLAYING);
    b->GetCurrentPosition(&play, nullptr);
    EXPECT_EQ(play, 30u * 4);
    std::vector<short> out = Mix(200); // 70 frames left = 140 output frames
    // Output frame 139 is the last of the 140; frame 140, right at the end, is left unchecked.
    EXPECT_EQ(out[2 * 139], 1000);
    EXPECT_EQ(out[2 * 141], 0);
    b->GetStatus(&status);
    EXPECT_EQ(status, 0u);
    // Running off the end also takes the cursor back to 0, so the next Play starts from the
    // beginning.
    b->GetCurrentPosition(&play, nullptr);
    EXPECT_EQ(play, 0u);

    // Looping wraps; Stop keeps the cursor; SetCurrentPosition moves it.
    ASSERT_EQ(b->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    b->GetStatus(&status);
    EXPECT_EQ(status, DSBSTATUS_PLAYING | DSBSTATUS_LOOPING);
    Mix(250); // 125 frames: one lap and 25
    b->GetCurrentPosition(&play, nullptr);
    EXPECT_EQ(play, 25u * 4);
    b->Stop();
    // Mixing while the buffer is stopped must not move its cursor.
    Mix(10);
    b->GetCurrentPosition(&play, nullptr);
    EXPECT_EQ(play, 25u * 4);
    // Byte 161 lies inside frame 40, so the position is rounded down to that frame's start, 160.
    ASSERT_EQ(b->SetCurrentPosition(40 * 4 + 1), DS_OK);
    b->GetCurrentPosition(&play, nullptr);
    EXPECT_EQ(play, 40u * 4);
    // 400 is the buffer's size, the first offset past its end.
    EXPECT_EQ(b->SetCurrentPosition(400), DSERR_INVALIDPARAM);
}

// Resampling interpolates between frames: a 22050 Hz ramp gives the midpoints.
TEST_F(DirectSoundTest, ResamplingInterpolatesLinearly) {
    IDirectSoundBuffer* b = Make(Format(1, 22050, 16), 8 * 2, 0);
    Fill(b, Le16({0, 1000, 2000, 3000, 4000, 5000, 6000, 7000}));
    b->Play(0, 0, 0);
    std::vector<short> out = Mix(20);
    // The second 7000 falls at source position 7.5. A one-shot has no frame after the last, so the
    // last value is held instead of blending with frame 0, which would give 3500. Output frame 16
    // is already silent.
    const int expected[] = {0,    500,  1000, 1500, 2000, 2500, 3000, 3500, 4000,
                            4500, 5000, 5500, 6000, 6500, 7000, 7000, 0};
    for (int i = 0; i < 17; ++i) EXPECT_NEAR(out[2 * i], expected[i], 1) << i;
}

// Each notification signals its event every time the cursor passes its
// offset, on every lap, and no other.
TEST_F(DirectSoundTest, NotificationsFireOncePerPartOnEveryLap) {
    const DWORD part = 1024; // 256 frames of 16-bit stereo
    IDirectSoundBuffer* b = Make(Format(2, 44100, 16), 16 * part, DSBCAPS_CTRLPOSITIONNOTIFY);
    HANDLE events[16];
    DSBPOSITIONNOTIFY positions[16];
    for (int i = 0; i < 16; ++i) {
        events[i] = CreateEventA(nullptr, FALSE, FALSE, nullptr);
        // Each position is the last byte of its part: 1023, 2047, and so on up to 16383.
        positions[i] = {static_cast<DWORD>((i + 1) * part - 1), events[i]};
    }
    IDirectSoundNotify* notify = nullptr;
    ASSERT_EQ(b->QueryInterface(IID_IDirectSoundNotify, reinterpret_cast<void**>(&notify)), S_OK);
    ASSERT_EQ(notify->SetNotificationPositions(16, positions), DS_OK);
    b->Play(0, 0, DSBPLAY_LOOPING);
    // Positions cannot be changed while the buffer plays.
    EXPECT_EQ(notify->SetNotificationPositions(16, positions), DSERR_INVALIDCALL);
    // 96 steps of 512 bytes cover the 16384-byte buffer three times.
    for (int step = 0; step < 3 * 16 * 2; ++step) {
        Mix(128); // half a part
        // Two steps make a part, and the modulo starts again on each lap: step 33 gives 33 / 2 %
        // 16 = 0, the first event on the second lap.
        int part_done = step / 2 % 16;
        for (int i = 0; i < 16; ++i) {
            // A zero timeout only polls, and a successful poll resets the event, so a signal is
            // counted in one step only.
            bool fired = WaitForSingleObject(events[i], 0) == WAIT_OBJECT_0;
            bool expect = (step % 2 == 1) && i == part_done;
            ASSERT_EQ(fired, expect) << "step " << step << " event " << i;
        }
    }
    notify->Release();
    for (HANDLE e : events) CloseHandle(e);
}

TEST_F(DirectSoundTest, LockSplitsAtTheEndAndChecksItsArguments) {
    IDirectSoundBuffer* b = Make(Format(1, 44100, 16), 64, 0);
    void *p1, *p2;
    DWORD n1, n2;
    // Eight bytes from offset 60 of a 64-byte buffer split into bytes 60 to 63 and 0 to 3, which
    // puts p1 60 bytes after p2.
    ASSERT_EQ(b->Lock(60, 8, &p1, &n1, &p2, &n2, 0), DS_OK);
    EXPECT_EQ(n1, 4u);
    EXPECT_EQ(n2, 4u);
    EXPECT_EQ(static_cast<BYTE*>(p1) - static_cast<BYTE*>(p2), 60);
    EXPECT_EQ(b->Unlock(p1, n1, p2, n2), DS_OK);
    // A range that wraps needs somewhere to return its second part; without it the lock is
    // refused.
    EXPECT_EQ(b->Lock(60, 8, &p1, &n1, nullptr, nullptr, 0), DSERR_INVALIDPARAM);
    EXPECT_EQ(b->Lock(64, 1, &p1, &n1, &p2, &n2, 0), DSERR_INVALIDPARAM);
    EXPECT_EQ(b->Lock(0, 65, &p1, &n1, &p2, &n2, 0), DSERR_INVALIDPARAM);
    // With this flag the byte count of 0 is ignored and the whole buffer is locked.
    ASSERT_EQ(b->Lock(0, 0, &p1, &n1, &p2, &n2, DSBLOCK_ENTIREBUFFER), DS_OK);
    EXPECT_EQ(n1, 64u);
    EXPECT_EQ(n2, 0u);
    BYTE elsewhere[4];
    // A pointer that did not come from the buffer is refused, and the real lock can still be
    // undone afterwards.
    EXPECT_EQ(b->Unlock(elsewhere, 4, nullptr, 0), DSERR_INVALIDPARAM);
    EXPECT_EQ(b->Unlock(p1, n1, nullptr, 0), DS_OK);
}

TEST_F(DirectSoundTest, DuplicatesShareSamplesButNotCursors) {
    IDirectSoundBuffer* a = Make(Format(1, 44100, 16), 800, 0);
    IDirectSoundBuffer* b = nullptr;
    ASSERT_EQ(ds->DuplicateSoundBuffer(a, &b), DS_OK);
    made.push_back(b);
    // The samples are written through a after b was made, and b plays them: the memory is shared,
    // not copied.
    Fill(a, Constant(400, Le16({1234})));
    b->Play(0, 0, 0);
    std::vector<short> out = Mix(10);
    EXPECT_EQ(out[0], 1234);
    DWORD pa, pb;
    a->GetCurrentPosition(&pa, nullptr);
    b->GetCurrentPosition(&pb, nullptr);
    EXPECT_EQ(pa, 0u);
    // b has played 10 mono frames of 2 bytes; a has not moved.
    EXPECT_EQ(pb, 20u);
}

TEST_F(DirectSoundTest, BadDescriptionsAndMissingControlsFail) {
    struct Case {
        WORD tag, channels, bits, align;
        DWORD rate, bytes;
        HRESULT expected;
    } cases[] = {
        {1, 2, 16, 4, 44100, 4096, DS_OK},           {2, 2, 16, 4, 44100, 4096, DSERR_BADFORMAT},
        {1, 3, 16, 6, 44100, 4096, DSERR_BADFORMAT}, {1, 2, 12, 3, 44100, 4096, DSERR_BADFORMAT},
        {1, 2, 16, 0, 44100, 4096, DSERR_BADFORMAT}, {1, 2, 16, 4, 0, 4096, DSERR_BADFORMAT},
        {1, 1, 8, 1, 8000, 0, DSERR_INVALIDPARAM},   {1, 2, 16, 4, 44100, 2, DSERR_INVALIDPARAM},
    };
    for (const Case& c : cases) {
        WAVEFORMATEX f = Format(c.channels, static_cast<int>(c.rate), c.bits);
        f.wFormatTag = c.tag;
        f.nBlockAlign = c.align;
        // The description is built here because Make adds control flags and expects success. With
        // no flags set, volume, pan and notifications must all be refused.
        DSBUFFERDESC desc{};
        desc.dwSize = sizeof desc;
        desc.dwBufferBytes = c.bytes;
        desc.lpwfxFormat = &f;
        IDirectSoundBuffer* b = nullptr;
        EXPECT_EQ(ds->CreateSoundBuffer(&desc, &b, nullptr), c.expected)
            << c.tag << " " << c.channels << " " << c.bits << " " << c.align << " " << c.rate;
        if (b) {
            EXPECT_EQ(b->SetVolume(-100), DSERR_CONTROLUNAVAIL);
            EXPECT_EQ(b->SetPan(100), DSERR_CONTROLUNAVAIL);
            void* notify = nullptr;
            EXPECT_EQ(b->QueryInterface(IID_IDirectSoundNotify, &notify), E_NOINTERFACE);
            // This buffer is not in made, so it is released by hand.
            b->Release();
        }
    }
    IDirectSoundBuffer* b = Make(Format(1, 44100, 16), 64, 0);
    // One step beyond each limit: volume may not go below -10000 nor pan above 10000.
    EXPECT_EQ(b->SetVolume(-10001), DSERR_INVALIDPARAM);
    EXPECT_EQ(b->SetPan(10001), DSERR_INVALIDPARAM);
    EXPECT_EQ(b->Play(1, 0, 0), DSERR_INVALIDPARAM);

    // The primary buffer is described without a size or format; its format is set afterwards.
    DSBUFFERDESC primaryDesc{};
    primaryDesc.dwSize = sizeof primaryDesc;
    primaryDesc.dwFlags = DSBCAPS_PRIMARYBUFFER;
    IDirectSoundBuffer* primary = nullptr;
    ASSERT_EQ(ds->CreateSoundBuffer(&primaryDesc, &primary, nullptr), DS_OK);
    WAVEFORMATEX device = Format(2, 44100, 16);
    WAVEFORMATEX other = Format(1, 22050, 8);
    EXPECT_EQ(primary->SetFormat(&device), DS_OK);
    EXPECT_EQ(primary->SetFormat(&other), DSERR_BADFORMAT);
    primary->Release();
    EXPECT_EQ(ds->SetCooperativeLevel(nullptr, DSSCL_PRIORITY), DSERR_INVALIDPARAM);
}

} // namespace
