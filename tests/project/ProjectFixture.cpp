/*
 * Puts the shared project records into a known state, moves master text in and out of them, and
 * turns recorded boxes into values a test can compare. ProjectStart comes first, because it zeroes
 * the records the other helpers work on. MftPut then fills the MFT buffer, MasterTextRead loads
 * from it, and MasterTextCompose builds the text again in a block of its own.
 */
#include "project/ProjectFixture.h"

#include <cstring>

#include "core/GlobalRecord.h"
#include "core/MessageBox.h"
#include "project/EntryDirectory.h"
#include "project/MasterText.h"
#include "project/MasterTextProject.h"
#include "project/MemoryBlock.h"
#include "support/TestSupport.h"

void ProjectStart() {
    TestEditionCode = 31;
    GlobalRecordsZero();
    std::strcpy(TheGlobal->ShortVersion, "25.1");
    std::strcpy(TheGlobal->FullVersion, "25.1h");
    ProjectDefaultsSet(TheGlobal);
    // Written after ProjectDefaultsSet, so the defaults cannot replace this version or the folder.
    std::strcpy(TheGlobal->ProjectVersion, "25.1");
    std::strcpy(TheGlobal->ProjectFolder, "C:\\Proj");
    std::strcpy(TheState->QuestionnaireName, "DEMO");
    BoxesReset();
}

std::string FixtureText(const std::string& name) {
    return Crlf(FileBytes(FixturePath("project\\fixtures\\" + name)));
}

void MftPut(const std::string& text) {
    MFTAllocate(static_cast<int>(text.size()));
    BlockLock<char> data(MFTHandle());
    std::memcpy(data.Get(), text.data(), text.size());
}

void MasterLoad(const std::string& text) {
    MftPut(text);
    MasterTextRead(nullptr);
}

std::string MasterCompose() {
    HGLOBAL block = nullptr;
    int length = 0;
    if (MasterTextCompose(nullptr, 0, -1, &block, &length) != 0)
        return "";
    std::string text;
    {
        BlockLock<char> data(block);
        text.assign(data.Get(), static_cast<size_t>(length));
    }
    BlockFree(&block, "test");
    return text;
}

std::vector<ShownMessage> MessagesShown() {
    std::vector<ShownMessage> shown;
    for (const RecordedBox& box : BoxesShown()) {
        const size_t cut = box.Text.find('\r');
        const std::string inserted = cut == std::string::npos ? "" : box.Text.substr(0, cut);
        // The catalogue text is the last part of the box text.
        const size_t last = box.Text.rfind('\r');
        const std::string rest = last == std::string::npos ? box.Text : box.Text.substr(last + 1);
        unsigned number = 0;
        // Finds the number by comparing the catalogue texts from 1 to 999 with the box. The lowest
        // match wins, and 0 means that none matched.
        for (unsigned n = 1; n < 1000 && number == 0; ++n) {
            char text[1001];
            LoadMessageText(n, text, sizeof text);
            if (rest == text)
                number = n;
        }
        shown.push_back(ShownMessage{number, inserted});
    }
    return shown;
}

std::vector<unsigned> MessageNumbersShown() {
    std::vector<unsigned> numbers;
    for (const ShownMessage& m : MessagesShown())
        numbers.push_back(m.Number);
    return numbers;
}
