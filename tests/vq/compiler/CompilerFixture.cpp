/*
 * Gives the compiler tests a fresh compile record, feeds it script lines and reads back the
 * emitted code words, label bytes and printed messages. SetUp opens the two work files and writes
 * the start of the labels file, so a test's own label records follow it. CodeWords and LabelBytes
 * take their extent from the positions kept in the record and thus return what has been written up
 * to that point. TearDown frees the lines that FeedLines allocated before it releases the record
 * holding their pointers.
 */
#include "vq/compiler/CompilerFixture.h"

#include <cstdlib>
#include <cstring>

#include "core/FileLayer.h"
#include "vq/host/EngineState.h"
#include "vq/host/WorkFileStore.h"

void CompilerTest::SetUp() {
    EngineTest::SetUp();
    vq->runMode = 3;
    ASSERT_EQ(flinit(TheGlobal), 0);
    EngineFormatDefaults();
    std::memcpy(TheGlobal->RunSettings, TheGlobal->SetfmtValues, sizeof TheGlobal->RunSettings);
    ASSERT_EQ(AllocateCompileRecord(), 0);
    c = Comrti();
    ASSERT_EQ(ReserveCompilerRegions(), 0);
    for (int unit : {UnitCode, UnitLabels}) {
        const std::string path = scratch.File(unit == UnitCode ? "s.icf" : "s.ilf");
        ASSERT_EQ(FLOPEN(TheGlobal, unit, path.c_str(), static_cast<int>(path.size()), 2), 0);
    }
    c->icfPosition = codeStart;
    c->codeStart = codeStart;
    std::memcpy(c->emittedSettings, TheGlobal->SetfmtValues, sizeof c->emittedSettings);
    ASSERT_EQ(WriteLabelsFileStart(), 0);
    // Messages printed during set-up are dropped, so PrintedWith counts the test's own lines.
    PrintedLines().clear();
}

void CompilerTest::TearDown() {
    if (Comrti() != nullptr) {
        for (int i = 0; i < c->heldLineCount; ++i)
            std::free(c->heldLines[i]);
        std::free(c->heldLines);
        c->heldLines = nullptr;
        c->heldLineCount = 0;
        flclose(TheGlobal, UnitCode);
        flclose(TheGlobal, UnitLabels);
        flclose(TheGlobal, UnitCrossRef);
        FreeCompileRecord(nullptr);
    }
    flfree(TheGlobal);
    EngineTest::TearDown();
}

std::vector<int16_t> CompilerTest::CodeWords() {
    // Positions count bytes, the result 16-bit words: a position of 2055 gives (2055 - 2049) / 2 =
    // 3 words.
    const int count = (c->icfPosition - codeStart) / 2;
    std::vector<int16_t> words(static_cast<size_t>(count));
    int next = 0;
    if (count > 0)
        flgetwa(TheGlobal, UnitCode, codeStart, words.data(), count, &next);
    return words;
}

std::string CompilerTest::LabelBytes() {
    // Positions count from 1, so position 2049 means 2048 bytes written.
    std::string bytes(static_cast<size_t>(c->ilfPosition - 1), '\0');
    int next = 0;
    flgets(TheGlobal, UnitLabels, 1, bytes.data(), static_cast<int>(bytes.size()), &next);
    return bytes;
}

void CompilerTest::FeedLines(const std::vector<std::string>& lines) {
    c->heldLines = static_cast<char**>(std::malloc(sizeof(char*) * lines.size()));
    for (const std::string& line : lines) {
        PPPOSITION source{};
        source.line = c->heldLineCount + 1;
        source.script = 1;
        // A held line is one block, its position record first and then the text with its closing
        // zero.
        char* held = static_cast<char*>(std::malloc(sizeof source + line.size() + 1));
        std::memcpy(held, &source, sizeof source);
        std::memcpy(held + sizeof source, line.c_str(), line.size() + 1);
        c->heldLines[c->heldLineCount++] = held;
    }
    c->readerState = 3;
}

int CompilerTest::PrintedWith(const std::string& text) {
    int n = 0;
    for (const std::string& line : PrintedLines())
        if (line.find(text) != std::string::npos)
            ++n;
    return n;
}
