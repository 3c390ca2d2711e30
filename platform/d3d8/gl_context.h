// Inside the Direct3D 8 area: the GL context a device and its resources
// share, and the reference count of the layer's COM objects.
#pragma once

#include <SDL.h>
#include <epoxy/gl.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/types.h"

// ---------------------------------------------------------------------------
// The GL context shared by a device and every resource made on it. The last
// owner destroys it. GL objects released on other threads wait in Pending
// until the owning thread next draws or presents.
struct GlContext {
    SDL_Window* Window = NULL;
    Uint32 WindowId = 0;
    SDL_GLContext Context = NULL;
    std::uint64_t Serial = 0; // from Register
    std::thread::id Owner;
    std::mutex PendingLock;
    std::vector<GLuint> PendingTextures;
    std::vector<GLuint> PendingBuffers;
    std::vector<GLuint> PendingFramebuffers;
    std::vector<GLuint> PendingRenderbuffers;

    bool OnOwnerThread() const { return std::this_thread::get_id() == Owner; }

    // The window may be destroyed before the device and its resources are
    // released (the engine closes its window first): then nothing more is
    // drawn, and the GL objects go with the context.
    bool WindowAlive() const { return SDL_GetWindowFromID(WindowId) == Window; }

    bool MakeCurrent() {
        if (!WindowAlive()) return false;
        if (SDL_GL_GetCurrentContext() == Context) return true;
        return SDL_GL_MakeCurrent(Window, Context) == 0;
    }

    void FlushPending() {
        std::lock_guard<std::mutex> guard(PendingLock);
        if (!PendingTextures.empty())
            glDeleteTextures(static_cast<GLsizei>(PendingTextures.size()), PendingTextures.data());
        if (!PendingBuffers.empty())
            glDeleteBuffers(static_cast<GLsizei>(PendingBuffers.size()), PendingBuffers.data());
        if (!PendingFramebuffers.empty())
            glDeleteFramebuffers(static_cast<GLsizei>(PendingFramebuffers.size()),
                                 PendingFramebuffers.data());
        if (!PendingRenderbuffers.empty())
            glDeleteRenderbuffers(static_cast<GLsizei>(PendingRenderbuffers.size()),
                                  PendingRenderbuffers.data());
        PendingTextures.clear();
        PendingBuffers.clear();
        PendingFramebuffers.clear();
        PendingRenderbuffers.clear();
    }

    // Deletes now on the owning thread, else later.
    void Delete(std::vector<GLuint> GlContext::*list, GLuint name) {
        if (!name) return;
        if (OnOwnerThread()) {
            if (!MakeCurrent()) return;
            if (list == &GlContext::PendingTextures)
                glDeleteTextures(1, &name);
            else if (list == &GlContext::PendingBuffers)
                glDeleteBuffers(1, &name);
            else if (list == &GlContext::PendingFramebuffers)
                glDeleteFramebuffers(1, &name);
            else
                glDeleteRenderbuffers(1, &name);
            return;
        }
        std::lock_guard<std::mutex> guard(PendingLock);
        (this->*list).push_back(name);
    }

    // Takes Context into the list of the layer's live contexts, with a
    // serial of its own.
    void Register();

    ~GlContext() {
        if (!Context) return;
        Unregister();
        if (MakeCurrent()) {
            FlushPending();
            SDL_GL_MakeCurrent(Window, NULL);
        } else if (SDL_GL_GetCurrentContext() == Context) {
            SDL_GL_MakeCurrent(NULL, NULL);
        }
        SDL_GL_DeleteContext(Context);
    }

private:
    void Unregister();
};

typedef std::shared_ptr<GlContext> GlContextRef;

// The serial of the layer's GL context current on this thread, 0 when none
// of the layer's is. Serials are never used again, so what lives in a context
// is known by its serial: a context made after another one was deleted may
// get the deleted one's address.
std::uint64_t D3D8CurrentContextSerial();

// A reference count as COM keeps it.
class RefCounted {
public:
    ULONG AddRefImpl() { return ++Refs; }
    bool ReleaseImpl(ULONG* left) {
        *left = --Refs;
        return *left == 0;
    }

private:
    std::atomic<ULONG> Refs{1};
};
