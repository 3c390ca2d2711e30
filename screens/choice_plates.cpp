// Choice plates, the dialog panel, the input box and the input method.
#include "screens/choice_plates.h"

#include "graphics/graphics_device.h"
#include "graphics/text_renderer.h"
#include "input/mouse_state.h"
#include "input/text_input.h"
#include "platform/imm.h"
#include "platform/shared_int.h"
#include "screens/frame_composer.h"
#include "screens/screen_stack.h"
#include "script/choice_state.h"
#include "script/scene_state.h"
#include "script/screen_flags.h"
#include "shell/frame_driver.h"
#include "shell/main_window.h"
#include "shell/system_layout.h"
#include "shell/system_textures.h"

#include <cstring>

int ImeEnabled = 1;

namespace {

constexpr int PanelFirstPlate = 4; // plates 4, 5 and 6
constexpr int PanelDialog = 7;     // the dialog panel and the input box
constexpr int ButtonDefAnswer = 6; // the dialog's answer images: 6 and 7
constexpr DWORD Opaque = 0xFFFFFFFFu;
constexpr DWORD CaretColour = 0x7FDFEFFFu;
constexpr DWORD IndicatorColour = 0x7F0000FFu;
constexpr DWORD IndicatorTextColour = 0xFFFFFF00u;

// "ＭＳ ゴシック", the face of the composition font.
const char GothicFace[] = "\x82\x6C\x82\x72 \x83\x53\x83\x56\x83\x62\x83\x4E";

int TextChoiceShown() {
    return SharedLoad(Scene.Choice.TextChoiceShown) != 0;
}

// The item count as the draws use it: one to three.
int ItemCount() {
    int count = Scene.Choice.ItemCount;
    if (count < 1) return 1;
    return count > 3 ? 3 : count;
}

int LineEmpty(int line) {
    return ChoiceLines[line][0] == '\0';
}

// Both text flags agree: the choice belongs to a window that is out, or to
// a script that switched both off.
int TextFlagsAgree() {
    return Scene.Display.MessageTextShown == Scene.Display.MessageWindowShown;
}

int BothTextFlagsSet() {
    return Scene.Display.MessageTextShown && Scene.Display.MessageWindowShown;
}

void DrawRegion(int left, int top, int right, int bottom, int x, int y, DWORD blend) {
    if (!Device || right <= left || bottom <= top) return;
    RECT source = {left, top, right, bottom};
    Device->DrawSprite(x, y, TextureSlots[SlotTextLayer], &source, blend, Opaque, nullptr, 0, 0, 0);
}

void DrawBox(int x, int y, int w, int h, DWORD blend, DWORD colour) {
    if (!Device || w <= 0 || h <= 0) return;
    Device->DrawSpriteScaled(x, y, static_cast<UINT>(w), static_cast<UINT>(h), nullptr, nullptr,
                             blend, colour, nullptr, 0, 0, 0);
}

void DrawPlate(int plate, int x, DWORD colour) {
    DrawPanelFrame(plate, x, PanelTable[plate].Y, colour);
}

void DrawPlateHighlight(int plate, int x, DWORD colour) {
    DrawPanelHighlight(plate, x, PanelTable[plate].Y, colour);
}

// An answer image of the dialog (button definition 6 or 7) from the system's
// frame textures.
void DrawAnswerImage(int def, const Rect16& source, int x, int y, DWORD colour) {
    const ButtonDef& b = ButtonDefTable[def];
    if (!Device || b.Texture >= FrameImageCount) return;
    Device->DrawSpriteRect16(x, y, TextureSlots[SlotFrames + b.Texture], &source, BlendAlpha,
                             colour, nullptr, 0, 0, 0);
}

void DrawInputPanel(int x, int y, DWORD colour, float pitch) {
    DrawPanelFrame(PanelDialog, x, y, colour, pitch);
    DrawPanelHighlight(PanelDialog, x, y, colour, pitch);
}

float OverlayPitch() {
    return static_cast<float>(SharedLoad(AnimationTimers.Overlay)) / 4.0f;
}

// The name input's composition stands where the next character goes, in the
// 32-pixel font of the line (the save comment places its own).
void PlaceNameComposition(int n, int d) {
    const PanelDef& p7 = PanelTable[PanelDialog];
    PlaceImeComposition(p7.X + 16 * n + 32, p7.Y + d + 32);
}

} // namespace

// Called every frame of an input: placing the composition where it already
// stands changes nothing.
void PlaceImeComposition(int x, int y) {
    if (!MainWindow) return;
    HIMC context = ImmGetContext(MainWindow);
    if (!context) return;
    COMPOSITIONFORM form{};
    form.dwStyle = CFS_POINT;
    form.ptCurrentPos = POINT{x, y};
    ImmSetCompositionWindow(context, &form);
    LOGFONTA font{};
    font.lfHeight = -32;
    font.lfCharSet = 128;
    std::memcpy(font.lfFaceName, GothicFace, sizeof GothicFace);
    ImmSetCompositionFontA(context, &font);
    ImmReleaseContext(MainWindow, context);
}

void SetImeEnabled(int on) {
    if (on == ImeEnabled) return;
    if (MainWindow) {
        if (on) {
            HIMC context = ImmCreateContext();
            ImmAssociateContext(MainWindow, context);
            ImmReleaseContext(MainWindow, context);
        } else {
            HIMC context = ImmGetContext(MainWindow);
            ImmDestroyContext(context);
            ImmAssociateContext(MainWindow, nullptr);
            ImmReleaseContext(MainWindow, context);
        }
    }
    ImeEnabled = on;
}

void DrawTextChoice() {
    int count = ItemCount();
    if (!(TextFlagsAgree() && TopScreenKind() == ScreenGame && TextChoiceShown())) {
        if (count <= 1)
            DrawSingleChoiceClose();
        else
            DrawChoicePlatesClose();
        return;
    }
    if (count == 1) {
        DrawSingleChoice();
        return;
    }
    int c = BeginOpening(&AnimationPhases.ChoiceInput, &AnimationTimers.Overlay, 75);
    if (c > (3 - count) * 25) {
        DrawChoicePlates(c);
        return;
    }
    SharedStore(AnimationTimers.Overlay, 0);
    const int plate4 = PanelFirstPlate, plate5 = PanelFirstPlate + 1, plate6 = PanelFirstPlate + 2;
    DrawPlate(plate4, PanelTable[plate4].X, Opaque);
    if (!LineEmpty(1)) DrawPlate(plate5, PanelTable[plate5].X, Opaque);
    if (count == 3) DrawPlate(plate6, PanelTable[plate6].X, LineEmpty(2) ? 0x3FFFFFFFu : Opaque);
    DrawPlateHighlight(plate4, PanelTable[plate4].X, Opaque);
    if (!LineEmpty(1)) DrawPlateHighlight(plate5, PanelTable[plate5].X, Opaque);
    if (count == 3 && !LineEmpty(2)) DrawPlateHighlight(plate6, PanelTable[plate6].X, Opaque);
    // Each item's row, rendered into the text layer where its plate stands.
    for (int i = 0; i < count; ++i) {
        const PanelDef& p = PanelTable[PanelFirstPlate + i];
        DrawRegion(p.X + 32, p.Y + 32, 767 - p.X, p.Y + 64, p.X + 32, p.Y + 32, BlendAddAlpha);
    }
}

void DrawChoicePlates(int a) {
    int r = a % 25;
    const int plate4 = PanelFirstPlate, plate5 = PanelFirstPlate + 1, plate6 = PanelFirstPlate + 2;
    unsigned right = static_cast<unsigned short>(PanelTable[plate4].Source.Right);
    int s = static_cast<int>(right * static_cast<unsigned>(r) / 25u);
    DWORD slide = WhiteWithAlpha(125 - 5 * r);
    // Every plate slides by plate 4's width; each stays in place once it has
    // arrived.
    int x4 = a >= 50 ? PanelTable[plate4].X - s : PanelTable[plate4].X;
    DWORD c4 = a >= 50 ? slide : Opaque;
    int x5 = a >= 25 ? PanelTable[plate5].X - s : PanelTable[plate5].X;
    DWORD c5 = a >= 25 ? slide : Opaque;
    int x6 = PanelTable[plate6].X - s;
    DWORD c6 = LineEmpty(2) ? slide >> 2 : slide;
    int show5 = a < 50 && !LineEmpty(1);
    int show6 = a < 25;
    DrawPlate(plate4, x4, c4);
    if (show5) DrawPlate(plate5, x5, c5);
    if (show6) DrawPlate(plate6, x6, c6);
    DrawPlateHighlight(plate4, x4, c4);
    if (show5) DrawPlateHighlight(plate5, x5, c5);
    if (show6 && !LineEmpty(2)) DrawPlateHighlight(plate6, x6, slide);
}

void DrawChoicePlatesClose() {
    if (!TextChoiceShown() || Scene.Choice.ItemCount <= 1 ||
        (BothTextFlagsSet() && ShownScreenKind() == ScreenGame))
        return;
    int count = ItemCount();
    int c = BeginClosing(&AnimationPhases.ChoiceInput, &AnimationTimers.Overlay, count * 25);
    if (c > 0) DrawChoicePlates(75 - c);
}

void DrawSingleChoice() {
    if (TopScreenKind() != ScreenGame || !TextChoiceShown()) return;
    int c = BeginOpening(&AnimationPhases.ChoiceInput, &AnimationTimers.Overlay, 50);
    if (c > 0) {
        DrawDialogPanel(c);
        return;
    }
    SharedStore(AnimationTimers.Overlay, 0);
    DrawDialogPanel(0);
    const PanelDef& p4 = PanelTable[PanelFirstPlate];
    const PanelDef& p7 = PanelTable[PanelDialog];
    DrawRegion(p4.X, p4.Y + 32, 799 - p4.X, p4.Y + 64, p7.X + 32, p7.Y + 32, BlendAddColour);
}

void DrawDialogPanel(int o) {
    if (!Device) return;
    DrawVeil(100 - 2 * o);
    const PanelDef& p7 = PanelTable[PanelDialog];
    unsigned right = static_cast<unsigned short>(p7.Source.Right);
    int shift = static_cast<int>(right * static_cast<unsigned>(o) / 50u);
    DWORD colour = WhiteWithAlpha(250 - 5 * o);
    // The panel tumbles only while the screen itself opens or closes.
    float pitch = static_cast<float>(SharedLoad(AnimationTimers.Screen)) / 4.0f;
    DrawInputPanel(p7.X - shift, p7.Y, colour, pitch);
    const ButtonDef& first = ButtonDefTable[ButtonDefAnswer];
    DrawAnswerImage(ButtonDefAnswer, first.Normal, first.X - shift, first.Y, colour);
    int selection = Scene.Choice.Selection;
    if (selection == 1 || selection == 2) {
        int def = ButtonDefAnswer + selection - 1;
        const ButtonDef& b = ButtonDefTable[def];
        DrawAnswerImage(def, MouseState.LeftDown ? b.Pressed : b.Hover, b.DrawX - shift, b.DrawY,
                        colour);
    }
}

void DrawSingleChoiceClose() {
    if (TextChoiceShown() || Scene.Choice.ItemCount != 1) return;
    // The item count stays 1 after the question was answered (also through a
    // save and its load). Once a name or a comment is asked for, the shared
    // flag and countdown belong to the input box: taking them back here
    // would restart the box's opening every frame and never let it show.
    if (StringInput.Active || CommentInput.Active) return;
    int c = BeginClosing(&AnimationPhases.ChoiceInput, &AnimationTimers.Overlay, 50);
    if (c > 0) DrawDialogPanel(50 - c);
}

int InputBoxOffset() {
    return TopScreenKind() == ScreenSave && CommentInput.BoxLow == 0 ? 150 : 0;
}

void DrawInputBox() {
    int comment = CommentInput.Active != 0;
    if (!comment && !(BothTextFlagsSet() && TopScreenKind() == ScreenGame)) {
        DrawInputBoxClose();
        return;
    }
    if (!comment && !StringInput.Active) return;
    const PanelDef& p7 = PanelTable[PanelDialog];
    int d = InputBoxOffset();
    unsigned right = static_cast<unsigned short>(p7.Source.Right);
    int c = BeginOpening(&AnimationPhases.ChoiceInput, &AnimationTimers.Overlay, 50);
    if (c > 0) {
        int shift = static_cast<int>(right * static_cast<unsigned>(c) / 50u);
        DrawInputPanel(p7.X - shift, p7.Y + d, OpeningColour(c), OverlayPitch());
        return;
    }
    DrawInputPanel(p7.X, p7.Y + d, Opaque, 0);
    // The line, rendered into the text layer inside the box.
    DrawRegion(p7.X + 32, p7.Y + d + 32, 767 - p7.X, p7.Y + d + 64, p7.X + 32, p7.Y + d + 32,
               BlendAddAlpha);
    const char* line = comment ? CommentInput.Text : StringInput.Buffer;
    int room = comment ? CommentTextSize : StringInputSize;
    int n = static_cast<int>(strnlen(line, room));
    if (!comment) PlaceNameComposition(n, d);
    // One second on, one off; 16 pixels per byte of the 32-pixel font.
    if (TickForDrawing() % 200 < 100)
        DrawBox(p7.X + 16 * (n + 2), p7.Y + d + 32, 4, 32, BlendAddAlpha, CaretColour);
}

void DrawInputBoxClose() {
    int comment = CommentInput.Active != 0;
    if (!comment && !StringInput.Active) return;
    if (comment && BothTextFlagsSet() && TopScreenKind() == ScreenGame) return;
    const PanelDef& p7 = PanelTable[PanelDialog];
    int d = InputBoxOffset();
    unsigned right = static_cast<unsigned short>(p7.Source.Right);
    int c = BeginClosing(&AnimationPhases.ChoiceInput, &AnimationTimers.Overlay, 50);
    if (c <= 0) return;
    int shift = static_cast<int>(right * static_cast<unsigned>(50 - c) / 50u);
    DrawInputPanel(p7.X - shift, p7.Y + d, ClosingColour(c), OverlayPitch());
}

void ImeModeText(unsigned conversion, char* text, int size) {
    if (size <= 0) return;
    unsigned mode = conversion & 0xFF;
    char out[16] = {};
    if (mode & 0x20) {
        std::strcpy(out, "\x92\xBC\x90\xDA"); // 直接
    } else {
        std::strcpy(out, mode & 0x08 ? "\x91\x53" : "\x94\xBC"); // 全 / 半
        if (mode & 0x01)
            std::strcat(out, mode & 0x02 ? "\x83\x41" : "\x82\xA0"); // ア / あ
        else
            std::strcat(out, "\x82\x60"); // Ａ
        std::strcat(out, mode & 0x10 ? "R" : " ");
    }
    std::strncpy(text, out, size - 1);
    text[size - 1] = '\0';
}

namespace {

// The indicator as it stands: its text, and whether it is shown (the method
// open). The text layer is refreshed when either changes, so the text in it
// is always the one shown.
struct ImeModeLook {
    char Text[16];
    int Open;
};

int CurrentImeMode(ImeModeLook* look) {
    look->Text[0] = '\0';
    look->Open = 0;
    if (!MainWindow) return 0;
    HIMC context = ImmGetContext(MainWindow);
    if (!context) return 0;
    DWORD conversion = 0, sentence = 0;
    ImmGetConversionStatus(context, &conversion, &sentence);
    ImeModeText(conversion, look->Text, sizeof look->Text);
    look->Open = ImmGetOpenStatus(context) ? 1 : 0;
    ImmReleaseContext(MainWindow, context);
    return 1;
}

ImeModeLook RenderedImeMode;

// Where the indicator stands: w x 26 at the bottom right, moved with the box.
void ImeModePlace(const char* text, int* x, int* y, int* w) {
    *w = 13 * static_cast<int>(std::strlen(text));
    *x = 799 - *w;
    *y = 573 + InputBoxOffset();
}

} // namespace

void RenderImeModeText() {
    ImeModeLook look;
    CurrentImeMode(&look);
    RenderedImeMode = look;
    if (!look.Open) return;
    int x, y, w;
    ImeModePlace(look.Text, &x, &y, &w);
    CTexture* layer = TextureSlots[SlotTextLayer];
    CTextRenderer* r = TextRenderers[0];
    if (layer && r && r->Begin(layer) == 0) {
        r->DrawText(x, y, IndicatorTextColour, look.Text);
        r->End();
    }
}

void DrawImeMode() {
    ImeModeLook look;
    if (!CurrentImeMode(&look)) return;
    if (look.Open != RenderedImeMode.Open || std::strcmp(look.Text, RenderedImeMode.Text) != 0)
        TextLayerDirty = 1; // the next refresh writes the text that stands now
    if (!look.Open) return;
    int x, y, w;
    ImeModePlace(look.Text, &x, &y, &w);
    DrawBox(x, y, w, 26, BlendAlpha, IndicatorColour);
    // The game screen shows no other part of the text layer there: the
    // indicator's text is drawn from it here.
    if (ShownScreenKind() == ScreenGame) DrawRegion(x, y, 799, y + 26, x, y, BlendAddAlpha);
}
