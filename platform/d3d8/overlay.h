// Bitmaps the layer lays over the window after the picture reached it: the
// input method's composition (platform/imm) and the menu strip with its
// pop-up (platform/win32). Present calls their drawers on the main thread, in
// the device's GL context, with the window's framebuffer bound for drawing.
#pragma once

#include "platform/types.h"

// One overlay bitmap's texture, made in the GL context that first draws it
// (a new context, from a new device, gets a new one, also when it has the
// address of a deleted one) and sent to GL again only when the bitmap's
// serial changed.
struct D3D8OverlayTexture {
    unsigned long long Context = 0; // the serial of the GL context the texture lives in
    unsigned Texture = 0;
    unsigned Serial = 0; // of the pixels last sent
    bool Loaded = false;
};

// Copies width x height ARGB pixels (row 0 at the top) onto the bound draw
// framebuffer, stretched with nearest sampling over target (drawable pixels,
// rows counted from the top of a drawable of drawableHeight rows), without
// blending. serial names the pixels: pixels under the serial the texture
// already holds are not sent again. Every GL state the copy changes is put
// back as it was.
void D3D8DrawOverlay(D3D8OverlayTexture& texture, const DWORD* pixels, int width, int height,
                     unsigned serial, const RECT& target, int drawableHeight);
