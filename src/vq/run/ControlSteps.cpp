// ControlSteps: the startup step (run steps, text form, CSV tables and
// XtabML options) and the first part of the control step (reset, echo,
// run date, limits, switches and export requests).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "vq/run/ControlStage.h"
#include "core/GlobalRecord.h"
#include "core/MessageBox.h"
#include "core/TextHelpers.h"
#include "core/EngineCatalogues.h"
#include "vq/host/EngineFiles.h"
#include "vq/host/EngineState.h"
#include "vq/host/RunLog.h"
#include "vq/host/RunMessages.h"

namespace {
// The plain and the NO form both count as given here; code that must tell them apart compares the
// state with RcpGivenNo.
bool Given(const RcpEntry* buffer, int index) {
    return buffer[index].state != RcpNotGiven;
}

// A switch of the control step: the entry that sets it, the field it sets
// and whether only the NO form sets anything.
struct SwitchRule {
    int index;
    int RunControl::*field; // null: echoed only
    bool noFormOnly;
};

// Echoed and applied in this order.
constexpr SwitchRule FirstSwitches[] = {
    {RcpAddTab, &RunControl::addTab, false},
    {RcpBig, nullptr, false},
    {RcpBra, &RunControl::bra, false},
    {RcpBrp, &RunControl::brp, false},
    {RcpFixedRead, &RunControl::fixedRead, false},
    {RcpBinaryData, &RunControl::binaryData, false},
    {RcpCsvData, &RunControl::csvData, false},
};

// The number of a limit: digits with an optional sign, nothing else.
bool NumberOf(const char* text, long* number) {
    // strtol leaves end at text when it finds no number and at the first character it could not
    // use otherwise. Both tests are needed: "80" passes, "80x" fails on the leftover "x", and an
    // empty value fails because end has not moved.
    char* end = nullptr;
    *number = std::strtol(text, &end, 10);
    return end != text && *end == '\0';
}

// Both bounds are inclusive. A null field means that the value is echoed and checked but not
// stored through the table.
struct LimitRule {
    int index;
    const char* label; // echo label; the name logged with a fault is the label without "="
    int RunControl::*field;
    long minimum;
    long maximum;
};

// The rows are echoed in this order. A limit that is not given keeps what ApplyControlRcps set
// before its loop: 80 for the card columns, 0 for the other fields.
constexpr LimitRule Limits[] = {
    {RcpCardCols, "CARDCOLS=", &RunControl::cardColumns, 10, 99},
    {RcpMaxIdf, "MAXIDF=", &RunControl::maxIdfRecords, 1, 0x7FFFFFFF},
    {RcpMaxRec, "MAXREC=", &RunControl::maxRecords, 1, 0x7FFFFFFF},
    {RcpRptLpp, "RPTLPP=", &RunControl::reportLinesPerPage, 1, 0x7FFFFFFF},
    {RcpRptSpl, "RPTSPL=", &RunControl::reportSpl, 1, 0x7FFFFFFF},
    {RcpMaxPpOut, "MAXPPOUT=", nullptr, 1, 0x7FFFFFFF},
    {RcpMinShow, "MINSHOW=", nullptr, 0, 0x7FFFFFFF},
};

// The label must not be empty, because its last character is cut off: "MAXREC=" is logged as
// "MAXREC". The -1 is passed straight on as the result of the control step.
int FaultyLimit(const char* label) {
    const std::string name(label, std::strlen(label) - 1);
    LogEngineMessageText(TheGlobal, EmFaultyRcp, name.c_str(), static_cast<int>(name.size()));
    return -1;
}

// For lines put together here; an entry of the buffer is logged by EchoRcp instead.
void Detail(const std::string& line) {
    RunLogLine(TheEngine(), LogDetail, line.c_str());
}

// The type also identifies a request when ParseExports looks for duplicates, so two words with the
// same type cannot be asked for together.
struct ExportWord {
    const char* word;
    int type;
    int version;
};
// The order of the rows does not matter, since ParseExports compares the text with all of them and
// keeps the longest match.
constexpr ExportWord ExportWords[] = {
    {"<>", 0, 0},       {"CSV", 3, 2},     {"QUANTUM", 6, 1}, {"TAVIR", 10, 1},
    {"BALWENT", 9, 1},  {"AMBREL", 9, 1},  {"SAS", 5, 2},     {"SPSS", 4, 4},
    {"SSS", 11, 4},     {"TSXE", 12, 1},
};

// Its -1 lets ParseExports report and leave in one statement; ApplyControlRcps then ends the
// control step.
int ExportFault(vqvars* vq, unsigned error, const char* text) {
    EngineErrorBox(vq, error, text);
    return -1;
}

// EXPORT=: requests separated by ";", each a word and an optional
// "(DTV=name)".
int ParseExports(vqvars* vq, const char* value) {
    // Each turn of the loop reads one request. "SAS(DTV=abc);CSV" gives type 5, version 2 with the
    // path made from "abc", then, from position 13, type 3, version 2 without a path. An empty
    // value gives no requests and succeeds.
    const std::string text(value);
    size_t at = 0;
    while (at < text.size()) {
        const ExportWord* found = nullptr;
        size_t wordLength = 0;
        for (const ExportWord& word : ExportWords) {
            const size_t length = std::strlen(word.word);
            // Only the length of the table word is compared, regardless of case. Whatever follows
            // the word is checked further down, where only "(", ";" or the end is accepted.
            if (_strnicmp(text.c_str() + at, word.word, length) != 0)
                continue;
            // The longest word that fits wins, so that nothing is taken as
            // a shorter word followed by garbage.
            if (length > wordLength) {
                found = &word;
                wordLength = length;
            }
        }
        // An empty request also ends here: in "CSV;;SAS" the second turn starts at ";", which fits
        // no word.
        if (found == nullptr)
            return ExportFault(vq, VqFaultyKeywordRunControlParameter, "EXPORT");
        at += wordLength;
        std::string dtv;
        if (at < text.size() && text[at] == '(') {
            if (_strnicmp(text.c_str() + at + 1, "DTV=", 4) != 0)
                return ExportFault(vq, VqFaultyKeywordRunControlParameter, "EXPORT");
            // Steps over the "(" and the four characters of "DTV=".
            at += 5;
            bool quoted = false;
            // Inside single quotes a ")" belongs to the name, and the quotes themselves are
            // dropped: "(DTV='a)b')" gives "a)b". At most 260 characters are kept, but the scan
            // still goes on to the closing bracket.
            while (at < text.size() && (quoted || text[at] != ')')) {
                if (text[at] == '\'')
                    quoted = !quoted;
                else if (dtv.size() < 260)
                    dtv += text[at];
                ++at;
            }
            // The text ran out before a closing ")", which is also what an unclosed quote leads
            // to.
            if (at >= text.size())
                return ExportFault(vq, VqFaultyKeywordRunControlParameter, "EXPORT");
            ++at; // the ")"
        }
        if (at < text.size()) {
            if (text[at] != ';')
                return ExportFault(vq, VqFaultyKeywordRunControlParameter, "EXPORT");
            // A ";" at the very end is accepted, because the loop then finds nothing more to read.
            ++at;
        }
        // Duplicates are found by type, not by word: "BALWENT;AMBREL" is refused because both
        // words have type 9.
        for (int i = 0; i < vq->exportCount; ++i)
            if (vq->exportRequests[i].type == found->type)
                return ExportFault(vq, VqDuplicateKeywordRunControlParameter, "EXPORT");
        // Tested before the slot is taken, so that the index stays inside exportRequests.
        if (vq->exportCount >= ExportRequestMax)
            return ExportFault(vq, VqTooManyExportRequests, "EXPORT");
        ExportRequest& request = vq->exportRequests[vq->exportCount];
        // Clears the slot, so that a request without a DTV name, or with an empty one as in
        // "(DTV=)", has an empty dtvPath.
        request = ExportRequest{};
        request.type = found->type;
        request.version = found->version;
        if (!dtv.empty()) {
            // Larger than the path field of a request, so that an overlong path can be recognised
            // by its length and refused below.
            char joined[4 * PathBufferSize];
            const int length =
                FolderFilePath(vq->scriptFolder, PathBufferSize, dtv.c_str(),
                               static_cast<int>(dtv.size()), "dtv", joined, sizeof joined);
            const std::string path(joined, static_cast<size_t>(length));
            // The path must fit the request whole; a cut path would name
            // another file.
            if (path.size() >= PathBufferSize - 1 || !FileExists(path.c_str()))
                return ExportFault(vq, VqDtvFileUsedExportDoes, path.c_str());
            CopyBounded(request.dtvPath, sizeof request.dtvPath, path);
        }
        // Counted only after every check has passed; a refused request is left outside the count,
        // while those before it stay counted.
        ++vq->exportCount;
    }
    return 0;
}

// The value after a letter of the CSV item: the decimal number that follows
// it, plus 1, or 0 when that is outside 1-16.
int DecimalsAfter(const char* value, char letter) {
    // The first occurrence of the letter decides. In "GF2P1" the letter F gives 3 and P gives 2,
    // while O is absent and gives 0.
    const char* at = std::strchr(value, letter);
    if (at == nullptr)
        return 0;
    // The plus 1 keeps "no decimals" apart from "not asked for": "F0" gives 1, and so does a bare
    // "F", since strtol yields 0 without digits. "F15" gives 16, the highest value kept, and "F16"
    // falls back to 0.
    const long number = std::strtol(at + 1, nullptr, 10) + 1;
    return number >= 1 && number <= 16 ? static_cast<int>(number) : 0;
}
} // namespace

// Has to run before ApplyControlRcps, which keeps and echoes the run steps, INFO, INTPRT, CSV and
// XTABML choices made here. It also changes the buffer: refused interactive entries become not
// given, and PPONLY rewrites the run-steps value. The result is 0 in all cases.
int CheckStartupRcps(HWND owner, RcpEntry* buffer) {
    vqvars* vq = TheEngine();
    RunControl& rc = TheGlobal->Rcp;
    // Everything this step decides starts from zero, so that an entry missing from this run does
    // not inherit the last run's choice.
    vq->exportCount = 0;
    rc.stepCompile = rc.stepExecute = rc.stepPrint = rc.stepExport = 0;
    rc.interactivePrint = rc.fullInfo = rc.spreadsheetFormat = 0;
    rc.csvGlobalFooter = rc.csvInformationLines = rc.csvLabelledColumns = 0;
    rc.csvMarkersAlongside = rc.csvRoundedAsFormats = rc.csvZeroAsFormats = 0;
    rc.csvBlankEmptyMarkers = rc.csvFigureDecimals = rc.csvPercentDecimals = 0;
    rc.csvOtherDecimals = rc.csvWork = 0;
    vq->xtabml = vq->xtabmlRounded = 0;

    vq->unicodeText = Given(buffer, RcpUniText) ? 1 : 0;
    // The run log is named before the control step: it follows this run's
    // OLDNAMES, not the last run's.
    vq->oldNames = Given(buffer, RcpOldNames) ? 1 : 0;
    // Text form and separator change as a pair: 44 goes with UTF-8 and 9 with UTF-16.
    vq->textForm = TextUtf8;
    vq->listSeparator = 44;

    // One message covers all three entries. They are unset before INTPRT is read below and before
    // the control step reads INTED, so neither choice takes effect in such a run.
    if (vq->runMode <= 0 &&
        (Given(buffer, RcpInteractive) || Given(buffer, RcpIntEd) || Given(buffer, RcpIntPrt))) {
        LogEngineMessageText(TheGlobal, EmUnwantedRcpIgnored, "Interactive input", 17);
        buffer[RcpInteractive].state = buffer[RcpIntEd].state = buffer[RcpIntPrt].state =
            RcpNotGiven;
    }
    EchoRcp(owner, buffer, "", RcpUnicode);
    // Plain UNICODE is echoed but keeps UTF-8. The comparison can be exact because ParseRcp stores
    // an item without "=" in upper case.
    if (Given(buffer, RcpUnicode) && std::strcmp(buffer[RcpUnicode].value, "UNICODE16") == 0) {
        vq->textForm = TextUtf16;
        vq->listSeparator = 9;
    }
    // The letters are looked up one by one: "CEP" turns on compile, execute and print and leaves
    // export off.
    if (Given(buffer, RcpRunSteps)) {
        const char* steps = buffer[RcpRunSteps].value;
        rc.stepCompile = std::strchr(steps, 'C') != nullptr;
        rc.stepExecute = std::strchr(steps, 'E') != nullptr;
        rc.stepPrint = std::strchr(steps, 'P') != nullptr;
        rc.stepExport = std::strchr(steps, 'X') != nullptr;
    }
    // Without any step the run compiles, executes and prints, and EXPORT= alone is enough to add
    // the export step. Once steps are written out, EXPORT= does not turn that step on.
    if (!rc.stepCompile && !rc.stepExecute && !rc.stepPrint && !rc.stepExport) {
        rc.stepCompile = rc.stepExecute = rc.stepPrint = 1;
        rc.stepExport = Given(buffer, RcpExport) ? 1 : 0;
    }
    // Must follow the default above, which would otherwise turn execution on again.
    if (rc.firstSectionKind == SectionPrint)
        rc.stepExecute = 0;
    // Comes after the other step rules so that it overrides them: only compile remains. The stored
    // value is changed to "C" to agree, but the state of that entry is left as it was.
    if (Given(buffer, RcpPpOnly)) {
        CopyBounded(buffer[RcpRunSteps].value, RcpValueSize, "C");
        rc.stepCompile = 1;
        rc.stepExecute = rc.stepPrint = rc.stepExport = 0;
    }
    // Sets only the interactive flag; the print step itself is not turned on here.
    if (Given(buffer, RcpIntPrt))
        rc.interactivePrint = 1;
    if (Given(buffer, RcpInfo))
        rc.fullInfo = 1;
    if (Given(buffer, RcpCsv)) {
        const char* value = buffer[RcpCsv].value;
        // The value is the item as written; the options follow "CSV".
        const char* options = value + (std::strlen(value) >= 3 ? 3 : std::strlen(value));
        // Only a notice: the item is treated as the 2002 style whether or not it contains a "2".
        if (TheGlobal->BrandCode <= 73 && std::strchr(options, '2') == nullptr)
            EngineErrorBox(vq, VqRunControlParameterWillTreated,
                           "RCPs CSV[PMTF] and MAT are discontinued");
        rc.spreadsheetFormat = 3;
        // Each option is a letter found anywhere after "CSV", so their order is free. "CSVGIF1"
        // turns on the global footer and the information lines and stores 2 for the figure
        // decimals, that is 1 decimal plus 1.
        rc.csvGlobalFooter = std::strchr(options, 'G') != nullptr;
        rc.csvInformationLines = std::strchr(options, 'I') != nullptr;
        rc.csvLabelledColumns = std::strchr(options, 'L') != nullptr;
        rc.csvMarkersAlongside = std::strchr(options, 'M') != nullptr;
        rc.csvRoundedAsFormats = std::strchr(options, 'R') != nullptr;
        rc.csvZeroAsFormats = std::strchr(options, 'Z') != nullptr;
        rc.csvBlankEmptyMarkers = std::strchr(options, 'E') != nullptr;
        rc.csvFigureDecimals = DecimalsAfter(options, 'F');
        rc.csvPercentDecimals = DecimalsAfter(options, 'P');
        rc.csvOtherDecimals = DecimalsAfter(options, 'O');
    }
    if (Given(buffer, RcpXtabml)) {
        vq->xtabml = 1;
        vq->xtabmlRounded = std::strchr(buffer[RcpXtabml].value + 6, 'R') != nullptr;
    }
    return 0;
}

// Applies the buffer in a fixed order, which is also the order of the lines in the run log. The
// first fault returns -1 and leaves what was already applied in place; otherwise the result is
// that of ApplyControlFiles.
int ApplyControlRcps(HWND owner, RcpEntry* buffer) {
    vqvars* vq = TheEngine();
    GlobalRecord* global = TheGlobal;
    RunControl& rc = global->Rcp;

    // 1. Reset what the control step decides; the startup step's choices
    // (run steps, INFO, INTPRT, CSV tables) stay.
    vq->ppOnly = 0;
    vq->exportCount = 0;
    // The startup step cleared only the count, so the requests of an earlier run are wiped here.
    std::memset(vq->exportRequests, 0, sizeof vq->exportRequests);
    std::memset(rc.dataFilesA, 0, sizeof rc.dataFilesA);
    std::memset(rc.dataFilesB, 0, sizeof rc.dataFilesB);
    std::memset(rc.dataFileC, 0, sizeof rc.dataFileC);
    std::memset(rc.dataFileD, 0, sizeof rc.dataFileD);
    std::memset(rc.outputBase, 0, sizeof rc.outputBase);
    // These fields are filled with blanks, unlike the zeroed ones above.
    std::memset(rc.idfNames, ' ', sizeof rc.idfNames);
    std::memset(rc.itfName, ' ', sizeof rc.itfName);
    std::memset(rc.punchFiles, ' ', sizeof rc.punchFiles);
    std::memset(rc.icValue, ' ', sizeof rc.icValue);
    // An int field that this step only sets to 1 must be in this list, or it would keep the last
    // run's value. Fields set by the startup step must stay out of it, or their choices would be
    // lost before they are echoed.
    for (int RunControl::*field :
         {&RunControl::cardColumns, &RunControl::maxIdfRecords, &RunControl::maxRecords,
          &RunControl::reportLinesPerPage, &RunControl::reportSpl, &RunControl::newWriteFile,
          &RunControl::noDisplay, &RunControl::noReport, &RunControl::noWrite,
          &RunControl::noTables, &RunControl::noListing, &RunControl::crossReference,
          &RunControl::interactiveEdit, &RunControl::index, &RunControl::bra, &RunControl::brp,
          &RunControl::addTab, &RunControl::stripReport, &RunControl::terse,
          &RunControl::noListSummary, &RunControl::noLoop, &RunControl::noPrintItf,
          &RunControl::icList, &RunControl::markerSeparatorOn, &RunControl::csvData,
          &RunControl::binaryData, &RunControl::undefined, &RunControl::fixedRead,
          &RunControl::listPage})
        rc.*field = 0;
    // The separator value that holds when MARKERSEP is not given; markerSeparatorOn, cleared
    // above, tells the two cases apart.
    rc.markerSeparator = 1;
    rc.csvReadWork[0] = rc.csvReadWork[1] = 0;
    // The startup step set oldNames early for the name of the log. It is cleared here and set
    // again when its switch is echoed below.
    vq->oldNames = vq->oldZr = vq->notTemporary = vq->tidy = vq->firstPage = 0;
    vq->noPpDatabase = vq->noPpCsv = vq->ppInfo = vq->shortCharTest = 0;
    vq->unicodeText = Given(buffer, RcpUniText) ? 1 : 0;
    for (int& fresh : rc.punchNew)
        fresh = 1;
    rc.idfCount = rc.dataCountA = rc.dataCountB = 0;
    rc.currentIdf = 1;

    // 3-5. Echo the run steps and the startup step's options.
    std::string steps;
    // Built from the flags and not from the stored value, so that the log shows defaults, PPONLY
    // and changes made in the run-steps box. The letters come out in the order C, E, P, X.
    if (rc.stepCompile)
        steps += 'C';
    if (rc.stepExecute)
        steps += 'E';
    if (rc.stepPrint)
        steps += 'P';
    if (rc.stepExport)
        steps += 'X';
    Detail(steps);
    if (rc.interactivePrint)
        Detail("INTPRT");
    if (rc.fullInfo)
        Detail("INFO");
    if (rc.spreadsheetFormat == 3) {
        std::string line = "CSV 2002 style";
        const struct {
            int RunControl::*field;
            const char* text;
        } options[] = {
            {&RunControl::csvGlobalFooter, " + Global footer sig level"},
            {&RunControl::csvInformationLines, " + Information lines"},
            {&RunControl::csvLabelledColumns, " + Labelled columns"},
            {&RunControl::csvMarkersAlongside, " + Markers alongside"},
            {&RunControl::csvRoundedAsFormats, " + Rounded as formats"},
            {&RunControl::csvZeroAsFormats, " + Zero as formats"},
            {&RunControl::csvBlankEmptyMarkers, " + Blank text for empty markers"},
        };
        for (const auto& option : options)
            if (rc.*option.field)
                line += option.text;
        const struct {
            int RunControl::*field;
            const char* text;
        } decimals[] = {
            {&RunControl::csvFigureDecimals, " + Round figure DPs to "},
            {&RunControl::csvPercentDecimals, " + Round percentage DPs to "},
            {&RunControl::csvOtherDecimals, " + Round other DPs to "},
        };
        // The fields hold the decimals plus 1, so a stored 3 is logged as 2 and a stored 0 adds
        // nothing. Options G and F2 give "CSV 2002 style + Global footer sig level + Round figure
        // DPs to 2".
        for (const auto& option : decimals)
            if (rc.*option.field)
                line += option.text + std::to_string(rc.*option.field - 1);
        Detail(line);
    }
    if (vq->xtabml)
        Detail(vq->xtabmlRounded ? "XTABML + Rounded numbers" : "XTABML");

    // 6. The run's date and time.
    const std::time_t now = std::time(nullptr);
    const std::tm* local = std::localtime(&now);
    // If the time cannot be converted, runStart, runDate and runTime keep their old contents. Date
    // and time come from a single clock reading, so they cannot fall on different sides of
    // midnight.
    if (local != nullptr) {
        const int parts[9] = {local->tm_sec,  local->tm_min,  local->tm_hour,
                              local->tm_mday, local->tm_mon,  local->tm_year,
                              local->tm_wday, local->tm_yday, local->tm_isdst};
        // The copy takes the size of parts, so runStart needs room for nine ints in this order.
        std::memcpy(vq->runStart, parts, sizeof parts);
        char text[32];
        // tm_year counts from 1900 and tm_mon from 0: 124, 0 and 5 become "2024:01:05".
        std::snprintf(text, sizeof text, "%04d:%02d:%02d", local->tm_year + 1900,
                      local->tm_mon + 1, local->tm_mday);
        // Copies exactly the size of the field, which must not be larger than text; a field of ten
        // characters gets no terminating zero.
        std::memcpy(rc.runDate, text, sizeof rc.runDate);
        std::snprintf(text, sizeof text, "%02d:%02d:%02d", local->tm_hour, local->tm_min,
                      local->tm_sec);
        std::memcpy(rc.runTime, text, sizeof rc.runTime);
    }

    // 7. Limits.
    rc.cardColumns = 80;
    // The default for a run without MINSHOW=, and also the floor for a value that is given.
    vq->minShow = global->CMValue;
    for (const LimitRule& limit : Limits) {
        // The echo comes first, so a faulty value stands in the log ahead of the message about it.
        if (EchoRcp(owner, buffer, limit.label, limit.index) == RcpNotGiven)
            continue;
        long number = 0;
        // For CARDCOLS= the values 10 and 99 are accepted, while 9, 100 and "80x" end the control
        // step.
        if (!NumberOf(buffer[limit.index].value, &number) || number < limit.minimum ||
            number > limit.maximum)
            return FaultyLimit(limit.label);
        if (limit.field != nullptr)
            rc.*limit.field = static_cast<int>(number);
        // Never goes below CMValue: with CMValue 5, MINSHOW=3 gives 5 and MINSHOW=8 gives 8.
        if (limit.index == RcpMinShow)
            vq->minShow = number < global->CMValue ? global->CMValue : static_cast<int>(number);
    }

    // 8. IC=.
    if (EchoRcp(owner, buffer, "IC=", RcpIc) != RcpNotGiven) {
        std::string value = buffer[RcpIc].value;
        // A trailing "(LIST)" in any case is a flag and not part of the value: "AB(LIST)" sets
        // icList and leaves "AB". The size must exceed 6, so a value that is only "(LIST)" is kept
        // as it stands.
        if (value.size() > 6 && _stricmp(value.c_str() + value.size() - 6, "(LIST)") == 0) {
            rc.icList = 1;
            value.resize(value.size() - 6);
        }
        StringToField(value.c_str(), rc.icValue, sizeof rc.icValue);
    }

    // 9. The first switches; CSV and binary data exclude each other.
    for (const SwitchRule& rule : FirstSwitches)
        if (EchoRcp(owner, buffer, "", rule.index) != RcpNotGiven && rule.field != nullptr)
            rc.*rule.field = 1;
    // Tested after the loop, when both switches have been echoed, so the log shows the two that
    // clash.
    if (rc.csvData && rc.binaryData) {
        HostMessageBox(owner, "You cannot use both CSVDATA and BINARYDATA RCPs", vq->brandName,
                       MB_OK | MB_ICONWARNING);
        return -1;
    }

    // 10. The further switches, in the order they are echoed.
    const auto echo = [&](int index) { return EchoRcp(owner, buffer, "", index); };
    // Both helpers log the entry as a side effect, so each call has to be made even where nothing
    // depends on its answer. "on" accepts either form, while noForm is true only for NO: "NODIS"
    // sets noDisplay, and "DIS" is merely echoed.
    const auto on = [&](int index) { return echo(index) != RcpNotGiven; };
    const auto noForm = [&](int index) { return echo(index) == RcpGivenNo; };
    if (on(RcpInx))
        rc.index = 1;
    if (noForm(RcpDis))
        rc.noDisplay = 1;
    if (noForm(RcpWrite))
        rc.noWrite = 1;
    // A bare echo logs the entry and sets nothing in this step.
    echo(RcpToc);
    // Works the other way round from its neighbours: a new write file is the default, and ADDWRT
    // prevents it.
    if (!on(RcpAddwrt))
        rc.newWriteFile = 1;
    if (on(RcpIntEd))
        rc.interactiveEdit = 1;
    echo(RcpInteractive);
    if (noForm(RcpLoop))
        rc.noLoop = 1;
    if (noForm(RcpLsum))
        rc.noListSummary = 1;
    if (noForm(RcpLst))
        rc.noListing = 1;
    if (noForm(RcpPrintItf))
        rc.noPrintItf = 1;
    if (noForm(RcpRpt))
        rc.noReport = 1;
    if (on(RcpOldNames))
        vq->oldNames = 1;
    if (on(RcpOldZr))
        vq->oldZr = 1;
    if (on(RcpXNotTemp))
        vq->notTemporary = 1;
    echo(RcpAddIni);
    if (on(RcpShortCharTest))
        vq->shortCharTest = 1;
    if (on(RcpTidy))
        vq->tidy = 1;
    if (on(RcpFirstPage))
        vq->firstPage = 1;
    if (noForm(RcpPpInDb))
        vq->noPpDatabase = 1;
    if (noForm(RcpPpInCsv))
        vq->noPpCsv = 1;
    if (noForm(RcpTab))
        rc.noTables = 1;
    echo(RcpRoundToEven);
    if (on(RcpMarkerSep)) {
        const char* value = buffer[RcpMarkerSep].value;
        // "MARKERSEP3" is stored whole, so the nine letters of the keyword are skipped.
        // "MARKERSEP=3" is stored as "3", which is shorter than nine characters and is read from
        // its start.
        const char* digits = value + 9 <= value + std::strlen(value) ? value + 9 : value;
        rc.markerSeparator = 1;
        rc.markerSeparatorOn = 1;
        bool found = false;
        // Tried from the highest down, so "24" gives 4. Without any of these digits the separator
        // stays 1 and switched on.
        for (char digit : {'4', '3', '2'}) {
            if (std::strchr(digits, digit) != nullptr) {
                rc.markerSeparator = digit - '0';
                found = true;
                break;
            }
        }
        // A 0 counts only when no 2, 3 or 4 was found: "0" switches the separator off, "03" gives
        // 3.
        if (!found && std::strchr(digits, '0') != nullptr) {
            rc.markerSeparator = 0;
            rc.markerSeparatorOn = 0;
        }
    }
    // 2 for the STRIP form, 1 for plain PPONLY; 0 from the reset means that it was not given.
    if (on(RcpPpOnly))
        vq->ppOnly = std::strcmp(buffer[RcpPpOnly].value, "PPONLY(STRIP)") == 0 ? 2 : 1;
    if (on(RcpStripRpt))
        rc.stripReport = 1;
    if (on(RcpTerse))
        rc.terse = 1;
    echo(RcpUpc);
    if (on(RcpUndefined))
        rc.undefined = 1;
    echo(RcpNewTab);
    if (on(RcpXref))
        rc.crossReference = 1;
    echo(RcpRunPlace);

    // 11. Export requests.
    if (EchoRcp(owner, buffer, "EXPORT=", RcpExport) != RcpNotGiven &&
        ParseExports(vq, buffer[RcpExport].value) != 0)
        return -1;

    // 12. The files of the run.
    return ApplyControlFiles(owner, buffer);
}
