// Message boxes: a modal window of the layer's own, drawn with the GDI area's
// glyphs (FreeType and fontconfig, the face of the game's text), so that
// Japanese text reads whatever core X fonts the desktop has; also printed to
// standard error. The box takes every event while it is open: the other
// windows get no input (a key they saw pressed still gets its release
// afterwards), Enter answers with the first button, Escape with the last
// (OK alone: OK), a click on a button with that button, closing the box as
// Escape does. A pending SIGINT, SIGTERM or SIGHUP closes it as Escape does,
// and the program then ends. With BRIVALTE_NO_DIALOGS=1 nothing blocks: the
// box is only printed and answered with its first button. With
// BRIVALTE_DIALOG_LOG set to a file name, every box is also appended there
// with its raw code page 932 bytes: caption 0x1F text 0x1F type (hex) 0x1E,
// for scripted runs.
#include "platform/d3d8/d3d8_internal.h"
#include "platform/win32/cp932_text.h"
#include "platform/win32/text_bitmap.h"
#include "platform/win32/window_internal.h"

#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace {

void AppendToLog(LPCSTR text, LPCSTR caption, UINT type) {
    const char* path = std::getenv("BRIVALTE_DIALOG_LOG");
    if (!path || !*path) return;
    FILE* log = std::fopen(path, "ab");
    if (!log) return;
    std::fprintf(log, "%s\x1F%s\x1F%x\x1E", caption, text, type);
    std::fclose(log);
}

// The box's measures (pixels) and colours.
constexpr int TextEm = 16;
constexpr int Margin = 20;        // around the text
constexpr int LineGap = 4;        // between text lines
constexpr int MaxTextWidth = 560; // longer lines wrap
constexpr int MinWidth = 280;
constexpr int ButtonWidth = 88; // at least; a longer label widens it
constexpr int ButtonHeight = 28;
constexpr int ButtonGap = 10;
constexpr int BandPadding = 12; // above and below the buttons
constexpr DWORD TextBackground = 0xFFFFFFFF, BandColour = 0xFFF0F0F0, Ink = 0xFF000000;
constexpr DWORD ButtonFace = 0xFFE1E1E1, ButtonBorder = 0xFFADADAD;
constexpr DWORD HotFace = 0xFFE5F1FB, PressedFace = 0xFFCCE4F7, DefaultBorder = 0xFF0078D7;

struct Button {
    int Id;
    const char* Label; // code page 932
    RECT Rect{};       // in the box
};

// What a box shows and how it answers.
struct Box {
    std::vector<Button> Buttons;
    int EnterId = IDOK;  // the first button
    int EscapeId = IDOK; // the last one, or OK alone
    std::vector<std::vector<ShownChar>> Lines;
    TextBitmap Bitmap;
    int Hot = -1, Pressed = -1;
};

GlyphFont BoxFont(TextEm); // main thread

// The open box as drawn, for the tests (any thread).
std::mutex ViewLock;
bool ViewOpen = false;
PlatformMessageBoxView View;

void BuildButtons(Box& box, UINT buttons) {
    if (buttons == MB_YESNO) {
        box.Buttons = {{IDYES, "\x82\xCD\x82\xA2"},
                       {IDNO, "\x82\xA2\x82\xA2\x82\xA6"}}; // はい いいえ
    } else if (buttons == MB_OKCANCEL) {
        box.Buttons = {{IDOK, "OK"},
                       {IDCANCEL, "\x83\x4C\x83\x83\x83\x93\x83\x5A\x83\x8B"}}; // キャンセル
    } else {
        box.Buttons = {{IDOK, "OK"}};
    }
    box.EnterId = box.Buttons.front().Id;
    box.EscapeId = box.Buttons.back().Id;
}

// The text's lines: split at line feeds (a carriage return before one goes),
// each wrapped where it would pass the widest line a box takes.
void BreakLines(Box& box, const std::string& text) {
    size_t start = 0;
    for (;;) {
        size_t end = text.find('\n', start);
        std::string line = text.substr(start, end == std::string::npos ? end : end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::vector<ShownChar> row;
        int width = 0;
        for (const ShownChar& ch : PlainCharacters(line)) {
            const int w = GlyphTextWidth(BoxFont, {ch});
            if (!row.empty() && width + w > MaxTextWidth) {
                box.Lines.push_back(row);
                row.clear();
                width = 0;
            }
            row.push_back(ch);
            width += w;
        }
        box.Lines.push_back(row);
        if (end == std::string::npos) break;
        start = end + 1;
    }
}

int LineHeight() {
    return static_cast<int>(BoxFont.Metrics.tmHeight) + LineGap;
}

// Sizes the box and places its buttons, centred in the band at the bottom.
void Layout(Box& box) {
    int textWidth = 0;
    for (const auto& line : box.Lines)
        textWidth = std::max(textWidth, GlyphTextWidth(BoxFont, line));
    int buttonsWidth = 0;
    std::vector<int> widths;
    for (const Button& b : box.Buttons) {
        widths.push_back(
            std::max(ButtonWidth, GlyphTextWidth(BoxFont, PlainCharacters(b.Label)) + 24));
        buttonsWidth += widths.back();
    }
    buttonsWidth += ButtonGap * static_cast<int>(box.Buttons.size() - 1);
    TextBitmap& b = box.Bitmap;
    b.Width = std::max({MinWidth, textWidth + 2 * Margin, buttonsWidth + 2 * Margin});
    const int bandTop =
        Margin + static_cast<int>(box.Lines.size()) * LineHeight() - LineGap + Margin;
    b.Height = bandTop + BandPadding + ButtonHeight + BandPadding;
    b.Pixels.assign(static_cast<size_t>(b.Width) * b.Height, TextBackground);
    int x = (b.Width - buttonsWidth) / 2;
    for (size_t i = 0; i < box.Buttons.size(); ++i) {
        box.Buttons[i].Rect =
            RECT{x, bandTop + BandPadding, x + widths[i], bandTop + BandPadding + ButtonHeight};
        x += widths[i] + ButtonGap;
    }
}

void Draw(Box& box) {
    TextBitmap& b = box.Bitmap;
    const int bandTop = box.Buttons.front().Rect.top - BandPadding;
    FillBitmap(b, 0, 0, b.Width, bandTop, TextBackground);
    FillBitmap(b, 0, bandTop, b.Width, b.Height, BandColour);
    for (size_t i = 0; i < box.Lines.size(); ++i)
        DrawGlyphText(b, BoxFont, Margin, Margin + static_cast<int>(i) * LineHeight(), box.Lines[i],
                      Ink);
    for (size_t i = 0; i < box.Buttons.size(); ++i) {
        const Button& button = box.Buttons[i];
        const RECT& r = button.Rect;
        const int k = static_cast<int>(i);
        const DWORD face = k == box.Pressed && k == box.Hot ? PressedFace
                           : k == box.Hot                   ? HotFace
                                                            : ButtonFace;
        // The first button is the default one (Enter): a border of two pixels.
        if (i == 0) {
            FrameBitmap(b, r.left, r.top, r.right, r.bottom, face, DefaultBorder);
            FrameBitmap(b, r.left + 1, r.top + 1, r.right - 1, r.bottom - 1, face, DefaultBorder);
        } else {
            FrameBitmap(b, r.left, r.top, r.right, r.bottom, face, ButtonBorder);
        }
        const std::vector<ShownChar> label = PlainCharacters(button.Label);
        const int w = GlyphTextWidth(BoxFont, label);
        DrawGlyphText(b, BoxFont, r.left + (r.right - r.left - w) / 2,
                      r.top + (ButtonHeight - static_cast<int>(BoxFont.Metrics.tmHeight)) / 2,
                      label, Ink);
    }
}

void Show(SDL_Window* window, Box& box) {
    Draw(box);
    SDL_Surface* surface = SDL_GetWindowSurface(window);
    if (surface) {
        TextBitmap& b = box.Bitmap;
        if (SDL_MUSTLOCK(surface)) SDL_LockSurface(surface);
        SDL_ConvertPixels(std::min(b.Width, surface->w), std::min(b.Height, surface->h),
                          SDL_PIXELFORMAT_ARGB8888, b.Pixels.data(), b.Width * 4,
                          surface->format->format, surface->pixels, surface->pitch);
        if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
        SDL_UpdateWindowSurface(window);
    }
    std::lock_guard<std::mutex> guard(ViewLock);
    View.WindowId = SDL_GetWindowID(window);
    View.Buttons.clear();
    for (const Button& button : box.Buttons) View.Buttons.push_back(button.Rect);
    View.Pixels = box.Bitmap.Pixels;
    View.Width = box.Bitmap.Width;
    View.Height = box.Bitmap.Height;
    View.Text = POINT{Margin, Margin};
    View.LineHeight = LineHeight();
    ViewOpen = true;
}

int ButtonAt(const Box& box, int x, int y) {
    for (size_t i = 0; i < box.Buttons.size(); ++i) {
        const RECT& r = box.Buttons[i].Rect;
        if (x >= r.left && x < r.right && y >= r.top && y < r.bottom) return static_cast<int>(i);
    }
    return -1;
}

// The box above the program's other windows, with the keyboard.
void BringForward(SDL_Window* window) {
    SDL_RaiseWindow(window);
    SDL_SetWindowInputFocus(window);
}

// Runs the box until it is answered; its answer.
int RunBox(SDL_Window* window, SDL_Window* owner, Box& box) {
    const Uint32 id = SDL_GetWindowID(window);
    std::vector<SDL_Event> releases; // of keys the other windows saw pressed
    bool focused = false;
    // When the box last raised itself over a window that covered it: at most
    // a few times a second, so that two boxes over each other do not take
    // turns for ever.
    Uint32 raised = SDL_GetTicks() - 1000;
    // The game's window behind the box is shown again whenever the desktop
    // damaged it (the box moved over it, a window closed over it), since
    // the engine's loop presents nothing while the box is open.
    unsigned damage = PlatformWindowDamageSerial();
    int answer = 0;
    SDL_ShowWindow(window);
    Show(window, box);
    while (!answer) {
        // A signal to end the program ends the box first.
        if (PlatformEndRequested()) {
            answer = box.EscapeId;
            break;
        }
        SDL_Event e;
        if (!SDL_WaitEventTimeout(&e, 50)) continue;
        bool redraw = false;
        do {
            // The game's window may change behind the box too.
            PlatformNoteSystemEvent(e);
            switch (e.type) {
            case SDL_SYSWMEVENT:
                if (PlatformBoxCovered(window, owner, e) && SDL_GetTicks() - raised >= 250) {
                    raised = SDL_GetTicks();
                    SDL_RaiseWindow(window);
                }
                break;
            case SDL_WINDOWEVENT:
                // The program's other window taking the keyboard (raised,
                // clicked) hands it back to the box.
                if (e.window.windowID != id && e.window.event == SDL_WINDOWEVENT_FOCUS_GAINED)
                    BringForward(window);
                if (e.window.windowID != id) break; // the other windows wait
                if (e.window.event == SDL_WINDOWEVENT_CLOSE) answer = box.EscapeId;
                if (e.window.event == SDL_WINDOWEVENT_EXPOSED ||
                    e.window.event == SDL_WINDOWEVENT_SHOWN ||
                    e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED)
                    redraw = true;
                if (e.window.event == SDL_WINDOWEVENT_LEAVE && box.Hot >= 0) {
                    box.Hot = -1;
                    redraw = true;
                }
                if (!focused && (e.window.event == SDL_WINDOWEVENT_SHOWN ||
                                 e.window.event == SDL_WINDOWEVENT_EXPOSED)) {
                    // Mapped now: it can take the keyboard.
                    focused = true;
                    BringForward(window);
                }
                break;
            case SDL_KEYDOWN:
                // Keys answer the box whichever of the program's windows has
                // the keyboard (without a window manager it stays where the
                // pointer is); the repeats of a key held from before do not.
                if (e.key.repeat) break;
                if (e.key.keysym.sym == SDLK_RETURN || e.key.keysym.sym == SDLK_KP_ENTER)
                    answer = box.EnterId;
                else if (e.key.keysym.sym == SDLK_ESCAPE)
                    answer = box.EscapeId;
                break;
            case SDL_KEYUP:
                if (PlatformWindowSawKeyDown(e)) releases.push_back(e);
                break;
            case SDL_MOUSEMOTION:
                if (e.motion.windowID != id) break;
                if (const int hot = ButtonAt(box, e.motion.x, e.motion.y); hot != box.Hot) {
                    box.Hot = hot;
                    redraw = true;
                }
                break;
            case SDL_MOUSEBUTTONDOWN:
                // A click on another of the program's windows finds the box
                // in front of it.
                if (e.button.windowID != id) BringForward(window);
                if (e.button.windowID != id || e.button.button != SDL_BUTTON_LEFT) break;
                box.Pressed = box.Hot = ButtonAt(box, e.button.x, e.button.y);
                redraw = true;
                break;
            case SDL_MOUSEBUTTONUP:
                if (e.button.windowID != id || e.button.button != SDL_BUTTON_LEFT) break;
                if (box.Pressed >= 0 && ButtonAt(box, e.button.x, e.button.y) == box.Pressed)
                    answer = box.Buttons[static_cast<size_t>(box.Pressed)].Id;
                box.Pressed = -1;
                redraw = true;
                break;
            case SDL_QUIT:
                // Not the box's to take: the window layer sees it afterwards.
                releases.push_back(e);
                answer = box.EscapeId;
                break;
            default:
                break; // everything else for the other windows is dropped
            }
        } while (!answer && SDL_PollEvent(&e));
        if (redraw && !answer) Show(window, box);
        if (const unsigned now = PlatformWindowDamageSerial(); now != damage && !answer) {
            damage = now;
            D3D8ShowLastFrame(PlatformFirstWindow());
        }
    }
    {
        std::lock_guard<std::mutex> guard(ViewLock);
        ViewOpen = false;
    }
    SDL_DestroyWindow(window);
    for (SDL_Event& e : releases) SDL_PushEvent(&e);
    return answer;
}

// The platform's own box where the glyph font is missing: SDL's, whose
// Japanese text then shows as the core X fonts have it.
int SdlBox(HWND owner, const std::string& caption, const std::string& text, UINT type) {
    UINT buttons = type & 0x0F;
    SDL_MessageBoxButtonData data[2];
    int count = 1;
    if (buttons == MB_YESNO) {
        data[0] = {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, IDYES, "\xE3\x81\xAF\xE3\x81\x84"};
        data[1] = {SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, IDNO,
                   "\xE3\x81\x84\xE3\x81\x84\xE3\x81\x88"};
        count = 2;
    } else if (buttons == MB_OKCANCEL) {
        data[0] = {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, IDOK, "OK"};
        data[1] = {SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, IDCANCEL,
                   "\xE3\x82\xAD\xE3\x83\xA3\xE3\x83\xB3\xE3\x82\xBB\xE3\x83\xAB"};
        count = 2;
    } else {
        data[0] = {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT |
                       SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT,
                   IDOK, "OK"};
    }
    UINT icon = type & 0xF0;
    Uint32 flags = icon == MB_ICONERROR     ? SDL_MESSAGEBOX_ERROR
                   : icon == MB_ICONWARNING ? SDL_MESSAGEBOX_WARNING
                                            : SDL_MESSAGEBOX_INFORMATION;
    SDL_MessageBoxData box{
        flags, PlatformSdlWindow(owner), caption.c_str(), text.c_str(), count, data, nullptr};
    int pressed = 0;
    if (SDL_ShowMessageBox(&box, &pressed) != 0) return 0; // no display: as a failed box
    if (pressed < 0) return buttons == MB_OK ? IDOK : data[count - 1].buttonid;
    return pressed;
}

} // namespace

int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
    // A NULL caption is the system's default caption.
    if (!caption) caption = "Error";
    if (!text) text = "";
    std::string utf8Text = Cp932ToUtf8Lenient(text);
    std::string utf8Caption = Cp932ToUtf8Lenient(caption);
    std::fprintf(stderr, "[%s] %s\n", utf8Caption.c_str(), utf8Text.c_str());
    AppendToLog(text, caption, type);

    Box box;
    BuildButtons(box, type & 0x0F);
    const char* quiet = std::getenv("BRIVALTE_NO_DIALOGS");
    if (quiet && std::strcmp(quiet, "1") == 0) return box.EnterId;
    if (PlatformDisplayLost()) return 0; // nowhere to show it: as a failed box

    if (!PlatformEnsureVideo()) return 0; // no display: as a failed box
    if (!BoxFont.Ready()) return SdlBox(owner, utf8Caption, utf8Text, type);
    BreakLines(box, text);
    Layout(box);

    // Centred over the owner (the main window when none is named), else on
    // the desktop.
    int x = SDL_WINDOWPOS_CENTERED, y = SDL_WINDOWPOS_CENTERED;
    SDL_Window* parent = owner ? PlatformSdlWindow(owner) : PlatformFirstWindow();
    if (parent) {
        int px = 0, py = 0, pw = 0, ph = 0;
        PlatformWindowPosition(parent, &px, &py);
        SDL_GetWindowSize(parent, &pw, &ph);
        x = std::max(0, px + (pw - box.Bitmap.Width) / 2);
        y = std::max(0, py + (ph - box.Bitmap.Height) / 2);
    }
    // Closing the box is not closing the program's last window.
    SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
    // The box's pixels go to the window as they are (the X server's own
    // image), not through a renderer, for which SDL would make the window
    // again, without what marks it as the owner's dialog.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    SDL_Window* window = SDL_CreateWindow(utf8Caption.c_str(), x, y, box.Bitmap.Width,
                                          box.Bitmap.Height, SDL_WINDOW_HIDDEN);
    if (!window) return 0;
    // Its surface first (a window SDL makes again loses its properties),
    // then the dialog's marks; RunBox shows it.
    SDL_GetWindowSurface(window);
    PlatformPrepareBoxWindow(window, parent);
    return RunBox(window, parent, box);
}

bool PlatformOpenMessageBox(PlatformMessageBoxView* view) {
    std::lock_guard<std::mutex> guard(ViewLock);
    if (!ViewOpen) return false;
    if (view) *view = View;
    return true;
}
