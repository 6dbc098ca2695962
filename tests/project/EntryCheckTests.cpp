// The entry reference check over questionnaires with broken references of
// every kind, and over the demonstration job.
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "core/GlobalRecord.h"
#include "project/EntryCheck.h"
#include "project/ProjectFixture.h"
#include "support/TestSupport.h"

namespace {
// Master texts are put together in memory from small builders for questions, filters and
// variables, loaded as a project, and run through the reference check, whose findings are compared
// as number, entry and referenced name. Most tests go through Scan, which loads a text and copies
// the fault list out before freeing it; two fill a fault descriptor directly to probe its limits.
// The last two go through ScanEntryReferences, where message boxes and a list window are the
// visible result. ProjectStart has to come before MasterLoad, and the recorded boxes are cleared
// after loading.
std::string Question(const std::string& name, const std::string& lines) {
    return "Q B\nQ [" + name + "] Text of " + name + "\n" + lines + "Q E\n";
}
// The whole condition goes on a single Y line, so a call with "FA" and "S1/1" yields the lines F
// B, F [FA] Filter FA, Y S1/1 and F E.
std::string Filter(const std::string& name, const std::string& condition) {
    return "F B\nF [" + name + "] Filter " + name + "\nY " + condition + "\nF E\n";
}
std::string Variable(const std::string& name, const std::string& lines) {
    return "V B\nV [" + name + "] Variable " + name + "\n" + lines + "V E\n";
}

using Fault = std::tuple<int, std::string, std::string>; // number, entry, referenced

// Callers pass entry blocks only, because the closing Z line is added here. The faults come back
// in the order the scan stored them, and the overall severity goes out through the pointer.
std::vector<Fault> Scan(const std::string& master, int* severity) {
    ProjectStart();
    MasterLoad(Crlf(master + "Z \n"));
    BoxesReset();
    FaultDescriptor d{};
    *severity = ScanEntryList(nullptr, &d);
    std::vector<Fault> faults;
    FaultRecord f{};
    // FaultAt returns false past the last fault, which ends the loop without a look at the count.
    for (int i = 0; FaultAt(&d, i, &f); ++i)
        faults.emplace_back(f.TextNumber, f.EntryName, f.Referenced);
    // The tuples hold their own strings by now, so freeing the list does not touch what is
    // returned.
    FaultListFree(&d);
    return faults;
}

// These are the well-formed targets that the broken entries refer to, and they come first so that
// a reference to them points backwards. S1 and M1 have three responses each, which is what puts
// S1/4 out of range further down. Each of the other questions has a different type line, so a test
// can meet a type that does not suit it.
const std::string Base = Question("S1", "T S\nR a\nR b\nR c\n") +
                         Question("M1", "T M\nR a\nR b\nR c\n") + Question("I1", "T I\nL 1L4\n") +
                         Question("N", "T C\nL 5L3\n") + Question("V1", "T V\n") +
                         Question("X", "T T\n") + Filter("FA", "S1/1") +
                         "G B [G1] Grid\nT V\nG Q\nQ [G1A] First\nT S\nE One\nE Two\nG R\nR Yes\n"
                         "R No\nG E\n";

// Each broken entry is named after the fault number it should raise or after its group, and the
// expected list follows the order of the master text. LATER and FLATE must stay at the end, since
// the faults about later entries (57, 61 and 68) depend on their coming after the entries that
// name them.
TEST(EntryCheckTest, EveryKindOfBrokenReferenceIsListedOnce) {
    const std::string master =
        Base +
        // Routing in additional text: unknown, grid element, itself, earlier.
        Question("R1", "T S\nX Q [NOWHERE]\nR a\n") + Question("R2", "T S\nX Q [G1%a]\nR a\n") +
        Question("R3", "T S\nX Q [R3]\nR a\n") + Question("R4", "T S\nX Q [S1]\nR a\n") +
        Question("R5", "T S\nX Q [LATER]\nR a\n") +
        // Filter references: unknown, not a filter, later.
        Question("B1", "T S\nB [NOFILTER]\nR a\n") + Question("B2", "T S\nB [S1]\nR a\n") +
        Question("B3", "T S\nB Q F [FLATE]\nR a\n") +
        // Conditions.
        Filter("C58", "S1") + Filter("C58b", "[S1/1") + Filter("C59", "NOSUCH/1") +
        Filter("C60", "C60/1") + Filter("C61", "LATER/1") + Filter("C62", "M1/<2") +
        Filter("C62b", "V1/U") + Filter("C62c", "X/B") + Filter("C62d", "N/'abcd'") +
        Filter("C63", "S1/4") + Filter("C63b", "M1/0") + Filter("C63c", "S1/3..1") +
        Filter("C64", "((S1/1)") + Filter("C58c", "G1/1") + Filter("OK1", "G1%b/2 AND [FA]") +
        // Formulas.
        Variable("A65", "T I\nY I1 +* 2\n") + Variable("A66", "T I\nY NOPE + 1\n") +
        Variable("A67", "T I\nY A67 + 1\n") + Variable("A68", "T I\nY LATER + 1\n") +
        Variable("A69", "T I\nY N + 1\n") + Variable("A69b", "T I\nY ct(S1)\n") +
        Variable("A64", "T I\nY max(I1,S1\n") +
        Variable("OK2", "T R\nY min(I1,S1)*ct(M1)/score(S1)\n") +
        // A variable with "S V F" may test later entries, wherever the line
        // stands among its lines.
        Variable("SVF", "T S\nS V F\nR a\nY LATER/1\n") +
        Variable("SVF2", "T S\nR a\nY LATER/1\nS V F\n") + Question("LATER", "T S\nR a\n") +
        Filter("FLATE", "T");
    int severity = 0;
    const std::vector<Fault> faults = Scan(master, &severity);
    // Entries that must stay silent are checked by their absence: R5 routes forward to LATER, OK1
    // and OK2 are valid, and SVF and SVF2 carry the line that allows later entries. An empty third
    // value means that the fault names no referenced entry, as with the unclosed bracket in C58b.
    const std::vector<Fault> expected = {
        {51, "R1", "NOWHERE"},  {52, "R2", "G1%a"},    {53, "R3", "R3"},    {54, "R4", "S1"},
        {55, "B1", "NOFILTER"}, {56, "B2", "S1"},      {57, "B3", "FLATE"}, {58, "C58", "S1"},
        {58, "C58b", ""},       {59, "C59", "NOSUCH"}, {60, "C60", "C60"},  {61, "C61", "LATER"},
        {62, "C62", "M1"},      {62, "C62b", "V1"},    {62, "C62c", "X"},   {62, "C62d", "N"},
        {63, "C63", "S1"},      {63, "C63b", "M1"},    {63, "C63c", "S1"},  {64, "C64", "S1"},
        {58, "C58c", "G1"},     {65, "A65", ""},       {66, "A66", "NOPE"}, {67, "A67", "A67"},
        {68, "A68", "LATER"},   {69, "A69", "N"},      {69, "A69b", "S1"},  {64, "A64", ""},
    };
    EXPECT_EQ(faults, expected);
    // The list mixes the warning 54 with errors, and the highest severity is the one reported.
    EXPECT_EQ(severity, SeverityError);
}

// S2 routes back to S1, which raises only fault 54, so the result must not rise to an error.
TEST(EntryCheckTest, WarningsAloneLeaveSeverityOne) {
    int severity = 0;
    const std::vector<Fault> faults =
        Scan(Question("S1", "T S\nR a\n") + Question("S2", "T S\nX Q [S1]\nR a\n"), &severity);
    EXPECT_EQ(faults, (std::vector<Fault>{{54, "S2", "S1"}}));
    EXPECT_EQ(severity, SeverityWarning);
}

// Faults beyond FaultListMax are not stored, yet they still raise the severity. Here the list is
// filled with warnings, and the one error that no longer fits turns the result into SeverityError.
TEST(EntryCheckTest, ListStopsAtItsLimitButKeepsTheSeverity) {
    FaultDescriptor d{};
    for (int i = 0; i < FaultListMax; ++i)
        ASSERT_EQ(FaultAdd(nullptr, &d, 54, SeverityWarning, "E", nullptr), 0);
    FaultAdd(nullptr, &d, 57, SeverityError, "LAST", "F");
    EXPECT_EQ(d.Count, FaultListMax);
    EXPECT_EQ(d.Severity, SeverityError);
    FaultRecord last{};
    // The last slot must still hold a 54, which shows that the surplus fault did not overwrite it.
    ASSERT_TRUE(FaultAt(&d, FaultListMax - 1, &last));
    EXPECT_EQ(last.TextNumber, 54);
    FaultListFree(&d);
}

// The entry field keeps 30 characters and the referenced field 44, so 60 and 80 characters are
// cut. Reading the fields as plain strings also needs the terminator to be in place after the cut.
TEST(EntryCheckTest, LongReferencedNamesAreCutToTheirField) {
    FaultDescriptor d{};
    FaultAdd(nullptr, &d, 59, SeverityError, std::string(60, 'E').c_str(),
             std::string(80, 'R').c_str());
    FaultRecord f{};
    ASSERT_TRUE(FaultAt(&d, 0, &f));
    EXPECT_EQ(std::string(f.EntryName), std::string(30, 'E'));
    EXPECT_EQ(std::string(f.Referenced), std::string(44, 'R'));
    FaultListFree(&d);
}

TEST(EntryCheckTest, DemonstrationJobHasNoFaults) {
    ProjectStart();
    MasterLoad(FileBytes(FixturePath("../demo/Demo.kdf")));
    BoxesReset();
    // Without the explicit command, a clean job says nothing at all.
    EXPECT_EQ(ScanEntryReferences(nullptr, 0), SeverityNone);
    EXPECT_TRUE(BoxesShown().empty());
    // The second argument 1 stands for the explicit command, which answers with message 313 even
    // when nothing is wrong.
    EXPECT_EQ(ScanEntryReferences(nullptr, 1), SeverityNone);
    EXPECT_EQ(MessageNumbersShown(), std::vector<unsigned>{313});
}

TEST(EntryCheckTest, FaultsAreOfferedInTheListBox) {
    ProjectStart();
    // S1 has a single response, so testing it for 5 is out of range and gives exactly one fault.
    MasterLoad(Crlf(Question("S1", "T S\nR a\n") + Filter("F1", "S1/5") + "Z \n"));
    BoxesReset();
    // The reply has to be queued before the scan, because the box is answered while the call is
    // still running.
    BoxReplyPush("N");
    EXPECT_EQ(ScanEntryReferences(nullptr, 0), SeverityError);
    EXPECT_EQ(MessageNumbersShown(), std::vector<unsigned>{315});
    // The explicit command shows the list: one line per fault and the
    // selected fault's text.
    BoxesReset();
    EXPECT_EQ(ScanEntryReferences(nullptr, 1), SeverityError);
    // The call has returned with its window still open, so the test finds the window by its title
    // and has to close it itself.
    HWND box = FindWindowA(nullptr, "TAVIR - entry reference faults");
    ASSERT_NE(box, nullptr);
    char line[100] = "";
    // LB_GETTEXT takes no buffer size, so the buffer must be large enough for the whole row: entry
    // name, tab, referenced name.
    SendDlgItemMessageA(box, 1170, LB_GETTEXT, 0, reinterpret_cast<LPARAM>(line));
    EXPECT_STREQ(line, "F1\tS1");
    char text[300] = "";
    GetDlgItemTextA(box, 1171, text, sizeof text);
    EXPECT_STREQ(text, "This entry contains a definition with a test of an entry which is out of "
                       "the valid range of values for the entry being tested.");
    // SendMessageA returns only after the window has handled the command, so the window can be
    // checked right away.
    SendMessageA(box, WM_COMMAND, IDOK, 0);
    EXPECT_FALSE(IsWindow(box));
}
} // namespace
