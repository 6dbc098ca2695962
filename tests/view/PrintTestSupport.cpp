/*
 * Builds the global memory blocks a print dialog would hand back, so that printing code can be run
 * with a made-up landscape printer instead of an installed one.
 */
#include "view/PrintTestSupport.h"

#include <cstring>

HGLOBAL BlockOf(const std::string& bytes) {
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, bytes.size());
    std::memcpy(GlobalLock(block), bytes.data(), bytes.size());
    GlobalUnlock(block);
    return block;
}

void TestPrinterBlocks(PRINTDLGA* dialog) {
    // Both handles are overwritten below, so the blocks they hold are freed first; a null handle
    // is skipped.
    for (HGLOBAL* b : {&dialog->hDevMode, &dialog->hDevNames})
        if (*b)
            GlobalFree(*b);
    // Offsets 8, 16 and 29: the driver, device and port names in turn.
    const std::string names = std::string("\x08\x00\x10\x00\x1d\x00\x00\x00", 8) + "testdrv" +
                              '\0' + "Test Printer" + '\0' + "FILE:" + '\0';
    DEVMODEA mode{};
    std::strcpy(reinterpret_cast<char*>(mode.dmDeviceName), "Test Printer");
    mode.dmSize = sizeof mode;
    mode.dmOrientation = DMORIENT_LANDSCAPE;
    dialog->hDevNames = BlockOf(names);
    dialog->hDevMode = BlockOf(std::string(reinterpret_cast<const char*>(&mode), sizeof mode));
    dialog->hDC = nullptr;
}
