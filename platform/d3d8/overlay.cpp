// Overlay bitmaps over the window: each keeps its texture, attached in turn to
// one read framebuffer per GL context and blitted onto the window's
// framebuffer. The blit turns the bitmap upright: its row 0 (the top) is GL
// row 0 of the texture, while the window's GL rows count from the bottom.
#include "platform/d3d8/overlay.h"

#include "platform/d3d8/gl_context.h"

#include <SDL.h>
#include <epoxy/gl.h>

namespace {

// The read framebuffer the overlays' textures are attached to, made in the
// context that first draws one (main thread).
struct OverlayFramebuffer {
    unsigned long long Context = 0; // the serial of its GL context
    GLuint Name = 0;
} Shared;

// The unpack state a texture upload relies on, set for the upload and put
// back afterwards.
class UnpackState {
public:
    UnpackState() {
        glGetIntegerv(GL_PIXEL_UNPACK_BUFFER_BINDING, &Buffer);
        glGetIntegerv(GL_UNPACK_ALIGNMENT, &Alignment);
        glGetIntegerv(GL_UNPACK_ROW_LENGTH, &RowLength);
        glGetIntegerv(GL_UNPACK_SKIP_ROWS, &SkipRows);
        glGetIntegerv(GL_UNPACK_SKIP_PIXELS, &SkipPixels);
        glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
        glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
    }
    ~UnpackState() {
        glPixelStorei(GL_UNPACK_ALIGNMENT, Alignment);
        glPixelStorei(GL_UNPACK_ROW_LENGTH, RowLength);
        glPixelStorei(GL_UNPACK_SKIP_ROWS, SkipRows);
        glPixelStorei(GL_UNPACK_SKIP_PIXELS, SkipPixels);
        glBindBuffer(GL_PIXEL_UNPACK_BUFFER, static_cast<GLuint>(Buffer));
    }
    UnpackState(const UnpackState&) = delete;
    UnpackState& operator=(const UnpackState&) = delete;

private:
    GLint Buffer = 0, Alignment = 0, RowLength = 0, SkipRows = 0, SkipPixels = 0;
};

} // namespace

void D3D8DrawOverlay(D3D8OverlayTexture& texture, const DWORD* pixels, int width, int height,
                     unsigned serial, const RECT& target, int drawableHeight) {
    if (!pixels || width <= 0 || height <= 0) return;
    const unsigned long long context = D3D8CurrentContextSerial();
    if (!context) return;

    GLint readFramebuffer = 0, boundTexture = 0, activeTexture = 0;
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &readFramebuffer);
    glGetIntegerv(GL_ACTIVE_TEXTURE, &activeTexture);
    glActiveTexture(GL_TEXTURE0);
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &boundTexture);
    const GLboolean scissor = glIsEnabled(GL_SCISSOR_TEST);

    // A new device made a new context; the old objects went with the old one.
    if (Shared.Context != context) {
        Shared = OverlayFramebuffer{context, 0};
        glGenFramebuffers(1, &Shared.Name);
    }
    if (texture.Context != context) {
        texture = D3D8OverlayTexture{};
        texture.Context = context;
        GLuint name = 0;
        glGenTextures(1, &name);
        texture.Texture = name;
    }
    glBindTexture(GL_TEXTURE_2D, texture.Texture);
    if (!texture.Loaded || texture.Serial != serial) {
        UnpackState unpack;
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_BGRA,
                     GL_UNSIGNED_INT_8_8_8_8_REV, pixels);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        texture.Serial = serial;
        texture.Loaded = true;
    }
    glBindFramebuffer(GL_READ_FRAMEBUFFER, Shared.Name);
    glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D,
                           texture.Texture, 0);
    glDisable(GL_SCISSOR_TEST);
    glBlitFramebuffer(0, 0, width, height, target.left, drawableHeight - target.top, target.right,
                      drawableHeight - target.bottom, GL_COLOR_BUFFER_BIT, GL_NEAREST);

    glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(readFramebuffer));
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(boundTexture));
    glActiveTexture(static_cast<GLenum>(activeTexture));
    if (scissor) glEnable(GL_SCISSOR_TEST);
}
