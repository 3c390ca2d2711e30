// Two switches of the frame composer that the script's opcodes set: the text
// layer must be rendered again, and the shown screen's buttons are out.
#pragma once

extern int TextLayerDirty; // 1 = render the text layer again; cleared by the composer
extern int ButtonsShown;   // 1 = the shown screen's buttons are out
