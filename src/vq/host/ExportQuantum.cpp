// The Quantum specification of an export (.run beside the .asc data): the
// record structure, the numeric variables, one table and one axis per
// single- or multi-coded variable with its title and a count element per
// response, and the three small include files the specification names.
#include <algorithm>
#include <cfloat>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/Messages.h"
#include "core/NumberTexts.h"
#include "vq/host/EngineFiles.h"
#include "vq/host/ExportJob.h"
#include "vq/host/ExportVariables.h"
#include "vq/host/RunMessages.h"

namespace {
// Writes a text specification through Raw, which passes each piece to the job's buffered output
// and refuses further text after the first failure. ExportQuantumSpec runs through the job's
// fields several times, because declarations, edit assignments, tables and axes stand in separate
// sections. Axis reads a variable's label texts through the shared cursor and uses Condition to
// tie each response to its data columns. The include files follow only when no write of the
// specification has reported a failure.
constexpr size_t LongestLine = 180;

struct IncludeFile {
    const char* name;
    const char* text;
};
// Each name must match an *include line written below. The texts carry their own line ends because
// they do not pass through Put.
constexpr IncludeFile IncludeFiles[] = {
    {"base.run", "N10Base\r\n"},
    {"mean.run", "N12Mean;dec=1\r\n"},
    {"acard.run", "A;decp=0;flush;op=12;nopc;spechar=-*;side=29;pagwid=80;\r\n"
                  "+nopage;topc;nsw;clevel=95\r\n"},
};

struct Spec {
    HWND owner = nullptr;
    ExportJob* job = nullptr;
    bool failed = false;
    ExportLabelCursor cursor;
    ExportVarRecords vars;
    // Put overwrites line, so nothing may be kept in it across a Put.
    std::string line, condition, tail;
    char text[ExportLabelTextMax * 6 + 16];
};

// Writes the text as it stands (line ends included); false once a write
// has failed (message 114).
bool Raw(Spec& s, const std::string& text) {
    if (s.failed)
        return false;
    // The output is buffered, so a failed disk write can surface at a later text than the one that
    // was lost.
    if (ExportOutText(s.job, s.job->labelTextForm, text.data(), static_cast<int>(text.size())) !=
        0) {
        RunMessageText(s.owner, MsgFileNotWritten, s.job->outputPath, MB_OK | MB_ICONWARNING);
        s.failed = true;
    }
    return !s.failed;
}

bool Put(Spec& s, const std::string& line) {
    s.line = line;
    s.line += "\r\n";
    return Raw(s, s.line);
}

std::string Format(const char* format, long a, long b = 0, long c = 0) {
    char out[96];
    std::snprintf(out, sizeof out, format, a, b, c);
    return out;
}

// The next text of the item with each ";" as "/"; 0 at the item's end.
int Next(Spec& s, const char* entry) {
    const int kind = s.cursor.Next(s.owner, s.job, entry, s.text, sizeof s.text);
    // The semicolon sets off an element's options, such as ;C= and ;FAC= below, so one inside a
    // label would end the label early.
    for (char* c = s.text; kind != 0 && *c != '\0'; ++c)
        if (*c == ';')
            *c = '/';
    return kind;
}

// The condition that counts code k of the field, into c.
void Condition(const ExportField& f, int k, std::string* c) {
    char piece[96];
    const long first = f.column;
    const long last = f.column + f.width - 1;
    int n = 0;
    // The code may stand in any slot, so every slot is tested: column 10, width 2, 3 repeats and k
    // = 7 give ;C=c(10,11).eq.7.or.c(12,13).eq.7.or.c(14,15).eq.7.
    if (f.kind == KindSpread) {
        c->assign(";C=");
        for (int j = 0; j < std::max(f.repeats, 1); ++j) {
            const long s = f.column + static_cast<long>(j) * f.width;
            if (j > 0)
                c->append(".or.");
            n = std::snprintf(piece, sizeof piece, "c(%ld,%ld).eq.%ld", s, s + f.width - 1,
                              static_cast<long>(k));
            c->append(piece, static_cast<size_t>(n));
        }
        return;
    }
    // A multi-coded variable has one 0/1 column per code: with column 20, code 3 gives ;C=c22'1'.
    // A single code is compared by value instead, as c15'4' in one column or c(15,16).eq.12 in
    // two.
    if (f.valueType == ValueMulti)
        n = std::snprintf(piece, sizeof piece, ";C=c%ld'1'", first - 1 + k);
    else if (f.width == 1)
        n = std::snprintf(piece, sizeof piece, ";C=c%ld'%ld'", first, static_cast<long>(k));
    else
        n = std::snprintf(piece, sizeof piece, ";C=c(%ld,%ld).eq.%ld", first, last,
                          static_cast<long>(k));
    c->assign(piece, static_cast<size_t>(n));
}

// The axis of one single- or multi-coded field; false when its record
// could not be read.
bool Axis(Spec& s, const ExportField& f) {
    ExportJob* job = s.job;
    ExportVarTexts texts{};
    if (!s.vars.Texts(f.varRecordPosition, &texts)) {
        ExportVarRecordMissing(s.owner);
        return false;
    }
    Put(s, std::string("L ") + f.name);
    if (texts.title > 0) {
        s.cursor.Seek(job, texts.title);
        while (!s.failed && Next(s, f.name) != 0)
            Put(s, std::string("TTC") + s.text);
    } else {
        Put(s, "TTC");
    }
    Put(s, "*include base.run");
    if (texts.base > 0) {
        s.cursor.Seek(job, texts.base);
        while (Next(s, f.name) != 0) {
        }
    }

    bool anyFactor = false;
    if (texts.response > 0)
        s.cursor.Seek(job, texts.response);
    char value[NumberTextSize];
    // k counts codes, not texts: it advances only after a count element, so headings and skipped
    // texts leave the next response on the right code. With response texts the loop also ends when
    // they run out; without them each code up to f.count gets an element with an empty label.
    for (int k = 1; k <= f.count && !s.failed;) {
        int kind = 2;
        bool scored = false, noZero = false;
        double score = 0;
        if (texts.response > 0) {
            kind = Next(s, f.name);
            if (kind == 0)
                break;
            if (job->formatCodes['A' - 'A'] != 0 || job->formatCodes['E' - 'A'] != 0)
                continue;
            // The lowest double marks a response without a score, so it must not reach the ;FAC=
            // option.
            scored = job->formatCodes['V' - 'A'] != 0 && job->scoreValue != -DBL_MAX;
            score = job->scoreValue;
            noZero = job->formatCodes['Z' - 'A'] != 0;
        } else {
            s.text[0] = '\0';
        }
        if (kind == 1) {
            Put(s, std::string("N03") + s.text);
            continue;
        }
        if (kind != 2) {
            Put(s, std::string("N23") + s.text + ";UNL1");
            continue;
        }
        Condition(f, k, &s.condition);
        s.tail.clear();
        if (scored) {
            DoubleToTextFixed(score, 6, value);
            s.tail += ";FAC=";
            s.tail += value;
            anyFactor = true;
        }
        if (noZero)
            s.tail += ";nz";
        s.line.assign("N01");
        s.line += s.text;
        // An overlong element is split between label and condition: 153 characters of label, 10 of
        // condition and 20 of tail make 183, over the limit of 180. The line end is not counted,
        // and the second part is not split again.
        if (s.line.size() + s.condition.size() + s.tail.size() > LongestLine) {
            s.line += "\r\n";
            Raw(s, s.line);
            // Condition always starts its text with a semicolon; replacing it with the plus sign
            // turns ;C=c22'1' into the continuation line +C=c22'1'.
            s.condition[0] = '+';
            s.line.clear();
        }
        s.line += s.condition;
        s.line += s.tail;
        s.line += "\r\n";
        Raw(s, s.line);
        ++k;
    }
    if (anyFactor)
        Put(s, "*include mean.run");
    Put(s, "");
    // Also returned after a failed write, which the caller detects through s.failed; false stands
    // only for the missing record.
    return true;
}

bool Coded(const ExportField& f) {
    return f.valueType == ValueSingle || f.valueType == ValueMulti;
}

std::string Folder(const char* path) {
    // The separator stays on the result, so a file name can be appended directly; a bare file name
    // gives an empty folder.
    const std::string s = path;
    const size_t slash = s.find_last_of("\\/:");
    return slash == std::string::npos ? std::string() : s.substr(0, slash + 1);
}
} // namespace

int ExportQuantumSpec(HWND owner, ExportJob* job) {
    if (job->exportType != ExportQuantum)
        return 0;
    Spec s;
    s.owner = owner;
    s.job = job;
    // A record missing here ends the axes when they reach it.
    ReadExportVarRecords(owner, job, &s.vars);

    Put(s, job->editionCode == 73   ? "C AmbrelVQ export"
           : job->editionCode == 72 ? "C DOVAL export"
                                    : "C TAVIR export");
    Put(s, "");
    Put(s, Format("struct;read=0;reclen=%ld", job->lineLength));
    Put(s, "data c 2000s");
    Put(s, "");
    for (int i = 0; i < job->fieldCount; ++i) {
        const ExportField& f = job->fields[i];
        if (f.valueType == ValueReal)
            Put(s, std::string("real ") + f.name + " 1");
        else if (f.valueType == ValueInteger || f.valueType == ValueLong)
            Put(s, std::string("int ") + f.name + " 1");
    }
    Put(s, "ED");
    long weightFirst = 0, weightLast = 0;
    for (int i = 0; i < job->fieldCount; ++i) {
        const ExportField& f = job->fields[i];
        const long last = f.column + f.width - 1;
        // Any letter case matches, and a later match replaces an earlier one. Columns count from
        // 1, so weightFirst at 0 means that no weight field exists.
        if (_stricmp(f.name, "WEIGHT") == 0) {
            weightFirst = f.column;
            weightLast = last;
        }
        const bool real = f.valueType == ValueReal;
        if (!real && f.valueType != ValueInteger && f.valueType != ValueLong)
            continue;
        // A real field at column 12 with width 6 ends at 12 + 6 - 1 and is read as cx(12,17); a
        // one-column field names its column once.
        if (f.width == 1)
            Put(s, f.name + Format(real ? "=cx(%ld)" : "=c(%ld)", f.column));
        else
            Put(s, f.name + Format(real ? "=cx(%ld,%ld)" : "=c(%ld,%ld)", f.column, last));
    }
    Put(s, "END");
    Put(s, "");
    Put(s, "*include acard.run");
    if (weightFirst > 0) {
        Put(s, ";wm=1");
        Put(s, Format("WM1 axdum; PRE=cx(%ld,%ld);factor;1", weightFirst, weightLast));
    } else {
        Put(s, "");
    }
    for (int i = 0; i < job->fieldCount; ++i) {
        const ExportField& f = job->fields[i];
        // Neighbouring fields that share a record position belong to one variable, which gets a
        // single TAB line from the first of them.
        const bool follower = i > 0 && job->fields[i - 1].varRecordPosition == f.varRecordPosition;
        if (Coded(f) && !follower)
            Put(s, std::string("TAB ") + f.name + " axdum");
    }
    Raw(s, "\nL axdum\nN01\r\n");
    for (int i = 0; i < job->fieldCount && !s.failed; ++i)
        if (Coded(job->fields[i]) && !Axis(s, job->fields[i]))
            break;
    if (s.failed)
        return -1;

    const std::string folder = Folder(job->outputPath);
    // The files go beside the specification, and the first that cannot be written ends the export
    // step with -1, leaving the earlier ones in place.
    for (const IncludeFile& file : IncludeFiles)
        if (EngineWriteFile(TheEngine(), (folder + file.name).c_str(), job->outputTextForm,
                            file.text, static_cast<int>(std::strlen(file.text))) != 0)
            return -1;
    return 0;
}
