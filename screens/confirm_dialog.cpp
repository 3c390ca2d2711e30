// The confirmation dialog's draws and its prompt text.
#include "screens/confirm_dialog.h"

#include "graphics/graphics_device.h"
#include "graphics/text_renderer.h"
#include "graphics/texture.h"
#include "platform/shared_int.h"
#include "screens/frame_composer.h"
#include "screens/screen_records.h"
#include "screens/screen_stack.h"
#include "script/screen_flags.h"
#include "shell/frame_driver.h"
#include "shell/main_window.h"
#include "shell/system_layout.h"
#include "shell/system_textures.h"

namespace {

// Slides the question panel in from the left, shows the prompt once it rests, and slides it out
// again before committing the screen change. The prompt travels through the shared text layer:
// RefreshTextLayer clears it and calls RenderConfirmText, and the steady draw then lays the layer
// over the panel.
constexpr int DialogPanel = 36;
constexpr int OpeningTicks = 50;

void DrawDialogPiece(int lit, int x, DWORD blend, DWORD colour, float pitch) {
    DrawPanelImage(DialogPanel, lit, x, PanelTable[DialogPanel].Y, blend, colour, pitch);
}

} // namespace

void DrawConfirmScreen() {
    if (TopScreenKind() != ScreenConfirm) return;
    const PanelDef& p = PanelTable[DialogPanel];
    // Reached only with the confirmation on top, so another screen's flag and countdown are left
    // alone.
    int c = RestartOpening(&AnimationPhases.Screen, &AnimationTimers.Screen, OpeningTicks);
    if (c > 0) {
        DrawVeil(100 - 2 * c);
        // A Source.Right of 400 at c = 25 puts the panel 200 pixels left of its place.
        int x = p.X - p.Source.Right * c / 50;
        float pitch = static_cast<float>(c) / 4.0f;
        DrawDialogPiece(0, x, BlendAlpha, OpeningColour(c), pitch);
        DrawDialogPiece(1, x, BlendAddAlpha, OpeningColour(c), pitch);
        return;
    }
    ButtonsShown = 1;
    DrawVeil(0x7F);
    // Frame, prompt, then highlight: the highlight's light is added over the text as well.
    DrawDialogPiece(0, p.X, BlendAlpha, 0xFFFFFFFFu, 0);
    if (Device) {
        // The text layer holds only the prompt.
        RECT whole = {0, 0, 800, 600};
        Device->DrawSprite(0, 0, TextureSlots[SlotTextLayer], &whole, BlendAddColour, 0xFFFFFFFFu,
                           nullptr, 0, 0, 0);
    }
    DrawDialogPiece(1, p.X, BlendAddAlpha, 0xFFFFFFFFu, 0);
}

void DrawConfirmClose() {
    // The countdown restarts at the full 50 even if the opening was still running, so the slide
    // out begins from the resting place.
    int c = RestartClosing(&AnimationPhases.Screen, &AnimationTimers.Screen, OpeningTicks);
    if (c <= 0) {
        CommitScreenChange();
        return;
    }
    const PanelDef& p = PanelTable[DialogPanel];
    DrawVeil(2 * c);
    int x = p.X - p.Source.Right * (50 - c) / 50;
    float pitch = static_cast<float>(c) / 4.0f;
    DrawDialogPiece(0, x, BlendAlpha, ClosingColour(c), pitch);
    // The highlight is added without its alpha while the panel leaves.
    DrawDialogPiece(1, x, BlendAddColour, ClosingColour(c), pitch);
}

// Draws at the panel's resting position, which is why the text is not shown during the slides. An
// invalid selection leaves the layer as it was.
void RenderConfirmText() {
    int selected = ConfirmTable.Selected;
    if (selected < 0 || selected >= ConfirmPromptCount) return;
    CTexture* layer = TextureSlots[SlotTextLayer];
    CTextRenderer* r = TextRenderers[2];
    // Begin returns 0 on success, and End is called only after that.
    if (!layer || !r || r->Begin(layer) != 0) return;
    const PanelDef& p = PanelTable[DialogPanel];
    r->DrawText(p.X + 32, p.Y + 26, 0xFFFFFFFFu, ConfirmTable.Prompts[selected].Text);
    r->End();
}
