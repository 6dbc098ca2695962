// CopyHeaderSettings: a compiled code file's header record of the first
// layout (512 bytes) in the current layout (192 bytes), for compiled code
// left by an earlier run.
#include <cstdint>
#include <cstring>

#include "vq/host/EngineFiles.h"

namespace {
struct FieldMove {
    int NewOffset;
    int NewWidth;
    int OldOffset;
    int OldWidth; // -2: a signed 16-bit value widened to 32 bits
};

constexpr FieldMove Moves[] = {
    {16, 4, 264, 4},  {20, 4, 272, 4},  {24, 4, 300, 4},    {28, 4, 260, 4},  {32, 4, 308, 4},
    {36, 4, 312, 4},  {40, 4, 32, 4},   {44, 4, 284, 4},    {48, 4, 268, 4},  {52, 4, 278, -2},
    {56, 4, 392, 4},  {60, 4, 408, 4},  {64, 4, 290, -2},   {68, 4, 404, 4},  {72, 4, 292, -2},
    {76, 4, 296, 4},  {80, 4, 396, 4},  {84, 4, 282, -2},   {88, 4, 400, 4},  {100, 2, 256, 2},
    {102, 2, 276, 2}, {104, 2, 304, 2}, {106, 2, 382, 2},   {108, 2, 306, 2}, {110, 2, 36, 2},
    {112, 2, 288, 2}, {114, 2, 378, 2}, {116, 2, 380, 2},   {118, 2, 388, 2}, {120, 2, 412, 2},
    {122, 2, 416, 2}, {124, 2, 470, 2}, {126, 52, 418, 52}, {174, 4, 466, 4}, {178, 4, 472, 4},
    {182, 2, 280, 2}};

constexpr int OldSize = 512;
constexpr int NewSize = 192;

// A six-character name without its trailing blanks and then its trailing
// dots, into an eight-byte field.
void CopyName(const unsigned char* from, unsigned char* to) {
    int length = 6;
    while (length > 0 && from[length - 1] == ' ')
        --length;
    while (length > 0 && from[length - 1] == '.')
        --length;
    std::memcpy(to, from, length);
}
} // namespace

void CopyHeaderSettings(const unsigned char* oldHeader, unsigned char* newHeader) {
    std::memset(newHeader, 0, NewSize);
    CopyName(oldHeader + 8, newHeader);
    CopyName(oldHeader + 16, newHeader + 8);
    for (const FieldMove& move : Moves) {
        static_assert(sizeof(int16_t) == 2);
        if (move.OldWidth == -2) {
            int16_t narrow;
            std::memcpy(&narrow, oldHeader + move.OldOffset, 2);
            const int32_t wide = narrow;
            std::memcpy(newHeader + move.NewOffset, &wide, 4);
        } else {
            std::memcpy(newHeader + move.NewOffset, oldHeader + move.OldOffset, move.NewWidth);
        }
    }
    static_assert(OldSize >= 472 + 4);
}
