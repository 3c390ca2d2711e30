// The message window, the text layer's message text and the in-text links.
#include "screens/message_window.h"

#include "graphics/graphics_device.h"
#include "graphics/text_renderer.h"
#include "input/mouse_state.h"
#include "platform/files.h"
#include "platform/shared_int.h"
#include "screens/choice_plates.h"
#include "screens/frame_composer.h"
#include "screens/screen_stack.h"
#include "script/choice_state.h"
#include "script/links.h"
#include "script/message.h"
#include "script/scene_state.h"
#include "script/variables.h"
#include "shell/frame_driver.h"
#include "shell/main_window.h"
#include "shell/startup.h"
#include "shell/system_layout.h"
#include "shell/system_textures.h"

#include <cstring>

namespace {

// An index into PanelTable, like the two below; the choice rows in RenderMessageText use entries 4
// to 6 of the same table, as 3 + j.
constexpr int PanelMessageWindow = 2;
constexpr int PanelNamePlate = 8;
constexpr int PanelInputBox = 7;
// Both the width of the text region copied to the screen and the distance the reveal edge travels
// per line.
constexpr int WindowTextWidth = 672;
constexpr int LineHeight = 26;
// The advance depends only on the byte count: a two-byte character moves the pen by 26 pixels, a
// single byte by 13.
constexpr int FullAdvance = 26;
constexpr int HalfAdvance = 13;
constexpr DWORD TextColour = 0xFFFFFFFFu;

// The second byte of the full-width opening brackets (first byte 0x81):
// ‘ “ （ 〔 ［ ｛ 〈 《 「 『 【 ￥ ＄
const unsigned char FullWidthOpeners[] = {0x65, 0x67, 0x69, 0x6B, 0x6D, 0x6F, 0x71,
                                          0x73, 0x75, 0x77, 0x79, 0x8F, 0x90};
// $ ( [ \ { ｢
const unsigned char HalfWidthOpeners[] = {0x24, 0x28, 0x5B, 0x5C, 0x7B, 0xA2};

int TextChoiceShown() {
    return SharedLoad(Scene.Choice.TextChoiceShown) != 0;
}

// x0 of a line: the characters start at x0 + 8, so that an opening bracket
// hangs into the margin.
int LineStart(const unsigned char* line, int destX) {
    // With the 8 added when drawing, a full-width bracket lands exactly on destX, the left edge of
    // the region DrawReveal copies. A half-width bracket lands on destX + 16 and other text on
    // destX + 24.
    if (line[0] == 0x81)
        for (unsigned char b : FullWidthOpeners)
            if (line[1] == b) return destX - 8;
    for (unsigned char b : HalfWidthOpeners)
        if (line[0] == b) return destX + 8;
    return destX + 16;
}

void AppendTerminated(char* field, int size, const unsigned char* bytes, int n) {
    // strnlen keeps the search inside the field. With size 8 and 6 bytes stored, a two-byte
    // character is refused (8 > 7), while a single byte still fits and the terminator takes the
    // last place.
    int length = static_cast<int>(strnlen(field, size));
    if (length + n > size - 1) return; // whole characters only
    std::memcpy(field + length, bytes, n);
    field[length + n] = 0;
}

// The walk over the message lines that draws the text and builds PageLinks.
// Links past the table's room are still drawn but go to a scratch record.
struct LinkBuilder {
    // Two records, because a link broken across lines needs its current and its neighbouring
    // record at the same time. Consecutive indexes differ in the lowest bit, so they never share a
    // scratch record.
    LinkRecord Scratch[2];
    std::uint32_t Count = 0;
    LinkWalk State = LinkWalk::LinkOutside;
    int Continued = 0;

    LinkRecord& Record(std::uint32_t i) {
        if (i < static_cast<std::uint32_t>(PageLinkCount)) return PageLinks.Records[i];
        return Scratch[i & 1];
    }
    LinkRecord& Current() { return Record(Count); }
    // Moves on to the next record even when the link was cleared for lacking a target or label, so
    // such a link still uses up a zeroed slot.
    void Finish() {
        ++Count;
        State = LinkWalk::LinkOutside;
    }
    void Clear(LinkRecord& r) { std::memset(&r, 0, sizeof(r)); }
};

void DrawCharacter(CTextRenderer* r, int x, int y, DWORD colour, const unsigned char* bytes,
                   int n) {
    char text[3] = {static_cast<char>(bytes[0]), n > 1 ? static_cast<char>(bytes[1]) : '\0', 0};
    // A null renderer skips only the drawing; the callers go on advancing the pen, so link
    // rectangles come out the same.
    if (r) r->DrawText(x, y, colour, text);
}

void RenderLine(CTextRenderer* r, LinkBuilder& b, const unsigned char* line, int k) {
    const PanelDef& dest = PanelTable[PanelMessageWindow];
    int y = dest.Y + LineHeight * k;
    int x0 = LineStart(line, dest.X);
    int advance = 0;
    if (b.State != LinkWalk::LinkOutside) {
        // The link began on the line above: its second half gets a record.
        ++b.Count;
        b.Continued = 1;
        LinkRecord& next = b.Current();
        next.Left = x0 + 40;
        next.Top = y + 32;
        next.Bottom = y + 58;
    }
    // Stopping one byte short of the line size keeps the read of line[i + 1] inside the array.
    for (int i = 0; i < MessageLineSize - 1 && line[i];) {
        unsigned char byte = line[i];
        int n = 1;
        // Taking both bytes together keeps a second byte of 0x7E, which is valid in code page 932,
        // from being read as the '~' that opens or closes a link.
        if (IsCp932LeadByte(byte)) {
            if (line[i + 1] == 0) break; // a lead byte cut by the line's end
            n = 2;
        }
        // Looked up again for each character, because Finish changes which record is current.
        LinkRecord& rec = b.Current();
        switch (b.State) {
        case LinkWalk::LinkOutside:
            // The markup is ~word=file:label~, and only the word is drawn and moves the pen. For
            // "ab~cd=f:g~" the link's Left is x0 + 40 + 26 and its Right x0 + 40 + 52.
            if (byte == '~') {
                b.Clear(rec);
                rec.Left = x0 + 40 + advance;
                rec.Top = y + 32;
                rec.Bottom = y + 58;
                b.State = LinkWalk::LinkWord;
                break;
            }
            DrawCharacter(r, x0 + 8 + advance, y, TextColour, line + i, n);
            advance += n == 2 ? FullAdvance : HalfAdvance;
            break;
        case LinkWalk::LinkWord:
            if (byte == '~') {
                b.Clear(rec); // a link without target
                b.Continued = 0;
                b.Finish();
                break;
            }
            if (byte == '=') {
                b.State = LinkWalk::LinkFile;
                break;
            }
            DrawCharacter(r, x0 + 8 + advance, y, LinkWordColour, line + i, n);
            AppendTerminated(rec.Word, LinkWordSize, line + i, n);
            advance += n == 2 ? FullAdvance : HalfAdvance;
            break;
        case LinkWalk::LinkFile:
            // The first ':' ends the file part, so a file name cannot contain one; the label may
            // hold both ':' and '='.
            if (byte == ':') {
                b.State = LinkWalk::LinkLabel;
            } else if (byte == '~') {
                b.Clear(rec); // a link without label
                b.Continued = 0;
                b.Finish();
            } else {
                AppendTerminated(rec.File, LinkFileSize, line + i, n);
            }
            break;
        case LinkWalk::LinkLabel:
            if (byte == '~') {
                rec.Right = x0 + 40 + advance;
                // Target and label are known only at the closing '~'. They are copied back to the
                // record before this one, so that both halves of a broken link lead to the same
                // place.
                if (b.Continued && b.Count > 0) {
                    b.Continued = 0;
                    LinkRecord& first = b.Record(b.Count - 1);
                    std::memcpy(first.Word, rec.Word, LinkWordSize);
                    std::memcpy(first.File, rec.File, LinkFileSize);
                    std::memcpy(first.Label, rec.Label, LinkLabelSize);
                }
                b.Finish();
            } else {
                AppendTerminated(rec.Label, LinkLabelSize, line + i, n);
            }
            break;
        }
        i += n;
    }
    // Runs when the line ends inside a link, whichever part it had reached. The state is kept, and
    // the next line with text picks the link up.
    if (b.State != LinkWalk::LinkOutside) {
        // The link goes on in the next line: the next record carries the
        // word so far, this one ends at the line's end.
        LinkRecord& rec = b.Current();
        LinkRecord& next = b.Record(b.Count + 1);
        b.Clear(next);
        std::memcpy(next.Word, rec.Word, LinkWordSize);
        // This half's word stays empty until the closing '~' copies the complete word back into
        // it.
        rec.Word[0] = 0;
        rec.Right = x0 + 40 + advance;
        b.Continued = 1;
    }
}

// One panel's frame and highlight pieces.
void DrawWindowPieces(int windowY, int plateX, int plate, DWORD colour) {
    const PanelDef& p8 = PanelTable[PanelNamePlate];
    // Both frames go down before either highlight, so a highlight is never covered by the other
    // panel's frame.
    DrawPanelFrame(PanelMessageWindow, MessageWindowRect.left, windowY, colour);
    if (plate) DrawPanelFrame(PanelNamePlate, plateX, p8.Y, colour);
    DrawPanelHighlight(PanelMessageWindow, MessageWindowRect.left, windowY, colour);
    if (plate) DrawPanelHighlight(PanelNamePlate, plateX, p8.Y, colour);
}

void DrawTextRegion(int left, int top, int right, int bottom, int x, int y, DWORD colour) {
    // An empty strip is normal: at the start of a line the reveal edge is at 0, and before the
    // first finished line the block height is 0.
    if (right <= left || bottom <= top) return;
    RECT source = {left, top, right, bottom};
    Device->DrawSprite(x, y, TextureSlots[SlotTextLayer], &source, BlendAddAlpha, colour, nullptr,
                       0, 0, 0);
}

void DrawReveal() {
    const PanelDef& dest = PanelTable[PanelMessageWindow];
    int remaining = SharedLoad(MessageRun.RevealRemaining);
    // Clearing the total once the time is up also makes the test below skip the division, and the
    // whole text is drawn.
    if (remaining <= 0) SharedStore(MessageRun.RevealTotal, 0);
    long long total = SharedLoad(MessageRun.RevealTotal);
    int lines = MessageRun.LinesShown;
    if (lines < 0) lines = 0;
    if (lines > MessageLineCount) lines = MessageLineCount;
    // The reveal unit, taken as the unsigned 32-bit product shifted; worked
    // out in 64 bits so that settings out of range cannot overflow.
    long long product = (400 - 4LL * Settings.TextSpeed) * MessageRun.SpeedFactor;
    long long e = static_cast<long long>(static_cast<std::uint32_t>(product) >> 5);
    int current = lines;
    int partial = 0;
    long long x = 0;
    if (total > 0) {
        // The elapsed share of the run, spread over the lines. With total 300, remaining 175 and 3
        // lines, p is 375, so line is 1 and x is 840 % 672 = 168.
        long long p = (total - remaining) * lines;
        long long line = p / total;
        x = (p * WindowTextWidth / total) % WindowTextWidth;
        if (line < lines) {
            // RevealWidths is compared with the edge position times e, so its entries are in that
            // scaled unit and not in plain pixels.
            if (x * e >= Scene.Message.RevealWidths[line]) {
                // This line is out: the next one starts at once.
                ++line;
                x = 0;
                // Moves the timer to where the next line begins, so the rest of a short line costs
                // no waiting. This agrees with the division above when the total is e times the
                // number of lines.
                SharedStore(MessageRun.RevealRemaining, static_cast<int>(total - e * line));
            }
            if (line < lines) {
                current = static_cast<int>(line);
                partial = 1;
            }
        }
    }
    if (partial) {
        int top = dest.Y + LineHeight * current;
        int left = dest.X;
        int at = static_cast<int>(x);
        // Full strength up to the edge, then two strips of 13 pixels, each fainter than the one
        // before, so that the text fades in at the edge.
        DrawTextRegion(left, top, left + at, top + LineHeight, left + 32, top + 32, 0xFFFFFFFFu);
        DrawTextRegion(left + at, top, left + at + 13, top + LineHeight, left + 32 + at, top + 32,
                       0x9FFFFFFFu);
        DrawTextRegion(left + at + 13, top, left + at + 26, top + LineHeight, left + 45 + at,
                       top + 32, 0x7FFFFFFFu);
    }
    // The finished lines go out as one block, capped at three lines of 26.
    int height = LineHeight * current;
    if (height > 78) height = 78;
    DrawTextRegion(dest.X, dest.Y, dest.X + WindowTextWidth, dest.Y + height, dest.X + 32,
                   dest.Y + 32, 0xFFFFFFFFu);
}

void DrawSpeakerName() {
    const PanelDef& p8 = PanelTable[PanelNamePlate];
    int h = p8.Source.Bottom - p8.Source.Top;
    // The source starts at the same 7 pixel offset RenderMessageText uses for the name. The 32
    // pixel strip is centred in the plate: a plate 48 high puts it 8 pixels down.
    DrawTextRegion(p8.X + 7, p8.Y, p8.X + 318, p8.Y + 32, p8.X, p8.Y + (h - 32) / 2, 0xFFFFFFFFu);
}

int PlateShown() {
    return Scene.Display.SpeakerPlateShown && !TextChoiceShown();
}

} // namespace

void RenderMessageText() {
    CTexture* layer = TextureSlots[SlotTextLayer];
    CTextRenderer* r = TextRenderers[0];
    LinkBuilder b;
    std::memset(b.Scratch, 0, sizeof(b.Scratch));
    PageLinks.Count = 0;
    // Without a layer or a started renderer the walk still runs, so PageLinks and LinesShown are
    // rebuilt even when nothing can be drawn.
    if (r && (!layer || r->Begin(layer) != 0)) r = nullptr;
    int lastUsed = -1;
    for (int k = 0; k < MessageLineCount; ++k) {
        const unsigned char* line =
            reinterpret_cast<const unsigned char*>(Scene.Message.MessageLines[k]);
        // An empty line between two others is skipped here but still counts in LinesShown: text on
        // the first and third lines gives 3.
        if (line[0] == 0) continue;
        lastUsed = k;
        RenderLine(r, b, line, k);
    }
    // A link left open by the last line has no end: its half is dropped.
    if (b.Count > static_cast<std::uint32_t>(PageLinkCount)) b.Count = PageLinkCount;
    PageLinks.Count = b.Count;
    // Ended before the second renderer begins on the same layer.
    if (r) r->End();

    // The reveal runs over the lines up to the last one with text.
    MessageRun.LinesShown = lastUsed + 1;

    CTextRenderer* big = TextRenderers[2];
    if (!big || !layer || big->Begin(layer) != 0) return;
    const PanelDef& p8 = PanelTable[PanelNamePlate];
    if (Scene.Message.SpeakerName[0])
        big->DrawText(p8.X + 7, p8.Y, TextColour, Scene.Message.SpeakerName);
    if (TextChoiceShown()) {
        int items = Scene.Choice.ItemCount;
        if (items > 3) items = 3;
        for (int j = items; j >= 1; --j) {
            // j counts from 1, like Selection, where 0 means none. A lone item is never shown in
            // red.
            DWORD colour = j == Scene.Choice.Selection && items > 1 ? 0xFFFF0000u : 0xFFBFBFBFu;
            big->DrawText(PanelTable[PanelMessageWindow].X + 32, PanelTable[3 + j].Y + 32, colour,
                          ChoiceLines[j - 1]);
        }
    }
    if (StringInput.Active) {
        const PanelDef& p7 = PanelTable[PanelInputBox];
        big->DrawText(p7.X + 32, p7.Y + InputBoxOffset() + 32, TextColour, StringInput.Buffer);
    }
    big->End();
}

void DrawMessageWindow() {
    if (!Device) return;
    if (!Scene.Display.MessageTextShown || !Scene.Display.MessageWindowShown ||
        TopScreenKind() != ScreenGame) {
        // Called on each frame while the window is hidden or covered, so the closing can run to
        // its end and commit the screen change.
        DrawMessageWindowClose();
        SharedStore(MessageRun.RevealRemaining, 0); // hiding the window ends the reveal
        return;
    }
    const PanelDef& p8 = PanelTable[PanelNamePlate];
    int top = MessageWindowRect.top;
    int c = BeginOpening(&AnimationPhases.Screen, &AnimationTimers.Screen, 50);
    if (c > 0) {
        // At c = 50 the window's top is at 599 and the plate is off to the left by its
        // Source.Right; both reach their places at 0. With top 420 and c = 25 the window is at
        // 509. No text is drawn until the opening is over.
        DrawWindowPieces(top + (599 - top) * c / 50, p8.X - p8.Source.Right * c / 50, PlateShown(),
                         OpeningColour(c));
        DrawFrameOverlay(50 - c);
        return;
    }
    DrawWindowPieces(top, p8.X, PlateShown(), 0xFFFFFFFFu);
    DrawFrameOverlay(50);
    DrawReveal();
    if (PlateShown()) DrawSpeakerName();
}

void DrawMessageWindowClose() {
    DrawSingleChoiceClose();
    int c = BeginClosing(&AnimationPhases.Screen, &AnimationTimers.Screen, 50);
    // Tested before the device, so the screen change is committed even when there is nothing to
    // draw on.
    if (c <= 0) {
        CommitScreenChange();
        return;
    }
    if (!Device) return;
    const PanelDef& p8 = PanelTable[PanelNamePlate];
    // Turns the count round, so that the opening's formulas move the pieces back out.
    int k = 50 - c;
    int top = MessageWindowRect.top;
    DrawWindowPieces(top + (599 - top) * k / 50, p8.X - p8.Source.Right * k / 50, PlateShown(),
                     ClosingColour(c));
    if (Scene.Display.SystemBars == 1) DrawFrameOverlay(c);
}

void DrawLinkHover() {
    DrawLinkHoverAt(MouseState.X, MouseState.Y);
}

void DrawLinkHoverAt(int x, int y) {
    // Hovered keeps its last value while a reveal runs.
    if (SharedLoad(MessageRun.RevealRemaining) != 0) return;
    PageLinks.Hovered = PageLinkAt(x, y);
    if (PageLinks.Hovered < 0 || !Device) return;
    const LinkRecord& r = PageLinks.Records[PageLinks.Hovered];
    // A triangle wave over 128 ticks: a masked tick of 100 becomes 27, giving alpha 91. The alpha
    // swings between 64 and 127.
    int t = TickForDrawing() & 127;
    if (t > 63) t = 127 - t;
    DWORD colour = (static_cast<DWORD>(t + 64) << 24) | 0x00FF7FFFu;
    Device->DrawSpriteScaled(r.Left, r.Top, static_cast<UINT>(r.Right - r.Left),
                             static_cast<UINT>(r.Bottom - r.Top), nullptr, nullptr, BlendAddAlpha,
                             colour, nullptr, 0, 0, 0);
}

void RenderTextObjects() {
    CTexture* layer = TextureSlots[SlotFreeTextLayer];
    if (!layer) return;
    // Cleared before the renderer is checked, so old text disappears even if no new text can be
    // drawn.
    layer->Fill(0);
    CTextRenderer* r = TextRenderers[0];
    if (!r || r->Begin(layer) != 0) return;
    for (const TextObject& object : TextObjectTable)
        if (object.StringVariable >= 0 && object.StringVariable < StringVariableCount)
            r->DrawText(object.X, object.Y, TextColour, StringVariableTable[object.StringVariable]);
    r->End();
}

void DrawTextObjects() {
    if (!Device) return;
    for (const TextObject& object : TextObjectTable) {
        // All objects share one layer, so the first one in use draws the whole layer and ends the
        // loop. With none in use nothing is drawn.
        if (object.StringVariable == -1) continue;
        Device->DrawSprite(0, 0, TextureSlots[SlotFreeTextLayer], nullptr, BlendAlpha, 0xFFFFFFFFu,
                           nullptr, 0, 0, 0);
        return;
    }
}
