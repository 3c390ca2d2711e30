// DirectSound 8 over one SDL2 audio device: 44100 Hz, 16-bit stereo, at most
// 1024 frames per callback. Secondary buffers keep their own PCM format (8-bit
// unsigned or 16-bit signed, mono or stereo, any rate) and are converted and
// resampled (linear interpolation) while they are mixed.
//
// One mutex of the layer's own guards the list of buffers and every buffer's
// play state; the SDL callback takes only that mutex. Sample memory is written
// by the engine between Lock and Unlock and read by the mixer; Unlock takes
// the mutex so that the mixer sees what was written. Events are signalled
// after the mutex is released.
#include "platform/dsound.h"

#include "platform/win32.h"

#include <SDL.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

const GUID IID_IDirectSoundNotify = {
    0xb0210783, 0x89cd, 0x11d0, {0xaf, 0x08, 0x00, 0xa0, 0xc9, 0x25, 0xcd, 0x16}};

namespace {

constexpr int kOutputRate = 44100;
// Also the distance by which GetCurrentPosition puts the write cursor ahead, so both uses have to
// change together.
constexpr int kOutputFrames = 1024;

class CDsDevice;
class CDsBuffer;

// State shared by the callback thread and the API calls. The accumulator and pendingEvents are
// scratch space for one mixing pass and are used under the lock as well.
struct Mixer {
    std::mutex lock;
    std::vector<CDsBuffer*> buffers; // every live secondary buffer
    SDL_AudioDeviceID device = 0;
    int users = 0;     // DirectSound objects and buffers holding the device open
    bool hold = false; // output held: the callback plays silence
    std::vector<float> accumulator;
    std::vector<HANDLE> pendingEvents;
};

Mixer& TheMixer() {
    static Mixer mixer;
    return mixer;
}

// Volume in hundredths of a decibel to a linear gain; -10000 is silence.
float GainOf(LONG hundredths) {
    // The lowest setting is cut to true silence, since the formula would still give 0.00001 there.
    // Otherwise -600 gives 10^-0.3, about half the amplitude.
    if (hundredths <= DSBVOLUME_MIN) return 0.0f;
    if (hundredths >= 0) return 1.0f;
    return static_cast<float>(std::pow(10.0, hundredths / 2000.0));
}

// The mixer relies on these checks: it derives the frame size from bits and channels, while
// cursors and offsets use nBlockAlign, so the two must agree (16-bit stereo: 4). The rate limits
// keep the mixing step between about 0.02 and 4.35 source frames.
bool PlausibleFormat(const WAVEFORMATEX* f) {
    if (!f || f->wFormatTag != WAVE_FORMAT_PCM) return false;
    if (f->nChannels != 1 && f->nChannels != 2) return false;
    if (f->wBitsPerSample != 8 && f->wBitsPerSample != 16) return false;
    if (f->nBlockAlign != f->nChannels * f->wBitsPerSample / 8) return false;
    return f->nSamplesPerSec >= 1000 && f->nSamplesPerSec <= 192000;
}

void Callback(void*, Uint8* stream, int len);

// Opens the shared output device for one more user. Caller holds the mixer lock.
bool AcquireDeviceLocked(Mixer& m) {
    // Each CDsDevice counts as one user. Buffers keep the count up indirectly, through the
    // reference they hold on their device object.
    if (m.users > 0) {
        ++m.users;
        return true;
    }
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
    SDL_AudioSpec want{};
    want.freq = kOutputRate;
    want.format = AUDIO_S16SYS;
    want.channels = 2;
    want.samples = kOutputFrames;
    want.callback = Callback;
    SDL_AudioSpec have{};
    // Allowing no format changes makes SDL convert if the hardware differs, so the callback can
    // count on 16-bit stereo at kOutputRate. The device opens paused until StartDevice runs.
    m.device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (m.device == 0) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return false;
    }
    m.users = 1;
    // A hold set before the device was opened does not survive the opening.
    m.hold = false;
    return true;
}

void StartDevice() {
    Mixer& m = TheMixer();
    SDL_AudioDeviceID device;
    {
        std::lock_guard<std::mutex> guard(m.lock);
        device = m.device;
    }
    // Called without the mixer lock: SDL holds its device lock during the callback, which then
    // waits for the mixer lock, so taking the two in the opposite order here could deadlock.
    if (device) SDL_PauseAudioDevice(device, 0);
}

// Drops one user; the last one closes the device (which joins SDL's thread,
// so the mixer lock must not be held here).
void ReleaseDevice() {
    Mixer& m = TheMixer();
    SDL_AudioDeviceID closing = 0;
    {
        std::lock_guard<std::mutex> guard(m.lock);
        if (--m.users == 0) {
            closing = m.device;
            m.device = 0;
        }
    }
    if (closing) {
        SDL_CloseAudioDevice(closing);
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
}

struct Notification {
    DWORD frame; // the sample frame holding the notification offset
    HANDLE event;
};

// A secondary buffer: its own cursor, gains and notifications over sample memory that duplicates
// may share. API calls change the play state under the mixer lock, and the mixer advances it from
// the audio thread.
class CDsBuffer final : public IDirectSoundBuffer {
public:
    CDsBuffer(CDsDevice* owner, DWORD caps, const WAVEFORMATEX& format,
              std::shared_ptr<std::vector<BYTE>> memory);

    HRESULT QueryInterface(REFIID iid, void** out) override;
    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override;
    HRESULT GetCurrentPosition(DWORD* playCursor, DWORD* writeCursor) override;
    HRESULT GetStatus(DWORD* status) override;
    HRESULT Lock(DWORD offset, DWORD bytes, void** part1, DWORD* bytes1, void** part2,
                 DWORD* bytes2, DWORD flags) override;
    HRESULT Play(DWORD reserved, DWORD priority, DWORD flags) override;
    HRESULT SetCurrentPosition(DWORD position) override;
    HRESULT SetFormat(const WAVEFORMATEX*) override { return DSERR_INVALIDCALL; }
    HRESULT SetVolume(LONG volume) override;
    HRESULT SetPan(LONG pan) override;
    HRESULT Stop() override;
    HRESULT Unlock(void* part1, DWORD bytes1, void* part2, DWORD bytes2) override;
    HRESULT Restore() override { return DS_OK; }

    HRESULT SetNotifications(DWORD count, const DSBPOSITIONNOTIFY* positions);
    // Mixes `frames` output frames into the accumulator; queues the events of
    // the notifications passed. Caller holds the mixer lock.
    void MixLocked(float* out, int frames, std::vector<HANDLE>& events);

    DWORD caps() const { return caps_; }
    const WAVEFORMATEX& format() const { return format_; }
    std::shared_ptr<std::vector<BYTE>> memory() const { return memory_; }

private:
    template <int Bits, int Channels> void MixFormat(float* out, int frames);
    void UpdateGains();

    std::atomic<ULONG> refs_{1};
    // A counted reference, taken in the constructor and given back in Release, so the output stays
    // open while a buffer lives.
    CDsDevice* owner_;
    DWORD caps_;
    WAVEFORMATEX format_;
    // Shared between a buffer and its duplicates; the samples are freed with the last of them.
    std::shared_ptr<std::vector<BYTE>> memory_;
    DWORD bytes_;  // buffer size
    DWORD frames_; // whole sample frames in the buffer
    // Play state, guarded by the mixer lock.
    bool playing_ = false;
    bool looping_ = false;
    DWORD frame_ = 0;            // next frame to mix (the play cursor / block align)
    std::uint32_t fraction_ = 0; // position between frame_ and frame_ + 1, of 2^32
    // A 22050 Hz buffer has a step of 0x80000000, half a source frame per output frame.
    std::uint64_t step_;         // source frames per output frame, 32.32 fixed point
    LONG volume_ = 0;
    LONG pan_ = 0;
    // Linear gains worked out from volume_ and pan_ when either changes, so the mixing loop needs
    // no powers.
    float gainLeft_ = 1.0f;
    float gainRight_ = 1.0f;
    // Replaced as a whole by SetNotifications while the buffer is stopped.
    std::vector<Notification> notifications_;
};

// A separate object with its own count. It holds a reference on the buffer, so the buffer stays
// alive even if the caller releases it before this interface.
class CDsNotify final : public IDirectSoundNotify {
public:
    explicit CDsNotify(CDsBuffer* buffer) : buffer_(buffer) { buffer_->AddRef(); }
    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override {
        ULONG left = --refs_;
        if (left == 0) {
            buffer_->Release();
            delete this;
        }
        return left;
    }
    HRESULT SetNotificationPositions(DWORD count, const DSBPOSITIONNOTIFY* positions) override {
        return buffer_->SetNotifications(count, positions);
    }

private:
    std::atomic<ULONG> refs_{1};
    CDsBuffer* buffer_;
};

// The primary buffer: only its format can be set, and only to the device's
// own output format (the mixer always produces 44100 Hz 16-bit stereo).
class CDsPrimary final : public IDirectSoundBuffer {
public:
    explicit CDsPrimary(CDsDevice* owner);
    HRESULT QueryInterface(REFIID, void** out) override {
        if (out) *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override;
    HRESULT GetCurrentPosition(DWORD*, DWORD*) override { return DSERR_INVALIDCALL; }
    HRESULT GetStatus(DWORD* status) override {
        if (!status) return DSERR_INVALIDPARAM;
        *status = 0;
        return DS_OK;
    }
    // There is no sample memory behind the primary buffer, so there is nothing to hand out.
    HRESULT Lock(DWORD, DWORD, void**, DWORD*, void**, DWORD*, DWORD) override {
        return DSERR_PRIOLEVELNEEDED;
    }
    HRESULT Play(DWORD, DWORD, DWORD) override { return DSERR_INVALIDCALL; }
    HRESULT SetCurrentPosition(DWORD) override { return DSERR_INVALIDCALL; }
    HRESULT SetFormat(const WAVEFORMATEX* format) override;
    HRESULT SetVolume(LONG) override { return DSERR_CONTROLUNAVAIL; }
    HRESULT SetPan(LONG) override { return DSERR_CONTROLUNAVAIL; }
    HRESULT Stop() override { return DSERR_INVALIDCALL; }
    HRESULT Unlock(void*, DWORD, void*, DWORD) override { return DSERR_INVALIDCALL; }
    HRESULT Restore() override { return DS_OK; }

private:
    std::atomic<ULONG> refs_{1};
    CDsDevice* owner_;
};

// Stands for one user of the shared output. DirectSoundCreate8 takes that use before constructing
// the object, and the last Release gives it back; since buffers reference the object, that can
// come after the caller's own Release.
class CDsDevice final : public IDirectSound8 {
public:
    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override {
        ULONG left = --refs_;
        if (left == 0) {
            delete this;
            // Runs after the delete because it touches only the mixer, not this object. No mixer
            // lock may be held on the way here.
            ReleaseDevice();
        }
        return left;
    }
    HRESULT CreateSoundBuffer(const DSBUFFERDESC* desc, IDirectSoundBuffer** out,
                              void* outer) override;
    HRESULT DuplicateSoundBuffer(IDirectSoundBuffer* original, IDirectSoundBuffer** out) override;
    HRESULT SetCooperativeLevel(HWND window, DWORD level) override {
        // The window is only checked for null and not kept; levels 1 to 3 are accepted.
        if (!window || level < DSSCL_NORMAL || level > 3) return DSERR_INVALIDPARAM;
        level_.store(level);
        return DS_OK;
    }
    DWORD level() const { return level_.load(); }

private:
    std::atomic<ULONG> refs_{1};
    // Stays 0 until SetCooperativeLevel, so setting the primary format fails until then.
    std::atomic<DWORD> level_{0};
};

// ---- buffers ----

CDsBuffer::CDsBuffer(CDsDevice* owner, DWORD caps, const WAVEFORMATEX& format,
                     std::shared_ptr<std::vector<BYTE>> memory)
    : owner_(owner), caps_(caps), format_(format), memory_(std::move(memory)) {
    owner_->AddRef();
    // Only the fixed record is copied, not any extra bytes after it, so the copy must not announce
    // them.
    format_.cbSize = 0;
    bytes_ = static_cast<DWORD>(memory_->size());
    // A partial frame at the end is never played: 10 bytes of 16-bit stereo make 2 frames.
    frames_ = bytes_ / format_.nBlockAlign;
    step_ = (static_cast<std::uint64_t>(format_.nSamplesPerSec) << 32) / kOutputRate;
    Mixer& m = TheMixer();
    std::lock_guard<std::mutex> guard(m.lock);
    // Last step of construction, because the audio thread can see the buffer as soon as the lock
    // is dropped.
    m.buffers.push_back(this);
}

ULONG CDsBuffer::Release() {
    ULONG left = --refs_;
    if (left == 0) {
        Mixer& m = TheMixer();
        {
            // Unlinked before it is freed: the mixer never sees a dead buffer.
            std::lock_guard<std::mutex> guard(m.lock);
            for (size_t i = 0; i < m.buffers.size(); ++i) {
                if (m.buffers[i] == this) {
                    m.buffers.erase(m.buffers.begin() + static_cast<long>(i));
                    break;
                }
            }
        }
        // Saved before the delete, and released only after the mixer lock is gone: the device's
        // last Release takes that lock again and waits for the audio thread to end.
        CDsDevice* owner = owner_;
        delete this;
        owner->Release();
    }
    return left;
}

HRESULT CDsBuffer::QueryInterface(REFIID iid, void** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    // Notifications are offered only to buffers created with that capability. The new object
    // starts with one reference, which belongs to the caller.
    if (IsEqualGUID(iid, IID_IDirectSoundNotify) && (caps_ & DSBCAPS_CTRLPOSITIONNOTIFY)) {
        *out = static_cast<IDirectSoundNotify*>(new (std::nothrow) CDsNotify(this));
        return *out ? S_OK : E_OUTOFMEMORY;
    }
    return E_NOINTERFACE;
}

HRESULT CDsBuffer::GetCurrentPosition(DWORD* playCursor, DWORD* writeCursor) {
    Mixer& m = TheMixer();
    std::lock_guard<std::mutex> guard(m.lock);
    DWORD play = frame_ * format_.nBlockAlign;
    if (playCursor) *playCursor = play;
    // At 22050 Hz in 16-bit stereo the lead is 512 frames, or 2048 bytes, wrapped at the buffer's
    // end. A stopped buffer reports both cursors at the same place.
    if (writeCursor) {
        // The write cursor leads by what one device callback takes.
        std::uint64_t ahead = ((step_ * kOutputFrames) >> 32) * format_.nBlockAlign;
        *writeCursor = playing_ ? static_cast<DWORD>((play + ahead) % bytes_) : play;
    }
    return DS_OK;
}

HRESULT CDsBuffer::GetStatus(DWORD* status) {
    if (!status) return DSERR_INVALIDPARAM;
    Mixer& m = TheMixer();
    std::lock_guard<std::mutex> guard(m.lock);
    *status = playing_ ? (DSBSTATUS_PLAYING | (looping_ ? DSBSTATUS_LOOPING : 0)) : 0;
    return DS_OK;
}

// Hands out pointers into the sample memory, in two parts if the range wraps: with 1000 bytes,
// offset 800 and length 300 give 200 bytes at 800 and 100 at the start. No mixer lock is needed,
// as the size and address stay fixed for the buffer's life.
HRESULT CDsBuffer::Lock(DWORD offset, DWORD bytes, void** part1, DWORD* bytes1, void** part2,
                        DWORD* bytes2, DWORD flags) {
    if (!part1 || !bytes1) return DSERR_INVALIDPARAM;
    *part1 = nullptr;
    *bytes1 = 0;
    if (part2) *part2 = nullptr;
    if (bytes2) *bytes2 = 0;
    if (flags & DSBLOCK_ENTIREBUFFER) {
        offset = 0;
        bytes = bytes_;
    }
    if (offset >= bytes_ || bytes == 0 || bytes > bytes_) return DSERR_INVALIDPARAM;
    BYTE* base = memory_->data();
    DWORD first = bytes_ - offset;
    if (bytes <= first) {
        *part1 = base + offset;
        *bytes1 = bytes;
        return DS_OK;
    }
    // The second part may be omitted only when the range does not wrap. Failing here leaves the
    // outputs at null and zero.
    if (!part2 || !bytes2) return DSERR_INVALIDPARAM;
    *part1 = base + offset;
    *bytes1 = first;
    *part2 = base;
    *bytes2 = bytes - first;
    return DS_OK;
}

HRESULT CDsBuffer::Unlock(void* part1, DWORD bytes1, void* part2, DWORD bytes2) {
    BYTE* base = memory_->data();
    auto inside = [&](void* p, DWORD n) {
        // An unused part is passed as null with length 0, which is what Lock reported for it.
        if (!p) return n == 0;
        BYTE* b = static_cast<BYTE*>(p);
        return b >= base && b + n <= base + bytes_;
    };
    if (!inside(part1, bytes1) || !inside(part2, bytes2)) return DSERR_INVALIDPARAM;
    // Taking the mixer lock publishes the written bytes to the mixer thread.
    Mixer& m = TheMixer();
    std::lock_guard<std::mutex> guard(m.lock);
    return DS_OK;
}

// Starts from the stored cursor, so Play after Stop resumes; a one-shot that ran out was already
// rewound by the mixer.
HRESULT CDsBuffer::Play(DWORD reserved, DWORD, DWORD flags) {
    if (reserved != 0) return DSERR_INVALIDPARAM;
    Mixer& m = TheMixer();
    std::lock_guard<std::mutex> guard(m.lock);
    // A playing buffer keeps its cursor; only the looping flag changes.
    playing_ = true;
    looping_ = (flags & DSBPLAY_LOOPING) != 0;
    return DS_OK;
}

HRESULT CDsBuffer::Stop() {
    Mixer& m = TheMixer();
    std::lock_guard<std::mutex> guard(m.lock);
    playing_ = false;
    return DS_OK;
}

HRESULT CDsBuffer::SetCurrentPosition(DWORD position) {
    if (position >= bytes_) return DSERR_INVALIDPARAM;
    Mixer& m = TheMixer();
    std::lock_guard<std::mutex> guard(m.lock);
    // Rounds down to a whole frame: position 10 with 4-byte frames selects frame 2.
    frame_ = position / format_.nBlockAlign;
    // A position inside a partial frame at the end has no frame to play, so it goes to the start.
    if (frame_ >= frames_) frame_ = 0;
    fraction_ = 0;
    return DS_OK;
}

void CDsBuffer::UpdateGains() {
    float gain = GainOf(volume_);
    gainLeft_ = gain * (pan_ > 0 ? GainOf(-pan_) : 1.0f);
    gainRight_ = gain * (pan_ < 0 ? GainOf(pan_) : 1.0f);
}

HRESULT CDsBuffer::SetVolume(LONG volume) {
    if (!(caps_ & DSBCAPS_CTRLVOLUME)) return DSERR_CONTROLUNAVAIL;
    if (volume < DSBVOLUME_MIN || volume > DSBVOLUME_MAX) return DSERR_INVALIDPARAM;
    Mixer& m = TheMixer();
    std::lock_guard<std::mutex> guard(m.lock);
    volume_ = volume;
    UpdateGains();
    return DS_OK;
}

HRESULT CDsBuffer::SetPan(LONG pan) {
    if (!(caps_ & DSBCAPS_CTRLPAN)) return DSERR_CONTROLUNAVAIL;
    if (pan < DSBPAN_LEFT || pan > DSBPAN_RIGHT) return DSERR_INVALIDPARAM;
    Mixer& m = TheMixer();
    std::lock_guard<std::mutex> guard(m.lock);
    pan_ = pan;
    UpdateGains();
    return DS_OK;
}

// The list is checked and built before anything changes, so one bad entry leaves the old
// notifications in place. A count of 0 clears them.
HRESULT CDsBuffer::SetNotifications(DWORD count, const DSBPOSITIONNOTIFY* positions) {
    if (count > 0 && !positions) return DSERR_INVALIDPARAM;
    std::vector<Notification> list;
    for (DWORD i = 0; i < count; ++i) {
        if (positions[i].dwOffset >= bytes_ || !positions[i].hEventNotify)
            return DSERR_INVALIDPARAM;
        DWORD frame = positions[i].dwOffset / format_.nBlockAlign;
        // An offset in the partial frame at the end is moved to the last whole frame, since the
        // cursor would never reach it otherwise.
        if (frame >= frames_) frame = frames_ - 1;
        list.push_back({frame, positions[i].hEventNotify});
    }
    Mixer& m = TheMixer();
    std::lock_guard<std::mutex> guard(m.lock);
    // Checked under the lock, because the mixer can end a one-shot at any moment.
    if (playing_) return DSERR_INVALIDCALL;
    notifications_ = std::move(list);
    return DS_OK;
}

inline float SampleAt(const BYTE* p, int bits) {
    // Unsigned 8-bit samples centre on 128 and are scaled to the 16-bit range: 0 becomes -32768
    // and 255 becomes 32512, so both widths mix at the same level.
    if (bits == 8) return static_cast<float>((static_cast<int>(p[0]) - 128) * 256);
    std::int16_t s;
    // Copied bytewise so that the pointer need not be aligned for a 16-bit read.
    std::memcpy(&s, p, 2);
    return static_cast<float>(s);
}

// Adds to the output rather than overwriting it, so buffers sum. It works on local copies of the
// cursor and stores them back at the end; the caller holds the mixer lock.
template <int Bits, int Channels> void CDsBuffer::MixFormat(float* out, int frames) {
    constexpr int kBytes = Bits / 8;
    constexpr int kAlign = kBytes * Channels;
    const BYTE* data = memory_->data();
    const float gl = gainLeft_;
    const float gr = gainRight_;
    DWORD frame = frame_;
    std::uint32_t fraction = fraction_;
    // The 32.32 step is split into whole frames and a fraction, matching frame_ and fraction_.
    const std::uint32_t whole = static_cast<std::uint32_t>(step_ >> 32);
    const std::uint32_t part = static_cast<std::uint32_t>(step_);
    for (int i = 0; i < frames; ++i) {
        const BYTE* p = data + static_cast<size_t>(frame) * kAlign;
        float left = SampleAt(p, Bits);
        float right = Channels == 2 ? SampleAt(p + kBytes, Bits) : left;
        if (fraction != 0) {
            // Linear interpolation toward the next frame (the first one again
            // when looping, the same one at the end of a one-shot).
            DWORD next = frame + 1;
            if (next >= frames_) next = looping_ ? 0 : frame;
            const BYTE* q = data + static_cast<size_t>(next) * kAlign;
            float t = static_cast<float>(fraction) * (1.0f / 4294967296.0f);
            float nl = SampleAt(q, Bits);
            float nr = Channels == 2 ? SampleAt(q + kBytes, Bits) : nl;
            left += (nl - left) * t;
            right += (nr - right) * t;
        }
        out[2 * i] += left * gl;
        out[2 * i + 1] += right * gr;
        std::uint32_t before = fraction;
        fraction += part;
        // The fraction wraps at 2^32, and a result smaller than before means a carry. With a step
        // of one half it goes 0, 0x80000000, 0, and the second addition moves to the next frame.
        frame += whole + (fraction < before ? 1 : 0);
        if (frame >= frames_) {
            // A finished one-shot stops and rewinds. The rest of the output keeps what other
            // buffers put there, which for this buffer is silence.
            if (!looping_) {
                playing_ = false;
                frame = 0;
                fraction = 0;
                break;
            }
            // A remainder, not one subtraction, since at high rates a step can be longer than a
            // very short buffer.
            frame %= frames_;
        }
    }
    frame_ = frame;
    fraction_ = fraction;
}

void CDsBuffer::MixLocked(float* out, int frames, std::vector<HANDLE>& events) {
    if (!playing_ || frames_ == 0) return;
    // Kept from before mixing, because MixFormat moves the cursor and resets it to 0 when a
    // one-shot ends.
    DWORD start = frame_;
    std::uint64_t startFraction = fraction_;
    bool wasLooping = looping_;
    // Bits times ten plus channels: 81 is 8-bit mono, 161 is 16-bit mono. PlausibleFormat leaves
    // only 162, 16-bit stereo, for the default.
    switch (format_.wBitsPerSample * 10 + format_.nChannels) {
    case 81:
        MixFormat<8, 1>(out, frames);
        break;
    case 82:
        MixFormat<8, 2>(out, frames);
        break;
    case 161:
        MixFormat<16, 1>(out, frames);
        break;
    default:
        MixFormat<16, 2>(out, frames);
        break;
    }
    if (notifications_.empty()) return;
    // Source frames passed by the cursor in this call.
    std::uint64_t passed;
    if (!playing_ && !wasLooping) {
        passed = frames_ - start; // ran to the end of a one-shot
    } else {
        // Repeats the cursor's arithmetic in one go without wrapping: 1024 output frames at a step
        // of one half pass 512 source frames.
        std::uint64_t advance = startFraction + step_ * static_cast<std::uint64_t>(frames);
        passed = advance >> 32;
    }
    if (passed == 0) return;
    for (const Notification& n : notifications_) {
        // How far the notification lies ahead of the starting cursor, going round the end: in 1000
        // frames from 900, frame 50 is 150 ahead.
        std::uint64_t distance = (n.frame + frames_ - start) % frames_;
        // The starting frame counts and the one the cursor stops on does not; that one is left for
        // the next call, so no crossing is signalled twice. An event is queued once per call,
        // however often a short loop goes round.
        if (distance < passed) events.push_back(n.event);
    }
}

// ---- primary buffer and device ----

CDsPrimary::CDsPrimary(CDsDevice* owner) : owner_(owner) {
    owner_->AddRef();
}

ULONG CDsPrimary::Release() {
    ULONG left = --refs_;
    if (left == 0) {
        CDsDevice* owner = owner_;
        delete this;
        owner->Release();
    }
    return left;
}

// Nothing is stored, as the output format is fixed; the call only reports whether the request
// matches it. The priority level is checked before the format.
HRESULT CDsPrimary::SetFormat(const WAVEFORMATEX* format) {
    if (!format) return DSERR_INVALIDPARAM;
    if (owner_->level() < DSSCL_PRIORITY) return DSERR_PRIOLEVELNEEDED;
    if (!PlausibleFormat(format)) return DSERR_BADFORMAT;
    if (format->nSamplesPerSec != kOutputRate || format->nChannels != 2 ||
        format->wBitsPerSample != 16)
        return DSERR_BADFORMAT;
    return DS_OK;
}

HRESULT CDsDevice::CreateSoundBuffer(const DSBUFFERDESC* desc, IDirectSoundBuffer** out,
                                     void* outer) {
    if (!out) return DSERR_INVALIDPARAM;
    *out = nullptr;
    if (!desc || desc->dwSize != sizeof(DSBUFFERDESC) || outer) return DSERR_INVALIDPARAM;
    // A primary buffer is asked for without a size or format; its format goes through SetFormat.
    if (desc->dwFlags & DSBCAPS_PRIMARYBUFFER) {
        if (desc->dwBufferBytes != 0 || desc->lpwfxFormat) return DSERR_INVALIDPARAM;
        CDsPrimary* primary = new (std::nothrow) CDsPrimary(this);
        if (!primary) return DSERR_OUTOFMEMORY;
        *out = primary;
        return DS_OK;
    }
    if (!PlausibleFormat(desc->lpwfxFormat)) return DSERR_BADFORMAT;
    if (desc->dwBufferBytes < DSBSIZE_MIN || desc->dwBufferBytes > DSBSIZE_MAX ||
        desc->dwBufferBytes < desc->lpwfxFormat->nBlockAlign)
        return DSERR_INVALIDPARAM;
    std::shared_ptr<std::vector<BYTE>> memory;
    // The vector reports lack of memory by throwing, which is turned into a result code here.
    try {
        memory = std::make_shared<std::vector<BYTE>>(desc->dwBufferBytes, BYTE(0));
    } catch (...) {
        return DSERR_OUTOFMEMORY;
    }
    CDsBuffer* buffer =
        new (std::nothrow) CDsBuffer(this, desc->dwFlags, *desc->lpwfxFormat, memory);
    if (!buffer) return DSERR_OUTOFMEMORY;
    *out = buffer;
    return DS_OK;
}

// The copy shares the sample memory, so bytes written through one are heard in both. Its play
// state is its own: stopped, at frame 0, with full gain.
HRESULT CDsDevice::DuplicateSoundBuffer(IDirectSoundBuffer* original, IDirectSoundBuffer** out) {
    if (!out) return DSERR_INVALIDPARAM;
    *out = nullptr;
    // Gives null for a null pointer as well as for a primary buffer, so both are refused.
    CDsBuffer* source = dynamic_cast<CDsBuffer*>(original);
    if (!source) return DSERR_INVALIDPARAM;
    if (source->caps() & DSBCAPS_CTRLPOSITIONNOTIFY) return DSERR_INVALIDCALL;
    CDsBuffer* copy =
        new (std::nothrow) CDsBuffer(this, source->caps(), source->format(), source->memory());
    if (!copy) return DSERR_OUTOFMEMORY;
    *out = copy;
    return DS_OK;
}

// ---- mixing ----

void MixLocked(Mixer& m, short* out, int frames) {
    if (m.accumulator.size() < static_cast<size_t>(frames) * 2)
        m.accumulator.resize(static_cast<size_t>(frames) * 2);
    float* acc = m.accumulator.data();
    std::memset(acc, 0, sizeof(float) * static_cast<size_t>(frames) * 2);
    for (CDsBuffer* b : m.buffers) b->MixLocked(acc, frames, m.pendingEvents);
    for (int i = 0; i < frames * 2; ++i) {
        float v = acc[i];
        out[i] = static_cast<short>(v > 32767.0f ? 32767 : (v < -32768.0f ? -32768 : v));
    }
}

void MixAndSignal(short* out, int frames, bool fromDevice) {
    Mixer& m = TheMixer();
    std::vector<HANDLE> events;
    {
        std::lock_guard<std::mutex> guard(m.lock);
        // The hold affects only the device; mixing by hand goes on. Returning here moves no cursor
        // and signals nothing, so playback later continues where it was.
        if (fromDevice && m.hold) {
            std::memset(out, 0, sizeof(short) * static_cast<size_t>(frames) * 2);
            return;
        }
        MixLocked(m, out, frames);
        // Takes the queued events out and leaves an empty list for the next pass.
        events.swap(m.pendingEvents);
    }
    for (HANDLE e : events) SetEvent(e);
}

void Callback(void*, Uint8* stream, int len) {
    // SDL passes a length in bytes, and a stereo 16-bit frame has 4, so 4096 bytes are 1024
    // frames.
    MixAndSignal(reinterpret_cast<short*>(stream), len / 4, true);
}

} // namespace

HRESULT DirectSoundCreate8(const GUID* device, IDirectSound8** out, void* outer) {
    if (!out) return DSERR_INVALIDPARAM;
    *out = nullptr;
    // A zero GUID is accepted as the default device, just like a null pointer.
    if (outer || (device && !IsEqualGUID(*device, GUID_NULL))) return DSERR_INVALIDPARAM;
    Mixer& m = TheMixer();
    {
        std::lock_guard<std::mutex> guard(m.lock);
        if (!AcquireDeviceLocked(m)) return DSERR_NODRIVER;
    }
    StartDevice();
    CDsDevice* object = new (std::nothrow) CDsDevice();
    if (!object) {
        // No object exists whose Release could give the use back, so it is dropped here.
        ReleaseDevice();
        return DSERR_OUTOFMEMORY;
    }
    *out = object;
    return DS_OK;
}

void DirectSoundHoldOutput(int hold) {
    Mixer& m = TheMixer();
    std::lock_guard<std::mutex> guard(m.lock);
    m.hold = hold != 0;
}

// Uses the same cursors as the device callback, so unless the output is held both advance the
// buffers. The output needs room for two samples per frame.
void DirectSoundMixFrames(short* out, int frames) {
    if (!out || frames <= 0) return;
    MixAndSignal(out, frames, false);
}
