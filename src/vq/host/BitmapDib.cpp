// LoadBitmapDib: a Windows bitmap file as a device-dependent bitmap for a
// device context (offered to a hosting program).  The file goes through the
// program's one bitmap reader, which refuses headers that promise more
// colour table or pixel rows than the file holds, so the system is never
// asked to read past the bytes read.
#include "vq/host/EngineFiles.h"
#include "core/BitmapFile.h"

int LoadBitmapDib(void*, const char* path, HDC dc, HBITMAP* bitmap, int* width, int* height) {
    int readWidth = 0;
    int readHeight = 0;
    if (ReadBitmapFile(path, dc, bitmap, &readWidth, &readHeight) != 0)
        return -1;
    *width = readWidth;
    *height = readHeight;
    return 0;
}
