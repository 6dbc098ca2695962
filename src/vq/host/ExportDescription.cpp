// ExportDescription: the questionnaire of an export of types 9 and 10 in
// the tagged text form of the master file, so that the project reader
// loads it as it stands: control lines, then one question per exported
// variable with its title, type, location and responses from the labels
// file, then "Z".
#include <windows.h>

#include <cfloat>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "core/FileLayer.h"
#include "core/GlobalRecord.h"
#include "core/Messages.h"
#include "core/TextHelpers.h"
#include "vq/host/EngineFiles.h"
#include "vq/host/ExportJob.h"
#include "vq/host/ExportVariable.h"
#include "vq/host/RunMessages.h"

namespace {
// Only the start of the description record is read: four bytes that begin with the "%D" mark, then
// 192 bytes that hold the title position at offset 76.
constexpr int DescriptionHeadBytes = 4 + 192;
constexpr int MaxResponses = 29999;
constexpr int LabelTextRoom = 8 * ExportLabelTextMax;

// What goes between two texts of a title or response, by the earlier
// text's kind.
const char* KindSeparator(int kind) {
    switch (kind) {
    case 1:
        return "*";
    case 3:
        return "\\";
    case 4:
        return "^";
    default:
        return " ";
    }
}

// Cuts after the last backslash, slash or colon, so a drive-relative path such as "C:job.dat" also
// gives "job.dat". A path with none of these comes back whole.
std::string FileNameOnly(const char* path) {
    std::string s = path;
    const size_t slash = s.find_last_of("\\/:");
    if (slash != std::string::npos)
        s.erase(0, slash + 1);
    return s;
}

// Drops only the part from the last dot, so "job.v2.asc" becomes "job.v2". Pass it a bare file
// name: in a full path without extension, a dot in a folder name would cut the path there.
std::string WithoutExtension(std::string s) {
    const size_t dot = s.rfind('.');
    if (dot != std::string::npos)
        s.resize(dot);
    return s;
}

// Builds one output line at a time in line_ and hands it on in End. A false from its methods means
// that the message has already been shown, so callers just stop. Title, response and option steps
// share the job's label position and format codes, so one label sequence must be read to its end
// before the next is started.
class DescriptionWriter {
  public:
    DescriptionWriter(HWND owner, ExportJob* job) : owner_(owner), job_(job) {}
    int Write();

  private:
    // Nothing reaches the output here; the text waits in line_ until End. The constant true lets
    // Line chain the two calls.
    bool Put(std::string_view text) {
        line_ += text;
        return true;
    }
    bool End();
    bool Line(std::string_view text) { return Put(text) && End(); }
    int SurveyTitle(std::string* title);
    bool Question(const ExportField& f, const ExportVariable& v);
    bool Responses(const ExportField& f, const ExportVariable& v);
    bool Options(bool orLevels[9]);

    HWND owner_;
    ExportJob* job_;
    std::string line_;
    char text_[LabelTextRoom];
};

// The only way out to the file. line_ is emptied before the result is tested, so a failed line is
// never sent again or joined to a later one.
bool DescriptionWriter::End() {
    line_ += "\r\n";
    const int result =
        ExportOutText(job_, job_->labelTextForm, line_.data(), static_cast<int>(line_.size()));
    line_.clear();
    if (result != 0) {
        RunMessageText(owner_, MsgFileNotWritten, job_->outputPath, MB_OK | MB_ICONWARNING);
        return false;
    }
    return true;
}

// The survey title from the run's description record, or the labels file
// header's; 0, or -1 after its message.
int DescriptionWriter::SurveyTitle(std::string* title) {
    vqvars* vq = TheEngine();
    HANDLE ilf = vq->runFile[RunFileIlf - 1];
    unsigned char header[280];
    unsigned char record[DescriptionHeadBytes];
    const auto readFailure = [&]() {
        RunMessageSystemError(owner_, MsgFileReadFailed, vq->runFilePath[RunFileIlf - 1],
                              MB_OK | MB_ICONWARNING);
        RunMessageText(owner_, MsgInternalFilesNoRecords, vq->scriptPathAtStart,
                       MB_OK | MB_ICONWARNING);
        return -1;
    };
    if (!FileReadExactAt(ilf, 0, header, sizeof header).Ok())
        return readFailure();
    // The stored position counts from 1, hence the subtraction in the read; zero or less means
    // that there is no description record.
    const int32_t position = GetI32(header + 276);
    if (position > 0 && !FileReadExactAt(ilf, position - 1, record, sizeof record).Ok())
        return readFailure();
    // The position is tested first because record has not been filled when it is zero or less.
    if (position <= 0 || std::memcmp(record, "%D", 2) != 0 ||
        std::strncmp(reinterpret_cast<const char*>(job_->stageHeader), "DATA", 4) != 0) {
        RunMessageText(owner_, MsgInternalFilesNoRecords, vq->scriptPathAtStart,
                       MB_OK | MB_ICONWARNING);
        return -1;
    }
    const int32_t titlePosition = GetI32(record + 4 + 76);
    title->clear();
    if (titlePosition > 0) {
        ClearLabelFormat(job_);
        SeekLabelText(job_, titlePosition);
        bool first = true;
        // The 1 is passed for the first text only, here and in the other label loops. The texts
        // are joined with one blank, whatever their kind.
        while (ReadNextLabelText(owner_, job_, "JT", first ? 1 : 0, text_, sizeof text_) != 0) {
            if (!first)
                *title += ' ';
            *title += text_;
            first = false;
        }
    } else {
        // The header title is a fixed field of 80 bytes without a sure terminator, so it is taken
        // by length and its trailing blanks and zero bytes are stripped. An all-blank field leaves
        // an empty title.
        title->assign(reinterpret_cast<const char*>(header + 144), 80);
        while (!title->empty() && (title->back() == ' ' || title->back() == '\0'))
            title->pop_back();
    }
    return 0;
}

// The option lines of a response from its format codes.
bool DescriptionWriter::Options(bool orLevels[9]) {
    // The codes are indexed by letter, 'A' being 0.
    const int* codes = job_->formatCodes;
    char line[64];
    if (codes['B' - 'A'] && !Line("O B"))
        return false;
    if (codes['C' - 'A'] && !Line("O C"))
        return false;
    // Each decimal digit of the G code belongs to one level, the lowest digit to level 1. With
    // 201, level 1 has digit 1 and gives "O L 1" and "O R", level 2 has 0 and gives nothing, and
    // level 3 has 2 and gives "O L 3" and "O E".
    int digits = codes['G' - 'A'];
    for (int level = 1; level <= 8; ++level, digits /= 10) {
        const int d = digits % 10;
        if (d == 1 || d == 2) {
            std::snprintf(line, sizeof line, "O L %d", level);
            if (!Line(line) || !Line(d == 1 ? "O R" : "O E"))
                return false;
            // The array belongs to the caller and lasts for all responses of the variable, so
            // later responses can refer back to this level.
            if (d == 1)
                orLevels[level] = true;
        } else if (d >= 3) {
            // A digit of 3 or more ignores its own level and names the highest one marked so far.
            // If levels 1 and 3 were marked, a later G code of 3 writes "O L 3"; with none marked,
            // nothing is written.
            int highest = 0;
            for (int k = 1; k <= 8; ++k)
                if (orLevels[k])
                    highest = k;
            if (highest > 0) {
                std::snprintf(line, sizeof line, "O L %d", highest);
                if (!Line(line))
                    return false;
            }
        }
    }
    for (const char letter : {'P', 'Q', 'S'}) {
        if (codes[letter - 'A'] && !Line(std::string("O ") + letter))
            return false;
    }
    // A score of -DBL_MAX counts as not set, and then no score line is written even with the V
    // code.
    if (codes['V' - 'A'] && job_->scoreValue != -DBL_MAX) {
        std::snprintf(line, sizeof line, "O V %f", job_->scoreValue);
        if (!Line(line))
            return false;
    }
    for (const char letter : {'X', 'Z'}) {
        if (codes[letter - 'A'] && !Line(std::string("O ") + letter))
            return false;
    }
    return true;
}

// A response may come in several texts; one of kind 2 ends it. "Very" of kind 4 followed by "good"
// of kind 2 gives the single line "R Very^good", then its option lines.
bool DescriptionWriter::Responses(const ExportField& f, const ExportVariable& v) {
    ClearLabelFormat(job_);
    SeekLabelText(job_, v.ResponsePosition());
    bool orLevels[9] = {};
    bool open = false;
    int previousKind = 0;
    int responses = 0;
    bool first = true;
    for (;;) {
        const int kind =
            ReadNextLabelText(owner_, job_, f.name, first ? 1 : 0, text_, sizeof text_);
        first = false;
        if (kind == 0)
            break;
        // Hidden texts: their codes stay, so the rest of the variable is
        // hidden too.
        if (job_->formatCodes['A' - 'A'] && job_->formatCodes['E' - 'A'])
            continue;
        if (!open) {
            // The limit is tested only when a new response would start, so no half-built line is
            // left behind.
            if (responses >= MaxResponses)
                break;
            ++responses;
            Put("R ");
            open = true;
        } else {
            Put(KindSeparator(previousKind));
        }
        Put(text_);
        previousKind = kind;
        if (kind == 2) {
            open = false;
            if (!End())
                return false;
            // With both codes set the text was skipped above, so here at most one is set: the
            // response keeps its line but loses its options.
            const bool hidden = job_->formatCodes['A' - 'A'] || job_->formatCodes['E' - 'A'];
            if (!hidden && !Options(orLevels))
                return false;
            // Cleared only when a response ends, so that its codes cover all its texts but do not
            // pass to the next one.
            ClearLabelFormat(job_);
        }
    }
    // The labels ran out before a text of kind 2; the line is still completed, without options.
    if (open && !End())
        return false;
    return true;
}

bool DescriptionWriter::Question(const ExportField& f, const ExportVariable& v) {
    const bool tavir = job_->exportType == ExportTavir;
    if (!Line("Q B"))
        return false;
    Put(std::string("Q [") + v.name + "] ");
    // Only IOBS gets here without a title, because Write leaves out other untitled variables.
    if (v.TitlePosition() <= 0) {
        Put("Serial number");
    } else {
        ClearLabelFormat(job_);
        SeekLabelText(job_, v.TitlePosition());
        int previousKind = 0;
        bool first = true;
        for (;;) {
            const int kind =
                ReadNextLabelText(owner_, job_, f.name, first ? 1 : 0, text_, sizeof text_);
            if (kind == 0)
                break;
            if (!first)
                Put(KindSeparator(previousKind));
            Put(text_);
            previousKind = kind;
            first = false;
        }
    }
    if (!End())
        return false;
    // Indexed by type less one: type 1 gives S, and types 4 and 8 both give I. A type outside 1 to
    // 8 gives a question mark.
    static const char Letters[] = "SMWILFCI";
    const char letter = v.type >= 1 && v.type <= 8 ? Letters[v.type - 1] : '?';
    if (!Line(std::string("T ") + letter))
        return false;
    char line[96];
    // Outside the Tavir export the column is 0 and only text variables carry a length. For Tavir,
    // column 20 and width 2 give "L 20L2", a spread multiple variable with 5 repeats gives "L
    // 20L2R5", and other multiple variables give "L 20L0".
    if (!tavir)
        std::snprintf(line, sizeof line, "L 0L%d", v.type == ValueText ? v.count : 0);
    else if (v.type != ValueMulti)
        std::snprintf(line, sizeof line, "L %dL%d", f.column, f.width);
    else if (f.kind == KindSpread)
        std::snprintf(line, sizeof line, "L %dL%dR%d", f.column, f.width, f.repeats);
    else
        std::snprintf(line, sizeof line, "L %dL0", f.column);
    if (!Line(line))
        return false;
    if ((v.type == ValueSingle || v.type == ValueMulti) && !Responses(f, v))
        return false;
    return Line("Q E");
}

int DescriptionWriter::Write() {
    vqvars* vq = TheEngine();
    std::string title;
    // Fetched before the first line is put out, so a missing description record stops the job with
    // nothing written by this class.
    if (SurveyTitle(&title) != 0)
        return -1;
    const bool tavir = job_->exportType == ExportTavir;
    char line[160];
    if (!Line(std::string("C Q [") + job_->scriptBaseName + "] " + title) ||
        !Line(std::string("C V ") + TheGlobal->FullVersion) || !Line("C O 1234567890"))
        return -1;
    if (!tavir && !Line("C F " + WithoutExtension(FileNameOnly(job_->copyPath))))
        return -1;
    if (tavir && !Line("C D " + WithoutExtension(FileNameOnly(job_->outputPath)) + ".asc"))
        return -1;
    // The flags stand at fixed places, so the blanks matter. Index 7 is blank in both strings and
    // can take the D without shifting the rest.
    std::string flags = tavir ? "C U DL    AQ E S F" : "C U   M      E   F";
    if (vq->charSet > 1)
        flags[7] = 'D';
    if (!Line(flags))
        return -1;
    if (tavir) {
        std::snprintf(line, sizeof line, "C L %d", job_->lineLength);
        if (!Line(line))
            return -1;
    }
    if (vq->unicodeText && !Line("C N (UNI)"))
        return -1;
    const int32_t threshold = GetI32(job_->icfHeader + 264);
    if (threshold >= 1) {
        std::snprintf(line, sizeof line, "C M %d", threshold);
        if (!Line(line))
            return -1;
    }
    if (!Line("C PS"))
        return -1;
    if (tavir) {
        // For Tavir the serial number gets this control line in place of a question; the loop
        // below skips it.
        for (int i = 0; i < job_->fieldCount; ++i) {
            const ExportField& f = job_->fields[i];
            if (_stricmp(f.name, "IOBS") == 0) {
                std::snprintf(line, sizeof line, "C S %dL%d", f.column, f.width);
                if (!Line(line))
                    return -1;
                break;
            }
        }
    }

    int32_t done = 0;
    for (int i = 0; i < job_->fieldCount; ++i) {
        const ExportField& f = job_->fields[i];
        // Fields of one variable share its record position, and only the first makes a question.
        // Positions 500, 500, 740 give two questions. Just the last position is remembered, so
        // such fields must stand next to each other.
        if (f.varRecordPosition == done)
            continue;
        done = f.varRecordPosition;
        const bool serial = _stricmp(f.name, "IOBS") == 0;
        if (tavir && serial)
            continue;
        ExportVariable v;
        if (!ReadExportVariable(f.varRecordPosition, &v)) {
            RunMessageSystemError(owner_, MsgFileReadFailed, vq->runFilePath[RunFileIcf - 1],
                                  MB_OK | MB_ICONWARNING);
            break;
        }
        // The variable is left out whichever answer is given. No only stops further questions of
        // this sort, and the answer is kept in the job, so it outlasts this writer.
        if (v.TitlePosition() <= 0 && !serial) {
            if (!job_->noTitleAnswer &&
                RunMessageText(owner_, MsgNoTitleText, v.name, MB_YESNO | MB_ICONQUESTION) == IDNO)
                job_->noTitleAnswer = 1;
            continue;
        }
        // Works like the title check, but with an answer of its own, so silencing one does not
        // silence the other.
        if ((v.type == ValueSingle || v.type == ValueMulti) && v.ResponsePosition() <= 0) {
            if (!job_->noResponseAnswer && RunMessageText(owner_, MsgNoResponseText, v.name,
                                                          MB_YESNO | MB_ICONQUESTION) == IDNO)
                job_->noResponseAnswer = 1;
            continue;
        }
        if (!Question(f, v))
            return -1;
    }
    if (!Line("Z"))
        return -1;
    if (!tavir)
        RunMessageText(owner_, MsgBalwentNeedsRecent, job_->outputPath, MB_OK | MB_ICONWARNING);
    return 0;
}
} // namespace

// Returns 0, or -1 after a message. The writer contains the whole label text buffer, and
// allocating it on the heap keeps that off the stack.
int ExportDescription(HWND owner, ExportJob* job) {
    auto writer = std::make_unique<DescriptionWriter>(owner, job);
    return writer->Write();
}
