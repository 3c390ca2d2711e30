// The menu bar and the window icon, made from the tables here.
#include "resources/program_resources.h"

#include <cmath>
#include <cstring>

namespace {

// "ファイル(&F)"
const char FileMenuText[] = "\x83"
                            "t\x83"
                            "@\x83"
                            "C\x83\x8B"
                            "(&F)";
// "タイトルに戻る(&T)"
const char ReturnToTitleText[] = "\x83"
                                 "^\x83"
                                 "C\x83"
                                 "g\x83\x8B\x82\xC9\x96\xDF\x82\xE9"
                                 "(&T)";
// "終了(Alt+F4)"
const char QuitText[] = "\x8F"
                        "I\x97\xB9"
                        "(Alt+F4)";
// "Textウィンドウ消去"
const char HideWindowText[] = "Text\x83"
                              "E\x83"
                              "B\x83\x93\x83"
                              "h\x83"
                              "E\x8F\xC1\x8B\x8E";
// "システム情報表示(&I)"
const char SystemInfoText[] = "\x83"
                              "V\x83"
                              "X\x83"
                              "e\x83\x80\x8F\xEE\x95\xF1\x95\x5C\x8E\xA6"
                              "(&I)";
// "次の選択肢(TAB)"
const char NextChoiceText[] = "\x8E\x9F\x82\xCC\x91"
                              "I\x91\xF0\x8E\x88"
                              "(TAB)";

// One row of the menu: a pop-up's items follow it up to the row that ends
// the pop-up, as in a resource script.
struct MenuRow {
    enum Kind { Item, Separator, PopupStart, PopupEnd } What;
    // Only Item rows use this. A pop-up has no command id, because AppendMenuA takes its menu
    // handle in that place.
    UINT_PTR Id;
    // Bytes in code page 932, passed on unconverted, hence the A form of AppendMenuA. Null for
    // Separator and PopupEnd rows.
    const char* Text;
};
const MenuRow MainMenuRows[] = {
    {MenuRow::PopupStart, 0, FileMenuText}, {MenuRow::Item, 40042, ReturnToTitleText},
    {MenuRow::Separator, 0, nullptr},       {MenuRow::Item, 40005, QuitText},
    {MenuRow::PopupEnd, 0, nullptr},        {MenuRow::Item, 40013, HideWindowText},
    {MenuRow::Item, 40003, SystemInfoText}, {MenuRow::Item, 40049, NextChoiceText},
};

} // namespace

// Walks MainMenuRows once, filling either the bar or the pop-up that is open. Pop-ups go one level
// deep: a second PopupStart before the PopupEnd would overwrite the handle of the first.
HMENU LoadMainMenu() {
    HMENU bar = CreateMenu();
    if (!bar) return nullptr;
    HMENU popup = nullptr;
    const char* popupText = nullptr;
    bool ok = true;
    for (const MenuRow& row : MainMenuRows) {
        // Between PopupStart and PopupEnd, rows land in the pop-up. After it they go straight on
        // the bar, as 40013 does.
        HMENU into = popup ? popup : bar;
        switch (row.What) {
        case MenuRow::PopupStart:
            popup = CreatePopupMenu();
            popupText = row.Text;
            ok = ok && popup;
            break;
        case MenuRow::PopupEnd:
            // The title comes from the PopupStart row, kept in popupText, since the PopupEnd row
            // has no text.
            ok = ok && AppendMenuA(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(popup), popupText);
            popup = nullptr;
            break;
        case MenuRow::Separator:
            ok = ok && AppendMenuA(into, MF_SEPARATOR, 0, nullptr);
            break;
        case MenuRow::Item:
            ok = ok && AppendMenuA(into, MF_STRING, row.Id, row.Text);
            break;
        }
        // The breaks above leave only the switch; this one ends the loop at the first failure.
        if (!ok) break;
    }
    if (!ok) {
        // Destroying the bar also frees the pop-ups attached to it, but not one still being
        // filled.
        if (popup) DestroyMenu(popup);
        DestroyMenu(bar);
        return nullptr;
    }
    return bar;
}

void MainIconImage(BYTE pixels[IconSide * IconSide * 4], BYTE mask[IconSide * IconSide / 8]) {
    // A round emblem: a deep blue disc with a lighter rim and a white page
    // corner, its edge smoothed; outside the disc the mask leaves the desktop.
    std::memset(mask, 0, IconSide * IconSide / 8);
    // For 32 pixels the centre is 15.5, between the two middle pixels, and the radius is 15.
    const double centre = (IconSide - 1) / 2.0, radius = IconSide / 2.0 - 1;
    for (int y = 0; y < IconSide; ++y)
        for (int x = 0; x < IconSide; ++x) {
            BYTE* p = pixels + (y * IconSide + x) * 4;
            double d = std::hypot(x - centre, y - centre);
            // Coverage falls from 1 at distance 14.5 to 0 at 15.5. A distance of 15 gives 0.5,
            // stored below as alpha 128.
            double cover = d <= radius - 0.5 ? 1.0 : (d >= radius + 0.5 ? 0.0 : radius + 0.5 - d);
            double rim = d > radius - 3 ? 1.0 : 0.0;
            // The last term cuts the top right corner in steps: column 18 loses row 8, column 21
            // loses rows 8 to 11.
            bool page = x >= 10 && x <= 21 && y >= 8 && y <= 23 && !(x > 17 && y < 8 + (x - 17));
            BYTE r = page ? 250 : static_cast<BYTE>(rim ? 90 : 30);
            BYTE g = page ? 250 : static_cast<BYTE>(rim ? 130 : 60);
            BYTE b = page ? 255 : static_cast<BYTE>(rim ? 220 : 150);
            p[0] = b, p[1] = g, p[2] = r;
            p[3] = static_cast<BYTE>(cover * 255 + 0.5);
            // One bit per pixel, leftmost in the high bit: x = 10 sets 0x20 in the row's second
            // byte. Bits are only ever set here, so the mask must start cleared.
            if (cover <= 0) mask[(y * IconSide + x) / 8] |= static_cast<BYTE>(0x80 >> (x % 8));
        }
}

HICON LoadMainIcon() {
    static HICON icon = nullptr;
    // A failed CreateIcon leaves this null, so the next call tries again.
    if (icon) return icon;
    static BYTE pixels[IconSide * IconSide * 4];
    static BYTE mask[IconSide * IconSide / 8];
    MainIconImage(pixels, mask);
    icon = CreateIcon(nullptr, IconSide, IconSide, 1, 32, mask, pixels);
    return icon;
}
