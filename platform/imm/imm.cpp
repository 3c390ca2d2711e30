// Input contexts over SDL2's text input. SDL's text input is one switch for
// the process: it runs while a window has a context associated and the
// context is open, and is stopped otherwise, so that no text (and no input
// method window of the system) appears while the engine takes none.
#include "platform/imm/imm_internal.h"

#include "platform/win32/window_internal.h"

#include <SDL.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

struct HIMC__ {
    COMPOSITIONFORM Form{};
    LOGFONTA Font{};
    bool HasFont = false;
    bool Open = true;
};

namespace {

// Main thread only, as the windows are.
std::vector<std::unique_ptr<HIMC__>> Contexts;
struct Association {
    HWND Window;
    HIMC Context;
};
std::vector<Association> Associations;

bool Known(HIMC context) {
    for (auto& c : Contexts)
        if (c.get() == context) return true;
    return false;
}

HIMC AssociatedWith(HWND window) {
    for (const Association& a : Associations)
        if (a.Window == window) return a.Context;
    return nullptr;
}

HWND WindowOf(HIMC context) {
    for (const Association& a : Associations)
        if (a.Context == context) return a.Window;
    return nullptr;
}

bool VideoUp() {
    return SDL_WasInit(SDL_INIT_VIDEO) != 0;
}

// The composition point in window coordinates, for the system's candidate
// list (SDL_SetTextInputRect).
void PlaceSystemWindow(HWND window, HIMC context) {
    SDL_Window* sdl = PlatformSdlWindow(window);
    if (!sdl || !VideoUp()) return;
    int w = 0, h = 0;
    SDL_GetWindowSize(sdl, &w, &h);
    RECT picture = PlatformDrawablePictureRect(sdl, w, h); // below the menu strip
    int pw = picture.right - picture.left, ph = picture.bottom - picture.top;
    POINT at = context->Form.dwStyle == CFS_POINT ? context->Form.ptCurrentPos : POINT{0, 0};
    SDL_Rect rect{picture.left + at.x * pw / 800, picture.top + at.y * ph / 600, 1, 32 * ph / 600};
    SDL_SetTextInputRect(&rect);
}

// Text input runs while some window has an open context.
void FollowState() {
    bool wanted = false;
    for (const Association& a : Associations)
        if (a.Context->Open) wanted = true;
    if (!VideoUp()) return;
    if (wanted && !SDL_IsTextInputActive()) {
        SDL_SetHint("SDL_IME_SUPPORT_EXTENDED_TEXT", "1");
        SDL_StartTextInput();
    } else if (!wanted && SDL_IsTextInputActive()) {
        SDL_StopTextInput();
    }
    if (!wanted) ImmCompositionChanged(nullptr, "", 0);
}

} // namespace

HIMC ImmCreateContext() {
    Contexts.push_back(std::make_unique<HIMC__>());
    return Contexts.back().get();
}

BOOL ImmDestroyContext(HIMC context) {
    if (!context || !Known(context)) return FALSE;
    // A window that still uses it is left without a context.
    std::erase_if(Associations, [context](const Association& a) { return a.Context == context; });
    std::erase_if(Contexts, [context](const auto& c) { return c.get() == context; });
    FollowState();
    return TRUE;
}

HIMC ImmAssociateContext(HWND window, HIMC context) {
    if (!window || (context && !Known(context))) return nullptr;
    HIMC previous = AssociatedWith(window);
    std::erase_if(Associations, [window, context](const Association& a) {
        return a.Window == window || (context && a.Context == context);
    });
    if (context) {
        Associations.push_back(Association{window, context});
        PlaceSystemWindow(window, context);
    }
    FollowState();
    return previous;
}

HIMC ImmGetContext(HWND window) {
    return window ? AssociatedWith(window) : nullptr;
}

BOOL ImmReleaseContext(HWND window, HIMC context) {
    return window && context && Known(context) ? TRUE : FALSE;
}

BOOL ImmGetOpenStatus(HIMC context) {
    if (!context || !Known(context) || !WindowOf(context)) return FALSE;
    return context->Open && VideoUp() && SDL_IsTextInputActive() ? TRUE : FALSE;
}

BOOL ImmSetOpenStatus(HIMC context, BOOL open) {
    if (!context || !Known(context)) return FALSE;
    context->Open = open != FALSE;
    FollowState();
    return TRUE;
}

BOOL ImmGetConversionStatus(HIMC context, DWORD* conversion, DWORD* sentence) {
    if (!context || !Known(context)) return FALSE;
    // SDL does not tell the input method's mode: while something is being
    // composed it is the native full-shape (hiragana) mode, otherwise the
    // keys go straight through.
    if (conversion) {
        const DWORD* pixels = nullptr;
        int w = 0, h = 0;
        POINT at{};
        bool composing = WindowOf(context) && ImmCompositionBitmap(&pixels, &w, &h, &at);
        *conversion = composing ? IME_CMODE_NATIVE | IME_CMODE_FULLSHAPE : IME_CMODE_CHARCODE;
    }
    if (sentence) *sentence = 0;
    return TRUE;
}

BOOL ImmSetCompositionWindow(HIMC context, const COMPOSITIONFORM* form) {
    if (!context || !form || !Known(context)) return FALSE;
    const COMPOSITIONFORM& f = context->Form;
    if (f.dwStyle == form->dwStyle && f.ptCurrentPos.x == form->ptCurrentPos.x &&
        f.ptCurrentPos.y == form->ptCurrentPos.y)
        return TRUE; // where it stands already
    context->Form = *form;
    if (HWND window = WindowOf(context)) PlaceSystemWindow(window, context);
    ImmCompositionChanged(WindowOf(context), nullptr, -1);
    return TRUE;
}

BOOL ImmSetCompositionFontA(HIMC context, const LOGFONTA* font) {
    if (!context || !font || !Known(context)) return FALSE;
    LOGFONTA next = *font;
    next.lfFaceName[LF_FACESIZE - 1] = 0;
    if (context->HasFont && std::memcmp(&context->Font, &next, sizeof next) == 0) return TRUE;
    context->Font = next;
    context->HasFont = true;
    ImmCompositionChanged(WindowOf(context), nullptr, -1);
    return TRUE;
}

// What the composition overlay needs of the window's context.
bool ImmContextLook(HWND window, POINT* at, LOGFONTA* font, bool* hasFont) {
    HIMC context = AssociatedWith(window);
    if (!context || !context->Open) return false;
    *at = context->Form.dwStyle == CFS_POINT ? context->Form.ptCurrentPos : POINT{0, 0};
    *font = context->Font;
    *hasFont = context->HasFont;
    return true;
}
