// In-text links of the page on screen and the glossary of seen links.
#include "script/links.h"

PageLinkSet PageLinks;
LinkRecord GlossaryTable[GlossaryTableSize];
