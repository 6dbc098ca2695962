// The engine's two catalogues in the program's string tables, and the
// 80-character engine message line.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "vq/host/EngineFixture.h"
#include "core/MessageBox.h"
#include "core/Messages.h"
#include "core/EngineCatalogues.h"
#include "vq/host/RunMessages.h"

namespace {
// Reads one string from the resources of the running program itself: a null module name gives the
// executable's own handle, so the string tables must be linked into this test program. LoadStringA
// returns the length without the terminator, and 0 when there is no such string; that case becomes
// "<missing>", so an absent entry shows up as an ordinary text mismatch.
std::string Loaded(unsigned id) {
    char text[512] = "";
    const int got = LoadStringA(GetModuleHandleA(nullptr), id, text, sizeof text);
    return got > 0 ? std::string(text, got) : std::string("<missing>");
}

// Number counts from the start of its own catalogue. The tests add EngineMessageBase or
// VqErrorBase to get the resource id, so the same number can stand in both lists.
struct Entry {
    unsigned Number;
    const char* Text;
};

// Every entry of the lists, as the resource compiler stored it.
constexpr Entry EngineEntries[] = {
#define ENGINE_MESSAGE(name, number, text) {number, text},
#include "resources/EngineMessages.def"
#undef ENGINE_MESSAGE
};
constexpr Entry VqEntries[] = {
#define VQ_ERROR(name, number, text) {number, text},
#include "resources/VqErrors.def"
#undef VQ_ERROR
};
} // namespace

TEST(Catalogues, EveryListedTextIsInTheStringTables) {
    for (const Entry& entry : EngineEntries)
        EXPECT_EQ(Loaded(EngineMessageBase + entry.Number), entry.Text) << entry.Number;
    for (const Entry& entry : VqEntries)
        EXPECT_EQ(Loaded(VqErrorBase + entry.Number), entry.Text) << entry.Number;
}

// A sample written out by hand, so that a damaged list cannot pass by
// agreeing with itself.
TEST(Catalogues, SampleTextsAreExactlyWorded) {
    // The leading letter is part of the stored text, while the number is not; the number comes in
    // only when a message line is built.
    const Entry engine[] = {
        {1, "F Statement too long"},
        {31, "F Text string must terminate with ''"},
        {59, "F File not found"},
        {65, "F Unrecognised format option"},
        {141, "A Faulty run steps"},
        {232, "P Disk error, ladder corrupted (character)"},
        {235, "P Disk error, faulty call to FLOPEN"},
        {239, "P Disk error, not sequential write (character)"},
        {400, "W Obsolete syntax"},
        {549, "A You need a newer version of this program to read these intermediate files"},
        {550, "F Number of columns in data not the same as the header row"},
    };
    for (const Entry& entry : engine)
        EXPECT_EQ(Loaded(EngineMessageBase + entry.Number), entry.Text) << entry.Number;
    const Entry vq[] = {
        {99, "Program Error."},
        {112, "Unable to read the following file for the reason given.  Please retry when "
              "ready."},
        {113, "Unable to write to the following file for the reason given.  Please retry when "
              "ready."},
        {201, "This option should only be used when the program is first installed or if all "
              "the project files have been moved.  Do you wish to proceed?"},
        {328, "The function call referenced a comiler directory that was empty at the time of "
              "the call."},
        {604, "The DTV file to be used for export does not exist."},
    };
    for (const Entry& entry : vq)
        EXPECT_EQ(Loaded(VqErrorBase + entry.Number), entry.Text) << entry.Number;
    // Gaps in the engine's numbering must stay gaps: a text added under one of these numbers fails
    // here.
    for (unsigned missing : {144u, 230u, 293u, 298u, 453u, 476u})
        EXPECT_EQ(Loaded(EngineMessageBase + missing), "<missing>") << missing;
}

TEST(Catalogues, EngineMessageLine) {
    // The buffer is reused without being cleared, so each call has to overwrite the full width or
    // characters of the previous message would show in the comparison.
    char line[EngineLineWidth];
    ASSERT_EQ(LoadEngineMessage(TheGlobal, EmDiskErrorFaultyCallFlopen, line, EngineLineWidth), 0);
    const std::string expected = "P 235 Disk error, faulty call to FLOPEN";
    // The length is given explicitly because the line is compared as a fixed-width field, blanks
    // included, without relying on a terminator. The number goes in after the letter: "P Disk
    // error..." becomes "P 235 Disk error...", 39 characters followed by 41 blanks.
    EXPECT_EQ(std::string(line, EngineLineWidth),
              expected + std::string(EngineLineWidth - expected.size(), ' '));

    // A number without a message, the block's range note (0) and the first
    // texts of the next blocks are not engine messages.
    for (unsigned n :
         {230u, 0u, VqErrorBase - EngineMessageBase, RunTextBase - EngineMessageBase + 1}) {
        // The call reports -1 but still fills the line, which is checked below.
        ASSERT_EQ(LoadEngineMessage(TheGlobal, n, line, EngineLineWidth), -1) << n;
        char number[16];
        // Short numbers are padded to three digits, so 0 gives "P 000   Unknown error"; longer
        // ones keep all their digits.
        std::snprintf(number, sizeof number, "%03u", n);
        const std::string unknown = "P " + std::string(number) + "   Unknown error";
        EXPECT_EQ(std::string(line, EngineLineWidth),
                  unknown + std::string(EngineLineWidth - unknown.size(), ' '));
    }

    // The longest text of the list fills the line to its last column.
    ASSERT_EQ(LoadEngineMessage(TheGlobal, 549, line, EngineLineWidth), 0);
    // Six characters of letter and number and 73 of text make 79, and one blank completes the 80.
    EXPECT_EQ(std::string(line, EngineLineWidth),
              std::string("A 549 You need a newer version of this program to read these "
                          "intermediate files "));

    // The application core's line is the same line.
    for (unsigned n = 1; n <= 551; ++n) {
        // The range takes in gaps such as 144 and 230, so both functions must also agree on the -1
        // result and the unknown-error line.
        char core[EngineLineWidth];
        const int a = LoadEngineMessage(TheGlobal, n, line, EngineLineWidth);
        const int b = BuildEngineMessageLine(n, core, EngineLineWidth);
        EXPECT_EQ(a, b);
        EXPECT_EQ(std::string(line, EngineLineWidth), std::string(core, EngineLineWidth)) << n;
    }
}
