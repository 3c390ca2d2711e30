// In-text links: the links of the page on screen and the glossary of the
// links the player has seen.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int LinkWordSize = 64;  // 63 bytes and a terminator
constexpr int LinkFileSize = 8;   // 7 bytes and a terminator
constexpr int LinkLabelSize = 64; // 63 bytes and a terminator

// One link. Its layout is fixed: the glossary is written whole into the
// system data file.
struct LinkRecord {
    std::int32_t Left; // hit rectangle in screen pixels
    std::int32_t Top;
    std::int32_t Right;
    std::int32_t Bottom;
    char Word[LinkWordSize];   // the link's text as shown
    char File[LinkFileSize];   // glossary page's script file, no folder or extension
    char Label[LinkLabelSize]; // the page's label inside that file
};

static_assert(sizeof(LinkRecord) == 152);
static_assert(offsetof(LinkRecord, Word) == 16);
static_assert(offsetof(LinkRecord, File) == 80);
static_assert(offsetof(LinkRecord, Label) == 88);

constexpr int PageLinkCount = 8;

// The links of the page on screen, rebuilt at every rendering of the text.
struct PageLinkSet {
    LinkRecord Records[PageLinkCount];
    std::uint32_t Count; // records in use
    int Hovered;         // record under the mouse, -1 for none
};

extern PageLinkSet PageLinks;

// The page link whose hit rectangle holds (x, y) (edges excluded), the first
// in record order; -1 for none.
int PageLinkAt(int x, int y);

constexpr int GlossaryTableSize = 1024;

// The links the player has seen; an entry is in use while its label's first
// byte is not 0. Entries are used from index 0 upwards without gaps.
extern LinkRecord GlossaryTable[GlossaryTableSize];
