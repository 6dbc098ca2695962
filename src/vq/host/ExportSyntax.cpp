// The syntax files of the SPSS and SAS exports: the statements that read the
// exported data (.txt beside the syntax) into the target program, with the
// variable labels, the value labels and, for SPSS, the score variables.
// SPSS 8-9 syntax is split into part files when it grows large.
#include <algorithm>
#include <cfloat>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "core/FileLayer.h"
#include "core/Messages.h"
#include "core/NumberTexts.h"
#include "core/TextHelpers.h"
#include "vq/host/EngineFiles.h"
#include "vq/host/ExportJob.h"
#include "vq/host/ExportVariables.h"
#include "vq/host/RunMessages.h"

namespace {
constexpr int LabelLimit = 256;       // characters of one label
constexpr int JoinedTitleLimit = 200; // a variable label joined to a code label
constexpr int64_t SplitAbove = 27000; // SPSS 8-9: a part ends above this size
constexpr int64_t WarnAbove = 32000;  // SPSS 8-9: too big without splitting

// Bytes of the syntax file so far: those written and those waiting.
int64_t SyntaxSize(const ExportJob* job) {
    return job->outWritten + job->outLength;
}

bool SplitVersion(const ExportJob* job) {
    return job->exportType == ExportSpss && job->exportVersion == 2;
}

// A field written as text: a text variable, or a multi-coded variable in
// one column.
bool TextField(const ExportField& f) {
    return f.valueType == ValueText || f.wholeVariable;
}

bool ZeroOneField(const ExportField& f) {
    return f.kind == ValueMulti && !f.wholeVariable;
}

// Fields whose codes carry labels and scores.
bool CodedField(const ExportField& f) {
    return (f.kind == ValueSingle || f.kind == ValueMulti || f.kind == KindSpread) &&
           !f.wholeVariable;
}

// A text that goes between apostrophes: an apostrophe inside is doubled.
std::string Apostrophed(const char* text) {
    std::string out = "'";
    for (const char* c = text; *c != '\0'; ++c) {
        out += *c;
        if (*c == '\'')
            out += '\'';
    }
    return out + "'";
}

std::string FullPath(const std::string& path) {
    char full[MAX_PATH * 2];
    const DWORD n = GetFullPathNameA(path.c_str(), sizeof full, full, nullptr);
    return n > 0 && n < sizeof full ? std::string(full, n) : path;
}

std::string DataPath(const ExportJob* job) {
    std::string s = job->outputPath;
    const size_t slash = s.find_last_of("\\/:");
    const size_t dot = s.rfind('.');
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash))
        s.resize(dot);
    return FullPath(s + ".txt");
}

struct Writer {
    HWND owner = nullptr;
    ExportJob* job = nullptr;
    bool spss = false;
    bool failed = false;
    ExportVarRecords vars;
    ExportLabelCursor cursor;
    std::string line;
    // SPSS: the heading of the label command being written, and whether it
    // has been written (only once a line follows it).
    const char* heading = nullptr;
    bool headed = false;
    // SPSS: the scored codes of each field, as the value labels read them.
    std::vector<std::vector<std::pair<int, double>>> scores;
    char text[ExportLabelTextMax * 6 + 16];
};

// Writes the line and CR LF; false once a write has failed (message 114).
// Writes w.line and CR LF; false once a write has failed (message 114).
bool Emit(Writer& w) {
    if (w.failed)
        return false;
    w.line += "\r\n";
    if (ExportOutText(w.job, w.job->labelTextForm, w.line.data(),
                      static_cast<int>(w.line.size())) != 0) {
        RunMessageText(w.owner, MsgFileNotWritten, w.job->outputPath, MB_OK | MB_ICONWARNING);
        w.failed = true;
        return false;
    }
    return true;
}

bool Put(Writer& w, const std::string& line) {
    w.line = line;
    return Emit(w);
}

// One value label line: three blanks, the code, the text between code and
// label, and the quoted label with a prefix.
bool PutValueLabel(Writer& w, int code, const char* equals, const char* prefix,
                   const std::string& label) {
    char digits[16];
    const int n = std::snprintf(digits, sizeof digits, "%d", code);
    w.line.assign("   ");
    w.line.append(digits, static_cast<size_t>(n));
    w.line += equals;
    w.line += '"';
    w.line += prefix;
    w.line += label;
    w.line += '"';
    return Emit(w);
}

void Seek(Writer& w, int32_t position) {
    w.cursor.Seek(w.job, position);
}

int Next(Writer& w, const char* entry) {
    return w.cursor.Next(w.owner, w.job, entry, w.text, sizeof w.text);
}

bool Hidden(const ExportJob* job) {
    return job->formatCodes['A' - 'A'] != 0 || job->formatCodes['E' - 'A'] != 0;
}

void AppendText(std::string& label, const char* text) {
    if (!label.empty())
        label += ' ';
    label += text;
}

// A label as it is written: cut to its limit (a doubled quote is not split,
// nor a UTF-8 character), SAS double quotes as apostrophes, trailing blanks
// removed.
void Finish(const Writer& w, std::string& label) {
    if (label.size() > LabelLimit) {
        size_t cut = LabelLimit;
        if (w.job->labelTextForm == TextUtf8)
            while (cut > 0 && (static_cast<unsigned char>(label[cut]) & 0xC0) == 0x80)
                --cut;
        label.resize(cut);
        if (w.spss) {
            size_t quotes = 0;
            while (quotes < label.size() && label[label.size() - 1 - quotes] == '"')
                ++quotes;
            if (quotes % 2 != 0)
                label.back() = ' ';
        }
    }
    if (!w.spss)
        for (char& c : label)
            if (c == '"')
                c = '\'';
    while (!label.empty() && label.back() == ' ')
        label.pop_back();
}

// The label of a variable from its title texts.
std::string Title(Writer& w, const char* entry, int32_t position) {
    std::string label;
    Seek(w, position);
    for (;;) {
        const int kind = Next(w, entry);
        if (kind == 0)
            break;
        if (kind >= 2 && Hidden(w.job)) {
            label.clear();
            continue;
        }
        AppendText(label, w.text);
        if (kind != 1)
            break;
    }
    Finish(w, label);
    return label;
}

// One code's label from the current position.  False when the item had
// ended before it.  In section 2 any text but a continued line ends the
// label; in sections 3 and 4 the last line of a response does.
struct CodeLabel {
    std::string label;
    bool scored = false;
    double score = 0;
    bool Placeholder() const { return label.compare(0, 2, "<?") == 0; }
};

bool ReadCode(Writer& w, const char* entry, int section, CodeLabel* code) {
    code->label.clear();
    code->scored = false;
    bool any = false;
    for (;;) {
        const int kind = Next(w, entry);
        if (kind == 0)
            break;
        any = true;
        if (kind == 3 || (kind >= 2 && Hidden(w.job))) {
            code->label.clear();
            code->scored = false;
            continue;
        }
        if (w.job->formatCodes['V' - 'A'] != 0 && w.job->scoreValue != -DBL_MAX) {
            code->scored = true;
            code->score = w.job->scoreValue;
        }
        AppendText(code->label, w.text);
        if (section >= 3 ? kind == 2 : kind != 1)
            break;
    }
    Finish(w, code->label);
    return any;
}

bool Record(Writer& w, const ExportField& f, ExportVariable* v, bool* missing) {
    if (w.vars.Variable(f.varRecordPosition, v))
        return true;
    ExportVarRecordMissing(w.owner);
    *missing = true;
    return false;
}

// Whether the field reads on from the code labels of the field before it
// (the next code of the same 0/1-coded variable) rather than from its
// variable's first code.
bool ReadsOn(const ExportJob* job, int i) {
    return i > 0 && ZeroOneField(job->fields[i]) && ZeroOneField(job->fields[i - 1]) &&
           job->fields[i].varRecordPosition == job->fields[i - 1].varRecordPosition;
}

std::string Quoted(const std::string& text) {
    return "\"" + text + "\"";
}

std::string Number(int value) {
    char digits[16];
    std::snprintf(digits, sizeof digits, "%d", value);
    return digits;
}

std::string FormatName(int field) {
    char name[24];
    std::snprintf(name, sizeof name, "ff%04df", field);
    return name;
}

// A line that goes on with the SPSS command above it.  In batch syntax a
// line that starts in column 1 starts a new command, so a field named as a
// command (WEIGHT) would end the data list: every such line is indented.
std::string Continued(const std::string& line) {
    return " " + line;
}

// Section 1: the data list or input statement.
void DataSection(Writer& w) {
    ExportJob* job = w.job;
    const std::string separator(1, job->separator == 0 ? ',' : job->separator);
    if (w.spss) {
        std::string free = "FREE";
        if (separator != ",")
            free += " (\"" + separator + "\")";
        Put(w, "DATA LIST FILE=" + Apostrophed(DataPath(job).c_str()) + " " + free + " /");
        for (int i = 0; i < job->fieldCount && !w.failed; ++i) {
            const ExportField& f = job->fields[i];
            std::string format = "(f10.0)";
            if (ZeroOneField(f))
                format = "(n1)";
            else if (TextField(f))
                format = "(a" + Number(f.count) + ")";
            Put(w, Continued(std::string(f.name) + " " + format));
        }
        Put(w, Continued("."));
        Put(w, "EXECUTE.");
        return;
    }
    Put(w, std::string("DATA ") + job->scriptBaseName + ";");
    Put(w, "INFILE " + Apostrophed(DataPath(job).c_str()) + " lrecl=512 dlm='" + separator + "';");
    Put(w, "  FORMAT");
    for (int i = 0; i < job->fieldCount && !w.failed; ++i)
        if (job->fields[i].hasValueLabels)
            Put(w, std::string("   ") + job->fields[i].name + " " + FormatName(i + 1) + ".");
    Put(w, "  ;");
    Put(w, "INPUT");
    for (int i = 0; i < job->fieldCount && !w.failed; ++i) {
        const ExportField& f = job->fields[i];
        std::string entry = std::string("   ") + f.name + " ";
        if (f.valueType == ValueText) {
            char width[16];
            std::snprintf(width, sizeof width, "$%03d.", f.count + 2);
            entry += width;
        }
        Put(w, entry);
    }
    Put(w, ";");
}

// The lines that close sections 1 to 3.  An SPSS label command that got
// no line is left out whole.
void CloseSection(Writer& w, int section) {
    if (w.spss) {
        if (w.heading != nullptr && !w.headed)
            return;
        Put(w, Continued("."));
        Put(w, "EXECUTE.");
    } else {
        Put(w, section == 3 ? "run;" : ";");
    }
}

// A label command starts (its heading) before its first line; one without
// lines is an error to SPSS readers, so the heading waits for a line.
void OpenCommand(Writer& w, const char* heading) {
    w.heading = heading;
    w.headed = false;
    if (!w.spss)
        Put(w, heading);
}

// Writes the heading of the label command when it is still to come.
void Headed(Writer& w) {
    if (w.spss && !w.headed)
        Put(w, w.heading);
    w.headed = true;
}

bool Split(Writer& w, int section) {
    if (!SplitVersion(w.job))
        return true;
    // A part file repeats the heading of a command already started only.
    if (section != 4 && !w.headed)
        section = 4;
    if (SplitSpssSyntax(w.owner, w.job, section, 1) != 0)
        w.failed = true;
    return !w.failed;
}

// Section 2: variable labels.
void VariableLabels(Writer& w) {
    ExportJob* job = w.job;
    OpenCommand(w, w.spss ? "VARIABLE LABELS" : "LABEL");
    std::string title;
    int32_t titleOf = 0;
    bool missing = false;
    CodeLabel code;
    for (int i = 0; i < job->fieldCount && !w.failed && !missing; ++i) {
        const ExportField& f = job->fields[i];
        ExportVariable v{};
        if (!Record(w, f, &v, &missing))
            break;
        if (v.TitlePosition() <= 0)
            continue;
        if (!Split(w, 2))
            break;
        if (titleOf != f.varRecordPosition) {
            title = Title(w, f.name, v.TitlePosition());
            titleOf = f.varRecordPosition;
        }
        std::string lead = w.spss ? " " : "   ";
        lead += f.name;
        lead += w.spss ? " " : "=";
        if (!ZeroOneField(f)) {
            Headed(w);
            Put(w, lead + Quoted(title));
            continue;
        }
        // A 0/1 field: its code's label after the variable's.
        if (!ReadsOn(job, i))
            Seek(w, v.ResponsePosition());
        ReadCode(w, f.name, 2, &code);
        if (code.Placeholder())
            continue;
        std::string joined;
        if (title.size() <= JoinedTitleLimit)
            joined = title + " - ";
        Headed(w);
        Put(w, lead + Quoted(joined + code.label));
    }
    CloseSection(w, 2);
}

// Section 3: value labels (SAS: the formats of PROC FORMAT).
void ValueLabels(Writer& w) {
    ExportJob* job = w.job;
    OpenCommand(w, w.spss ? "VALUE LABELS" : "PROC FORMAT;");
    bool missing = false;
    CodeLabel code;
    for (int i = 0; i < job->fieldCount && !w.failed && !missing; ++i) {
        ExportField& f = job->fields[i];
        ExportVariable v{};
        if (!Record(w, f, &v, &missing))
            break;
        if (v.ResponsePosition() <= 0 || !CodedField(f))
            continue;
        if (!Split(w, 3))
            break;
        if (!ReadsOn(job, i))
            Seek(w, v.ResponsePosition());
        Headed(w);
        Put(w, w.spss ? std::string(" /") + f.name : std::string("  VALUE ") + FormatName(i + 1));
        for (int k = 1; k <= f.count && !w.failed; ++k) {
            if (!ReadCode(w, f.name, 3, &code))
                break;
            if (w.spss && code.scored)
                w.scores[static_cast<size_t>(i)].emplace_back(k, code.score);
            if (code.Placeholder())
                continue;
            const char* equals = w.spss ? " " : "= ";
            if (ZeroOneField(f)) {
                PutValueLabel(w, 0, equals, "Not ", code.label);
                PutValueLabel(w, 1, equals, "", code.label);
            } else {
                PutValueLabel(w, k, equals, "", code.label);
            }
            if (!w.spss)
                f.hasValueLabels = 1;
        }
        if (!w.spss)
            Put(w, "   ;");
    }
    CloseSection(w, 3);
}

// Section 4 (SPSS): a score variable per variable whose codes carry
// scores.  The scores are those the value labels read (the same texts by
// the same rules), so the labels are not read a third time.
void Scores(Writer& w) {
    ExportJob* job = w.job;
    bool anyScore = false;
    bool missing = false;
    char value[NumberTextSize];
    for (int i = 0; i < job->fieldCount && !w.failed && !missing; ++i) {
        const ExportField& f = job->fields[i];
        ExportVariable v{};
        if (!Record(w, f, &v, &missing))
            break;
        if (v.ResponsePosition() <= 0 || !CodedField(f))
            continue;
        if (!Split(w, 4))
            break;
        if (f.groupPosition == 1 && f.count >= 1)
            Put(w, "");
        std::string recode;
        for (const auto& [k, score] : w.scores[static_cast<size_t>(i)]) {
            anyScore = true;
            DoubleToText(score, value);
            if (f.groupPosition != 0) {
                Put(w, std::string("IF (") + f.name + " = " + Number(k) + ") " + f.baseName +
                           "SCORE = " + value + " .");
                continue;
            }
            if (recode.empty())
                recode = std::string("RECODE ") + f.name + " ";
            recode += '(';
            recode += Number(k);
            recode += '=';
            recode += value;
            recode += ") ";
        }
        if (!recode.empty()) {
            Put(w, "");
            Put(w, recode + "(ELSE = SYSMIS) INTO " + f.name + "SCORE.");
        }
    }
    if (anyScore) {
        Put(w, "");
        Put(w, "EXECUTE.");
    }
}
} // namespace

int SplitSpssSyntax(HWND owner, ExportJob* job, int section, int maySplit) {
    if (!SplitVersion(job))
        return 0;
    const int64_t size = SyntaxSize(job);
    if (size > WarnAbove)
        RunMessageText(owner, MsgSyntaxTooBig, job->outputPath, MB_OK | MB_ICONWARNING);
    if (!maySplit || size <= SplitAbove)
        return 0;
    const char end[] = " .\r\n";
    if (ExportOutText(job, job->labelTextForm, end, 4) != 0 || ExportOutFlush(job) != 0) {
        RunMessageText(owner, MsgFileNotWritten, job->outputPath, MB_OK | MB_ICONWARNING);
        return -1;
    }
    FileClose(&job->outputFile);
    std::string next = job->outputPath;
    if (job->syntaxPart == 0) {
        next.resize(next.size() >= 4 ? next.size() - 4 : 0);
        next += " part ";
        job->syntaxPartDigit = static_cast<int>(next.size());
        job->syntaxPart = 2;
        next += "2.sps";
    } else {
        ++job->syntaxPart;
        next.resize(static_cast<size_t>(job->syntaxPartDigit));
        next += std::to_string(job->syntaxPart) + ".sps";
    }
    if (next.size() >= sizeof job->outputPath) {
        RunMessageText(owner, MsgFileNotWritten, next.c_str(), MB_OK | MB_ICONWARNING);
        return -1;
    }
    CopyBounded(job->outputPath, sizeof job->outputPath, next);
    RunMessageText(owner, MsgSyntaxSplit, job->outputPath, MB_OK | MB_ICONWARNING);
    if (EngineCreateFile(TheEngine(), job->outputPath, job->outputTextForm, FILE_SHARE_READ,
                         &job->outputFile) != 0)
        return -1;
    job->outWritten = 0;
    const char* heading = section == 2   ? "VARIABLE LABELS\r\n"
                          : section == 3 ? "VALUE LABELS\r\n"
                                         : "";
    if (heading[0] != '\0' && ExportOutText(job, job->labelTextForm, heading,
                                            static_cast<int>(std::strlen(heading))) != 0) {
        RunMessageText(owner, MsgFileNotWritten, job->outputPath, MB_OK | MB_ICONWARNING);
        return -1;
    }
    return 0;
}

int ExportSyntax(HWND owner, ExportJob* job) {
    if (job->exportType != ExportSpss && job->exportType != ExportSas)
        return 0;
    Writer w;
    w.owner = owner;
    w.job = job;
    w.spss = job->exportType == ExportSpss;
    // A record missing here is reported by the section that needs it.
    ReadExportVarRecords(owner, job, &w.vars);
    char syntaxPath[sizeof job->outputPath];
    CopyBounded(syntaxPath, sizeof syntaxPath, job->outputPath);
    job->syntaxPart = job->syntaxPartDigit = 0;
    for (int i = 0; i < job->fieldCount; ++i)
        job->fields[i].hasValueLabels = 0;
    w.scores.resize(static_cast<size_t>(std::max(job->fieldCount, 0)));

    if (w.spss) {
        if (SplitVersion(job))
            Put(w, "SET MXMEMORY=64000.");
        Put(w, "TITLE " + Apostrophed(job->scriptBaseName) + ".");
        DataSection(w);
        if (SplitVersion(job) && !w.failed && SyntaxSize(job) > WarnAbove)
            RunMessageText(owner, MsgSyntaxTooBig, job->outputPath, MB_OK | MB_ICONWARNING);
        if (!w.failed)
            VariableLabels(w);
        if (!w.failed)
            ValueLabels(w);
        if (!w.failed)
            Scores(w);
    } else {
        ValueLabels(w);
        if (!w.failed)
            DataSection(w);
        if (!w.failed)
            VariableLabels(w);
    }
    // The data file takes the name of the syntax, not of its last part.
    CopyBounded(job->outputPath, sizeof job->outputPath, syntaxPath);
    return w.failed || job->outFailed ? -1 : 0;
}
