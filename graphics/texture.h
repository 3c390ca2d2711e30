// CTexture: one single-level Direct3D texture with its size, the state of a
// lock on its pixels and the small vertex buffer of the quad it is drawn with.
#pragma once

#include "platform/d3d8.h"
#include "platform/types.h"

class CGraphicsDevice;
class CMrlImage;

// The values a texture's quad buffer was last written with; a draw with the
// same ten values reuses the buffer untouched.
struct QuadCache {
    float HalfWidth;
    float HalfHeight;
    float LeftU;
    float RightU;
    float TopV;
    float BottomV;
    DWORD Colours[4]; // in CornerAlphas order: top-left, bottom-left, top-right, bottom-right
};

class CTexture {
public:
    CTexture();
    virtual ~CTexture();
    CTexture(const CTexture&) = delete;
    CTexture& operator=(const CTexture&) = delete;

    // The size given at creation (the device overrides them with its view).
    virtual int Width();
    virtual int Height();
    // The stored alpha level, 1 to 256.
    virtual int AlphaLevel();

    // Creates the texture (one level, usage 0) and its 216-byte quad buffer,
    // replacing what the object held. E_POINTER without a device.
    HRESULT Allocate(CGraphicsDevice* device, int width, int height, D3DFORMAT format,
                     D3DPOOL pool);
    // The same with usage D3DUSAGE_RENDERTARGET.
    HRESULT AllocateRenderTarget(CGraphicsDevice* device, int width, int height, D3DFORMAT format,
                                 D3DPOOL pool);

    // Level 0's surface, fetched once and kept; NULL on a NULL object.
    IDirect3DSurface8* GetSurface();
    int ReleaseSurface();

    // Locks the whole level (two attempts); returns the bits, or the kept bits
    // when already locked; NULL when both attempts fail.
    BYTE* Lock(UINT level);
    // Ends the lock; the UnlockRect result, or 0 when not locked.
    HRESULT Unlock(UINT level);
    // Locks rows [top, bottom) of level 0 across the whole width for writing:
    // the bits of row top (the kept bits' row top when the texture is locked
    // whole already); NULL when the lock fails. Only these rows reach the
    // screen again. UnlockRows ends such a lock.
    BYTE* LockRows(int top, int bottom);
    void UnlockRows();

    HRESULT Fill(DWORD value);
    HRESULT ApplyColourKey(DWORD key);
    HRESULT ReplaceColour(DWORD newColour, DWORD oldColour);
    HRESULT CopyFrom(CTexture* source);
    // Writes a decoded image from the top-left corner (bottom image row last).
    HRESULT UploadImage(const CMrlImage* image, int dx, int dy);
    // Decodes path and uploads it; 1 when decoding fails (texture untouched),
    // else the upload's result. Test it as "not 0".
    HRESULT LoadImage(LPCSTR path);

    // Stores min(a, 255) + 1 and returns min(a, 255).
    UINT SetAlphaLevel(UINT a);

    // 1 when every pixel is known to be black (red, green and blue 0, any
    // alpha): nothing was written since the texture was filled with such a
    // value.
    int KnownBlack() const;

    // 1 when other holds the same pixels: the same storage, or storage of
    // the same size and format whose bytes are equal. 0 while either is
    // locked (its bytes may be changing).
    int SamePixels(CTexture* other);

    // Clip-space and texture-coordinate helpers over Width() and Height().
    float ClipX(float px);
    float ClipY(float py);
    float TexCoordU(float px);
    float TexCoordV(float py);

    // Writes the quad buffer's four vertices (skipped when the ten values equal
    // the cache) and returns the buffer; NULL when the lock fails.
    IDirect3DVertexBuffer8* UpdateQuad(float halfWidth, float halfHeight, float leftU, float rightU,
                                       float topV, float bottomV, const DWORD cornerColours[4]);

    IDirect3DTexture8* Texture;
    IDirect3DSurface8* Surface;
    IDirect3DVertexBuffer8* QuadBuffer;
    int TextureWidth;
    int TextureHeight;
    D3DFORMAT LockedFormat;
    int Locked;
    BYTE* Bits;
    int Pitch;
    int AlphaLevelValue;
    QuadCache Cache;

    // What is known of the pixels, so that fills and copies touch only what
    // can differ: while KnownUniform is 1 every pixel outside WrittenArea
    // holds UniformValue (a new texture is all 0). ContentVersion counts the
    // locks for writing; Identity names the Direct3D texture held.
    int KnownUniform;
    DWORD UniformValue;
    RECT WrittenArea;
    unsigned ContentVersion;
    unsigned long long Identity;
    // The texture CopyFrom last copied into this one and the versions then.
    unsigned long long CopiedIdentity;
    unsigned CopiedVersion;
    unsigned VersionAfterCopy;

private:
    // What is known of the pixels of storage this object gave up.
    struct KeptStorage {
        IDirect3DTexture8* Texture;
        int KnownUniform;
        DWORD UniformValue;
        RECT WrittenArea;
        unsigned long long Identity;
    };

    // Texture objects whose pixels are equal share one Direct3D texture (a
    // layer commit makes each shown layer a copy of its staged one): the
    // holders form a ring through ShareNext and SharePrev, and the first
    // write through any of them gives that one storage of its own again.
    CTexture* ShareNext;
    CTexture* SharePrev;
    // The device that made the texture (textures go before their device),
    // for storage of this object's own when no kept storage serves.
    IDirect3DDevice8* MadeBy;
    // The storage this object held before it joined a share, kept (with
    // what is known of its pixels) for the holder that writes first: new
    // pictures then go into memory that exists already.
    KeptStorage Spare;

    bool SharesStorage() const { return ShareNext != this; }
    void LeaveShare();
    void DropSpare();
    // Before a write: storage of this object's own. With overwriteAll the
    // caller replaces every pixel, so the shared pixels need not be copied.
    // 0 when no storage could be had (nothing changed).
    int OwnStorage(bool overwriteAll);
    // Shares source's Direct3D texture; 0 when the two cannot share.
    int ShareWith(CTexture* source);

    // Locks area of level 0; for writing it joins WrittenArea.
    BYTE* LockArea(const RECT& area, bool forWriting);
    void MarkWritten(const RECT& area);
    HRESULT CopyAllFrom(CTexture* source);
    int RowsLocked;

    HRESULT AllocateWithUsage(CGraphicsDevice* device, int width, int height, DWORD usage,
                              D3DFORMAT format, D3DPOOL pool);
};
