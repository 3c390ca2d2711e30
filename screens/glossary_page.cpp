// The glossary page's loader and its panel over the game screen.
#include "screens/glossary_page.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "graphics/graphics_device.h"
#include "graphics/text_renderer.h"
#include "graphics/texture.h"
#include "platform/files.h"
#include "platform/shared_int.h"
#include "screens/frame_composer.h"
#include "screens/screen_records.h"
#include "screens/screen_stack.h"
#include "script/links.h"
#include "script/scene_state.h"
#include "script/script_file.h"
#include "shell/data_folders.h"
#include "shell/frame_driver.h"
#include "shell/main_window.h"
#include "shell/system_layout.h"
#include "shell/system_textures.h"

namespace {

constexpr int PagePanel = 3;
constexpr int ShownLines = 11;
constexpr int RecordText = 0;
constexpr int RecordLabel = 1;

int PageShown() {
    return GlossaryPage.Open && Scene.Display.MessageTextShown &&
           Scene.Display.MessageWindowShown && TopScreenKind() == ScreenGame;
}

void DrawPanel(int x, DWORD colour, float pitch) {
    const PanelDef& p = PanelTable[PagePanel];
    DrawPanelImage(PagePanel, 0, x, p.Y, BlendAlpha, colour, pitch);
    DrawPanelImage(PagePanel, 1, x, p.Y, BlendAddAlpha, colour, pitch);
}

// Walks the page records {type, n, n bytes} for the section of label.
void ReadSection(const std::uint8_t* bytes, int length, const char* label) {
    const std::size_t labelLength = std::strlen(label);
    int open = 0, line = 0, at = 0;
    // Every record needs its type and length bytes, and its bytes must lie
    // inside the page: a record cut by the end ends the walk.
    while (length - at >= 2) {
        int type = bytes[at], n = bytes[at + 1];
        if (type == RecordLabel || type == RecordText) {
            if (at + 2 + n > length) break;
            const std::uint8_t* data = bytes + at + 2;
            if (type == RecordLabel) {
                int same = static_cast<std::size_t>(n) == labelLength &&
                           std::memcmp(data, label, labelLength) == 0;
                if (same)
                    open = 1;
                else if (open)
                    break;
            } else if (open) {
                char* out = GlossaryPage.Lines[line];
                // A text of more than 128 bytes is cut to 128 on a whole
                // character.
                int copy = static_cast<int>(Cp932FitLength(reinterpret_cast<const char*>(data),
                                                           static_cast<std::size_t>(n),
                                                           GlossaryPageLineSize - 1));
                std::memcpy(out, data, static_cast<std::size_t>(copy));
                out[copy] = 0;
                if (++line == GlossaryPageLineCount) break;
            }
            at += 2 + n;
        } else {
            // Other records are passed over by their length after the type.
            at += 1 + n;
        }
    }
}

} // namespace

void LoadGlossaryPage(const char* file, const char* label) {
    std::memset(GlossaryPage.Lines, 0, sizeof GlossaryPage.Lines);
    if (!file || !label || !IsSafeFileName(file)) return;
    char path[512];
    if (!FormatCp932(path, sizeof path, "%s\\%s.bin", DataFolders[DataFolderScript], file)) return;
    // A page that cannot be read, or whose check bytes do not match, stays
    // empty.
    ScriptFile script = ReadScriptFile(path, 1);
    if (script.Result == ScriptReadOk) ReadSection(script.Code, script.Length, label);
    std::free(script.Code);
}

void LoadLinkPage(const LinkRecord& link) {
    char file[LinkFileSize + 1] = {};
    char label[LinkLabelSize + 1] = {};
    std::memcpy(file, link.File, strnlen(link.File, LinkFileSize));
    std::memcpy(label, link.Label, strnlen(link.Label, LinkLabelSize));
    LoadGlossaryPage(file, label);
}

void DrawGlossaryPagePanel() {
    if (!PageShown()) {
        DrawGlossaryPageClose();
        return;
    }
    const PanelDef& p = PanelTable[PagePanel];
    int c = BeginOpening(&AnimationPhases.GlossaryPage, &AnimationTimers.GlossaryPanel, 50);
    if (c > 0) {
        DrawPanel(p.X - p.Source.Right * c / 50, OpeningColour(c), static_cast<float>(c) / 4.0f);
        return;
    }
    DrawPanel(p.X, 0xFFFFFFFFu, 0.0f);
    if (!Device) return;
    // The lines, and beyond the text layer's width its border colour 0,
    // which adds nothing.
    RECT region = {p.X + 16, p.Y + 32, p.X + 1680, p.Y + 318};
    Device->DrawSprite(p.X + 16, p.Y + 32, TextureSlots[SlotTextLayer], &region, BlendAddColour,
                       0xFFFFFFFFu, nullptr, 0, 0, 0);
}

void DrawGlossaryPageClose() {
    if (PageShown()) return;
    int c = BeginClosing(&AnimationPhases.GlossaryPage, &AnimationTimers.GlossaryPanel, 50);
    if (c <= 0) return;
    const PanelDef& p = PanelTable[PagePanel];
    DrawPanel(p.X - p.Source.Right * (50 - c) / 50, ClosingColour(c), static_cast<float>(c) / 4.0f);
}

void RenderGlossaryPageText() {
    CTexture* layer = TextureSlots[SlotTextLayer];
    CTextRenderer* r = TextRenderers[0];
    if (!layer || !r || r->Begin(layer) != 0) return;
    const PanelDef& p = PanelTable[PagePanel];
    for (int k = 0; k < ShownLines; ++k)
        r->DrawText(p.X + 32, p.Y + 32 + 26 * k, 0xDFFFFFFFu, GlossaryPage.Lines[k]);
    r->End();
}
