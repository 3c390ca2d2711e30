// Fuzz target: the message text walk over arbitrary page lines (script text
// with link markup). The links it records must stay within the page's eight
// records and their fields terminated within their widths; the hover test
// over them must only ever name a recorded link.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "screens/message_window.h"
#include "script/links.h"
#include "script/scene_state.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    setenv("BRIVALTE_NO_DIALOGS", "1", 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
    // Up to three lines of at most 128 bytes, split at '\n'.
    std::memset(Scene.Message.MessageLines, 0, sizeof(Scene.Message.MessageLines));
    int line = 0;
    int column = 0;
    for (size_t i = 0; i < size && line < MessageLineCount; ++i) {
        if (data[i] == '\n') {
            ++line;
            column = 0;
        } else if (column < MessageLineSize - 1) {
            Scene.Message.MessageLines[line][column++] = static_cast<char>(data[i]);
        }
    }
    std::memset(&PageLinks, 0x5A, sizeof(PageLinks));
    RenderMessageText();
    if (PageLinks.Count > static_cast<std::uint32_t>(PageLinkCount)) std::abort();
    for (std::uint32_t i = 0; i < PageLinks.Count; ++i) {
        const LinkRecord& r = PageLinks.Records[i];
        if (!std::memchr(r.Word, 0, LinkWordSize) || !std::memchr(r.File, 0, LinkFileSize) ||
            !std::memchr(r.Label, 0, LinkLabelSize))
            std::abort();
    }
    if (MessageRun.LinesShown < 0 || MessageRun.LinesShown > MessageLineCount) std::abort();
    for (int y = 460; y < 560; y += 7)
        for (int x = 40; x < 760; x += 11) {
            DrawLinkHoverAt(x, y);
            if (PageLinks.Hovered >= static_cast<int>(PageLinks.Count)) std::abort();
        }
    return 0;
}
