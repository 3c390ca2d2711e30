// Menus and the menu bar. A menu is a list of items (command, separator or
// pop-up); a window's menu bar is drawn by the layer in a strip at the top of
// the SDL window, above the client area, and its one open pop-up below its
// title over the client area. Both are ARGB bitmaps built with the GDI area's
// glyphs and drawn by OpenGL over the presented picture, never into the
// engine's back buffer. The mouse and the keys reach the menu from the pump
// (PlatformMenuTakesEvent) before they would become messages, and a chosen
// item is queued as WM_COMMAND. Everything runs on the main thread.
#include "platform/d3d8/overlay.h"
#include "platform/files.h"
#include "platform/gdi.h"
#include "platform/win32/text_bitmap.h"
#include "platform/win32/window_internal.h"

#include <SDL.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

// AppendMenuA fills either Id or Popup; the other keeps its default, so a non-null Popup tells a
// pop-up from a command.
struct MenuItem {
    UINT Flags = 0; // MF_GRAYED, MF_DISABLED, MF_POPUP, MF_SEPARATOR
    UINT_PTR Id = 0;
    std::string Text;      // code page 932, '&' marks the mnemonic
    HMENU Popup = nullptr; // owned by the item
};

// Owns the surface; DestroyIcon frees both together.
struct HICON__ {
    SDL_Surface* Surface = nullptr;
};

// An item's index in Items is its position: the bar's Hot, Open, Pressed and Selected, and a
// lookup with MF_BYPOSITION, all count that way.
struct HMENU__ {
    bool IsPopup = false;
    std::vector<MenuItem> Items;
};

namespace {

// The strip's height and the font of its texts (pixels).
constexpr int StripHeight = PlatformMenuBarHeight;
constexpr int TextEm = 12;
constexpr int TopPadding = 7;    // left and right of a title in the strip
constexpr int ItemHeight = 22;   // a pop-up's command row
constexpr int SeparatorRows = 9; // a pop-up's separator row
constexpr int PopupTextLeft = 28;
constexpr int PopupTextRight = 24;

constexpr DWORD BarColour = 0xFFF0F0F0;
constexpr DWORD HotFill = 0xFFE5F3FF, HotBorder = 0xFFCCE8FF;
constexpr DWORD OpenFill = 0xFFCCE8FF, OpenBorder = 0xFF99D1FF;
constexpr DWORD PopupColour = 0xFFF2F2F2, PopupBorder = 0xFF979797;
constexpr DWORD SelectedFill = 0xFF91C9F7;
constexpr DWORD SeparatorColour = 0xFFD7D7D7;
constexpr DWORD TextColour = 0xFF000000, GreyedColour = 0xFF6D6D6D;

// The menu bar of a window: what is attached, where the titles lie and what
// the pointer or the keys have selected.
struct Bar {
    HWND Window = nullptr;
    // Not owned: replacing the menu or losing the window leaves it alive, and DestroyMenu sets
    // this to null.
    HMENU Menu = nullptr;
    // Filled by Layout; each title covers left up to, but not including, right.
    std::vector<int> TitleLeft, TitleRight; // window x of each top-level item
    int Hot = -1;                           // title under the pointer (no pop-up open)
    int Open = -1;                          // top-level item whose pop-up is open
    // It is sent only when the button is released over the same title.
    int Pressed = -1;                       // top-level command pressed by the mouse
    // May be a greyed item, which can be highlighted but not chosen.
    int Selected = -1;                      // item of the open pop-up
    // The pop-up was opened by keys, so a pointer that lies outside it leaves the selection alone.
    bool Keyboard = false;
    bool SwallowUp = false; // the button's release belongs to the menu
    // False means that the bitmaps and the title edges no longer match the state; EnsureBuilt then
    // makes them anew.
    bool Built = false;
    TextBitmap Strip, Popup;
};

// Pointers and references to a Bar last only until a bar is added (SetMenu) or erased
// (PlatformMenuWindowGone).
std::vector<Bar> Bars; // main thread
// One count for the changes of all bars. It is handed over with each bitmap, so a change to the
// strip or to the pop-up gives both a new number.
unsigned Serial = 1;

Bar* BarOf(HWND hwnd) {
    for (Bar& bar : Bars)
        if (bar.Window == hwnd) return &bar;
    return nullptr;
}

// Must follow every change of what Build reads. It only marks the bar: the drawing waits until
// someone needs the result, so several changes in a row cost one Build.
void Changed(Bar& bar) {
    bar.Built = false;
    ++Serial;
}

// SDL's desktop fullscreen flag contains the SDL_WINDOW_FULLSCREEN bit, so both kinds of
// fullscreen hide the bar.
bool Shown(HWND hwnd) {
    SDL_Window* sdl = PlatformSdlWindow(hwnd);
    Bar* bar = BarOf(hwnd);
    return sdl && bar && bar->Menu && !(SDL_GetWindowFlags(sdl) & SDL_WINDOW_FULLSCREEN);
}

// Drawable pixels per window unit, as SDL has both: 1 under X11. While a
// resize is under way SDL's two sizes are stale together, their ratio is not.
void DrawableScale(SDL_Window* window, double* scaleX, double* scaleY) {
    // Sizes that stay 0 give a scale of 1 instead of a division by zero. A drawable 1600 wide in a
    // window 800 wide gives 2.
    int w = 0, h = 0, dw = 0, dh = 0;
    SDL_GetWindowSize(window, &w, &h);
    SDL_GL_GetDrawableSize(window, &dw, &dh);
    *scaleX = w > 0 && dw > 0 ? static_cast<double>(dw) / w : 1.0;
    *scaleY = h > 0 && dh > 0 ? static_cast<double>(dh) / h : 1.0;
}

// Greyed items count as selectable, so the highlight can rest on them; Enabled decides whether
// they can be chosen.
bool Selectable(const MenuItem& item) {
    return !(item.Flags & MF_SEPARATOR);
}
bool Enabled(const MenuItem& item) {
    return !(item.Flags & (MF_GRAYED | MF_DISABLED | MF_SEPARATOR));
}

// The mnemonic of a text (upper case), 0 when it has none.
int Mnemonic(const std::string& text) {
    for (size_t i = 0; i < text.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        // A double-byte character is stepped over whole, so that its second byte is not examined
        // as a character of its own.
        if (IsCp932LeadByte(c)) {
            ++i;
            continue;
        }
        // An '&' at the very end has no character to mark.
        if (c != '&' || i + 1 >= text.size()) continue;
        unsigned char next = static_cast<unsigned char>(text[i + 1]);
        if (next == '&') {
            ++i;
            continue;
        }
        // Folded to upper case so that it compares with the keys: "A&&B &quit" passes over the
        // "&&" and gives 'Q' (113 - 32 = 81).
        return next >= 'a' && next <= 'z' ? next - 32 : next;
    }
    return 0;
}

// The strip's and the pop-ups' font, made once.
GlyphFont Tools(TextEm);

bool EnsureTools() {
    return Tools.Ready();
}

// Each shown character of a text: its glyph code and whether it is the
// mnemonic (underlined).
std::vector<ShownChar> Characters(const std::string& text) {
    std::vector<ShownChar> out;
    bool underline = false;
    for (size_t i = 0; i < text.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        // A lead byte at the end of the text has no partner and is shown as a single byte further
        // down.
        if (IsCp932LeadByte(c) && i + 1 < text.size()) {
            out.push_back(ShownChar{
                static_cast<UINT>(c << 8 | static_cast<unsigned char>(text[i + 1])), underline});
            underline = false;
            ++i;
            continue;
        }
        // The marker itself is not shown; it underlines the character after it. "&File" gives an
        // underlined F, then i, l and e.
        if (c == '&' && i + 1 < text.size() && text[i + 1] != '&') {
            underline = true;
            continue;
        }
        // A lone '&' at the end comes here too: the index moves past the end, but the '&' already
        // read is still shown.
        if (c == '&') ++i; // "&&" is one '&'
        out.push_back(ShownChar{c, underline});
        underline = false;
    }
    return out;
}

// Measured on the shown characters, so the '&' markers take no room.
int TextWidth(const std::string& text) {
    return GlyphTextWidth(Tools, Characters(text));
}

// Writes text with its top-left corner at (x, top), the mnemonic underlined.
void DrawText(TextBitmap& b, int x, int top, const std::string& text, DWORD colour) {
    DrawGlyphText(b, Tools, x, top, Characters(text), colour);
}

// The pop-up's rows: top of each item in the pop-up bitmap.
int RowHeight(const MenuItem& item) {
    // Drawing, hit testing and PlatformMenuItemRect all add up these heights, which keeps the rows
    // seen and the rows hit the same.
    return (item.Flags & MF_SEPARATOR) ? SeparatorRows : ItemHeight;
}

// Places the titles side by side without gaps. Text widths of 30 and 24 give 0 to 44 and 44 to 82,
// with 7 pixels on each side of the text.
void Layout(Bar& bar) {
    bar.TitleLeft.clear();
    bar.TitleRight.clear();
    if (!bar.Menu) return;
    int x = 0;
    for (const MenuItem& item : bar.Menu->Items) {
        int w = TextWidth(item.Text) + 2 * TopPadding;
        bar.TitleLeft.push_back(x);
        bar.TitleRight.push_back(x + w);
        x += w;
    }
}

// Draws both bitmaps from the bar's state alone. When the bar is hidden or the font is not ready
// they stay empty, which DrawBitmap, PopupItemAt and PlatformMenuBitmap take as nothing to show.
void Build(Bar& bar) {
    // Set before the early returns as well, so a bar that cannot be drawn is not tried again until
    // the next Changed.
    bar.Built = true;
    bar.Strip = TextBitmap{};
    bar.Popup = TextBitmap{};
    if (!Shown(bar.Window) || !EnsureTools()) return;
    // Must come first: the titles and the pop-up's place below are read from the edges it
    // computes.
    Layout(bar);
    // As wide as the window is now (SDL hears of a new size only later).
    SDL_Window* sdl = PlatformSdlWindow(bar.Window);
    int width = 0, height = 0;
    double scaleX = 1, scaleY = 1;
    PlatformDrawableSize(sdl, &width, &height);
    DrawableScale(sdl, &scaleX, &scaleY);
    // Back from drawable pixels to window units, in which the bitmaps are laid out: 1600 pixels at
    // scale 2 make a strip 800 wide.
    width = static_cast<int>(width / scaleX);
    TextBitmap& s = bar.Strip;
    // A width of 0 would leave Pixels empty.
    s.Width = std::max(width, 1);
    s.Height = StripHeight;
    s.Pixels.assign(static_cast<size_t>(s.Width) * s.Height, BarColour);
    const int textTop = (StripHeight - static_cast<int>(Tools.Metrics.tmHeight)) / 2;
    const auto& items = bar.Menu->Items;
    for (size_t i = 0; i < items.size(); ++i) {
        int left = bar.TitleLeft[i], right = bar.TitleRight[i];
        int index = static_cast<int>(i);
        // An open or pressed title takes precedence over the hover look.
        if (index == bar.Open || index == bar.Pressed)
            FrameBitmap(s, left, 0, right, StripHeight, OpenFill, OpenBorder);
        else if (index == bar.Hot)
            FrameBitmap(s, left, 0, right, StripHeight, HotFill, HotBorder);
        // A title with a pop-up is drawn in the normal colour even when greyed, since ChooseTitle
        // opens it all the same.
        DrawText(s, left + TopPadding, textTop, items[i].Text,
                 Enabled(items[i]) || (items[i].Flags & MF_POPUP) ? TextColour : GreyedColour);
    }

    if (bar.Open < 0) return;
    HMENU popup = items[bar.Open].Popup;
    if (!popup) return;
    TextBitmap& p = bar.Popup;
    int textWidth = 0;
    // Two rows above the first item and two below the last. A command, a separator and a command
    // make 4 + 22 + 9 + 22 = 57.
    p.Height = 4;
    for (const MenuItem& item : popup->Items) {
        textWidth = std::max(textWidth, TextWidth(item.Text));
        p.Height += RowHeight(item);
    }
    p.Width = PopupTextLeft + textWidth + PopupTextRight;
    // In window units: flush with the left edge of its title, directly below the strip.
    p.At = POINT{bar.TitleLeft[bar.Open], StripHeight};
    p.Pixels.assign(static_cast<size_t>(p.Width) * p.Height, PopupColour);
    FrameBitmap(p, 0, 0, p.Width, p.Height, PopupColour, PopupBorder);
    // PopupItemAt and PlatformMenuItemRect start at the same offset of 2; change them together.
    int y = 2;
    const int itemTextTop = (ItemHeight - static_cast<int>(Tools.Metrics.tmHeight)) / 2;
    for (size_t k = 0; k < popup->Items.size(); ++k) {
        const MenuItem& item = popup->Items[k];
        if (item.Flags & MF_SEPARATOR) {
            // One pixel row in the middle of the nine: 9 / 2 = 4 rows lie above it and 4 below.
            FillBitmap(p, PopupTextLeft, y + SeparatorRows / 2, p.Width - 2,
                       y + SeparatorRows / 2 + 1, SeparatorColour);
        } else {
            if (static_cast<int>(k) == bar.Selected)
                FillBitmap(p, 2, y, p.Width - 2, y + ItemHeight, SelectedFill);
            DrawText(p, PopupTextLeft, y + itemTextTop, item.Text,
                     Enabled(item) ? TextColour : GreyedColour);
        }
        y += RowHeight(item);
    }
}

// Whoever reads the title edges or the bitmaps goes through here first; after Changed they are
// stale.
Bar& EnsureBuilt(Bar& bar) {
    if (!bar.Built) Build(bar);
    return bar;
}

// The top-level item at window x of the strip, -1 for none.
int TitleAt(Bar& bar, int x) {
    // The edges may be stale after a change of the menu. A shared edge belongs to the right-hand
    // title, and a point right of the last title hits none.
    EnsureBuilt(bar);
    for (size_t i = 0; i < bar.TitleLeft.size(); ++i)
        if (x >= bar.TitleLeft[i] && x < bar.TitleRight[i]) return static_cast<int>(i);
    return -1;
}

// Null when nothing is open, when the index is out of range and when the title has no pop-up, so
// callers need only one test.
HMENU OpenPopup(Bar& bar) {
    if (!bar.Menu || bar.Open < 0 || bar.Open >= static_cast<int>(bar.Menu->Items.size()))
        return nullptr;
    return bar.Menu->Items[bar.Open].Popup;
}

// The item of the open pop-up at a window point, -1 for none; *inside tells
// whether the point lies on the pop-up at all.
int PopupItemAt(Bar& bar, int x, int y, bool* inside) {
    EnsureBuilt(bar);
    *inside = false;
    HMENU popup = OpenPopup(bar);
    const TextBitmap& p = bar.Popup;
    if (!popup || p.Pixels.empty()) return -1;
    // From window units to the pop-up bitmap's own coordinates.
    int px = x - p.At.x, py = y - p.At.y;
    if (px < 0 || py < 0 || px >= p.Width || py >= p.Height) return -1;
    *inside = true;
    // For a command, a separator and a command, rows 2 to 23 give item 0, rows 24 to 32 give -1
    // and rows 33 to 54 give item 2.
    int top = 2;
    for (size_t k = 0; k < popup->Items.size(); ++k) {
        int h = RowHeight(popup->Items[k]);
        if (py >= top && py < top + h)
            return Selectable(popup->Items[k]) ? static_cast<int>(k) : -1;
        top += h;
    }
    // The margin rows: on the pop-up, but on no item.
    return -1;
}

// Leaves SwallowUp alone on purpose: when a press closes the menu, its release still has to be
// kept from the window.
void Close(Bar& bar) {
    bar.Open = -1;
    bar.Selected = -1;
    bar.Pressed = -1;
    bar.Keyboard = false;
    Changed(bar);
}

// Also switches from one open title to another. Open is set before OpenPopup is asked, which looks
// the pop-up up by that index.
void Open(Bar& bar, int title, bool byKeyboard) {
    bar.Open = title;
    bar.Hot = -1;
    bar.Pressed = -1;
    bar.Keyboard = byKeyboard;
    bar.Selected = -1;
    if (byKeyboard)
        if (HMENU popup = OpenPopup(bar))
            for (size_t k = 0; k < popup->Items.size(); ++k)
                if (Selectable(popup->Items[k])) {
                    // The keys need a starting point; with the mouse nothing is selected until the
                    // pointer reaches an item.
                    bar.Selected = static_cast<int>(k);
                    break;
                }
    Changed(bar);
}

void Choose(Bar& bar, const MenuItem& item) {
    // Returns before Close, so the menu stays open on a greyed item. Nested pop-ups end here too:
    // only one level ever opens.
    if (!Enabled(item) || (item.Flags & MF_POPUP)) return;
    HWND hwnd = bar.Window;
    Close(bar);
    // Only the low 16 bits of the id are sent (0x12345 arrives as 0x2345); a high word of 0 marks
    // the command as coming from a menu.
    PostMessageA(hwnd, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(item.Id), 0), 0);
}

// Top-level item k chosen: a pop-up opens, a command is sent.
void ChooseTitle(Bar& bar, int k, bool byKeyboard) {
    // k must be a valid index into the attached menu's items.
    const MenuItem& item = bar.Menu->Items[k];
    if (item.Popup)
        Open(bar, k, byKeyboard);
    else
        Choose(bar, item);
}

void MoveSelection(Bar& bar, int step) {
    HMENU popup = OpenPopup(bar);
    if (!popup || popup->Items.empty()) return;
    int n = static_cast<int>(popup->Items.size());
    int k = bar.Selected;
    for (int tries = 0; tries < n; ++tries) {
        // With nothing selected, down starts at the first item and up at the last. Otherwise it
        // wraps round: of 3 items, one step up from 0 gives (0 - 1 + 3) % 3 = 2. Separators are
        // passed over, and the count of tries ends the search when there is nothing else.
        k = k < 0 ? (step > 0 ? 0 : n - 1) : (k + step + n) % n;
        if (Selectable(popup->Items[k])) break;
    }
    bar.Selected = k;
    Changed(bar);
}

// The next top-level pop-up left or right of the open one.
void MoveTitle(Bar& bar, int step) {
    int n = static_cast<int>(bar.Menu->Items.size());
    // Passes over titles that are plain commands and wraps at both ends. When the open pop-up is
    // the only one, the search comes back to it and leaves it as it is. Needs an open title to
    // start from.
    for (int k = bar.Open, tries = 0; tries < n; ++tries) {
        k = (k + step + n) % n;
        if (bar.Menu->Items[k].Popup) {
            if (k != bar.Open) Open(bar, k, true);
            return;
        }
    }
}

bool OnKeyWhileOpen(Bar& bar, const SDL_Event& event) {
    // While a pop-up is open the menu takes every key, releases included, so none of them reaches
    // the window.
    if (event.type != SDL_KEYDOWN) return true;
    HMENU popup = OpenPopup(bar);
    switch (event.key.keysym.sym) {
    case SDLK_ESCAPE:
        Close(bar);
        return true;
    case SDLK_UP:
        MoveSelection(bar, -1);
        return true;
    case SDLK_DOWN:
        MoveSelection(bar, 1);
        return true;
    case SDLK_LEFT:
        MoveTitle(bar, -1);
        return true;
    case SDLK_RIGHT:
        MoveTitle(bar, 1);
        return true;
    case SDLK_RETURN:
    case SDLK_KP_ENTER:
        if (popup && bar.Selected >= 0) Choose(bar, popup->Items[bar.Selected]);
        return true;
    default:
        break;
    }
    SDL_Keycode sym = event.key.keysym.sym;
    // Stays 0 for other keys, which skips the search: Mnemonic gives 0 for a text without one, and
    // the two would match.
    int ch = 0;
    // Keycodes are lower case, mnemonics upper case.
    if (sym >= SDLK_a && sym <= SDLK_z) ch = 'A' + (sym - SDLK_a);
    if (sym >= SDLK_0 && sym <= SDLK_9) ch = '0' + (sym - SDLK_0);
    if (ch && popup)
        for (const MenuItem& item : popup->Items)
            if (Mnemonic(item.Text) == ch) {
                Choose(bar, item); // a greyed item does nothing, the pop-up stays
                break;
            }
    return true;
}

// Returns true when the menu takes the event. Positions are in window units, with the strip at the
// top of the window.
bool OnMouse(Bar& bar, const SDL_Event& event) {
    int x = 0, y = 0;
    bool down = false, up = false, left = false;
    if (event.type == SDL_MOUSEMOTION) {
        x = event.motion.x, y = event.motion.y;
    } else if (event.type == SDL_MOUSEBUTTONDOWN || event.type == SDL_MOUSEBUTTONUP) {
        x = event.button.x, y = event.button.y;
        down = event.type == SDL_MOUSEBUTTONDOWN;
        up = !down;
        left = event.button.button == SDL_BUTTON_LEFT;
    } else {
        return bar.Open >= 0; // the wheel belongs to an open menu
    }
    const bool onStrip = y >= 0 && y < StripHeight;
    const int title = onStrip ? TitleAt(bar, x) : -1;
    bool inside = false;
    // With no pop-up open this gives -1 and inside false.
    const int item = PopupItemAt(bar, x, y, &inside);

    if (bar.Open >= 0) {
        if (event.type == SDL_MOUSEMOTION) {
            // With a menu open, merely moving onto another title with a pop-up switches to it; a
            // title that is a plain command does not react.
            if (title >= 0 && title != bar.Open && bar.Menu->Items[title].Popup)
                Open(bar, title, false);
            else if (!onStrip && (inside || !bar.Keyboard) && item != bar.Selected) {
                // Leaving a pop-up opened by the mouse clears the selection (item is -1). One
                // opened by keys keeps it until the pointer comes onto the pop-up.
                bar.Selected = item;
                Changed(bar);
            }
            return true;
        }
        if (down) {
            // The menu may be closed by the time the release comes; the flag lets the closed-menu
            // branch below take it.
            bar.SwallowUp = true;
            if (title == bar.Open)
                Close(bar); // a click on the open title closes it
            else if (title >= 0)
                ChooseTitle(bar, title, false);
            else if (!inside)
                Close(bar); // a click elsewhere closes, and is not passed on
            return true;
        }
        if (up) {
            bar.SwallowUp = false;
            // So a press on a title, a drag to an item and a release choose in one movement. A
            // release on the title itself leaves the pop-up open.
            if (left && inside && item >= 0) Choose(bar, OpenPopup(bar)->Items[item]);
            return true;
        }
        return true;
    }

    if (event.type == SDL_MOUSEMOTION) {
        int hot = onStrip ? title : -1;
        // While a command title is held down, no other title lights up.
        if (bar.Pressed >= 0 && hot != bar.Pressed) hot = -1;
        // Marked only on a real change; otherwise each pointer movement would rebuild the bitmaps.
        if (hot != bar.Hot) {
            bar.Hot = hot;
            Changed(bar);
        }
        return onStrip; // the pointer is over the frame: the pump says so
    }
    if (down && onStrip) {
        // Any button's press on the strip is taken, also beside the titles, and its release with
        // it.
        bar.SwallowUp = true;
        if (title >= 0 && left) {
            if (bar.Menu->Items[title].Popup)
                Open(bar, title, false);
            else {
                // A command waits for the release, so the user can still move away and let go
                // without sending it.
                bar.Pressed = title;
                Changed(bar);
            }
        }
        return true;
    }
    // Applies wherever the release happens, even over the client area: the window did not see the
    // press.
    if (up && bar.SwallowUp) {
        bar.SwallowUp = false;
        int pressed = bar.Pressed;
        bar.Pressed = -1;
        Changed(bar);
        if (left && pressed >= 0 && title == pressed) Choose(bar, bar.Menu->Items[pressed]);
        return true;
    }
    return false;
}

// The strip's and the pop-up's textures, sent again only when what they show
// changed (main thread).
D3D8OverlayTexture StripTexture, PopupTexture;

void DrawBitmap(const TextBitmap& b, D3D8OverlayTexture& texture, int drawableHeight, double scaleX,
                double scaleY, const RECT* changed) {
    if (b.Pixels.empty()) return;
    // Window units to drawable pixels. At scale 1.5, a left edge of 44 and a width of 100 span 66
    // to 216.
    RECT target{static_cast<LONG>(b.At.x * scaleX), static_cast<LONG>(b.At.y * scaleY),
                static_cast<LONG>((b.At.x + b.Width) * scaleX),
                static_cast<LONG>((b.At.y + b.Height) * scaleY)};
    // Nothing was drawn over the bitmap since it was last drawn.
    if (changed && (changed->right <= target.left || target.right <= changed->left ||
                    changed->bottom <= target.top || target.bottom <= changed->top))
        return;
    D3D8DrawOverlay(texture, b.Pixels.data(), b.Width, b.Height, Serial, target, drawableHeight);
}

} // namespace

// The caller owns the menu until it is appended to another as a pop-up; from then on the parent
// destroys it.
HMENU CreateMenu() {
    return new HMENU__;
}

HMENU CreatePopupMenu() {
    HMENU menu = new HMENU__;
    menu->IsPopup = true;
    return menu;
}

// With MF_POPUP, id carries the pop-up's handle and the new item takes ownership of it. Such a
// pop-up must not be destroyed on its own while its parent still holds it.
BOOL AppendMenuA(HMENU menu, UINT flags, UINT_PTR id, LPCSTR text) {
    if (!menu || ((flags & MF_POPUP) && !id)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    MenuItem item;
    // Only these four bits are stored, and so only these come back from GetMenuState.
    item.Flags = flags & (MF_GRAYED | MF_DISABLED | MF_POPUP | MF_SEPARATOR);
    if (flags & MF_POPUP)
        item.Popup = reinterpret_cast<HMENU>(id);
    else
        item.Id = id;
    // A separator's text is dropped, so it neither widens the pop-up nor answers to a mnemonic.
    if (!(flags & MF_SEPARATOR) && text) item.Text = text;
    menu->Items.push_back(std::move(item));
    // Marks only bars that have this very menu attached. An item added to a pop-up below shows at
    // the next Changed, for instance when the pop-up opens or DrawMenuBar is called.
    for (Bar& bar : Bars)
        if (bar.Menu == menu) Changed(bar);
    return TRUE;
}

BOOL DestroyMenu(HMENU menu) {
    if (!menu) return FALSE;
    // Bars let go of the menu before it is deleted; Close also resets the indices that pointed
    // into its items.
    for (Bar& bar : Bars)
        if (bar.Menu == menu) {
            bar.Menu = nullptr;
            Close(bar);
        }
    // Takes the whole tree along, so the handles of nested pop-ups are invalid afterwards.
    for (MenuItem& item : menu->Items)
        if (item.Popup) DestroyMenu(item.Popup);
    delete menu;
    return TRUE;
}

BOOL SetMenu(HWND hwnd, HMENU menu) {
    if (!PlatformSdlWindow(hwnd)) {
        SetLastError(1400); // ERROR_INVALID_WINDOW_HANDLE
        return FALSE;
    }
    Bar* bar = BarOf(hwnd);
    if (!bar) {
        // Adding may move the other bars in memory, so the pointer is taken only afterwards.
        Bars.push_back(Bar{});
        bar = &Bars.back();
        bar->Window = hwnd;
    }
    // Null removes the bar from view. The menu attached before is not destroyed and stays with the
    // caller.
    bar->Menu = menu;
    bar->Hot = -1;
    bar->SwallowUp = false;
    // Resets the open, selected and pressed items, whose indices belonged to the previous menu,
    // and marks the bar for rebuilding.
    Close(*bar);
    return TRUE;
}

HMENU GetMenu(HWND hwnd) {
    Bar* bar = PlatformSdlWindow(hwnd) ? BarOf(hwnd) : nullptr;
    return bar ? bar->Menu : nullptr;
}

namespace {

// By position it looks only at the menu's own items, separators and pop-ups included. By command
// it searches the pop-ups as well, depth first, and the first of several equal ids wins.
MenuItem* FindItem(HMENU menu, UINT item, UINT flags) {
    if (!menu) return nullptr;
    if (flags & MF_BYPOSITION) return item < menu->Items.size() ? &menu->Items[item] : nullptr;
    for (MenuItem& entry : menu->Items) {
        // Separators are left out because they carry an id too, and a search for that number would
        // stop at them.
        if (!entry.Popup && !(entry.Flags & MF_SEPARATOR) && entry.Id == item) return &entry;
        if (MenuItem* inner = FindItem(entry.Popup, item, flags)) return inner;
    }
    return nullptr;
}

} // namespace

// enable carries both the new state and, through MF_BYPOSITION, the way the item is looked up. The
// result is the old state, or -1 when there is no such item.
int EnableMenuItem(HMENU menu, UINT item, UINT enable) {
    MenuItem* entry = FindItem(menu, item, enable);
    if (!entry) return -1;
    int previous = static_cast<int>(entry->Flags & (MF_GRAYED | MF_DISABLED));
    // The bar is not marked here: a title shows its new state after DrawMenuBar or another change,
    // while a pop-up is drawn afresh whenever it opens.
    entry->Flags =
        (entry->Flags & ~(MF_GRAYED | MF_DISABLED)) | (enable & (MF_GRAYED | MF_DISABLED));
    return previous;
}

UINT GetMenuState(HMENU menu, UINT item, UINT flags) {
    MenuItem* entry = FindItem(menu, item, flags);
    // The failure value cannot be confused with a state, as items hold four flag bits at most.
    return entry ? entry->Flags : 0xFFFFFFFFu;
}

int GetMenuItemCount(HMENU menu) {
    return menu ? static_cast<int>(menu->Items.size()) : -1;
}

// Draws nothing itself; the bitmaps are made anew when they are next needed.
BOOL DrawMenuBar(HWND hwnd) {
    Bar* bar = BarOf(hwnd);
    if (!PlatformSdlWindow(hwnd) || !bar || !bar->Menu) return FALSE;
    Changed(*bar);
    return TRUE;
}

BOOL AdjustWindowRectEx(RECT* rect, DWORD, BOOL menu, DWORD) {
    if (!rect) return FALSE;
    // Only the strip is added: a client area with its top at 0 gets a top of -StripHeight, and the
    // other sides stay.
    if (menu) rect->top -= StripHeight;
    return TRUE;
}

int PlatformMenuStripHeight(HWND hwnd) {
    return Shown(hwnd) ? StripHeight : 0;
}

// Where the engine's picture lies in the drawable, in pixels. The Shown test makes the strip count
// only while it is visible.
RECT PlatformDrawablePictureRect(SDL_Window* window, int width, int height) {
    int strip = 0;
    for (Bar& bar : Bars)
        if (PlatformSdlWindow(bar.Window) == window && Shown(bar.Window)) {
            double scaleX = 1, scaleY = 1;
            DrawableScale(window, &scaleX, &scaleY);
            strip = static_cast<int>(StripHeight * scaleY);
        }
    // The strip takes the whole height, so there is no room for a picture.
    if (strip >= height) return RECT{0, 0, 0, 0};
    // Fitted into the height below the strip and then moved down, or the strip would cover its
    // top. With 620 pixels and a strip of 20, it is fitted into 600 and shifted by 20.
    RECT r = PlatformPictureRect(width, height - strip);
    r.top += strip;
    r.bottom += strip;
    return r;
}

// True means the menu used the event up and the pump must not turn it into a message.
bool PlatformMenuTakesEvent(HWND hwnd, const SDL_Event& event) {
    Bar* bar = BarOf(hwnd);
    if (!bar || !bar->Menu) return false;
    if (!Shown(hwnd)) {
        // Otherwise a pop-up left open on entering fullscreen would be open again, unasked, once
        // the bar returns.
        if (bar->Open >= 0) Close(*bar);
        return false;
    }
    switch (event.type) {
    case SDL_MOUSEMOTION:
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
    case SDL_MOUSEWHEEL:
        return OnMouse(*bar, event);
    case SDL_KEYDOWN:
    case SDL_KEYUP:
        // With no pop-up open the keys pass through; the keyboard opens one through
        // PlatformMenuKey instead.
        return bar->Open >= 0 && OnKeyWhileOpen(*bar, event);
    case SDL_TEXTINPUT:
    case SDL_TEXTEDITING:
        // A key press can bring a text event of its own, which would otherwise slip past the open
        // menu to the window.
        return bar->Open >= 0;
    case SDL_WINDOWEVENT:
        if (event.window.event == SDL_WINDOWEVENT_FOCUS_LOST ||
            event.window.event == SDL_WINDOWEVENT_MINIMIZED) {
            if (bar->Open >= 0) Close(*bar);
        } else if (event.window.event == SDL_WINDOWEVENT_LEAVE && bar->Hot >= 0) {
            bar->Hot = -1;
            Changed(*bar);
        } else if (event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
            // The strip is as wide as the window and has to be drawn again.
            Changed(*bar);
        }
        // The menu only reacts to window events; the pump still has to handle them.
        return false;
    default:
        return false;
    }
}

// Opens or sends the first title with that mnemonic. character must not be 0, which is what
// Mnemonic gives for a title without one.
void PlatformMenuKey(HWND hwnd, int character) {
    Bar* bar = BarOf(hwnd);
    if (!bar || !bar->Menu || !Shown(hwnd)) return;
    if (character >= 'a' && character <= 'z') character -= 32;
    for (size_t k = 0; k < bar->Menu->Items.size(); ++k)
        if (Mnemonic(bar->Menu->Items[k].Text) == character) {
            ChooseTitle(*bar, static_cast<int>(k), true);
            return;
        }
}

// Forgets the bar but does not destroy its menu.
void PlatformMenuWindowGone(HWND hwnd) {
    std::erase_if(Bars, [hwnd](const Bar& bar) { return bar.Window == hwnd; });
    // No bar is left to pass to Changed, so the count is raised directly.
    ++Serial;
}

unsigned PlatformMenuSerial() {
    return Serial;
}

// The pixels still belong to the bar: the pointer holds only until the bitmap is rebuilt or the
// bars change. On false the outputs are left untouched.
bool PlatformMenuBitmap(HWND hwnd, bool popup, const DWORD** pixels, int* width, int* height,
                        POINT* at) {
    Bar* bar = BarOf(hwnd);
    if (!bar) return false;
    EnsureBuilt(*bar);
    const TextBitmap& b = popup ? bar->Popup : bar->Strip;
    if (b.Pixels.empty()) return false;
    *pixels = b.Pixels.data();
    *width = b.Width;
    *height = b.Height;
    *at = b.At;
    return true;
}

// The rectangle is in window units, and separators have one too.
bool PlatformMenuItemRect(HWND hwnd, bool popup, int index, RECT* rect) {
    Bar* bar = BarOf(hwnd);
    if (!bar || !Shown(hwnd) || index < 0) return false;
    EnsureBuilt(*bar);
    if (!popup) {
        if (index >= static_cast<int>(bar->TitleLeft.size())) return false;
        *rect = RECT{bar->TitleLeft[index], 0, bar->TitleRight[index], StripHeight};
        return true;
    }
    HMENU menu = OpenPopup(*bar);
    if (!menu || index >= static_cast<int>(menu->Items.size())) return false;
    // The same sum as in Build: item 2 after a command and a separator starts 2 + 22 + 9 = 33
    // below the pop-up's top.
    int top = bar->Popup.At.y + 2;
    for (int k = 0; k < index; ++k) top += RowHeight(menu->Items[k]);
    *rect = RECT{bar->Popup.At.x + 2, top, bar->Popup.At.x + bar->Popup.Width - 2,
                 top + RowHeight(menu->Items[index])};
    return true;
}

void PlatformDrawMenuOverlay(SDL_Window* window, int drawableWidth, int drawableHeight,
                             const RECT* changed) {
    Bar* bar = nullptr;
    for (Bar& b : Bars)
        if (PlatformSdlWindow(b.Window) == window && Shown(b.Window)) bar = &b;
    if (!bar) return;
    // State changed since the last frame is drawn into the bitmaps here, just before they are
    // shown.
    EnsureBuilt(*bar);
    if (drawableWidth <= 0 || drawableHeight <= 0) return;
    double scaleX = 1, scaleY = 1;
    DrawableScale(window, &scaleX, &scaleY);

    DrawBitmap(bar->Strip, StripTexture, drawableHeight, scaleX, scaleY, changed);
    DrawBitmap(bar->Popup, PopupTexture, drawableHeight, scaleX, scaleY, changed);
}

HICON CreateIcon(HINSTANCE, int width, int height, BYTE planes, BYTE bitsPerPixel,
                 const BYTE* andBits, const BYTE* xorBits) {
    if (width <= 0 || height <= 0 || width > 256 || height > 256 || planes != 1 ||
        bitsPerPixel != 32 || !andBits || !xorBits) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // This format puts blue, green, red and alpha in that byte order in memory, the order in which
    // the colour bytes are copied below.
    SDL_Surface* surface =
        SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, SDL_PIXELFORMAT_BGRA32);
    if (!surface) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    // Mask rows hold one bit per pixel and are padded to 16 bits: a width of 16 takes 2 bytes, a
    // width of 20 takes 4.
    const int maskPitch = ((width + 15) / 16) * 2;
    for (int y = 0; y < height; ++y) {
        // The surface's rows may be longer than width * 4, so its own pitch counts; the colour
        // rows given are packed without gaps.
        BYTE* row = static_cast<BYTE*>(surface->pixels) + static_cast<size_t>(y) * surface->pitch;
        for (int x = 0; x < width; ++x) {
            const BYTE* src = xorBits + (static_cast<size_t>(y) * width + x) * 4;
            // The highest bit is the leftmost pixel: x = 10 is in byte 1 under 0x80 >> 2 = 0x20. A
            // set bit makes the pixel transparent whatever its own alpha.
            bool clear = andBits[static_cast<size_t>(y) * maskPitch + x / 8] & (0x80 >> (x % 8));
            row[x * 4 + 0] = src[0];
            row[x * 4 + 1] = src[1];
            row[x * 4 + 2] = src[2];
            row[x * 4 + 3] = clear ? 0 : src[3];
        }
    }
    return new HICON__{surface};
}

// The surface stays the icon's: callers must not free it, nor use it after DestroyIcon.
SDL_Surface* PlatformIconSurface(HICON icon) {
    return icon ? icon->Surface : nullptr;
}

BOOL DestroyIcon(HICON icon) {
    if (!icon) return FALSE;
    SDL_FreeSurface(icon->Surface);
    delete icon;
    return TRUE;
}
