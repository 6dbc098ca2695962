/*
 * Moves the project's control settings between master-file text and two shared structures,
 * TheGlobal and TheState->Control. ReadInControl clears the project's own values, then hands the
 * lines one by one to a ControlReader, which picks a handler by the leading letters and stores
 * what it parses. A handler returns false when a line's form is not recognised and true when it
 * is, even if a value in it was refused with a message. Line order counts, because range checks
 * use the switches, record length and card width in force at that moment. WriteOutControl builds
 * the lines again from the same fields, leaving out many that are empty or zero.
 */
#include "project/ControlSection.h"

#include <cstring>
#include <string>

#include "project/EntryStorage.h"
#include "project/MasterLines.h"
#include "project/MasterText.h"
#include "core/Edition.h"
#include "core/GlobalRecord.h"
#include "core/MessageBox.h"

namespace {
constexpr UINT WarningBox = MB_OK | MB_ICONWARNING;
constexpr UINT InformationBox = MB_OK | MB_ICONINFORMATION;
// Limits the message boxes, not the reading: the first ten unrecognised lines are reported and
// later ones are passed over silently.
constexpr int UnrecognisedShown = 10;

// State for one pass over the section. ReadInControl makes a new reader per call, so the Seen
// flags find repeats within one read and carry nothing over to the next.
struct ControlReader {
    HWND Owner;
    bool SeenJobLocation = false, SeenJob = false, SeenCodeOrder = false, SeenSwitches = false,
         SeenFootnote = false;
    // Indexed by card number less one, like CardTypes in the global record.
    bool SeenCard[CardTypeCount] = {};

    // Shows the message and nothing more. The caller still decides whether the value is stored and
    // whether the line counts as taken.
    void Refuse(unsigned message, const char* line, UINT type = WarningBox) const {
        ShowMessageText(Owner, message, line, type);
    }
    // A repeat is reported but not rejected. The caller goes on, so a later line that passes its
    // own checks replaces the earlier setting.
    void Duplicate(bool* seen, const char* line) const {
        if (*seen)
            Refuse(MsgDuplicateSetting, line);
        *seen = true;
    }
    bool Line(const char* line);
    bool ControlLine(const char* line);
    bool SetLine(const char* line);
    bool Location(const char* text, int* start, int* width) const;
    bool Fits(int start, int width) const;
    void CodeOrder(const char* line, const char* text);
    void Switches(const char* text);
    void Version(const char* text);
    bool Telephone(const char* line, const char* text);
    bool Extras(const char* line, const char* text);
};

// Position 12 of the switches, counted from one. Switches() sets it from the "C U" line, so a
// layout line read before that line is judged by the older value.
bool SingleRecord() {
    return TheGlobal->ProjectSwitches[11] == 'S';
}

// "startLwidth".
bool ControlReader::Location(const char* text, int* start, int* width) const {
    // Works on its own cursor and requires the text to end after the width: "11L4" gives start 11
    // and width 4, while "11L4x" is refused.
    const char* p = text;
    if (!ReadInt(&p, start) || (*p != 'L' && *p != 'l'))
        return false;
    ++p;
    return ReadInt(&p, width) && AtEnd(p);
}

// A field of the record layout lies within the record, by the switches and
// record length in force when its line is read.
bool ControlReader::Fits(int start, int width) const {
    // The sum is made in 64 bits so that large numbers in the file cannot overflow an int. Start
    // 76 with width 5 ends at 80 and fits a record of 80; start 77 ends at 81 and does not.
    const long long end = static_cast<long long>(start) + width - 1;
    // Here the current record length is no bar, since the serial and job number lines raise it
    // afterwards through RaiseRecordLength. The fixed ceiling is the same one the "C L" line
    // accepts.
    if (SingleRecord())
        return start >= 1 && end <= 350000;
    return start >= 1 && end <= TheGlobal->RecordLength;
}

// Grows the length and does not shrink it: start 101 with width 5 turns a length of 80 into 105.
// Call it after Fits has passed, which keeps this int sum within range.
void RaiseRecordLength(int start, int width) {
    if (SingleRecord() && start + width - 1 > TheGlobal->RecordLength)
        TheGlobal->RecordLength = start + width - 1;
}

void ControlReader::CodeOrder(const char* line, const char* text) {
    std::string letters;
    bool quoted = false;
    // Stopping at twelve characters bounds the strcpy at the end: with its terminator the order
    // takes at most 13 bytes, which CodeOrder must have room for.
    for (const char* p = text; *p && letters.size() < 12; ++p) {
        if (*p == '"' || *p == '\'')
            quoted = !quoted;
        if (!quoted && (*p == ' ' || *p == '\t'))
            continue;
        letters += *p;
    }
    Duplicate(&SeenCodeOrder, line);
    // Too short an order is dropped and the one already held stays.
    if (letters.size() < 9) {
        Refuse(MsgFaultyCodeOrder, line);
        return;
    }
    for (size_t i = 0; i < letters.size(); ++i) {
        // find() gives the first place of a letter, so a repeat shows as a different index: in
        // "VXV012345" the third letter is found at 0, not 2. A bad letter is reported, and the
        // order is still stored.
        if (!std::strchr("VX0123456789", letters[i]) || letters.find(letters[i]) != i)
            Refuse(MsgFaultyCodeOrder, line);
    }
    std::strcpy(TheGlobal->CodeOrder, letters.c_str());
}

void ControlReader::Switches(const char* text) {
    // The letter each position takes when its switch is on. The index is the position less one, so
    // the order of this string is part of the file format.
    static constexpr char Letters[] = "DLMDTUAQTEFSRFCWD";
    char* s = TheGlobal->ProjectSwitches;
    // Starts from blanks, so a switch missing from the line is off and the positions beyond 17
    // stay blank.
    std::memset(s, ' ', ProjectSwitchCount);
    const size_t length = std::strlen(text);
    // Positions count from one, and those past the end of the text read as blank, so a short line
    // behaves as if padded.
    auto at = [&](int position) {
        return position <= static_cast<int>(length) ? text[position - 1] : ' ';
    };
    for (int position = 1; position <= 17; ++position) {
        // These three are not plain on/off switches. Positions 7 and 12 pick between two letters
        // and position 3 depends on the edition, so they are set after the loop.
        if (position == 3 || position == 7 || position == 12)
            continue;
        if (at(position) == Letters[position - 1])
            s[position - 1] = Letters[position - 1];
    }
    // Anything but "A" counts as "B", so this position is not left blank.
    s[6] = at(7) == 'A' ? 'A' : 'B';
    const char records = at(12);
    // A missing letter follows position 7, which must therefore be settled first: "A" gives "S"
    // and "B" gives "M". An empty switch line ends up with "B" and "M".
    s[11] = records == 'S' || records == 'M' ? records : (s[6] == 'A' ? 'S' : 'M');
    // Taken from the running edition, not from the line: an "M" typed at position 3 has no effect.
    if (GetEditionCode() == 21)
        s[2] = 'M';
}

void ControlReader::Version(const char* text) {
    std::string version = std::string(text).substr(0, 6);
    while (!version.empty() && version.back() == ' ')
        version.pop_back();
    // Drops the century so that both spellings compare alike: "2012.1" becomes "12.1".
    if (version.compare(0, 2, "20") == 0)
        version = version.substr(2);
    CopyTrimmed(TheGlobal->ProjectVersion, sizeof TheGlobal->ProjectVersion, version.c_str());
    // Compares at most four characters as text, without regard to case. The version is already
    // stored by then, so a newer one is reported and reading goes on.
    if (_strnicmp(TheGlobal->ProjectVersion, TheGlobal->ShortVersion, 4) > 0)
        Refuse(MsgNewerVersion, TheGlobal->ProjectVersion, InformationBox | MB_TOPMOST);
}

bool ReadTwo(const char* text, int* first, int* second) {
    const char* p = text;
    return ReadInt(&p, first) && ReadInt(&p, second) && AtEnd(p);
}

// Reads into 64 bits so that callers can check the range before narrowing to int. The result is
// left untouched on failure.
bool ReadOne(const char* text, long long* value) {
    const char* p = text;
    int64_t v = 0;
    if (!ReadNumber(&p, &v) || !AtEnd(p))
        return false;
    *value = v;
    return true;
}

bool ControlReader::Telephone(const char* line, const char* text) {
    ControlSettings& cs = TheState->Control;
    const char letter = text[0];
    const char* rest = text[1] == ' ' ? text + 2 : text + 1;
    // "C T B", "C T E" and "C T H" are taken whatever follows them.
    if (text[1] != ' ' && text[1] != '\0' && letter != 'B' && letter != 'E' && letter != 'H')
        return false;
    long long value = 0;
    switch (letter) {
    case 'A':
    // "A" and "D" have the same form of two numbers. Their order is not checked here;
    // WriteOutControl leaves out a pair whose last number is not above its first.
    case 'D': {
        int first = 0, last = 0;
        if (!ReadTwo(rest, &first, &last))
            return false;
        (letter == 'A' ? cs.AppointFirst : cs.DeadFirst) = first;
        (letter == 'A' ? cs.AppointLast : cs.DeadLast) = last;
        return true;
    }
    case 'B':
        cs.RecordBackup = 1;
        return true;
    case 'E':
        cs.PdsEndReport = 1;
        return true;
    case 'H':
        cs.HiddenNumbers = 1;
        return true;
    case 'K':
        CopyTrimmed(cs.BriselAdvice, sizeof cs.BriselAdvice, rest);
        return true;
    case 'M':
        if (!ReadOne(rest, &value))
            return false;
        // Stored plus one so that zero can mean "not given": "C T M 0" is held as 1 and "C T M 24"
        // as 25. WriteOutControl takes the one off again.
        if (value < 0 || value > 240)
            Refuse(MsgFaultyNumber, line);
        else
            cs.SharedHours = static_cast<int>(value) + 1;
        return true;
    case 'P':
        if (!ReadOne(rest, &value))
            return false;
        // A wait outside 10 to 300 is reported and the earlier value stays, which is the 90 set by
        // ReadInControl unless a previous line changed it.
        if (value < 10 || value > 300)
            Refuse(MsgFaultyPdsWait, line);
        else
            cs.PdsWait = static_cast<int>(value);
        return true;
    case 'S':
        if (TagIs(rest, "I"))
            cs.DiallerMode = 2;
        else if (TagIs(rest, "N"))
            cs.DiallerMode = 1;
        else
            return false;
        return true;
    default:
        return false;
    }
}

// Works like Telephone, but the letter must be followed by a blank or the end of the line, with no
// exceptions.
bool ControlReader::Extras(const char* line, const char* text) {
    (void)line;
    ControlSettings& cs = TheState->Control;
    if (text[1] != ' ' && text[1] != '\0')
        return false;
    const char* rest = text[1] ? text + 2 : "";
    switch (text[0]) {
    case 'B':
        if (TagIs(rest, "A"))
            cs.NoAddSerial = 1;
        else if (TagIs(rest, "N"))
            cs.NoNotTried = 1;
        else if (TagIs(rest, "P"))
            cs.NoPdsButton = 1;
        else if (TagIs(rest, "S"))
            cs.NoSampleButton = 1;
        else
            return false;
        return true;
    case 'E':
        if (!TagIs(rest, "A"))
            return false;
        CopyTrimmed(cs.ActionA, sizeof cs.ActionA, TagText(rest, "A"));
        return true;
    case 'N':
        CopyTrimmed(cs.XNText, sizeof cs.XNText, rest);
        return true;
    case 'P':
        CopyTrimmed(cs.DiallerPort, sizeof cs.DiallerPort, rest);
        return true;
    case 'Q':
        CopyTrimmed(cs.DiallerHost, sizeof cs.DiallerHost, rest);
        return true;
    case 'S':
        CopyTrimmed(cs.StudyName, sizeof cs.StudyName, rest);
        return true;
    case 'T':
        CopyTrimmed(cs.XTText, sizeof cs.XTText, rest);
        return true;
    default:
        return false;
    }
}

bool ControlReader::ControlLine(const char* line) {
    GlobalRecord* g = TheGlobal;
    ControlSettings& cs = TheState->Control;
    const char letter = line[2];
    // Older page lines are accepted and ignored whatever follows the letter:
    // a description export writes them as "C PS".
    if (letter == 'P')
        return true;
    // Testing for a missing letter first keeps line[3] from being read beyond the terminator of a
    // bare "C ". A longer word such as "C QX" is not recognised.
    if (!letter || (line[3] != ' ' && line[3] != '\0'))
        return false;
    const char* text = line[3] ? line + 4 : "";
    long long value = 0;
    int start = 0, width = 0;
    switch (letter) {
    // The bracketed name has to be there for the line to be recognised, but it is dropped; just
    // the title after it is kept. WriteOutControl fills the brackets from QuestionnaireName.
    case 'Q': {
        char ignored[261];
        const char* rest = "";
        if (!BracketName(text, ignored, sizeof ignored, &rest))
            return false;
        CopyTrimmed(cs.Title1, sizeof cs.Title1, rest);
        return true;
    }
    // The width stored here limits the card numbers that later "C R" lines may use, so this line
    // has to come before them. A refused line leaves the earlier location in force.
    case 'C':
        if (!Location(text, &start, &width))
            return false;
        if (width < 1 || width > 3)
            Refuse(MsgFaultyCardWidth, line);
        else if (!Fits(start, width))
            Refuse(MsgFaultyCardLocation, line);
        else {
            g->CardStart = start;
            g->CardWidth = width;
        }
        return true;
    case 'D':
        if (AtEnd(text))
            return false;
        // Held as an absolute path; WriteOutControl makes it relative to the project again.
        CopyTrimmed(g->DataFileName, PathBufferSize - 1, PathAbsoluteInProject(text).c_str());
        return true;
    case 'E':
        if (!ReadOne(text, &value))
            return false;
        if (value < 0 || value > 1000)
            Refuse(MsgFaultyNumber, line);
        else
            g->CEValue = static_cast<int>(value);
        return true;
    case 'F':
        CopyTrimmed(cs.ProjectPath1, PathBufferSize, text);
        return true;
    case 'G': {
        if (!Location(text, &start, &width))
            return false;
        Duplicate(&SeenJobLocation, line);
        const int length = static_cast<int>(std::strlen(cs.JobNumber));
        if (!Fits(start, length))
            Refuse(MsgFaultyJobLocation, line);
        else {
            g->JobNumberLocation = start;
            RaiseRecordLength(start, length);
        }
        return true;
    }
    case 'I':
        if (TagIs(text, "S"))
            CopyTrimmed(cs.InfoS, sizeof cs.InfoS, TagText(text, "S"));
        else if (TagIs(text, "U"))
            CopyTrimmed(cs.InfoU, sizeof cs.InfoU, TagText(text, "U"));
        else
            return false;
        return true;
    case 'J': {
        char job[261];
        const char* rest = "";
        if (!BracketName(text, job, sizeof job, &rest))
            return false;
        Duplicate(&SeenJob, line);
        CopyTrimmed(cs.JobNumber, 13, job);
        CopyTrimmed(cs.Title2, sizeof cs.Title2, rest);
        return true;
    }
    case 'L':
        if (!ReadOne(text, &value))
            return false;
        // Sets the length outright, so unlike RaiseRecordLength it can also lower it.
        if (value < 0 || value > 350000)
            Refuse(MsgFaultyNumber, line);
        else
            g->RecordLength = static_cast<int>(value);
        return true;
    case 'M':
        if (!ReadOne(text, &value))
            return false;
        // Checking against INT32_MAX first means the cast to int cannot change the number.
        if (value < 0 || value > INT32_MAX)
            Refuse(MsgFaultyNumber, line);
        else
            g->CMValue = static_cast<int>(value);
        return true;
    case 'N':
        CopyTrimmed(cs.NoteText, sizeof cs.NoteText, text);
        return true;
    case 'O':
        CodeOrder(line, text);
        return true;
    case 'R': {
        const char* p = text;
        int card = 0;
        if (!ReadInt(&p, &card))
            return false;
        // Steps over the blanks to reach the optional mark: "C R 3 O" stores 2 and "C R 3" stores
        // 1. Any other text after the number is taken as no mark.
        while (*p == ' ')
            ++p;
        const bool optional = *p == 'O';
        // The highest number that can be written in the card field: width 2 allows 99. Numbers
        // reach 999, so SeenCard and CardTypes need that many elements, or the indexing below runs
        // past them.
        const int most = g->CardWidth <= 1 ? 9 : g->CardWidth <= 2 ? 99 : 999;
        if (card < 1 || card > most) {
            Refuse(MsgFaultyCardNumber, line);
            return true;
        }
        Duplicate(&SeenCard[card - 1], line);
        g->CardTypes[card - 1] = optional ? 2 : 1;
        return true;
    }
    case 'S':
        if (!Location(text, &start, &width))
            return false;
        if (width < 1 || width > 19)
            Refuse(MsgFaultySerialWidth, line);
        else if (!Fits(start, width))
            Refuse(MsgFaultySerialLocation, line);
        else {
            g->SerialStart = start;
            g->SerialWidth = width;
            RaiseRecordLength(start, width);
            // This is a notice, not a refusal: a serial ending beyond 32000, such as start 31990
            // with width 12 ending at 32001, has already been stored.
            if (start + width - 1 > 32000)
                Refuse(MsgFaultySerialLocation, line, InformationBox);
        }
        return true;
    case 'T':
        return Telephone(line, text);
    case 'U':
        Duplicate(&SeenSwitches, line);
        Switches(text);
        return true;
    case 'V':
        Version(text);
        return true;
    case 'W':
        if (TagIs(text, "T"))
            CopyTrimmed(cs.ProjectPath2, PathBufferSize - 1,
                        PathAbsoluteInProject(TagText(text, "T")).c_str());
        else if (TagIs(text, "Q"))
            CopyTrimmed(cs.QuotaPath, sizeof cs.QuotaPath,
                        PathAbsoluteInProject(TagText(text, "Q")).c_str());
        else
            return false;
        return true;
    case 'X':
        return Extras(line, text);
    case 'Y':
        if (TagIs(text, "Q"))
            CopyTrimmed(cs.DocumentQuestionnaire, sizeof cs.DocumentQuestionnaire,
                        TagText(text, "Q"));
        else if (TagIs(text, "R"))
            CopyTrimmed(cs.DocumentReports, sizeof cs.DocumentReports, TagText(text, "R"));
        else if (TagIs(text, "T"))
            CopyTrimmed(cs.DocumentT, sizeof cs.DocumentT, TagText(text, "T"));
        else
            return false;
        return true;
    default:
        return false;
    }
}

// Inclusive limits of a page setting and the message shown outside them. A Message of zero marks a
// setting that is accepted but not stored.
struct PageRule {
    char Letter;
    int Low, High;
    unsigned Message;
};
// SetLine indexes this table by the letter's place in PageLetters and does not look at Letter, so
// rows and PageLetters must keep the same order.
constexpr PageRule PageRules[] = {{'W', 20, 1000, MsgFaultyPageWidth},
                                  {'L', 20, 255, MsgFaultyPageLength},
                                  {'C', 1, 3, MsgFaultyPageColumns},
                                  {'S', 20, 1000, MsgFaultyPageWidth},
                                  {'R', 20, 255, MsgFaultyPageLength},
                                  {'G', 3, 15, MsgFaultyGridColumn},
                                  {'N', 0, 0, 0}};

bool ControlReader::SetLine(const char* line) {
    if (TagIs(line, "S X F")) {
        Duplicate(&SeenFootnote, line);
        CopyTrimmed(TheState->Control.Title3, sizeof TheState->Control.Title3,
                    TagText(line, "S X F"));
        return true;
    }
    if (std::strncmp(line, "S P ", 4) != 0 || !line[4])
        return false;
    const int slot = LetterIndex(PageLetters, line[4]);
    const char* p = line + 5;
    int value = 0;
    if (slot < 0 || !ReadInt(&p, &value) || !AtEnd(p))
        return false;
    // The slot picks the rule and also the int counted from Page.Width, so the members of Page
    // must stand in the order of the letters too.
    const PageRule& rule = PageRules[slot];
    if (rule.Message == 0)
        return true; // "S P N" is written but not read back
    // "S P G 2" is below the minimum of 3: it is reported, the old column value stays, and the
    // line still counts as recognised.
    if (value < rule.Low || value > rule.High) {
        Refuse(rule.Message, line, InformationBox);
        return true;
    }
    (&TheGlobal->Page.Width)[slot] = value;
    return true;
}

bool ControlReader::Line(const char* line) {
    if (line[0] == 'C' && line[1] == ' ')
        return ControlLine(line);
    if (line[0] == 'S' && line[1] == ' ')
        return SetLine(line);
    return false;
}

// Values of the project itself, cleared so that a project never inherits
// another's from an earlier load in the same run.
void ControlProjectValuesClear() {
    // Works from a fixed list of fields, so a new setting that belongs to one project has to be
    // added here. Others, such as the record length and the telephone settings, are left as they
    // are.
    ControlSettings& cs = TheState->Control;
    TheGlobal->CEValue = 0;
    TheGlobal->CMValue = 0;
    TheGlobal->DataFileName[0] = '\0';
    cs.ProjectPath1[0] = cs.ProjectPath2[0] = '\0';
    cs.Title1[0] = cs.Title2[0] = cs.Title3[0] = '\0';
    cs.JobNumber[0] = '\0';
    cs.InfoS[0] = cs.InfoU[0] = cs.NoteText[0] = '\0';
    cs.DocumentQuestionnaire[0] = cs.DocumentReports[0] = cs.DocumentT[0] = '\0';
}
} // namespace

int ReadInControl(HWND owner, int source, HGLOBAL block, int* position, int* recognised) {
    // The wait used when the section has no "C T P" line. It must lie within the 10 to 300 that
    // such a line accepts.
    TheState->Control.PdsWait = 90;
    ControlProjectValuesClear();
    ControlReader control{owner};
    LineReader reader(owner, source, block, position);
    int unrecognised = 0;
    int taken = 0;
    // Pointing at a local counter lets the loop count without testing for null.
    if (recognised == nullptr)
        recognised = &taken;
    *recognised = 0;
    for (;;) {
        // Text that stops without a "Z" line is reported as incomplete, yet gives the same result
        // as a proper end.
        if (!reader.Next()) {
            ReportLine(owner, MsgEntryIncomplete, "Top (control) section");
            return 1;
        }
        const char* line = reader.Line;
        if (line[0] == 'Z') {
            // The end line is put back, so the caller meets it again as the next line.
            reader.Back();
            return 1;
        }
        // These letters open an entry, which ends the section. The test has to come before
        // control.Line, which would count such a line as unrecognised.
        if (std::strchr("EFGKMPQRV", line[0])) {
            reader.Back();
            return 0;
        }
        // Lines whose value was refused are counted as well, since their handlers return true.
        if (control.Line(line))
            ++*recognised;
        else if (unrecognised++ < UnrecognisedShown)
            ReportLine(owner, MsgLineNotRecognised, line);
    }
}

int WriteOutControl(HWND owner, int destination, HGLOBAL* block, int* position) {
    const GlobalRecord* g = TheGlobal;
    const ControlSettings& cs = TheState->Control;
    bool failed = false;
    // The first failure sticks: later calls write nothing, so the steps below need no checks and
    // the result is settled at the end.
    auto put = [&](const std::string& line) {
        if (!failed && EntryLineOut(owner, destination, block, position, line.c_str()) != 0)
            failed = true;
    };
    // An empty value gives no line. For the fields cleared by ControlProjectValuesClear, a missing
    // line reads back as empty.
    auto text = [&](const char* tag, const char* value) {
        if (value[0])
            put(std::string(tag) + " " + value);
    };
    auto path = [&](const char* tag, const char* value) {
        if (value[0])
            put(std::string(tag) + " " + PathRelativeToProject(value));
    };
    // Such a setting is on by the mere presence of its line, so nothing is written when it is off.
    auto flag = [&](const char* tag, int on) {
        if (on)
            put(tag);
    };
    const char* s = g->ProjectSwitches;
    put(std::string("C Q [") + TheState->QuestionnaireName + "] " + cs.Title1);
    if (g->CardWidth != 0)
        put(Format("C C %iL%i", g->CardStart, g->CardWidth));
    path("C D", g->DataFileName);
    // Zero is the value ControlProjectValuesClear leaves, so it needs no line.
    if (g->CEValue > 0)
        put(Format("C E %i", g->CEValue));
    path("C F", cs.ProjectPath1);
    if (g->JobNumberLocation > 0)
        put(Format("C G %iL%i", g->JobNumberLocation, static_cast<int>(std::strlen(cs.JobNumber))));
    text("C I S", cs.InfoS);
    text("C I U", cs.InfoU);
    if (cs.JobNumber[0] || cs.Title2[0])
        put(std::string("C J [") + cs.JobNumber + "] " + cs.Title2);
    if (s[11] == 'S' || g->RecordLength != 80)
        put(Format("C L %i", g->RecordLength));
    if (g->CMValue > 0)
        put(Format("C M %li", static_cast<long>(g->CMValue)));
    const bool unicodeNote = s[2] == 'M' && s[6] == 'A';
    if (cs.NoteText[0] || unicodeNote) {
        std::string note = cs.NoteText;
        // The marker is added once: the reader keeps the text as written.
        const std::string marker = " (UNI)";
        // "Wave 2" is written as "Wave 2 (UNI)", and at the next save its ending matches and
        // nothing is added. A note that is just the marker has no leading blank, so it is compared
        // separately. The size test comes before the subtraction, which would otherwise wrap below
        // zero for a short note.
        if (unicodeNote && note != "(UNI)" &&
            (note.size() < marker.size() ||
             note.compare(note.size() - marker.size(), marker.size(), marker) != 0))
            note = note.empty() ? "(UNI)" : note + marker;
        put("C N " + note);
    }
    put(std::string("C O ") + g->CodeOrder);
    // Written after "C C", because the reader needs the card width to judge these numbers.
    if (g->CardWidth != 0)
        for (int card = 1; card <= CardTypeCount; ++card)
            if (g->CardTypes[card - 1] != 0)
                put(Format(g->CardTypes[card - 1] == 2 ? "C R %i O" : "C R %i", card));
    if (g->SerialWidth != 0)
        put(Format("C S %iL%i", g->SerialStart, g->SerialWidth));
    if (cs.AppointFirst > 0 && cs.AppointFirst < cs.AppointLast)
        put(Format("C T A %i %i", cs.AppointFirst, cs.AppointLast));
    flag("C T B", cs.RecordBackup);
    if (cs.DeadFirst > 0 && cs.DeadFirst < cs.DeadLast)
        put(Format("C T D %i %i", cs.DeadFirst, cs.DeadLast));
    flag("C T E", cs.PdsEndReport);
    flag("C T H", cs.HiddenNumbers);
    text("C T K", cs.BriselAdvice);
    // The hours are stored plus one: the file holds them as given.
    if (cs.SharedHours > 0)
        put(Format("C T M %i", cs.SharedHours - 1));
    // The wait is left out without a dialler mode, and reading then falls back to the default of
    // 90.
    if (cs.DiallerMode != 0 && cs.PdsWait > 0)
        put(Format("C T P %i", cs.PdsWait));
    if (cs.DiallerMode == 2)
        put("C T S I");
    else if (cs.DiallerMode == 1)
        put("C T S N");
    // The line carries all twenty switch letters, blanks included.
    const std::string switches(s, ProjectSwitchCount);
    if (switches.find_first_not_of(' ') != std::string::npos)
        put("C U " + switches);
    put(std::string("C V ") + g->ProjectVersion);
    path("C W T", cs.ProjectPath2);
    path("C W Q", cs.QuotaPath);
    flag("C X B A", cs.NoAddSerial);
    text("C X E A", cs.ActionA);
    flag("C X B N", cs.NoNotTried);
    flag("C X B P", cs.NoPdsButton);
    flag("C X B S", cs.NoSampleButton);
    text("C X N", cs.XNText);
    text("C X P", cs.DiallerPort);
    text("C X Q", cs.DiallerHost);
    text("C X S", cs.StudyName);
    text("C X T", cs.XTText);
    text("C Y Q", cs.DocumentQuestionnaire);
    text("C Y R", cs.DocumentReports);
    text("C Y T", cs.DocumentT);
    text("S X F", cs.Title3);
    // Reads the page settings as consecutive ints starting at Width, the same layout SetLine
    // stores through.
    const int* page = &g->Page.Width;
    for (int slot = 0; slot < 7; ++slot)
        put(std::string("S P ") + PageLetters[slot] + " " + std::to_string(page[slot]));
    return failed ? -1 : 0;
}
