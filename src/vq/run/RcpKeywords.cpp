// RcpKeywords: the keyword table of the run control parameters and the
// parser that files each item into the parameter buffer.
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

#include "vq/run/ControlStage.h"
#include "core/GlobalRecord.h"
#include "core/TextHelpers.h"
#include "core/EngineCatalogues.h"
#include "vq/host/EngineState.h"
#include "vq/host/RunLog.h"
#include "vq/host/RunMessages.h"
#include "vq/host/RunServices.h"
#include "vq/preproc/Preprocessor.h"

namespace {
// Exact compares the whole item, Prefix only its start, and FirstLetter a single character.
// PunchLetter adds the letter after the bracket to the row's index, and PassOver accepts the item
// without storing it.
enum class Match { Exact, Prefix, FirstLetter, PunchLetter, PassOver };

// The index is the item's place in the parameter buffer; several spellings may share one, as all
// the run-step combinations do.
struct Keyword {
    const char* text;
    Match match;
    int index;
};

// In the order the items are tested: an earlier row wins.
constexpr Keyword Keywords[] = {
    {"ADDINI", Match::Exact, RcpAddIni},
    {"ADDTAB", Match::Exact, RcpAddTab},
    {"ADDWRT", Match::Exact, RcpAddwrt},
    {"BIG", Match::Exact, RcpBig},
    {"BINARYDATA", Match::Exact, RcpBinaryData},
    {"BRA", Match::Exact, RcpBra},
    {"BRP", Match::Exact, RcpBrp},
    {"C", Match::Exact, RcpRunSteps},
    {"CX", Match::Exact, RcpRunSteps},
    {"CE", Match::Exact, RcpRunSteps},
    {"CEX", Match::Exact, RcpRunSteps},
    {"CEP", Match::Exact, RcpRunSteps},
    {"CEPX", Match::Exact, RcpRunSteps},
    {"CP", Match::Exact, RcpRunSteps},
    {"CPX", Match::Exact, RcpRunSteps},
    {"CSVDATA", Match::Exact, RcpCsvData},
    {"CSV", Match::Prefix, RcpCsv},
    {"DIS", Match::Exact, RcpDis},
    {"E", Match::Exact, RcpRunSteps},
    {"EX", Match::Exact, RcpRunSteps},
    {"EP", Match::Exact, RcpRunSteps},
    {"EPX", Match::Exact, RcpRunSteps},
    {"FIRSTPAGE", Match::Exact, RcpFirstPage},
    {"FIXEDREAD", Match::Exact, RcpFixedRead},
    {"H", Match::Exact, RcpRunPlace},
    {"HERE", Match::Exact, RcpRunPlace},
    {"INFO", Match::Exact, RcpInfo},
    {"INTED", Match::Exact, RcpIntEd},
    {"INTERACTIVE", Match::Exact, RcpInteractive},
    {"INTPRT", Match::Exact, RcpIntPrt},
    {"INX", Match::Exact, RcpInx},
    {"LST", Match::Exact, RcpLst},
    {"LSUM", Match::Exact, RcpLsum},
    {"LOOP", Match::Exact, RcpLoop},
    {"MARKERSEP", Match::Prefix, RcpMarkerSep},
    {"NEWTAB", Match::Exact, RcpNewTab},
    {"OLDNAMES", Match::Exact, RcpOldNames},
    {"OLDZR", Match::Exact, RcpOldZr},
    {"P", Match::Exact, RcpRunSteps},
    {"PX", Match::Exact, RcpRunSteps},
    {"PPONLY", Match::Exact, RcpPpOnly},
    {"PPONLY(STRIP)", Match::Exact, RcpPpOnly},
    {"PRINTITF", Match::Exact, RcpPrintItf},
    {"PPINCSV", Match::Exact, RcpPpInCsv},
    {"PPINDB", Match::Exact, RcpPpInDb},
    {"ROUNDTOEVEN", Match::Exact, RcpRoundToEven},
    {"RPT", Match::Exact, RcpRpt},
    {"SHORTCHARTEST", Match::Exact, RcpShortCharTest},
    {"STRIPRPT", Match::Exact, RcpStripRpt},
    {"STRIPLST", Match::Exact, RcpStripLst},
    {"TAB", Match::Exact, RcpTab},
    {"TERSE", Match::Exact, RcpTerse},
    {"TIDY", Match::Exact, RcpTidy},
    {"TOC", Match::Exact, RcpToc},
    {"UNITEXT", Match::Exact, RcpUniText},
    {"UNICODE", Match::Exact, RcpUnicode},
    {"UNICODE16", Match::Exact, RcpUnicode},
    {"UPC", Match::Exact, RcpUpc},
    {"UNDEFINED", Match::Exact, RcpUndefined},
    {"WRITE", Match::Exact, RcpWrite},
    {"X", Match::Exact, RcpRunSteps},
    {"XNOTTEMP", Match::Exact, RcpXNotTemp},
    {"XREF", Match::Exact, RcpXref},
    {"XTABML", Match::Prefix, RcpXtabml},
    {"Y", Match::PassOver, 0},
    {"B", Match::FirstLetter, RcpRunPlace},
    {"CARDS=", Match::Prefix, RcpCardsA},
    {"CARDS(A)=", Match::Prefix, RcpCardsA},
    {"CARDS(B)=", Match::Prefix, RcpCardsB},
    {"CARDS(C)=", Match::Prefix, RcpCardsC},
    {"CARDS(D)=", Match::Prefix, RcpCardsD},
    {"CARDCOLS=", Match::Prefix, RcpCardCols},
    {"CC=", Match::Prefix, RcpCc},
    {"C=", Match::Prefix, RcpCardsA},
    {"C(A)=", Match::Prefix, RcpCardsA},
    {"C(B)=", Match::Prefix, RcpCardsB},
    {"C(C)=", Match::Prefix, RcpCardsC},
    {"C(D)=", Match::Prefix, RcpCardsD},
    {"CHARSET=", Match::Prefix, RcpCharSet},
    {"EXPORT=", Match::Prefix, RcpExport},
    {"I=", Match::Prefix, RcpCardsA},
    {"IC=", Match::Prefix, RcpIc},
    {"IDF=", Match::Prefix, RcpIdf},
    {"ITF=", Match::Prefix, RcpItf},
    {"MAXIDF=", Match::Prefix, RcpMaxIdf},
    {"MAXPPOUT=", Match::Prefix, RcpMaxPpOut},
    {"MAXREC=", Match::Prefix, RcpMaxRec},
    {"MINSHOW=", Match::Prefix, RcpMinShow},
    {"O=", Match::Prefix, RcpOutput},
    {"OUTPUT=", Match::Prefix, RcpOutput},
    {"PUNCH=", Match::Prefix, RcpPunchA},
    {"PUNCH(", Match::PunchLetter, RcpPunchA},
    {"P=", Match::Prefix, RcpPunchA},
    {"P(", Match::PunchLetter, RcpPunchA},
    {"RPTLPP=", Match::Prefix, RcpRptLpp},
    {"RPTSPL=", Match::Prefix, RcpRptSpl},
    {"V", Match::FirstLetter, RcpCardCols},
};

// Entries that take a NO form.
constexpr int NoFormEntries[] = {RcpDis,   RcpRpt,  RcpPpInDb,   RcpWrite,   RcpLst, RcpTab,
                                 RcpLsum,  RcpLoop, RcpPrintItf, RcpPpInCsv, RcpAddIni};

// compare stops at the end of a short text, so a text shorter than the head is simply unequal.
bool StartsWith(const std::string& text, const char* head) {
    return text.compare(0, std::strlen(head), head) == 0;
}

// The entry of an upper-cased item: its index, 0 for an item passed over,
// -1 for one that matches nothing.
int FindEntry(const std::string& item) {
    // The keyword is what stands before "=", so that the exact keywords
    // never take an item with a value.
    for (const Keyword& keyword : Keywords) {
        // Specific rows must stand before general ones. "CSVDATA" is caught before the prefix
        // "CSV" and "BIG" before the first letter "B"; an item such as "BOX", which fits no
        // earlier row, ends at "B" and is filed as RcpRunPlace.
        switch (keyword.match) {
        case Match::Exact:
            if (item == keyword.text)
                return keyword.index;
            break;
        case Match::Prefix:
            if (StartsWith(item, keyword.text))
                return keyword.index;
            break;
        case Match::FirstLetter:
            if (!item.empty() && item[0] == keyword.text[0])
                return keyword.index;
            break;
        case Match::PassOver:
            // 0 is the signal for an item passed over, so no row that stores something may use
            // index 0.
            if (item == keyword.text)
                return 0;
            break;
        case Match::PunchLetter:
            if (StartsWith(item, keyword.text)) {
                const size_t at = std::strlen(keyword.text);
                const char letter = at < item.size() ? item[at] : '\0';
                // Twelve letters are allowed, and their entries must follow RcpPunchA without
                // gaps: "PUNCH(C)=" gives RcpPunchA + 2. A missing or other letter ends the search
                // at once, without trying the later rows.
                if (letter < 'A' || letter > 'L')
                    return -1;
                return keyword.index + (letter - 'A');
            }
            break;
        }
    }
    return -1;
}

bool NoFormAccepted(int index) {
    // A NO form of an entry outside this list makes ParseRcp report the item as faulty.
    for (int entry : NoFormEntries)
        if (entry == index)
            return true;
    return false;
}

std::string Upper(const char* text) {
    std::string upper(text);
    // The cast to unsigned char is needed because toupper is undefined for negative values, which
    // accented characters can have in a plain char.
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return upper;
}

// Logs the item as the user wrote it, not the upper-cased copy. The 1 is what ParseRcp returns for
// a fault.
int Faulty(const char* item) {
    LogEngineMessageText(TheGlobal, EmFaultyRcp, item, static_cast<int>(std::strlen(item)));
    return 1;
}

bool ScriptIsUnprocessed() {
    const char* path = TheGlobal->ScriptPath;
    const size_t length = std::strlen(path);
    // The length is tested first, so that the pointer to the last five characters cannot fall
    // before the start of the path.
    return length >= 5 && _stricmp(path + length - 5, ".stpn") == 0;
}

// The older form of [*SET] and [*ASK]: "PPname=value" or "PPname=<>".
int ParsePreprocessorName(int step, const char* item, const std::string& upper) {
    vqvars* vq = TheEngine();
    // In the startup step, or for such a script, the item is accepted without any effect or
    // message.
    if (ScriptIsUnprocessed() || step == StartupStep)
        return 0;
    const size_t equals = upper.find('=');
    // The name between "PP" and "=" must have 1 to 100 characters: "PPx=1" has its "=" at 3 and
    // passes, "PP=1" has it at 2 and fails.
    if (equals == std::string::npos || equals < 3 || equals - 2 > 100) {
        LogEngineMessage(TheGlobal, EmPpErrorIndexNameToo);
        return Faulty(item);
    }
    if (PPAllocateState() != 0)
        return Faulty(item);
    // Upper-casing does not change the length, so a position found in upper also holds in item,
    // from which the name is taken as written.
    const std::string name(item + 2, equals - 2);
    const int index = PPFindName(name.c_str(), PPKindPlain);
    if (index < 0)
        return Faulty(item);
    const char* value = item + equals + 1;
    if (std::strcmp(value, "<>") == 0) {
        RunLogLine(vq, LogDetail,
                   "RCP PP index=<> is deprecated. Please use PP command [*ASK] after control "
                   "stage instead");
        // Run modes above 0 other than RunModeBackground accept the item without asking; the
        // advice has been logged by then.
        if (vq->runMode > 0 && vq->runMode != RunModeBackground)
            return 0;
        VQPPVARS* pp = PPState();
        // Has to be set before the box opens, because DialogBoxParamA returns only once it is
        // closed. The name travels through the preprocessor state, and the engine through the
        // box's parameter.
        pp->askName = index;
        pp->askMode = 0;
        const INT_PTR answer =
            DialogBoxParamA(vq->stringInstance != nullptr ? vq->stringInstance
                                                          : GetModuleHandleA(nullptr),
                            "VQASKPPBOX", nullptr, AskPreprocessorValue,
                            reinterpret_cast<LPARAM>(vq));
        // A negative answer leaves the name unset and makes the item faulty.
        if (answer < 0) {
            PPSetNameValue(index, 0, 0);
            LogEngineMessage(TheGlobal, EmPpErrorReferenceUnsetFaulty);
            return Faulty(item);
        }
        return 0;
    }
    // A name that already has a value keeps it, and the advice below is not logged either.
    if (PPGetNameState(index) >= 1)
        return 0;
    RunLogLine(vq, LogDetail,
               "RCP PP index=value is deprecated. Please use PP command [*SET] after control "
               "stage instead");
    // A value that does not start with a number counts as 0, so "PPx=abc" sets 0.
    const long number = std::strtol(value, nullptr, 10);
    // The lowest 32-bit integer stands for "unset". It is written as a subtraction because
    // 2147483648 does not fit a 32-bit long.
    if (number == -2147483647L - 1)
        PPSetNameValue(index, 0, 0);
    else
        PPSetNameValue(index, 1, static_cast<int>(number));
    return 0;
}

void Advise(int index) {
    // Called before ParseRcp tests the NO form and repeats, so an item that is repeated there
    // still logs its advice.
    vqvars* vq = TheEngine();
    if (index == RcpPpInCsv)
        RunLogLine(vq, LogDetail,
                   "RCP NOPPINCSV is deprecated. Please use PP command [*NOPPINCSV] after control "
                   "stage instead");
    else if (index == RcpPpInDb)
        RunLogLine(vq, LogDetail,
                   "RCP NOPPINDB is deprecated. Please use PP command [*NOPPINDB] after control "
                   "stage instead");
    else if (index == RcpPpOnly && TheGlobal->BrandCode <= 71)
        RunLogLine(vq, LogDetail,
                   "RCP PPONLY is deprecated. Please use Brisel [VQ] [Preprocessor run] instead");
}
} // namespace

// Files one item and returns 0 when it is stored or passed over, 1 when it is faulty. The buffer
// must start with its entries not given, because an entry that is already set is left alone.
int ParseRcp(HWND, int step, RcpEntry* buffer, const char* item) {
    if (item == nullptr || item[0] == '\0' || item[0] == '!')
        return 0;
    // The rest of the item becomes the run title with its case unchanged.
    if (item[0] == '*') {
        SetRunTitle(nullptr, item + 1);
        return 0;
    }
    // The copy is used for matching; item keeps its case for values, names and messages.
    std::string upper = Upper(item);
    if (StartsWith(upper, "FINISHCONTROL"))
        return 0;
    // PPINDB and PPINCSV are keywords of their own (their plain form is
    // echoed), not names to set.
    if (StartsWith(upper, "PP") && !StartsWith(upper, "PPONLY") && upper != "PPINDB" &&
        upper != "PPINCSV")
        return ParsePreprocessorName(step, item, upper);
    if (StartsWith(upper, "PRECEDE=") || StartsWith(upper, "APPEND="))
        return 0;
    // The two letters are removed from both texts, so that they still describe the same item. No
    // keyword in the table starts with "NO", so nothing is lost by cutting them off first.
    const bool noForm = StartsWith(upper, "NO");
    const char* written = item;
    if (noForm) {
        upper.erase(0, 2);
        written += 2;
    }
    const int index = FindEntry(upper);
    if (index == 0)
        return 0;
    if (index < 0)
        return Faulty(item);
    Advise(index);
    if (noForm && !NoFormAccepted(index))
        return Faulty(item);
    RcpEntry& entry = buffer[index];
    // The first item wins and a repeat is ignored without a message. "C" followed by "E" leaves
    // "C", since both belong to RcpRunSteps.
    if (entry.state != RcpNotGiven)
        return 0;
    entry.state = noForm ? RcpGivenNo : RcpGiven;
    // With "=", the value is the text after the first one, in the case it was written:
    // "MAXREC=500" stores "500". Without it the upper-cased keyword itself is stored, less any NO:
    // "nodis" stores "DIS" with the state RcpGivenNo.
    const char* equals = std::strchr(written, '=');
    CopyBounded(entry.value, RcpValueSize, equals != nullptr ? std::string(equals + 1) : upper);
    return 0;
}

// Returns the state, so that a caller can log an entry and test it in one call; an entry not given
// logs nothing. The label restores a keyword that is not part of the stored value: "MAXREC="
// before "500". Switches pass an empty label, because their value is the keyword.
int EchoRcp(HWND, const RcpEntry* buffer, const char* label, int index) {
    const RcpEntry& entry = buffer[index];
    if (entry.state == RcpNotGiven)
        return entry.state;
    std::string line(label != nullptr ? label : "");
    // ParseRcp cut the NO off before storing, so it is put back here: "DIS" is logged as "NODIS".
    if (entry.state == RcpGivenNo)
        line += "NO";
    line += entry.value;
    RunLogLine(TheEngine(), LogDetail, line.c_str());
    return entry.state;
}

// Returns 1 when a line was logged and 0 for a null or empty name. A null label is treated as an
// empty one.
int EchoFileName(HWND, const char* label, const char* name) {
    if (name == nullptr || name[0] == '\0')
        return 0;
    std::string line(label != nullptr ? label : "");
    line += name;
    RunLogLine(TheEngine(), LogDetail, line.c_str());
    return 1;
}
