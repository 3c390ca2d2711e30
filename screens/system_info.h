// The system information screen: a page of text about the machine (version,
// processor, memory, graphics card and driver), and the processor and memory
// queries it is made of.
#pragma once

#include "platform/win32.h"

// Processor vendor codes of GetCpuVendor.
constexpr int CpuVendorUnknown = 0;
constexpr int CpuVendorIntel = 1;     // "GenuineIntel"
constexpr int CpuVendorAmd = 2;       // "AuthenticAMD"
constexpr int CpuVendorCyrix = 3;     // "CyrixInstead"
constexpr int CpuVendorCentaur = 4;   // "CentaurHauls"
constexpr int CpuVendorTransmeta = 5; // "GenuineTMx86"

// The screen's steady and closing draws, called by the frame composer.
void DrawSystemInfoScreen();
void DrawSystemInfoClose();
// Renders the page into the (cleared) text layer; asks the system each time.
void RenderSystemInfoText();

// The vendor code; copies the 12-character vendor string and its terminator
// into vendor (13 bytes). Without a standard leaf: 0, vendor untouched.
int GetCpuVendor(char* vendor);
// part 0: the 12-bit signature (family, model, stepping in bits 8-11, 4-7,
// 0-3); 1, 2, 3: family, model or stepping alone. 0 without leaf 1.
unsigned GetCpuSignature(int part);
// The model name for a vendor code and signature, as a new malloc'd string
// of at most 40 bytes that the caller frees; NULL when out of memory.
char* GetCpuModelName(int vendor, unsigned signature);
// The name only, for the table's users and tests: never NULL.
const char* ClassifyCpu(int vendor, unsigned signature);
// Sets the length field to 32 and fills the structure.
void GetMemoryStatus(MEMORYSTATUS* status);

// The page's text lines, from records the callers fill (the screen passes
// the system's own answers; tests pass made-up ones). Each writes at most
// size bytes including the terminator.
void FormatVersionLine(const OSVERSIONINFOA& version, char* out, int size);
void FormatProcessorLine(const SYSTEM_INFO& system, int vendor, unsigned signature, char* out,
                         int size);
void FormatMemoryLine(const MEMORYSTATUS& memory, char* out, int size);
void FormatDriverLine(const char* driver, LONGLONG version, char* out, int size);

// Exchanges the contents of two blocks of n bytes in place.
void SwapBlocks(void* a, void* b, int n);
