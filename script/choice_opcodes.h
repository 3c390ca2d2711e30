// The choice and text-input opcodes: they set up a text choice, an image-map
// choice or a typed string and put the interpreter into its wait. The draws,
// the hover, the click and the jump on the result live elsewhere.
#pragma once

// 0x30 (timed 0): u8 item count, pstr text. 0x38 (timed 1): u16 time limit in
// tenths of a second first. The second argument is not used.
void OpTextChoice(int timed, int unused);
// 0x31/0x32/0x39/0x3A: [u16 time limit when timed], u8 record count, three
// pstr image names, record count x 30 bytes of hotspot records. show 1 offers
// the choice at once, show 0 only prepares it for OpShowImageChoice.
void OpImageChoice(int show, int timed);
// 0x33: offers the prepared image-map choice.
void OpShowImageChoice();
// 0x43: u16 string variable, u8 byte limit, pstr text (not shown).
void OpInputString();

// The longest input a string variable can take.
constexpr int InputByteLimitMax = 128;
// Hotspot record size in the script.
constexpr int HotspotRecordSize = 30;
