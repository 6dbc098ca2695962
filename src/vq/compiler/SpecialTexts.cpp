// The special texts of the tables (string resources 53001-53050): their
// names are kept for the table compilers, and, unless an earlier run's
// texts are taken over, each is written to the labels file as a text set,
// with the record of their 50 positions after them.
#include <cstring>

#include "core/GlobalRecord.h"
#include "vq/compiler/Compiler.h"
#include "vq/host/EngineState.h"
#include "vq/host/RunMessages.h"
#include "core/WindowSystem.h"

namespace {
constexpr int SpecialTextBase = 53000;
constexpr int SpecialTextCount = 50;

// The text between "='" and its closing quote, split at each "*" into
// lines ("1*") and the item that ends the text ("2*").
void WriteSpecialText(const char* text) {
    const char* end = std::strchr(text, '\'');
    const int length = end != nullptr ? static_cast<int>(end - text) : static_cast<int>(std::strlen(text));
    int start = 0;
    for (int i = 0; i < length; ++i)
        if (text[i] == '*') {
            WriteLabelText(text + start, i - start, 1);
            start = i + 1;
        }
    WriteLabelText(text + start, length - start, 2);
}
} // namespace

int LoadSpecialTexts() {
    COMRTI* c = Comrti();
    vqvars* vq = TheEngine();
    const bool write = c->run.idfCount == 0 && !c->run.itfNamed;
    for (int i = 0; i < SpecialTextCount; ++i) {
        char text[512];
        const int got =
            LoadResourceText(vq->stringInstance, SpecialTextBase + 1 + i, text, sizeof text);
        if (got < 6 || text[0] != '%' || text[4] != '=' || text[5] != '\'') {
            RunErrorBox(EngineOwner(vq), 0, "Unable to get texts (rtmn0)", " %Specials");
            vq->abortFlag = AbortByError;
            return -1;
        }
        std::memcpy(c->specialNames[i], text + 1, 3);
        c->specialNames[i][3] = '\0';
        if (!write)
            continue;
        WriteLabelRecord(7, nullptr, &c->specialPositions[i]);
        WriteSpecialText(text + 6);
        WriteLabelRecord(2, nullptr, nullptr);
    }
    if (write) {
        int16_t words[2 * SpecialTextCount];
        std::memcpy(words, c->specialPositions, sizeof words);
        WriteLabelRecord(6, words, &c->specialsRecord);
    }
    return 0;
}
