// The glossary page: the loader of a glossary term's page from its script
// file, and the panel that shows the page over the game screen.
#pragma once

// Loads the lines of section label of SCRIPT\<file>.bin into the glossary
// page (plain or scrambled). A missing file or label, a damaged scrambled
// file or a name that is not a plain file name leave the page empty.
void LoadGlossaryPage(const char* file, const char* label);
// The page of a link record, whose file and label fields need not be
// terminated inside the record.
struct LinkRecord;
void LoadLinkPage(const LinkRecord& link);

// The page panel of the game screen: its opening and steady draw, and its
// closing while the page is not to be shown.
void DrawGlossaryPagePanel();
void DrawGlossaryPageClose();
// Renders the page's first 11 lines into the text layer.
void RenderGlossaryPageText();
