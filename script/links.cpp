// In-text links of the page on screen and the glossary of seen links.
#include "script/links.h"

PageLinkSet PageLinks;
LinkRecord GlossaryTable[GlossaryTableSize];

int PageLinkAt(int x, int y) {
    std::uint32_t count = PageLinks.Count;
    if (count > static_cast<std::uint32_t>(PageLinkCount)) count = PageLinkCount;
    for (std::uint32_t i = 0; i < count; ++i) {
        const LinkRecord& r = PageLinks.Records[i];
        if (r.Left < x && x < r.Right && r.Top < y && y < r.Bottom) return static_cast<int>(i);
    }
    return -1;
}
