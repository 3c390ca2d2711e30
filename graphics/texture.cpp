// CTexture: creation, locking, the pixel operations and image upload.
#include "graphics/texture.h"

#include <algorithm>

#include <atomic>
#include <bit>
#include <cstring>

#include "graphics/graphics_device.h"
#include "graphics/mrl_image.h"
#include "graphics/sprite.h"

namespace {

// The small offsets that keep sprite edges off Direct3D's pixel centres.
constexpr float ClipXBias = std::bit_cast<float>(0x39A3D70Au); // 0.0003125
constexpr float ClipYBias = std::bit_cast<float>(0x39DA740Eu); // about 1/2400

bool FourBytesPerPixel(D3DFORMAT format) {
    return format == D3DFMT_A8R8G8B8 || format == D3DFMT_X8R8G8B8;
}

// Rectangles are half-open, so right and bottom are not part of the area, and {0, 0, 0, 0} stands
// for "nothing written".
bool EmptyArea(const RECT& r) {
    return r.right <= r.left || r.bottom <= r.top;
}

// Grows a to the bounding box of both, which may take in pixels of neither: {0,0,10,10} with
// {20,5,30,15} gives {0,0,30,15}. That is harmless for WrittenArea, which may be too large but
// must not be too small. Empty areas are dealt with first, since {0,0,0,0} would otherwise pull
// the box to the top-left corner.
void UniteArea(RECT& a, const RECT& b) {
    if (EmptyArea(b)) return;
    if (EmptyArea(a)) {
        a = b;
        return;
    }
    a.left = std::min(a.left, b.left);
    a.top = std::min(a.top, b.top);
    a.right = std::max(a.right, b.right);
    a.bottom = std::max(a.bottom, b.bottom);
}

// Sets count pixels of bytesPerPixel bytes to value: through memset when all
// its bytes are equal.
void FillPixels(BYTE* row, size_t count, UINT bytesPerPixel, DWORD value) {
    if (bytesPerPixel == 4) {
        const BYTE b = static_cast<BYTE>(value);
        // The multiplication repeats the low byte four times, so 0x80808080 passes and goes
        // through memset, while 0xFF000000 has low byte 0, gives 0 and is filled pixel by pixel.
        if (value == b * 0x01010101u) {
            std::memset(row, b, count * 4);
            return;
        }
        std::fill_n(reinterpret_cast<DWORD*>(row), count, value);
        return;
    }
    const WORD w = static_cast<WORD>(value);
    if ((w >> 8) == (w & 0xFF)) {
        std::memset(row, w & 0xFF, count * 2);
        return;
    }
    std::fill_n(reinterpret_cast<WORD*>(row), count, w);
}

// Source of the Identity numbers. It starts at 1, so a CopiedIdentity of 0 matches no allocated
// texture and means "not a copy of anything".
std::atomic<unsigned long long> NextIdentity{1};

} // namespace

// A new object is a share ring of one, linked to itself. LeaveShare and SharesStorage rely on the
// links being non-null at all times.
CTexture::CTexture()
    : Texture(NULL), Surface(NULL), QuadBuffer(NULL), TextureWidth(0), TextureHeight(0),
      LockedFormat(D3DFMT_UNKNOWN), Locked(0), Bits(NULL), Pitch(0), AlphaLevelValue(0),
      KnownUniform(0), UniformValue(0), WrittenArea{0, 0, 0, 0}, ContentVersion(0), Identity(0),
      CopiedIdentity(0), CopiedVersion(0), VersionAfterCopy(0), ShareNext(this), SharePrev(this),
      MadeBy(NULL), Spare{NULL, 0, 0, {0, 0, 0, 0}, 0}, RowsLocked(0) {
    std::memset(&Cache, 0, sizeof Cache);
    SetAlphaLevel(255);
}

// The ring is left first, so that no neighbour keeps a link to a dead object. Each holder owns one
// reference to the shared Direct3D texture, so the release here leaves the other holders' pixels
// alive.
CTexture::~CTexture() {
    LeaveShare();
    DropSpare();
    if (Surface) Surface->Release();
    if (Texture) Texture->Release();
    if (QuadBuffer) QuadBuffer->Release();
}

int CTexture::Width() {
    return TextureWidth;
}
int CTexture::Height() {
    return TextureHeight;
}
int CTexture::AlphaLevel() {
    return AlphaLevelValue;
}

// Both new objects are created before anything old is given up, so a failure returns with the
// previous texture, size and share untouched. If only the vertex buffer fails, the new texture is
// released again.
HRESULT CTexture::AllocateWithUsage(CGraphicsDevice* device, int width, int height, DWORD usage,
                                    D3DFORMAT format, D3DPOOL pool) {
    if (!device || !device->D3DDevice) return E_POINTER;
    IDirect3DTexture8* texture = NULL;
    HRESULT hr = device->D3DDevice->CreateTexture(
        static_cast<UINT>(width), static_cast<UINT>(height), 1, usage, format, pool, &texture);
    if (hr < 0) return hr;
    IDirect3DVertexBuffer8* buffer = NULL;
    hr = device->D3DDevice->CreateVertexBuffer(QuadBufferBytes, 0, QuadVertexFormat,
                                               D3DPOOL_DEFAULT, &buffer);
    if (hr < 0) {
        texture->Release();
        return hr;
    }
    // A whole-level lock still open on the old texture has to end before that texture is released.
    if (Locked && Texture) Texture->UnlockRect(0);
    LeaveShare();
    DropSpare();
    if (Surface) Surface->Release();
    if (Texture) Texture->Release();
    if (QuadBuffer) QuadBuffer->Release();
    Surface = NULL;
    Texture = texture;
    QuadBuffer = buffer;
    MadeBy = device->D3DDevice;
    TextureWidth = width;
    TextureHeight = height;
    Locked = 0;
    Bits = NULL;
    Pitch = 0;
    // The cached values described the released quad buffer; the new one has not been written with
    // them.
    std::memset(&Cache, 0, sizeof Cache);
    // The device makes new textures with every pixel 0.
    KnownUniform = usage == 0 ? 1 : 0;
    UniformValue = 0;
    WrittenArea = RECT{0, 0, 0, 0};
    ++ContentVersion;
    Identity = NextIdentity.fetch_add(1);
    // Whatever was copied into the old texture is gone, so CopyFrom must not take the new one for
    // an up-to-date copy.
    CopiedIdentity = 0;
    RowsLocked = 0;
    return S_OK;
}

HRESULT CTexture::Allocate(CGraphicsDevice* device, int width, int height, D3DFORMAT format,
                           D3DPOOL pool) {
    return AllocateWithUsage(device, width, height, 0, format, pool);
}

HRESULT CTexture::AllocateRenderTarget(CGraphicsDevice* device, int width, int height,
                                       D3DFORMAT format, D3DPOOL pool) {
    return AllocateWithUsage(device, width, height, D3DUSAGE_RENDERTARGET, format, pool);
}

// The pointer is lent without an extra reference. It is dropped by ReleaseSurface and whenever the
// object changes storage, through allocation, ShareWith or OwnStorage, so fetch it again rather
// than keep it across those calls.
IDirect3DSurface8* CTexture::GetSurface() {
    if (!Texture) return NULL;
    if (!Surface && Texture->GetSurfaceLevel(0, &Surface) < 0) Surface = NULL;
    return Surface;
}

int CTexture::ReleaseSurface() {
    if (Surface) Surface->Release();
    Surface = NULL;
    return 0;
}

// Locks are not counted: a second Lock returns the same bits, and a single Unlock ends the lock
// for both callers. Shared storage is exchanged for storage of its own first, with the pixels
// carried over, as writes would otherwise show up in the other holders.
BYTE* CTexture::Lock(UINT level) {
    if (Locked) return Bits;
    if (!Texture || !OwnStorage(false)) return NULL;
    D3DSURFACE_DESC desc;
    if (Texture->GetLevelDesc(level, &desc) < 0) return NULL;
    for (int attempt = 0; attempt < 2; ++attempt) {
        D3DLOCKED_RECT locked;
        if (Texture->LockRect(level, &locked, NULL, D3DLOCK_NOSYSLOCK) >= 0) {
            LockedFormat = desc.Format;
            Pitch = locked.Pitch;
            Bits = static_cast<BYTE*>(locked.pBits);
            Locked = 1;
            // Whoever locks the whole level may write any of it.
            MarkWritten(RECT{0, 0, static_cast<LONG>(desc.Width), static_cast<LONG>(desc.Height)});
            return Bits;
        }
    }
    return NULL;
}

// Raising ContentVersion makes CopyFrom's remembered versions stale on both sides: this texture no
// longer counts as an unchanged copy, and copies made from it no longer count as current.
void CTexture::MarkWritten(const RECT& area) {
    UniteArea(WrittenArea, area);
    ++ContentVersion;
}

// RowsLocked records how the area lock was obtained: 0 for none, 1 for a Direct3D lock taken here,
// 2 for a borrowed part of an open whole lock. Area locks do not nest, so a second one gives NULL
// until UnlockRows.
BYTE* CTexture::LockArea(const RECT& area, bool forWriting) {
    if (!Texture || RowsLocked) return NULL;
    if (Locked) {
        // Inside a whole lock: its bits, which the whole lock keeps.
        if (forWriting) MarkWritten(area);
        RowsLocked = 2;
        // The address of the area's first pixel: with a pitch of 1024 and four-byte pixels, top 3
        // and left 5 give 3 * 1024 + 5 * 4 = 3092 bytes past Bits.
        return Bits + static_cast<size_t>(area.top) * Pitch +
               static_cast<size_t>(area.left) * (FourBytesPerPixel(LockedFormat) ? 4 : 2);
    }
    // Only writers need storage of their own; a read-only lock may look straight at the shared
    // pixels and leaves the share intact.
    if (forWriting && !OwnStorage(false)) return NULL;
    D3DSURFACE_DESC desc;
    if (Texture->GetLevelDesc(0, &desc) < 0) return NULL;
    const DWORD flags = D3DLOCK_NOSYSLOCK | (forWriting ? 0 : D3DLOCK_READONLY);
    for (int attempt = 0; attempt < 2; ++attempt) {
        D3DLOCKED_RECT locked;
        if (Texture->LockRect(0, &locked, &area, flags) >= 0) {
            LockedFormat = desc.Format;
            Pitch = locked.Pitch;
            RowsLocked = 1;
            if (forWriting) MarkWritten(area);
            return static_cast<BYTE*>(locked.pBits);
        }
    }
    return NULL;
}

// The range is clipped to the texture, so the returned pointer belongs to the first row left after
// clipping. For top -4 and bottom 10 it points to row 0, and the caller must skip its own first
// four rows.
BYTE* CTexture::LockRows(int top, int bottom) {
    if (top < 0) top = 0;
    if (bottom > Height()) bottom = Height();
    if (bottom <= top) return NULL;
    return LockArea(RECT{0, top, static_cast<LONG>(Width()), bottom}, true);
}

// State 2 only forgets the area: the Direct3D lock belongs to whoever called Lock and must stay
// open for them.
void CTexture::UnlockRows() {
    if (RowsLocked == 1 && Texture) Texture->UnlockRect(0);
    RowsLocked = 0;
}

HRESULT CTexture::Unlock(UINT level) {
    if (!Locked) return 0;
    HRESULT hr = Texture->UnlockRect(level);
    if (hr >= 0) Locked = 0;
    Bits = NULL;
    return hr;
}

HRESULT CTexture::Fill(DWORD value) {
    if (!Texture) return E_POINTER;
    // Every pixel is replaced: storage of its own need not take the shared
    // pixels first.
    if (!Locked && !OwnStorage(true)) return D3DERR_INVALIDCALL;
    D3DSURFACE_DESC desc;
    if (Texture->GetLevelDesc(0, &desc) < 0) return D3DERR_INVALIDCALL;
    const UINT bytesPerPixel = FourBytesPerPixel(desc.Format) ? 4 : 2;
    if (Locked) {
        // Under a lock of the caller's: all of it, and the lock ends here.
        for (UINT y = 0; y < desc.Height; ++y)
            FillPixels(Bits + static_cast<size_t>(y) * Pitch, desc.Width, bytesPerPixel, value);
        // The caller's lock is consumed, so the pointer they got from Lock is invalid once Fill
        // returns. A later Fill after this one rewrites the whole texture, as the value is not
        // remembered on this path.
        Unlock(0);
        KnownUniform = 0;
        return 0;
    }
    // A 16-bit texture stores only the low word, so UniformValue keeps just that: fills with
    // 0x12345678 and 0x5678 then compare as the same value.
    const DWORD pixel = bytesPerPixel == 4 ? value : value & 0xFFFF;
    // Where the texture already holds the value only what was written since
    // needs it again.
    RECT area = {0, 0, static_cast<LONG>(desc.Width), static_cast<LONG>(desc.Height)};
    if (KnownUniform && UniformValue == pixel) {
        // Nothing was written since the last fill with this value. Otherwise only the written box
        // is cleared: on a 640 x 480 texture filled with 0 and written in {0,10,200,30}, Fill(0)
        // touches 200 x 20 pixels.
        if (EmptyArea(WrittenArea)) return 0;
        area = WrittenArea;
    }
    BYTE* bits = LockArea(area, true);
    if (!bits) return D3DERR_INVALIDCALL;
    const size_t width = static_cast<size_t>(area.right - area.left);
    for (LONG y = 0; y < area.bottom - area.top; ++y)
        FillPixels(bits + static_cast<size_t>(y) * Pitch, width, bytesPerPixel, value);
    UnlockRows();
    // These must follow LockArea, which has just added the filled area to WrittenArea; resetting
    // it earlier would leave the texture marked as written.
    KnownUniform = 1;
    UniformValue = pixel;
    WrittenArea = RECT{0, 0, 0, 0};
    return 0;
}

// Pixels equal to key in all 32 bits, alpha included, become 0 and thus fully transparent; the
// same colour with another alpha stays.
HRESULT CTexture::ApplyColourKey(DWORD key) {
    if (!Texture) return E_POINTER;
    ReplaceColour(0, key); // a failed lock changes nothing and is not reported
    return 0;
}

// Only 32-bit textures are rewritten; the textures the engine hands these
// operations are all A8R8G8B8.
HRESULT CTexture::ReplaceColour(DWORD newColour, DWORD oldColour) {
    if (!Texture) return E_POINTER;
    // A texture of one value that is not oldColour stays as it is.
    if (!Locked && KnownUniform && EmptyArea(WrittenArea) &&
        (UniformValue != oldColour || newColour == oldColour))
        return 0;
    // If the caller already holds a whole lock, Lock hands back its bits and the Unlock below ends
    // that lock too.
    BYTE* bits = Lock(0);
    if (!bits) return D3DERR_INVALIDCALL;
    D3DSURFACE_DESC desc;
    Texture->GetLevelDesc(0, &desc);
    if (FourBytesPerPixel(desc.Format)) {
        for (UINT y = 0; y < desc.Height; ++y) {
            DWORD* p = reinterpret_cast<DWORD*>(bits + static_cast<size_t>(y) * Pitch);
            for (UINT x = 0; x < desc.Width; ++x)
                if (p[x] == oldColour) p[x] = newColour;
        }
    }
    Unlock(0);
    return 0;
}

// Tries the cheapest way first: nothing when the pixels are known to be current, then sharing the
// storage, then copying only the area that can differ, and last CopyAllFrom. Sizes need only agree
// in pixel count, so 64 x 32 into 32 x 64 is accepted. Any whole lock on either side leads
// directly to CopyAllFrom, which ends it.
HRESULT CTexture::CopyFrom(CTexture* source) {
    if (!Texture || !source) return E_POINTER;
    if (static_cast<long long>(Width()) * Height() !=
        static_cast<long long>(source->Width()) * source->Height())
        return D3DERR_INVALIDCALL;
    if (!source->Texture || Locked || source->Locked) return CopyAllFrom(source);
    // Already a copy of the source as it is now: nothing to do.
    if (Texture == source->Texture ||
        (CopiedIdentity == source->Identity && CopiedVersion == source->ContentVersion &&
         VersionAfterCopy == ContentVersion))
        return 0;
    // Equal pixels of one shape share the source's storage until either is
    // written: nothing is copied here or sent to GL again.
    if (ShareWith(source)) return 0;
    D3DSURFACE_DESC from, to;
    if (source->Texture->GetLevelDesc(0, &from) < 0 || Texture->GetLevelDesc(0, &to) < 0)
        return D3DERR_INVALIDCALL;
    if (!FourBytesPerPixel(from.Format) || !FourBytesPerPixel(to.Format))
        return CopyAllFrom(source);
    // Two textures of one shape that each hold one value outside what was
    // written differ at most there.
    if (from.Width != to.Width || from.Height != to.Height || !KnownUniform ||
        !source->KnownUniform || UniformValue != source->UniformValue)
        return CopyAllFrom(source);
    // Outside its own WrittenArea each texture holds the common value, so a pixel can differ only
    // inside one of the two areas. The destination's area counts as well: its old pixels there
    // must be overwritten with the source's.
    RECT area = WrittenArea;
    UniteArea(area, source->WrittenArea);
    if (!EmptyArea(area)) {
        BYTE* in = source->LockArea(area, false);
        if (!in) return D3DERR_INVALIDCALL;
        const int inPitch = source->Pitch;
        BYTE* out = LockArea(area, true);
        if (!out) {
            source->UnlockRows();
            return D3DERR_INVALIDCALL;
        }
        const size_t bytes = static_cast<size_t>(area.right - area.left) * 4;
        for (LONG y = 0; y < area.bottom - area.top; ++y)
            std::memcpy(out + static_cast<size_t>(y) * Pitch, in + static_cast<size_t>(y) * inPitch,
                        bytes);
        source->UnlockRows();
        UnlockRows();
    }
    // LockArea had widened this to the joint area, but the pixels now equal the source's, so the
    // source's smaller area describes them exactly and keeps the next fill or copy small.
    WrittenArea = source->WrittenArea;
    CopiedIdentity = source->Identity;
    CopiedVersion = source->ContentVersion;
    // Taken after the write lock raised ContentVersion; an earlier value would make the copy look
    // changed at once.
    VersionAfterCopy = ContentVersion;
    return 0;
}

// Only unlinks; on a ring of one it changes nothing. The reference to the shared texture remains,
// and the caller has to release it or go on holding it.
void CTexture::LeaveShare() {
    ShareNext->SharePrev = SharePrev;
    SharePrev->ShareNext = ShareNext;
    ShareNext = SharePrev = this;
}

void CTexture::DropSpare() {
    if (Spare.Texture) Spare.Texture->Release();
    Spare.Texture = NULL;
}

namespace {

// Usage and pool count too, because textures that pass this test stand in for one another as
// storage.
bool SameShape(const D3DSURFACE_DESC& a, const D3DSURFACE_DESC& b) {
    return a.Width == b.Width && a.Height == b.Height && a.Format == b.Format &&
           a.Usage == b.Usage && a.Pool == b.Pool;
}

} // namespace

int CTexture::ShareWith(CTexture* source) {
    D3DSURFACE_DESC from, to;
    if (source->Texture->GetLevelDesc(0, &from) < 0 || Texture->GetLevelDesc(0, &to) < 0) return 0;
    // Render targets are drawn into by the device, never through a lock.
    if (!SameShape(from, to) || from.Usage != 0 || RowsLocked || source->RowsLocked) return 0;
    // Storage already shared lives on with its other holders, so only this object's reference
    // goes. Storage held alone is moved into Spare with its reference, replacing an older spare,
    // and is therefore not released here.
    if (SharesStorage()) {
        LeaveShare();
        Texture->Release();
    } else {
        DropSpare();
        Spare = KeptStorage{Texture, KnownUniform, UniformValue, WrittenArea, Identity};
    }
    if (Surface) Surface->Release();
    Surface = NULL;
    Texture = source->Texture;
    Texture->AddRef();
    // Links this object in directly after source. The old neighbour's back link is set while
    // source->ShareNext still leads to it, so the last two assignments must keep their order.
    ShareNext = source->ShareNext;
    SharePrev = source;
    source->ShareNext->SharePrev = this;
    source->ShareNext = this;
    KnownUniform = source->KnownUniform;
    UniformValue = source->UniformValue;
    WrittenArea = source->WrittenArea;
    // Identity follows the Direct3D texture, so holders of one storage carry the same number,
    // while each object goes on counting its own ContentVersion.
    Identity = source->Identity;
    ++ContentVersion;
    CopiedIdentity = source->Identity;
    CopiedVersion = source->ContentVersion;
    VersionAfterCopy = ContentVersion;
    return 1;
}

// Finds a texture of the same shape, fills it with the shared pixels unless they are about to be
// replaced, and only then leaves the ring. The other holders keep the old storage and see no
// change.
int CTexture::OwnStorage(bool overwriteAll) {
    if (!SharesStorage()) return 1;
    D3DSURFACE_DESC desc;
    if (Texture->GetLevelDesc(0, &desc) < 0) return 0;
    // Storage kept by this holder or another one of the ring, else new
    // storage (all 0, as the device makes it).
    KeptStorage own{NULL, 1, 0, {0, 0, 0, 0}, 0};
    // Walks the ring once, starting with this object's own spare, and so must run before
    // LeaveShare. If A became a copy of B, A holds the spare; when B writes first it takes A's,
    // and A is left as sole holder of the formerly shared storage.
    for (CTexture* t = this;;) {
        D3DSURFACE_DESC kept;
        if (t->Spare.Texture && t->Spare.Texture->GetLevelDesc(0, &kept) >= 0 &&
            SameShape(kept, desc)) {
            own = t->Spare;
            // The reference moves to own, so the former keeper must not release it as well.
            t->Spare.Texture = NULL;
            break;
        }
        t = t->ShareNext;
        if (t == this) break;
    }
    if (!own.Texture) {
        if (!MadeBy || MadeBy->CreateTexture(desc.Width, desc.Height, 1, 0, desc.Format, desc.Pool,
                                             &own.Texture) < 0)
            return 0;
        // Kept storage brings its old Identity along; storage just created needs a fresh number.
        own.Identity = NextIdentity.fetch_add(1);
    }
    if (!overwriteAll) {
        // The shared pixels go into the new storage: where both hold one
        // value outside what was written, only what was written on either
        // side can differ.
        RECT area = {0, 0, static_cast<LONG>(desc.Width), static_cast<LONG>(desc.Height)};
        // For example, if both hold 0 outside {0,0,10,10} and {0,20,10,30}, only {0,0,10,30} is
        // copied. If the values differ or either is unknown, the whole level is.
        if (own.KnownUniform && KnownUniform && own.UniformValue == UniformValue) {
            area = own.WrittenArea;
            UniteArea(area, WrittenArea);
        }
        if (!EmptyArea(area)) {
            D3DLOCKED_RECT in, out;
            if (Texture->LockRect(0, &in, &area, D3DLOCK_NOSYSLOCK | D3DLOCK_READONLY) < 0) {
                own.Texture->Release();
                return 0;
            }
            if (own.Texture->LockRect(0, &out, &area, D3DLOCK_NOSYSLOCK) < 0) {
                Texture->UnlockRect(0);
                own.Texture->Release();
                return 0;
            }
            const size_t bytes = static_cast<size_t>(area.right - area.left) *
                                 (FourBytesPerPixel(desc.Format) ? 4 : 2);
            for (LONG y = 0; y < area.bottom - area.top; ++y)
                std::memcpy(static_cast<BYTE*>(out.pBits) + static_cast<size_t>(y) * out.Pitch,
                            static_cast<const BYTE*>(in.pBits) + static_cast<size_t>(y) * in.Pitch,
                            bytes);
            own.Texture->UnlockRect(0);
            Texture->UnlockRect(0);
        }
        // The pixels are the shared ones: what is known of them stays.
    } else {
        // The old pixels of the new storage stay until the caller overwrites them, so its own
        // record applies. Fill gains from this: if a spare already holds the wanted value, only
        // the spare's WrittenArea is cleared.
        KnownUniform = own.KnownUniform;
        UniformValue = own.UniformValue;
        WrittenArea = own.WrittenArea;
    }
    LeaveShare();
    // The kept surface belongs to the texture being given up; GetSurface fetches one from the new
    // texture on demand.
    if (Surface) Surface->Release();
    Surface = NULL;
    Texture->Release();
    Texture = own.Texture;
    Identity = own.Identity;
    ++ContentVersion;
    return 1;
}

// Both textures must hold 32-bit pixels: width x height of them are copied,
// and a 16-bit side would be overrun.
HRESULT CTexture::CopyAllFrom(CTexture* source) {
    // Remembered because it decides how the source is let go: a whole lock of the caller's is
    // ended, while an area lock taken here is closed with UnlockRows.
    const int sourceLocked = source->Locked;
    BYTE* from = sourceLocked ? source->Bits
                              : source->LockArea(RECT{0, 0, static_cast<LONG>(source->Width()),
                                                      static_cast<LONG>(source->Height())},
                                                 false);
    if (!from) return D3DERR_INVALIDCALL;
    const int fromPitch = source->Pitch;
    auto releaseSource = [&] {
        if (sourceLocked)
            source->Unlock(0);
        else
            source->UnlockRows();
    };
    BYTE* to = Lock(0);
    if (!to) {
        releaseSource();
        return D3DERR_INVALIDCALL;
    }
    // LockedFormat is set by locking, so this test can only come after both locks, and both have
    // to be undone when it fails.
    if (!FourBytesPerPixel(source->LockedFormat) || !FourBytesPerPixel(LockedFormat)) {
        releaseSource();
        Unlock(0);
        return D3DERR_INVALIDCALL;
    }
    // Pixels are copied in row-major order, so textures of different shapes
    // but the same pixel count still copy pixel i to pixel i. Runs between
    // the ends of a source row and a destination row go in one memcpy.
    const size_t sw = static_cast<size_t>(source->Width());
    const size_t dw = static_cast<size_t>(Width());
    size_t left = static_cast<size_t>(Width()) * static_cast<size_t>(Height());
    size_t sx = 0, sy = 0, dx = 0, dy = 0;
    while (left > 0) {
        // Each run stops at whichever row ends first. Copying 3 x 2 into 2 x 3 gives runs of 2, 1,
        // 1 and 2 pixels, six in all; with equal widths each run is one full row.
        const size_t run = std::min({sw - sx, dw - dx, left});
        std::memcpy(to + dy * Pitch + dx * 4, from + sy * fromPitch + sx * 4, run * 4);
        left -= run;
        sx += run;
        dx += run;
        if (sx == sw) sx = 0, ++sy;
        if (dx == dw) dx = 0, ++dy;
    }
    releaseSource();
    Unlock(0);
    // The pixels now come from a source whose uniform value was not compared, so the next Fill has
    // to write everything.
    KnownUniform = 0;
    CopiedIdentity = source->Identity;
    CopiedVersion = source->ContentVersion;
    VersionAfterCopy = ContentVersion;
    return 0;
}

// dx and dy do not move the picture, which is placed at the top-left corner and cut to the
// texture. Negative values only decide whether anything is written: an image 64 wide with dx -100
// has an effective width of 0, so nothing is. A whole lock held by the caller is ended on success.
HRESULT CTexture::UploadImage(const CMrlImage* image, int dx, int dy) {
    if (!Texture) return E_POINTER;
    D3DSURFACE_DESC desc;
    if (Texture->GetLevelDesc(0, &desc) < 0) return D3DERR_INVALIDCALL;
    const long long imageWidth = image ? image->Header.width : 0;
    const long long imageHeight = image ? image->Header.height : 0;
    long long effectiveWidth = imageWidth, effectiveHeight = imageHeight;
    if (dx < 0) effectiveWidth = imageWidth > -static_cast<long long>(dx) ? imageWidth + dx : 0;
    if (dy < 0) effectiveHeight = imageHeight > -static_cast<long long>(dy) ? imageHeight + dy : 0;
    const long long rows = desc.Height < imageHeight ? desc.Height : imageHeight;
    const long long columns = desc.Width < imageWidth ? desc.Width : imageWidth;
    if (effectiveWidth <= 0 || effectiveHeight <= 0 || !image->Rgb ||
        !FourBytesPerPixel(desc.Format) || rows <= 0 || columns <= 0) {
        // Nothing is written; the lock alone tells whether the texture takes
        // pixels at all.
        BYTE* bits = Locked ? Bits : LockArea(RECT{0, 0, 1, 1}, false);
        if (!bits) return D3DERR_INVALIDCALL;
        if (Locked)
            Unlock(0);
        else
            UnlockRows();
        return 0;
    }
    // Only the picture's rectangle is locked, and so sent to the screen.
    const int wasLocked = Locked;
    BYTE* bits =
        wasLocked ? Bits
                  : LockArea(RECT{0, 0, static_cast<LONG>(columns), static_cast<LONG>(rows)}, true);
    if (!bits) return D3DERR_INVALIDCALL;
    for (long long k = 0; k < rows; ++k) {
        const BYTE* rgb = image->Rgb + k * imageWidth * 3;
        const BYTE* alpha = image->Alpha ? image->Alpha + k * imageWidth : NULL;
        // Rows of the image are stored bottom-up, so row 0 goes to the lowest row written. With a
        // 300-row image on a 256-row texture, rows 0 to 255 are used, row 0 lands on texture row
        // 255 and the last 44 stored rows are left out.
        DWORD* p = reinterpret_cast<DWORD*>(bits + (rows - 1 - k) * Pitch);
        for (long long x = 0; x < columns; ++x) {
            DWORD r = rgb[x * 3], g = rgb[x * 3 + 1], b = rgb[x * 3 + 2];
            if (alpha)
                p[x] = (static_cast<DWORD>(alpha[x]) << 24) | (r << 16) | (g << 8) | b;
            else if ((r | g | b) == 0)
                p[x] = 0; // black is transparent in pictures without alpha
            else
                p[x] = 0xFF000000u | (r << 16) | (g << 8) | b;
        }
    }
    if (wasLocked)
        Unlock(0);
    else
        UnlockRows();
    return 0;
}

HRESULT CTexture::LoadImage(LPCSTR path) {
    CMrlImage image;
    if (image.Load(path) < 0) return 1;
    int dx = static_cast<int>((static_cast<UINT>(Width()) - image.Header.width) / 2);
    int dy = Height() - static_cast<int>(image.Header.height);
    HRESULT hr = UploadImage(&image, dx, dy);
    image.Clear();
    return hr;
}

// Answers from the records alone, without reading pixels, so 0 means "not known": a texture
// painted black through a lock also gives 0.
int CTexture::KnownBlack() const {
    return Texture && !Locked && !RowsLocked && KnownUniform && EmptyArea(WrittenArea) &&
           (UniformValue & 0x00FFFFFFu) == 0;
}

// Reads through read-only area locks, so neither texture's share, WrittenArea or ContentVersion
// changes. A failed lock also gives 0, so 0 does not prove that the pixels differ.
int CTexture::SamePixels(CTexture* other) {
    if (!other || !Texture || !other->Texture || Locked || RowsLocked || other->Locked ||
        other->RowsLocked || Width() != other->Width() || Height() != other->Height())
        return 0;
    if (Texture == other->Texture) return 1;
    D3DSURFACE_DESC mine, theirs;
    if (Texture->GetLevelDesc(0, &mine) < 0 || other->Texture->GetLevelDesc(0, &theirs) < 0 ||
        mine.Width != theirs.Width || mine.Height != theirs.Height || mine.Format != theirs.Format)
        return 0;
    const RECT all = {0, 0, static_cast<LONG>(mine.Width), static_cast<LONG>(mine.Height)};
    const BYTE* a = LockArea(all, false);
    if (!a) return 0;
    const int pitchA = Pitch;
    const BYTE* b = other->LockArea(all, false);
    if (!b) {
        UnlockRows();
        return 0;
    }
    const int pitchB = other->Pitch;
    // Only the pixel bytes of a row are compared; the two pitches may differ, and padding after
    // the pixels has no defined content.
    const size_t bytes = static_cast<size_t>(mine.Width) * (FourBytesPerPixel(mine.Format) ? 4 : 2);
    int same = 1;
    for (UINT y = 0; same && y < mine.Height; ++y)
        same = std::memcmp(a + static_cast<size_t>(y) * pitchA, b + static_cast<size_t>(y) * pitchB,
                           bytes) == 0;
    other->UnlockRows();
    UnlockRows();
    return same;
}

// The stored level is one higher than the argument, so 0 becomes 1 and 255 becomes 256. A negative
// number passed in arrives as a huge UINT and is capped at 255.
UINT CTexture::SetAlphaLevel(UINT a) {
    UINT level = a < 255 ? a : 255;
    AlphaLevelValue = static_cast<int>(level) + 1;
    return level;
}

// Positions count from the centre: px = Width() / 2 gives 1 less the bias, the right edge of clip
// space.
float CTexture::ClipX(float px) {
    float w = static_cast<float>(static_cast<UINT>(Width()));
    return 2.0f * px / w - ClipXBias;
}

// The sign is turned because pixel rows count downwards while clip space points up: py = Height()
// / 2 gives -1 plus the bias, the bottom edge.
float CTexture::ClipY(float py) {
    float h = static_cast<float>(static_cast<UINT>(Height()));
    return -2.0f * py / h + ClipYBias;
}

// The quarter texel taken off the width stretches the coordinate slightly: at width 256, px 256
// gives 256 / 255.75, about 1.001, while px 0 stays 0.
float CTexture::TexCoordU(float px) {
    return px / (static_cast<float>(static_cast<UINT>(Width())) - 0.25f);
}

float CTexture::TexCoordV(float py) {
    return py / (static_cast<float>(static_cast<UINT>(Height())) - 0.25f);
}
