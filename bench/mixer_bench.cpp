// The mixer's cost per second of output: 1, 4 and 16 playing buffers of
// mixed formats (16-bit stereo at the output rate, 8-bit mono 22050 Hz,
// 16-bit mono 11025 Hz, 8-bit stereo 48000 Hz, all resampled but the first).
// "realtime" is CPU seconds spent per second of sound: the fraction of one
// core the mixer takes.
#include "platform/dsound.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

HWND FakeWindow() {
    return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(0x1000));
}

WAVEFORMATEX Format(int channels, int rate, int bits) {
    WAVEFORMATEX f{};
    f.wFormatTag = WAVE_FORMAT_PCM;
    f.nChannels = static_cast<WORD>(channels);
    f.nSamplesPerSec = static_cast<DWORD>(rate);
    f.wBitsPerSample = static_cast<WORD>(bits);
    f.nBlockAlign = static_cast<WORD>(channels * bits / 8);
    f.nAvgBytesPerSec = f.nBlockAlign * f.nSamplesPerSec;
    return f;
}

void BM_MixOneSecond(benchmark::State& state) {
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    IDirectSound8* ds = nullptr;
    if (DirectSoundCreate8(nullptr, &ds, nullptr) != DS_OK) {
        state.SkipWithError("no audio device");
        return;
    }
    ds->SetCooperativeLevel(FakeWindow(), DSSCL_PRIORITY);
    DirectSoundHoldOutput(1);
    const WAVEFORMATEX formats[] = {Format(2, 44100, 16), Format(1, 22050, 8), Format(1, 11025, 16),
                                    Format(2, 48000, 8)};
    std::vector<IDirectSoundBuffer*> buffers;
    for (int i = 0; i < state.range(0); ++i) {
        WAVEFORMATEX f = formats[i % 4];
        DSBUFFERDESC desc{};
        desc.dwSize = sizeof desc;
        desc.dwFlags = DSBCAPS_CTRLVOLUME | DSBCAPS_CTRLPAN;
        desc.dwBufferBytes = f.nAvgBytesPerSec; // one second, looping
        desc.lpwfxFormat = &f;
        IDirectSoundBuffer* b = nullptr;
        ds->CreateSoundBuffer(&desc, &b, nullptr);
        void* p;
        DWORD n;
        b->Lock(0, 0, &p, &n, nullptr, nullptr, DSBLOCK_ENTIREBUFFER);
        for (DWORD k = 0; k < n; ++k) static_cast<BYTE*>(p)[k] = static_cast<BYTE>(k * 31 + i);
        b->Unlock(p, n, nullptr, 0);
        b->SetVolume(-600);
        b->SetPan((i % 3 - 1) * 1500);
        b->Play(0, 0, DSBPLAY_LOOPING);
        buffers.push_back(b);
    }
    std::vector<short> out(1024 * 2);
    for (auto _ : state) {
        for (int done = 0; done < 44100; done += 1024) DirectSoundMixFrames(out.data(), 1024);
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["realtime"] = benchmark::Counter(
        1.0, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    for (IDirectSoundBuffer* b : buffers) b->Release();
    DirectSoundHoldOutput(0);
    ds->Release();
}

BENCHMARK(BM_MixOneSecond)->Arg(1)->Arg(4)->Arg(16)->Unit(benchmark::kMillisecond);

} // namespace
