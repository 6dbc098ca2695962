// Writes thirty survey records as column-binary data (.cba) and copies them
// to the character types (.asc, .cbd) and the two coded-text types (.cbc,
// .cbe) in the folder given, for readers outside the program to check.
// Every record: serial in columns 1-4, sex 1 or 2 in column 5, age in
// columns 6-7, in column 8 rows 1 and 3 together (even serials) or row 5
// alone, four letters in columns 9-12 and "X" in column 80.
// Usage: raw_sample_program FOLDER
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/GlobalRecord.h"
#include "core/MessageBox.h"
#include "dataentry/DataConvert.h"
#include "dataentry/PunchCodes.h"
#include "dataentry/RawData.h"

int GetEditionCode() {
    return 31;
}

namespace {
const char* AnswerOk(char* text, UINT) {
    std::printf("box: %s\n", text);
    return "1";
}

int Copy(const std::string& from, int fromType, const std::string& to, int toType) {
    DataConvertSettings settings;
    lstrcpynA(settings.InputPath, from.c_str(), PathBufferSize);
    lstrcpynA(settings.OutputPath, to.c_str(), PathBufferSize);
    settings.InputType = fromType;
    settings.OutputType = toType;
    return CopyData(nullptr, 1, &settings);
}
} // namespace

int main(int argc, char** argv) {
    if (argc < 2)
        return 2;
    GlobalRecordsZero();
    BuildPunchCharTable(TheGlobal);
    SetHostCallbacks(nullptr, AnswerOk);
    const std::string base = std::string(argv[1]) + "\\sample";

    RawDataUnit unit;
    if (RawUnitCreate(nullptr, &unit, (base + ".cba").c_str(), 7) != 0)
        return 1;
    for (int serial = 1; serial <= 30; ++serial) {
        char text[81];
        std::snprintf(text, sizeof text, "%04d%d%02d %c%c%c%c", serial, 1 + serial % 2,
                      18 + serial * 7 % 60, 'A' + serial % 26, 'B' + serial % 25, 'a' + serial % 26,
                      '0' + serial % 10);
        std::vector<uint16_t> codes(80);
        TextToPunches(text, codes.data(), 80);
        codes[7] = serial % 2 == 0 ? 0x1400 : CharToPunch('5');
        codes[79] = CharToPunch('X');
        udwrite(nullptr, TheGlobal, &unit, codes.data(), 80);
    }
    if (RawUnitClose(nullptr, &unit) != 0)
        return 1;
    for (auto [extension, type] : {std::pair{".asc", 3}, {".cbd", 15}, {".cbc", 8}, {".cbe", 17}})
        if (Copy(base + ".cba", 7, base + extension, type) != 0)
            return 1;
    std::printf("written\n");
    return 0;
}
