// ExportTripleS: the Triple-S description of a fixed-column export, in the
// keyword forms (SSS 1.0 and 1.1), the XML forms 1.1, 1.2 and 2.0, and the
// program's own extended form TSXE with the tabulation settings of the
// variables and their responses.  One variable entry per exported variable,
// described from its first field.
#include <windows.h>

#include <algorithm>
#include <charconv>
#include <cfloat>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "core/ByteFind.h"
#include "core/GlobalRecord.h"
#include "core/Messages.h"
#include "core/NumberTexts.h"
#include "core/TextHelpers.h"
#include "vq/host/EngineFiles.h"
#include "vq/host/ExportJob.h"
#include "vq/host/ExportVariable.h"
#include "vq/host/RunMessages.h"

namespace {
// The limit counts bytes. Label and ResponseLabel leave out a whole text that would pass it rather
// than cutting it, so a separator such as <br/> is not split.
constexpr size_t LabelMax = 4990;
constexpr size_t HeadingMax = 3007;
constexpr int LabelTextRoom = 8 * ExportLabelTextMax;

// The date and time given to SetExportDateTime. While seamSet is true, LocalDateTime returns them
// as they stand and does not ask the system clock, so the same input gives the same file header.
std::string seamDate, seamTime;
bool seamSet = false;

// The order carries meaning. exportVersion 1 to 5 is used directly as a form number, forms from
// Xml11 on are XML, Separator and the use attribute test for Xml12 or above, and Head picks its
// root element by this number. A new form has to fit all of these.
enum Form { Sss10 = 1, Sss11, Xml11, Xml12, Xml20, Tsxe };

// Text in the labels' form from UTF-16.
std::string FromWide(const wchar_t* text, int labelForm) {
    const UINT cp = labelForm == TextUtf8 ? CP_UTF8 : CP_ACP;
    // The length -1 makes the call count the closing zero as well, so a result of 0 means failure
    // and 1 an empty text. Both give an empty string, and the last resize takes the zero off
    // again.
    const int n = WideCharToMultiByte(cp, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (n <= 1)
        return {};
    std::string out(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(cp, 0, text, -1, out.data(), n, nullptr, nullptr);
    out.resize(static_cast<size_t>(n - 1));
    return out;
}

// The user's long date and the time in 24-hour form without seconds.
void LocalDateTime(int labelForm, std::string* date, std::string* time) {
    if (seamSet) {
        *date = seamDate;
        *time = seamTime;
        return;
    }
    wchar_t text[100];
    *date = GetDateFormatW(LOCALE_USER_DEFAULT, DATE_LONGDATE, nullptr, nullptr, text, 100) > 0
                ? FromWide(text, labelForm)
                : std::string();
    // Hours and minutes in 24-hour form with the locale's separator.
    wchar_t separator[8] = L":";
    GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_STIME, separator, 8);
    // The separator goes between apostrophes so that the system does not read its characters as
    // format letters, and an apostrophe in it is doubled. A colon gives HH':'mm, which shows five
    // past two in the afternoon as 14:05.
    std::wstring format = L"HH'";
    for (const wchar_t* p = separator; *p != L'\0'; ++p)
        format += *p == L'\'' ? std::wstring(L"''") : std::wstring(1, *p);
    format += L"'mm";
    *time = GetTimeFormatW(LOCALE_USER_DEFAULT, 0, nullptr, format.c_str(), text, 100) > 0
                ? FromWide(text, labelForm)
                : std::string();
}

// A keyword-form text between double quotes: {"} and {{} stand for the
// quote and the left brace.
void AppendOne(char c, std::string* out) {
    if (c == '"')
        *out += "{\"}";
    else if (c == '{')
        *out += "{{}";
    else
        *out += c;
}

// The elements of the format code letters A to Z.
constexpr const char* LetterElements[26] = {
    "print_stats",   "rebase_table",    "print_cumrow",  "decimal",       "header_stats",
    "set_formats",   "rankgroup",       "high_value",    "indent_figures", nullptr,
    "reset_formats", "low_value",       nullptr,         nullptr,         "carry_overflow",
    "page_throw",    "exclude",         "wholenums_only", "hide",         "format_response",
    "underline",     "value_score",     nullptr,         "percentages_only", "percent_as_figs",
    "suppress_zero",
};

// The largest whole number of k digits: Nines(3) is 999. A k below 1 counts as 1, so a field too
// narrow for its decimals still gets the bound 9.
int64_t Nines(int k) {
    k = std::max(1, std::min(k, 18)); // 19 nines pass 64 bits
    int64_t n = 0;
    for (int i = 0; i < k; ++i)
        n = n * 10 + 9;
    return n;
}

// Writes one description file from a job. The label position, the format codes and the score live
// in the job and not here, so the reading methods depend on each other's order: a seek comes
// first, then the texts in sequence, and whatever a text left in the job must be used before the
// next one is read.
class TripleSWriter {
  public:
    TripleSWriter(HWND owner, ExportJob* job) : owner_(owner), job_(job) {
        // TSXE is chosen by the export type alone. For the other types a version outside 1 to 5 is
        // moved to the nearest end, so 0 becomes SSS 1.0 and 9 becomes XML 2.0, and form_ stays a
        // valid index for the root elements in Head.
        form_ = job->exportType == ExportTsxe ? Tsxe : std::max(1, std::min(job->exportVersion, 5));
        xml_ = form_ >= Xml11;
        labelForm_ = job->labelTextForm;
        // An ANSI XML file names no code page: characters beyond ASCII go
        // as references to their code points.
        references_ = xml_ && job->outputTextForm == TextAnsi;
    }
    int Write();

  private:
    bool Line(std::string_view text);
    std::string Escaped(const char* text) const;
    std::string Label(int32_t position, const char* name);
    void ResponseLabel(int code, const char* name, std::string* label, std::string heads[3]);
    std::string FormatElements() const;
    bool Head(bool standardNames);
    bool Variable(const ExportField& f, const ExportVariable& v, int ident);
    bool Values(const ExportField& f, const ExportVariable& v, int64_t size);
    const char* Separator() const { return form_ >= Xml12 ? "<br/>" : "{NL}"; }

    HWND owner_;
    ExportJob* job_;
    int form_;
    bool xml_;
    bool references_;
    int labelForm_;
    // Set by ResponseLabel when the texts of the item run out. The remaining codes of the variable
    // then get empty labels without another read. Values resets it after each seek to a new item.
    bool itemEnded_ = false;
    std::string line_;
    std::string reference_;
    char text_[LabelTextRoom];
};

// Writes one line with its CR LF. A failed write shows the message here and returns false; callers
// pass the false on and stop, so the user sees one message and not one for each later line.
bool TripleSWriter::Line(std::string_view text) {
    if (!references_ || IsAsciiBytes(text.data(), text.size())) {
        // The text goes out as it stands, its line end after it.
        if (ExportOutText(job_, labelForm_, text.data(), static_cast<int>(text.size())) != 0 ||
            ExportOutText(job_, labelForm_, "\r\n", 2) != 0) {
            RunMessageText(owner_, MsgFileNotWritten, job_->outputPath, MB_OK | MB_ICONWARNING);
            return false;
        }
        return true;
    }
    // The line end is added before the conversion. CR and LF are below 127, so they come through
    // the loop unchanged and the line goes out in a single write.
    line_.assign(text);
    line_ += "\r\n";
    const UINT cp = labelForm_ == TextUtf8 ? CP_UTF8 : CP_ACP;
    const int n =
        MultiByteToWideChar(cp, 0, line_.data(), static_cast<int>(line_.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(std::max(n, 0)), L'\0');
    MultiByteToWideChar(cp, 0, line_.data(), static_cast<int>(line_.size()), wide.data(), n);
    reference_.clear();
    for (size_t i = 0; i < wide.size(); ++i) {
        unsigned code = wide[i];
        if (code < 127) {
            reference_ += static_cast<char>(code);
            continue;
        }
        // A character above U+FFFF arrives as two UTF-16 units, which must become one reference.
        // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, written as &#128512;. The
        // extra step of i passes over the second unit.
        if (code >= 0xD800 && code < 0xDC00 && i + 1 < wide.size() && wide[i + 1] >= 0xDC00 &&
            wide[i + 1] < 0xE000) {
            code = 0x10000 + ((code - 0xD800) << 10) + (wide[i + 1] - 0xDC00);
            ++i;
        }
        char ref[16];
        std::snprintf(ref, sizeof ref, "&#%u;", code);
        reference_ += ref;
    }
    if (ExportOutText(job_, labelForm_, reference_.data(), static_cast<int>(reference_.size())) !=
        0) {
        RunMessageText(owner_, MsgFileNotWritten, job_->outputPath, MB_OK | MB_ICONWARNING);
        return false;
    }
    return true;
}

// Titles, names and dates in XML: markup characters as entities, control
// characters dropped.
std::string TripleSWriter::Escaped(const char* text) const {
    std::string out;
    for (const char* p = text; *p != '\0'; ++p) {
        // Read as unsigned so that bytes from 128 up, which belong to letters beyond ASCII, are
        // not taken for control characters and dropped.
        const unsigned char u = static_cast<unsigned char>(*p);
        switch (*p) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        default:
            if (u >= 32 || *p == '\t')
                out += *p;
        }
    }
    return out;
}

// The label of a variable (its title, base or footnote texts).
std::string TripleSWriter::Label(int32_t position, const char* name) {
    // Reads the item to its end and joins its texts with the separator of the form. The seek moves
    // the one reading position of the job, so a caller that was reading response labels has to
    // seek again afterwards.
    std::string label;
    ClearLabelFormat(job_);
    SeekLabelText(job_, position);
    bool appended = false;
    bool first = true;
    for (;;) {
        const int kind =
            ReadNextLabelText(owner_, job_, name, first ? 1 : 0, text_, sizeof text_);
        first = false;
        if (kind == 0)
            break;
        // With format code A or E set, a text of kind 2 or more throws away what was gathered so
        // far, itself included. The codes are cleared too, otherwise they would also apply to the
        // texts that follow.
        if (kind >= 2 && (job_->formatCodes['A' - 'A'] || job_->formatCodes['E' - 'A'])) {
            label.clear();
            ClearLabelFormat(job_);
            appended = false;
            continue;
        }
        // The separator counts towards the limit. With 4980 bytes gathered and the separator {NL},
        // a text of 10 would make 4994 and is left out, while a later text of 6 makes exactly 4990
        // and is still added.
        const size_t add = (appended ? std::strlen(Separator()) : 0) + std::strlen(text_);
        if (label.size() + add > LabelMax)
            continue;
        if (appended)
            label += Separator();
        label += text_;
        appended = true;
    }
    return label;
}

// The label of response `code`, read on from the current labels position;
// in TSXE the heading texts go to heads (header, overheader, superheader).
void TripleSWriter::ResponseLabel(int code, const char* name, std::string* label,
                                  std::string heads[3]) {
    label->clear();
    for (int i = 0; i < 3; ++i)
        heads[i].clear();
    // Cleared before each response, and before the early return as well, so that FormatElements
    // does not repeat the codes of the response before it for a code that has no text.
    ClearLabelFormat(job_);
    if (itemEnded_)
        return;
    bool appended = false;
    int previousKind = 0;
    // Only code 1 starts the item. Later codes read on from where the previous call stopped, so
    // the calls must run from 1 upwards without gaps.
    bool first = code == 1;
    for (;;) {
        const int kind =
            ReadNextLabelText(owner_, job_, name, first ? 1 : 0, text_, sizeof text_);
        first = false;
        if (kind == 0) {
            itemEnded_ = true;
            return;
        }
        // In TSXE a break goes in only after a text of kind 1; after other kinds the next text
        // follows directly. The other forms put their separator between any two texts they join.
        const char* separator = "";
        if (form_ == Tsxe)
            separator = previousKind == 1 ? "<br/>" : "";
        else if (appended)
            separator = Separator();
        previousKind = kind;
        if (kind >= 2 && (job_->formatCodes['A' - 'A'] || job_->formatCodes['E' - 'A'])) {
            label->clear();
            ClearLabelFormat(job_);
            appended = false;
            previousKind = 0;
        } else {
            if (label->size() + std::strlen(separator) + std::strlen(text_) <= LabelMax) {
                *label += separator;
                *label += text_;
                appended = true;
            }
            // A TSXE heading ends here: kind 3 goes to heads[0], kind 4 to heads[1], kind 5 and
            // above to heads[2]. The label and the format codes start afresh, so the response that
            // follows takes over neither from its heading. In the other forms the heading stays in
            // the label, in front of the response text.
            if (form_ == Tsxe && kind >= 3) {
                std::string& head = heads[std::min(kind, 5) - 3];
                head = label->substr(0, HeadingMax);
                label->clear();
                ClearLabelFormat(job_);
                appended = false;
                previousKind = 0;
            }
        }
        if (kind == 2)
            return;
    }
}

// The TSXE elements of the format codes and settings of the response last
// read.
std::string TripleSWriter::FormatElements() const {
    std::string out;
    char piece[160];
    const ExportJob* j = job_;
    // Works on what the last read left in the job, so it has to be called after ResponseLabel for
    // a code and before the call for the next one. Letters that are not set or have no element are
    // passed over.
    for (int letter = 0; letter < 26; ++letter) {
        const int value = j->formatCodes[letter];
        const char* element = LetterElements[letter];
        if (value == 0 || element == nullptr)
            continue;
        const char c = static_cast<char>('A' + letter);
        // The value is stored one higher, since 0 already means that the code is not set: a stored
        // 3 is written as 2 decimals, a stored 1 as 0 decimals.
        if (c == 'D') {
            std::snprintf(piece, sizeof piece, "<%s>%d</%s>", element, value - 1, element);
        } else if (c == 'G') {
            // Each decimal digit belongs to one level, the last digit to level 1. A digit 1 begins
            // a group and 2 ends one, so the value 21 begins a group at level 1 and ends one at
            // level 2. Four elements of at most 36 characters fit into piece.
            piece[0] = '\0';
            int digits = value;
            for (int level = 1; level <= 4; ++level, digits /= 10) {
                const int d = digits % 10;
                char one[64];
                if (d == 1)
                    std::snprintf(one, sizeof one, "<begin_rankgroup>%d</begin_rankgroup>", level);
                else if (d == 2)
                    std::snprintf(one, sizeof one, "<end_rankgroup>%d</end_rankgroup>", level);
                else
                    continue;
                std::strncat(piece, one, sizeof piece - std::strlen(piece) - 1);
            }
        } else if (c == 'H' || c == 'L' || c == 'V') {
            const double v = c == 'H' ? j->highValue : c == 'L' ? j->lowValue : j->scoreValue;
            // -DBL_MAX marks a number that was not given. The element is then left out whole, and
            // the continue also keeps the previous content of piece from being added again.
            if (v == -DBL_MAX)
                continue;
            std::snprintf(piece, sizeof piece, "<%s>%f</%s>", element, v, element);
        } else if (c == 'I' || c == 'O') {
            std::snprintf(piece, sizeof piece, "<%s>%d</%s>", element, value, element);
        } else {
            std::snprintf(piece, sizeof piece, "<%s/>", element);
        }
        out += piece;
    }
    // The settings: F= set, K= reset, T= response format.
    static const struct {
        int which;
        const char* element;
    } groups[] = {{3, "set_formats"}, {2, "reset_formats"}, {1, "format_response"}};
    // One element for each kind of setting, with its entries joined by slashes; a kind without
    // entries gets no element. The settings keep the order in which the job lists them.
    for (const auto& group : groups) {
        std::string entries;
        bool any = false;
        for (int i = 0; i < j->formatParameterCount; ++i) {
            const short* entry = j->formatParameters[i];
            if (entry[0] != group.which)
                continue;
            // Rows are numbered from 1 in the job and from 0 in the tables. A number outside the
            // table is skipped before it is used as an index.
            const int row = entry[1] - 1;
            if (row < 0 || row >= SetfmtCount)
                continue;
            const int kind = TheGlobal->SetfmtKinds[row];
            if (any)
                entries += '/';
            any = true;
            // The value takes its place by kind: kind 1 puts a number after the key, kind 2 a
            // single character, and kind 3 is a switch that writes the bare key when on and an n
            // before the key when off.
            if (kind == 3 && entry[2] == 0)
                entries += 'n';
            entries.append(TheGlobal->SetfmtKeys[row], 3);
            if (kind == 1) {
                entries += std::to_string(entry[2]);
            } else if (kind == 2) {
                const char one[2] = {static_cast<char>(entry[2] & 0xFF), '\0'};
                entries += Escaped(one);
            }
        }
        if (any)
            out += std::string("<") + group.element + ">" + entries + "</" + group.element + ">";
    }
    return out;
}

bool TripleSWriter::Head(bool standardNames) {
    const char* brand = job_->editionCode == 73 ? "AmbrelVQ" : job_->editionCode == 72 ? "DOVAL"
                                                                                     : "TAVIR";
    std::string date, time;
    LocalDateTime(labelForm_, &date, &time);
    // The XML and the keyword head carry the same date, time and origin but differ in quoting:
    // Escaped for XML, AppendOne for the keyword texts. The root element is left open at first so
    // that the options attribute can still be added.
    if (xml_) {
        if (!Line("<?xml version=\"1.0\"?>"))
            return false;
        if (form_ == Xml12 &&
            !Line("<!DOCTYPE sss PUBLIC \"-//triple-s//DTD Survey Interchange v1.2//EN\" "
                  "\"http://www.triple-s.org/dtd/sss_v12.dtd\">"))
            return false;
        if (form_ == Xml20 &&
            !Line("<!DOCTYPE sss PUBLIC \"-//triple-s//DTD Survey Interchange v2.0//EN\" "
                  "\"http://www.triple-s.org/dtd/sss_v20.dtd\">"))
            return false;
        static const char* const roots[] = {"", "", "", "<sss version=\"1.1\"", "<sss version=\"1.2\"",
                                            "<sss version=\"2.0\"", "<TSXE version=\"1.2\""};
        std::string root = roots[form_];
        // Version 2.0 has no options attribute.
        if (standardNames && form_ != Xml20)
            root += " options=\"standardnames\"";
        root += ">";
        return Line(root) && Line("  <date>" + Escaped(date.c_str()) + "</date>") &&
               Line("  <time>" + Escaped(time.c_str()) + "</time>") &&
               Line(std::string("  <origin>") + brand + "</origin>") &&
               Line("  <user>unknown</user>") && Line("") && Line("  <survey>") &&
               Line("    <title>" + Escaped(TheGlobal->ScriptTitle) + "</title>") &&
               Line("    <record ident=\"A\">");
    }
    std::string quotedDate, quotedTime;
    for (const char c : date)
        AppendOne(c, &quotedDate);
    for (const char c : time)
        AppendOne(c, &quotedTime);
    return Line("SSS") && Line(form_ == Sss10 ? "  VERSION 1.0" : "  VERSION 1.1") && Line("") &&
           Line("  DATE \"" + quotedDate + "\"") && Line("  TIME \"" + quotedTime + "\"") &&
           Line(std::string("  ORIGIN \"") + brand + "\"") && Line("  USER \"unknown\"") &&
           Line("") && Line("  SURVEY ") && Line(std::string("    TITLE \"From ") + brand + "\"") &&
           Line("    RECORD V");
}

bool TripleSWriter::Values(const ExportField& f, const ExportVariable& v, int64_t size) {
    const char* start = xml_ ? "        <values>" : "        VALUES";
    const char* end = xml_ ? "        </values>" : "        END VALUES";
    char line[160];
    const int type = f.valueType;
    // SSS 1.0 describes fields that are not coded by a SIZE line. For real numbers the point and
    // four decimals take 5 columns, so a width of 8 leaves three digits and gives 0.0000 to
    // 999.9999.
    if (form_ == Sss10 && type != ValueSingle && type != ValueMulti) {
        if (type == ValueReal)
            std::snprintf(line, sizeof line, "        SIZE 0.0000 to %lld.9999",
                          static_cast<long long>(Nines(f.width - 5)));
        else if (type == ValueInteger || type == ValueLong)
            std::snprintf(line, sizeof line, "        SIZE 0 to %lld",
                          static_cast<long long>(Nines(f.width)));
        else if (type == ValueText)
            std::snprintf(line, sizeof line, "        SIZE %d", f.count);
        else
            return true;
        return Line(line);
    }
    if (type == ValueReal || type == ValueInteger || type == ValueLong) {
        const bool real = type == ValueReal;
        // The lower bound gives up one digit for the minus sign: 3 columns run from -99 to 999, a
        // real number in 8 columns from -99.9999 to 999.9999. A single digit leaves no room for a
        // sign, so its range starts at 0.
        const int64_t n = Nines(static_cast<int>(std::min<int64_t>(real ? size - 5 : size, 18)));
        const long long low = n == 9 ? 0 : n / 10;
        const char* sign = n == 9 ? "" : "-";
        const char* lowDecimals = !real ? "" : n == 9 ? ".0000" : ".9999";
        const char* highDecimals = real ? ".9999" : "";
        if (xml_)
            std::snprintf(line, sizeof line, "          <range from=\"%s%lld%s\" to=\"%lld%s\" />", sign,
                          low, lowDecimals, static_cast<long long>(n), highDecimals);
        else
            std::snprintf(line, sizeof line, "          %s%lld%s to %lld%s", sign, low, lowDecimals,
                          static_cast<long long>(n), highDecimals);
        return Line(start) && Line(line) && Line(end);
    }
    if (type == ValueText) {
        std::snprintf(line, sizeof line, xml_ ? "        <size>%d</size>" : "        SIZE %d",
                      f.count);
        return Line(line);
    }
    if (type != ValueSingle && type != ValueMulti)
        return true;

    if (!Line(start))
        return false;
    // The count of the variable, not of the field: the entry stands for the whole variable
    // although it is described from its first field.
    const int codes = v.count;
    // Without response texts the codes are given as a range from 1 to the count. SSS 1.0 gets no
    // range line, only the opening and closing lines of the block.
    if (v.ResponsePosition() <= 0) {
        if (xml_)
            std::snprintf(line, sizeof line, "        <range from=\"1\" to=\"%d\" />", codes);
        else
            std::snprintf(line, sizeof line, "        1 TO %d", codes);
        if (form_ != Sss10 && !Line(line))
            return false;
        return Line(end);
    }
    // Reading the title, base and footnote has moved the label position, so the responses need
    // their own seek. The loop then reads the codes strictly in order.
    SeekLabelText(job_, v.ResponsePosition());
    itemEnded_ = false;
    std::string label, heads[3];
    std::string text;
    for (int c = 1; c <= codes; ++c) {
        ResponseLabel(c, f.name, &label, heads);
        if (!xml_) {
            text.assign("          ");
            char digits[16];
            text.append(digits, static_cast<size_t>(std::to_chars(digits, digits + 16, c).ptr - digits));
            text += " \"";
            text += label;
            text += '"';
        } else if (form_ == Xml20) {
            std::snprintf(line, sizeof line, "          <value code=\"%d\"", c);
            text.assign(line);
            if (job_->scoreValue != -DBL_MAX) {
                char score[NumberTextSize];
                DoubleToText(job_->scoreValue, score);
                text += " score=\"";
                text += score;
                text += '"';
            }
            text += '>';
            text += label;
            text += "</value>";
        } else {
            text.assign("          <value code=\"");
            char digits[16];
            text.append(digits, static_cast<size_t>(std::to_chars(digits, digits + 16, c).ptr - digits));
            text += "\">";
            text += label;
            if (form_ == Tsxe)
                text += FormatElements();
            // With headings the value element spans several lines: the label first, then
            // superheader, overheader and header, from the outermost inwards, leaving out empty
            // ones. text then holds just the closing tag, which the common write at the end of the
            // loop puts out.
            const bool headed = form_ == Tsxe && (!heads[0].empty() || !heads[1].empty() ||
                                                  !heads[2].empty());
            if (headed) {
                if (!Line(text))
                    return false;
                static const char* const tags[3] = {"header", "overheader", "superheader"};
                for (int h = 2; h >= 0; --h) {
                    if (!heads[h].empty() &&
                        !Line(std::string("          <") + tags[h] + ">" + heads[h] + "</" +
                              tags[h] + ">"))
                        return false;
                }
                text = "          </value>";
            } else {
                text += "</value>";
            }
        }
        if (!Line(text))
            return false;
    }
    return Line(end);
}

bool TripleSWriter::Variable(const ExportField& f, const ExportVariable& v, int ident) {
    static const char* const typeWords[] = {"unknown", "single",  "multiple", "quantity", "quantity",
                                            "unknown", "unknown", "character", "quantity"};
    const char* word = f.valueType >= 0 && f.valueType <= 8 ? typeWords[f.valueType] : "unknown";
    std::string type = word;
    if (!xml_ && type != "unknown")
        CharUpperBuffA(type.data(), static_cast<DWORD>(type.size()));
    const bool serial = _stricmp(f.name, "iobs") == 0;
    const bool weight = _stricmp(f.name, "weight") == 0;
    char line[200];

    // The columns the entry covers. A whole spread takes its width once per repeat, another whole
    // variable one column per count. A spread of width 2 with 5 repeats from column 11 has size 10
    // and finishes at column 20, as both ends are included.
    int64_t size = f.width;
    if (f.wholeVariable)
        size = f.kind == KindSpread ? static_cast<int64_t>(f.width) * f.repeats : f.count;
    const int64_t start = f.column;
    const int64_t finish = f.column + size - 1;

    std::string label = v.TitlePosition() <= 0 ? (serial ? "Serial Number" : "Unknown")
                                               : Label(v.TitlePosition(), f.name);
    if (xml_) {
        // The serial and weight variables are known by their names, in upper or lower case. The
        // use attribute is written from XML 1.2 on.
        const char* use = form_ >= Xml12 && serial ? " use=\"serial\""
                          : form_ >= Xml12 && weight ? " use=\"weight\""
                                                     : "";
        std::snprintf(line, sizeof line, "      <variable ident=\"%d\" type=\"%s\"%s>", ident,
                      type.c_str(), use);
        if (!Line(line) || !Line("        <name>" + Escaped(f.name) + "</name>"))
            return false;
        if (form_ == Tsxe && v.levelMask != 0) {
            std::string levels;
            for (int n = 0; n < 16; ++n) {
                // The highest of the 16 bits stands for level 0, the lowest for level 15. A mask
                // of 0xA000 has the first and third bit set and gives 0,2.
                if ((static_cast<uint16_t>(v.levelMask) & (0x8000u >> n)) == 0)
                    continue;
                if (!levels.empty())
                    levels += ',';
                levels += std::to_string(n);
            }
            if (!Line("        <levels>" + levels + "</levels>"))
                return false;
        }
        if (!Line("        <label>" + label + "</label>"))
            return false;
        if (form_ == Tsxe && v.BasePosition() > 0 &&
            !Line("        <base_title>" + Label(v.BasePosition(), f.name) + "</base_title>"))
            return false;
        if (form_ == Tsxe && v.FootnotePosition() > 0 &&
            !Line("        <footnote_title>" + Label(v.FootnotePosition(), f.name) +
                  "</footnote_title>"))
            return false;
        std::snprintf(line, sizeof line, "        <position start=\"%lld\" finish=\"%lld\" />",
                      static_cast<long long>(start), static_cast<long long>(finish));
        if (!Line(line))
            return false;
        if (f.kind == KindSpread) {
            std::snprintf(line, sizeof line, "        <spread subfields=\"%d\" />", f.repeats);
            if (!Line(line))
                return false;
        }
        return Values(f, v, size) && Line("      </variable>");
    }
    std::snprintf(line, sizeof line, "      VARIABLE %d", ident);
    if (!Line(line) || !Line(std::string("        NAME \"") + f.name + "\"") ||
        !Line("        LABEL \"" + label + "\"") || !Line("        TYPE " + type))
        return false;
    // The position is written for SSS 1.1 only, and a field of one column gets a single number
    // instead of a range.
    if (form_ == Sss11) {
        if (size > 1)
            std::snprintf(line, sizeof line, "        POSITION %lld TO %lld",
                          static_cast<long long>(start), static_cast<long long>(finish));
        else
            std::snprintf(line, sizeof line, "        POSITION %lld", static_cast<long long>(start));
        if (!Line(line))
            return false;
        if (f.kind == KindSpread) {
            std::snprintf(line, sizeof line, "        SPREAD %d", f.repeats);
            if (!Line(line))
                return false;
        }
    }
    return Values(f, v, size) && Line("      END VARIABLE");
}

int TripleSWriter::Write() {
    bool standardNames = true;
    // All names are checked before anything is written, because the result goes into the root
    // element at the top of the file. A single name longer than 8 characters takes the attribute
    // away.
    for (int i = 0; i < job_->fieldCount; ++i)
        standardNames = standardNames && std::strlen(job_->fields[i].name) <= 8;
    if (!Head(standardNames))
        return -1;
    job_->varPosition = 0;
    int ident = 0;
    for (int i = 0; i < job_->fieldCount; ++i) {
        const ExportField& f = job_->fields[i];
        // Fields of one variable stand next to each other and share its record position, so the
        // first is described and the rest are passed over. The start value 0 stands for no
        // variable yet.
        if (f.varRecordPosition == job_->varPosition)
            continue;
        job_->varPosition = f.varRecordPosition;
        CopyBounded(job_->currentName, sizeof job_->currentName, f.name);
        ExportVariable v;
        if (!ReadExportVariable(f.varRecordPosition, &v)) {
            RunMessageSystemError(owner_, MsgFileReadFailed,
                                  TheEngine()->runFilePath[RunFileIcf - 1], MB_OK | MB_ICONWARNING);
            break;
        }
        // Passed over before ident is raised, so the numbers in the file run from 1 without gaps.
        if (f.valueType == 0)
            continue;
        if (!Variable(f, v, ++ident))
            return -1;
    }
    const bool ok = xml_ ? Line("    </record>") && Line("  </survey>") &&
                               Line(form_ == Tsxe ? "</TSXE>" : "</sss>")
                         : Line("    END RECORD") && Line("  END SURVEY") && Line("END SSS");
    return ok ? 0 : -1;
}
} // namespace

void SetExportDateTime(const char* date, const char* time) {
    // Both texts are needed; a null for either one brings the system clock back. The texts are
    // copied, so the caller need not keep them, and they stay in force for later exports until the
    // next call.
    seamSet = date != nullptr && time != nullptr;
    seamDate = seamSet ? date : "";
    seamTime = seamSet ? time : "";
}

int ExportTripleS(HWND owner, ExportJob* job) {
    // The writer keeps its label buffers off the stack.
    auto writer = std::make_unique<TripleSWriter>(owner, job);
    return writer->Write();
}
