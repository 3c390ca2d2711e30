// The layout file reader. The file is "RySD" followed by tagged chunks
// without length fields; the tag alone says how much follows. Records are
// taken only when they are complete, and the tables never grow past their
// fixed sizes whatever the file holds.
#include "shell/system_layout.h"

#include "shell/data_folders.h"
#include "shell/main_window.h"
#include "shell/pack_file.h"
#include "shell/system_textures.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

Rect16 CursorFrameTable[CursorFrameCount];
WaitMarkFrame WaitMarkTable[WaitMarkFrameCount];
float WaitMarkAngles[WaitMarkAngleCount];
ButtonDef ButtonDefTable[ButtonDefCount + 1];
PanelDef PanelTable[PanelCount];
RECT MessageWindowRect;
LayoutChanges LastLayoutChanges;

namespace {

// A read position over the file image.
struct LayoutCursor {
    const BYTE* Data;
    std::size_t Size;
    std::size_t Position;

    int AtEnd() const { return Position >= Size; }
    // The next n bytes when all of them are there (the position moves past
    // them); NULL when fewer are left (the position moves to the end).
    const BYTE* Take(std::size_t n) {
        if (Size - Position < n) {
            Position = Size;
            return nullptr;
        }
        const BYTE* p = Data + Position;
        Position += n;
        return p;
    }
};

WORD Word(const BYTE* p, int index) {
    return WORD(p[2 * index] | p[2 * index + 1] << 8);
}
short Short(const BYTE* p, int index) {
    return short(Word(p, index));
}

// The rectangle x, y, x + w, y + h, summed in 16 bits with wrap-around.
Rect16 MakeRect(short x, short y, short w, short h) {
    return Rect16{x, y, short(WORD(x) + WORD(w)), short(WORD(y) + WORD(h))};
}
short Add16(short a, short b) {
    return short(WORD(a) + WORD(b));
}

void ReadCursorFrames(LayoutCursor& in) {
    for (int j = 0; j < CursorFrameCount; ++j) {
        const BYTE* r = in.Take(8);
        if (!r) break;
        CursorFrameTable[j] = MakeRect(Short(r, 0), Short(r, 1), Short(r, 2), Short(r, 3));
    }
    LastLayoutChanges.CursorFrames = 1;
}

void ReadWaitMarkFrames(LayoutCursor& in) {
    for (int j = 0; j < WaitMarkFrameCount; ++j) {
        const BYTE* r = in.Take(12);
        if (!r) break;
        WaitMarkTable[j].Source = MakeRect(Short(r, 0), Short(r, 1), Short(r, 2), Short(r, 3));
        WaitMarkTable[j].Dx = Short(r, 4);
        WaitMarkTable[j].Dy = Short(r, 5);
    }
    BuildWaitMarkAngles();
}

void StoreButton(ButtonDef& b, const BYTE* r) {
    short w[22];
    for (int i = 0; i < 22; ++i) w[i] = Short(r, i);
    b.Owner = WORD(w[0]);
    b.Texture = WORD(w[1]);
    b.Normal = MakeRect(w[2], w[3], w[4], w[5]);
    b.X = w[6];
    b.Y = w[7];
    short hitX = Add16(w[6], w[8]);
    short hitY = Add16(w[7], w[9]);
    b.Hit = MakeRect(hitX, hitY, w[10], w[11]);
    b.Hover = MakeRect(w[12], w[13], w[14], w[15]);
    b.DrawX = Add16(w[6], w[16]);
    b.DrawY = Add16(w[7], w[17]);
    b.Pressed = MakeRect(w[18], w[19], w[10], w[11]);
    b.On = MakeRect(w[20], w[21], w[10], w[11]);
}

// Button records up to the end record. The table keeps the first
// ButtonDefCount definitions (51, the gallery's sixth page tab, among them);
// later records are read and dropped so that the next tag is found. The end
// marker always follows the last entry stored.
void ReadButtons(LayoutCursor& in) {
    int stored = 0;
    for (int k = 0; k < LayoutButtonRecordLimit; ++k) {
        const BYTE* r = in.Take(LayoutButtonRecordSize);
        if (!r || Word(r, 0) == LayoutEndMarker) break;
        if (k >= ButtonDefCount) continue;
        StoreButton(ButtonDefTable[k], r);
        stored = k + 1;
    }
    ButtonDefTable[stored].Owner = LayoutEndMarker;
}

// Panel records up to the end record (which is not kept); the table keeps
// the first PanelCount of them.
void ReadPanels(LayoutCursor& in) {
    for (int k = 0; k < LayoutPanelRecordLimit; ++k) {
        const BYTE* r = in.Take(LayoutPanelRecordSize);
        if (!r || Word(r, 0) == LayoutEndMarker) break;
        if (k >= PanelCount) continue;
        PanelDef& p = PanelTable[k];
        p.Id = Word(r, 0);
        p.Texture = Word(r, 1);
        p.Source = MakeRect(Short(r, 2), Short(r, 3), Short(r, 4), Short(r, 5));
        p.X = Short(r, 6);
        p.Y = Short(r, 7);
        LastLayoutChanges.Panels[k] = 1;
    }
    const PanelDef& w = PanelTable[2];
    MessageWindowRect.left = w.X;
    MessageWindowRect.top = w.Y;
    MessageWindowRect.right = LONG(w.X) + w.Source.Right - w.Source.Left;
    MessageWindowRect.bottom = LONG(w.Y) + w.Source.Bottom - w.Source.Top;
}

} // namespace

void BuildWaitMarkAngles() {
    const double pi = 3.14159265358979323846;
    for (int i = 0; i < WaitMarkAngleCount; ++i) {
        double a = (i - 32) * 2.9625;
        if (a > 90) a -= 180;
        WaitMarkAngles[i] = float(a * pi / 180);
    }
}

int ParseSystemLayout(const BYTE* data, std::size_t size) {
    std::memset(&LastLayoutChanges, 0, sizeof LastLayoutChanges);
    if (!data || size < 4 || std::memcmp(data, "RySD", 4) != 0) return 0;
    LayoutCursor in{data, size, 4};
    while (!in.AtEnd()) {
        const BYTE* tag = in.Take(4);
        if (!tag) break;
        if (std::memcmp(tag, "CUR ", 4) == 0)
            ReadCursorFrames(in);
        else if (std::memcmp(tag, "MARK", 4) == 0)
            ReadWaitMarkFrames(in);
        else if (std::memcmp(tag, "ICON", 4) == 0)
            ReadButtons(in);
        else if (std::memcmp(tag, "SYST", 4) == 0)
            ReadPanels(in);
        // Any other tag has no body: the next four bytes are the next tag.
    }
    return 1;
}

// Panels and buttons draw from the four window frame images; an index past
// them would reach the highlight sheets, the text layer or the thumbnails.
CTexture* PanelFrameTexture(const PanelDef& panel) {
    if (panel.Texture >= FrameImageCount) return nullptr;
    return TextureSlots[SlotFrames + panel.Texture];
}

CTexture* ButtonTexture(const ButtonDef& button) {
    if (button.Texture >= FrameImageCount) return nullptr;
    return TextureSlots[SlotFrames + button.Texture];
}

namespace {

RECT ToRect(const Rect16& r) {
    return RECT{r.Left, r.Top, r.Right, r.Bottom};
}

// The quads show what the tables hold. A panel without a frame texture gets
// an empty rectangle: it draws nothing rather than a white box.
void UpdateLayoutQuads() {
    if (LastLayoutChanges.CursorFrames) {
        for (int j = 0; j < CursorQuadCount; ++j) {
            if (!CursorQuads[j]) continue;
            RECT source = ToRect(CursorFrameTable[j]);
            CursorQuads[j]->Update(TextureSlots[SlotSystemSheet], &source, 0xFFFFFFFF, nullptr);
        }
    }
    for (int k = 0; k < LayoutQuadCount; ++k) {
        if (!LastLayoutChanges.Panels[k] || !LayoutQuads[k]) continue;
        CTexture* texture = PanelFrameTexture(PanelTable[k]);
        RECT source = ToRect(PanelTable[k].Source);
        if (!texture) {
            source = RECT{0, 0, 0, 0};
            LayoutQuads[k]->Update(nullptr, &source, 0, nullptr);
        } else {
            LayoutQuads[k]->Update(texture, &source, 0xFFFFFFFF, nullptr);
        }
    }
}

} // namespace

void ReadSystemLayoutFile(const char* path) {
    CPackFile file;
    if (!file.Open(path)) return;
    // A layout with every chunk kind once is 12,744 bytes at most (the magic,
    // 96 of cursors, 384 of wait marks, 255 button records of 44 bytes, 64
    // panel records of 16, and their tags); a chunk that comes again only
    // overwrites the tables. So no layout needs a thousandth of this, and
    // what lies past it is not read.
    const std::uint32_t limit = 1u << 24;
    std::uint32_t size = file.Size() < limit ? file.Size() : limit;
    BYTE* data = static_cast<BYTE*>(std::malloc(size ? size : 1));
    if (!data) return;
    int got = file.ReadSome(data, size);
    file.Close();
    if (ParseSystemLayout(data, got > 0 ? std::size_t(got) : 0)) UpdateLayoutQuads();
    std::free(data);
}

void ReadSystemLayout() {
    char path[DataFolderSize + 32];
    std::snprintf(path, sizeof path, "%s\\%s.Dat", DataFolders[DataFolderSystem], SystemFileName);
    ReadSystemLayoutFile(path);
}
