// The confirmation dialog: the quit and return-to-title questions with
// their yes and no buttons.
#pragma once

void DrawConfirmScreen();
void DrawConfirmClose();
// Renders the selected prompt into the text layer.
void RenderConfirmText();
