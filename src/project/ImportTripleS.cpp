// Triple-S import: one question per variable of a survey definition, in its
// XML form or its older keyword form, keeping the variables' data positions
// so that the definition's data file serves the project unchanged.
//
// Both forms are first read into one list of variable descriptions; the
// positions, widths and names are then worked out over that list, and the
// entries written from it, each step once over the variables.

#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/Encodings.h"
#include "core/FileLayer.h"
#include "core/MessageBox.h"
#include "core/TextHelpers.h"
#include "project/ImportFrame.h"
#include "project/XmlReader.h"

namespace {
constexpr UINT WarningBox = MB_OK | MB_ICONWARNING;
// A single-coded question with more codes than this becomes a quantity in WorkOutPositions; a
// multiple beyond it is left out by CheckVariable.
constexpr int64_t PlaceholderLimit = 30000; // codes of one variable, widths of one field
constexpr int64_t ColumnLimit = 350000;    // last column of the single record
// Counted in bytes of the converted text for the XML form. The keyword form cuts at the same
// length while reading, before any conversion.
constexpr size_t LabelLimit = 1024;
constexpr size_t ResponseLimit = 500;

// The numbers go unchanged to ImportWriteQuestionHead, so they must not be renumbered. TypeLogical
// is the exception: it is written as type 0 with one response. TypeOf does not give TypeReal; the
// keyword reader sets it when a quantity shows a decimal point.
enum SssType { TypeUnknown = -1, TypeSingle = 0, TypeMultiple = 1, TypeReal = 2, TypeQuantity = 3,
               TypeCharacter = 4, TypeLogical = 7 };

struct SssValue {
    int64_t Code = 0;
    std::string Text;
};

// One variable as the definition gives it.
struct SssVariable {
    int Type = TypeUnknown;
    std::string TypeText;
    std::string Name;
    std::string Label;
    bool PositionGiven = false;
    int64_t Start = 0, Finish = 0;
    bool FinishGiven = false;
    // Kept only to be quoted as the fault when the numbers parse but describe an impossible field.
    std::string PositionText;
    bool SpreadGiven = false;
    int64_t Subfields = 0, SpreadWidth = 0;
    bool SpreadWidthGiven = false;
    bool SizeGiven = false;
    int64_t Size = 0;
    bool ValuesGiven = false;
    std::vector<SssValue> Values;
    // Upper end of an XML range. WriteVariable fills the codes up to it with placeholder
    // responses.
    int64_t RangeTo = 0;
    int64_t KeywordHighest = 0; // highest code of the keyword form's value lines
    std::string Fault;           // why it cannot be written; empty when it can

    // Worked out from the above.
    int64_t Column = 0, Width = 0;
    // True when Width is handed to the question head: the code field of a single, or one subfield
    // of a spread multiple. Other multiples pass 0.
    bool WholeField = false;
    // Largest code known from the value lists, the keyword form's ranges or the size. It decides
    // how many columns a coded variable without a position takes.
    int64_t Highest = 0;
};

struct Definition {
    bool Marked = false; // the "SSS" marker was met
    bool Xml = false;
    // Stays empty for fixed records. Any text here makes ImportTripleS refuse the file, because
    // the positions mean columns.
    std::string RecordFormat;
    std::vector<SssVariable> Variables;
    std::string Error; // a refusal of the whole file
};

// Only the length of the word is compared, so "ENDVALUE" also accepts a line starting "ENDVALUES".
bool StartsNoCase(const char* text, const char* word) {
    const size_t n = std::strlen(word);
    return _strnicmp(text, word, n) == 0;
}

// A whole number of the text; false when it is none or too large.
bool WholeNumber(const std::string& text, int64_t* value) {
    size_t p = 0;
    while (p < text.size() && (text[p] == ' ' || text[p] == '\t'))
        ++p;
    bool negative = false;
    if (p < text.size() && (text[p] == '-' || text[p] == '+'))
        negative = text[p++] == '-';
    if (p >= text.size() || text[p] < '0' || text[p] > '9')
        return false;
    int64_t v = 0;
    for (; p < text.size() && text[p] >= '0' && text[p] <= '9'; ++p) {
        // Tested before the multiplication, so v never exceeds 1000000000009 and cannot overflow.
        if (v > 100000000000LL)
            return false;
        v = v * 10 + (text[p] - '0');
    }
    while (p < text.size() && (text[p] == ' ' || text[p] == '\t'))
        ++p;
    // Anything after the number other than blanks fails, so "12a" and "1.5" are refused, and the
    // caller's value keeps what it held.
    if (p != text.size())
        return false;
    *value = negative ? -v : v;
    return true;
}

// Texts of the definition become the active code page, one line each.
std::string ToCodePage(const std::string& utf8, bool convert) {
    std::string text = utf8;
    // Without conversion the bytes are taken to be in the active code page already.
    if (convert) {
        const std::wstring wide = Utf8ToWide(utf8.data(), utf8.size());
        text = WideToAnsi(wide.data(), wide.size());
    }
    // Tabs and line breaks inside a text become blanks, which keeps it on one line.
    for (char& c : text)
        if (static_cast<unsigned char>(c) < 0x20)
            c = ' ';
    return text;
}

int TypeOf(const std::string& text) {
    // Four letters decide, in either case, so "single" and "SINGLE" both match. The type word must
    // start the text: a leading blank would give TypeUnknown.
    const std::string t = ImportUpper(text.substr(0, 4));
    if (t == "SING")
        return TypeSingle;
    if (t == "MULT")
        return TypeMultiple;
    if (t == "QUAN")
        return TypeQuantity;
    if (t == "CHAR")
        return TypeCharacter;
    if (t == "LOGI")
        return TypeLogical;
    return TypeUnknown;
}

// XML form ------------------------------------------------------------------

// The text of a label: its first language text when it has several, its
// character data otherwise.
std::string LabelText(const XmlDocument& doc, int label) {
    for (int child = doc.FirstChild(label); child >= 0; child = doc.Next(child))
        if (_stricmp(doc.Elements[static_cast<size_t>(child)].Name.c_str(), "text") == 0)
            return doc.TextOf(child);
    return doc.TextOf(label);
}

// Fills one variable from its element's children, in whatever order they come. Unknown children
// are ignored. Only the first fault is kept, and it does not stop the reading, so the name is
// still there for the message about variables left out.
void ReadXmlVariable(const XmlDocument& doc, int index, SssVariable& v) {
    if (const std::string* type = doc.Attribute(index, "type"))
        v.TypeText = *type;
    v.Type = TypeOf(v.TypeText);
    // A missing attribute is no fault and leaves the value as it was. One that is present but
    // unreadable sets *given and records a fault such as start="x".
    auto number = [&](int element, const char* attribute, int64_t* value, bool* given) {
        const std::string* text = doc.Attribute(element, attribute);
        if (given)
            *given = text != nullptr;
        if (text == nullptr)
            return;
        if (!WholeNumber(*text, value) && v.Fault.empty())
            v.Fault = std::string(attribute) + "=\"" + *text + "\"";
    };
    for (int child = doc.FirstChild(index); child >= 0; child = doc.Next(child)) {
        const XmlElement& c = doc.Elements[static_cast<size_t>(child)];
        const std::string& tag = c.Name;
        if (_stricmp(tag.c_str(), "name") == 0) {
            v.Name = doc.TextOf(child);
        } else if (_stricmp(tag.c_str(), "label") == 0) {
            v.Label = LabelText(doc, child);
        } else if (_stricmp(tag.c_str(), "position") == 0) {
            v.PositionGiven = true;
            number(child, "start", &v.Start, nullptr);
            number(child, "finish", &v.Finish, &v.FinishGiven);
            // The attributes are tested before they are dereferenced; FinishGiven was set by the
            // call just above, so it vouches for "finish".
            v.PositionText = "position start=" +
                             (doc.Attribute(child, "start") ? *doc.Attribute(child, "start") : "") +
                             (v.FinishGiven ? " finish=" + *doc.Attribute(child, "finish") : "");
        } else if (_stricmp(tag.c_str(), "spread") == 0) {
            v.SpreadGiven = true;
            number(child, "subfields", &v.Subfields, nullptr);
            number(child, "width", &v.SpreadWidth, &v.SpreadWidthGiven);
        } else if (_stricmp(tag.c_str(), "size") == 0) {
            v.SizeGiven = true;
            if (!WholeNumber(doc.TextOf(child), &v.Size) && v.Fault.empty())
                v.Fault = "size " + doc.TextOf(child);
        } else if (_stricmp(tag.c_str(), "values") == 0) {
            v.ValuesGiven = true;
            for (int item = doc.FirstChild(child); item >= 0; item = doc.Next(item)) {
                const std::string& what = doc.Elements[static_cast<size_t>(item)].Name;
                if (_stricmp(what.c_str(), "range") == 0) {
                    // Only the upper end matters, since the codes below it that have no value of
                    // their own are filled in when writing.
                    number(item, "to", &v.RangeTo, nullptr);
                } else if (_stricmp(what.c_str(), "value") == 0) {
                    SssValue value;
                    const std::string* code = doc.Attribute(item, "code");
                    // The value is dropped, but the recorded fault leaves the whole variable out,
                    // so no question appears with a response missing.
                    if (code == nullptr || !WholeNumber(*code, &value.Code)) {
                        if (v.Fault.empty())
                            v.Fault = "code " + (code ? *code : std::string("missing"));
                        continue;
                    }
                    value.Text = doc.TextOf(item);
                    v.Values.push_back(std::move(value));
                }
            }
        }
    }
}

// Leaves its outcome in def: Error when the text does not parse, Marked still false when the root
// is not "sss", otherwise the variables in document order. That order matters, because a variable
// without a position follows the one before it.
void ReadXml(const char* data, size_t size, Definition& def) {
    def.Xml = true;
    const XmlDocument doc = XmlRead(data, size);
    if (!doc.Error.empty()) {
        def.Error = "XML line " + std::to_string(doc.ErrorLine) + ": " + doc.Error;
        return;
    }
    if (_stricmp(doc.Elements[0].Name.c_str(), "sss") != 0)
        return; // no marker
    def.Marked = true;
    // The variables lie under survey/record (or record elements of a
    // hierarchy's levels, which this project cannot hold).
    for (size_t i = 0; i < doc.Elements.size(); ++i) {
        const XmlElement& e = doc.Elements[i];
        if (_stricmp(e.Name.c_str(), "record") == 0) {
            if (const std::string* format = doc.Attribute(static_cast<int>(i), "format"))
                if (_stricmp(format->c_str(), "fixed") != 0)
                    def.RecordFormat = *format;
            for (int child = doc.FirstChild(static_cast<int>(i)); child >= 0; child = doc.Next(child))
                if (_stricmp(doc.Elements[static_cast<size_t>(child)].Name.c_str(), "variable") == 0) {
                    def.Variables.emplace_back();
                    ReadXmlVariable(doc, child, def.Variables.back());
                }
        }
    }
    const bool utf8 = true; // the reader hands every text over as UTF-8
    for (SssVariable& v : def.Variables) {
        v.Name = ToCodePage(v.Name, utf8);
        v.Label = ToCodePage(v.Label, utf8);
        // Cut after the conversion, so the limit applies to the bytes that are written.
        if (v.Label.size() > LabelLimit)
            v.Label.resize(LabelLimit);
        for (SssValue& value : v.Values)
            value.Text = ToCodePage(value.Text, utf8);
    }
}

// Keyword form --------------------------------------------------------------

// The text between the first two double quotes, "{c}" standing for c; the
// whole line when it has no quote.
std::string SssQuotedText(const char* line, size_t size) {
    // size counts a terminating zero as a C buffer would, so a size of 30 gives at most 29
    // characters. A missing closing quote takes the text to the end of the line.
    const char* quote = std::strchr(line, '"');
    std::string text;
    if (quote == nullptr) {
        text = line;
    } else {
        for (const char* p = quote + 1; *p != '\0' && *p != '"'; ++p) {
            // The braces allow a quote inside the text: "a{"}b" gives a"b. Testing p[1] before
            // p[2] keeps the look-ahead within the string.
            if (p[0] == '{' && p[1] != '\0' && p[2] == '}') {
                text += p[1];
                p += 2;
            } else {
                text += *p;
            }
        }
    }
    if (text.size() > size - 1)
        text.resize(size - 1);
    return text;
}

// The leading number of a text and where it ends; false when none.
bool LeadingNumber(const char* text, int64_t* value, const char** end, bool* fraction) {
    const char* p = text;
    while (*p == ' ' || *p == '\t')
        ++p;
    const char* start = p;
    if (*p == '-' || *p == '+')
        ++p;
    if (*p < '0' || *p > '9')
        return false;
    // Digits are consumed to the end even when the number is too large, so *end is right in that
    // case too. "12.5" gives 12 with *fraction true and *end at the full stop.
    int64_t v = 0;
    bool big = false;
    for (; *p >= '0' && *p <= '9'; ++p) {
        if (v > 100000000000LL)
            big = true;
        else
            v = v * 10 + (*p - '0');
    }
    if (fraction)
        *fraction = *p == '.';
    *value = *start == '-' ? -v : v;
    if (big)
        *value = INT64_MAX / 4;
    *end = p;
    return true;
}

// Digits, signs and full stops of the number at the text's start.
int NumberWidth(const char* text, bool* point) {
    int width = 0;
    while (*text == ' ')
        ++text;
    // Counts characters and not value: "100.00" has width 6. *point is only ever set, so one flag
    // can gather both ends of a range.
    for (; (*text >= '0' && *text <= '9') || *text == '-' || *text == '.'; ++text) {
        if (*text == '.')
            *point = true;
        ++width;
    }
    return width;
}

// Reads the keyword form line by line from the cached file.
void ReadKeywords(HWND owner, ImportWorkspace* work, int index, Definition& def) {
    // The variable being read: null before the first VARIABLE line and after ENDVARIABLE, when
    // other lines are skipped. It points into def.Variables, which may move when it grows, so it
    // is taken afresh after each emplace_back.
    SssVariable* v = nullptr;
    bool valuesOpen = false;
    char buffer[ImportLineLimit + 1];
    while (ImportReadLine(owner, work, index, buffer, sizeof buffer) >= 0) {
        const std::string raw(buffer);
        size_t lead = 0;
        while (lead < raw.size() && (raw[lead] == ' ' || raw[lead] == '\t'))
            ++lead;
        const std::string line = raw.substr(lead);
        // Two copies serve two purposes: the squeezed one recognises the keyword, while line keeps
        // the blanks that belong to names, labels and value texts.
        std::string squeezed = line;
        squeezed.resize(SqueezeBlanks(squeezed.data()));
        const char* s = squeezed.c_str();
        if (StartsNoCase(s, "SSS")) {
            def.Marked = true;
        } else if (StartsNoCase(s, "VERSION")) {
            // Versions 1.0 and 1.1 are read alike.
        } else if (StartsNoCase(s, "VARIABLE")) {
            valuesOpen = false;
            def.Variables.emplace_back();
            v = &def.Variables.back();
        } else if (v == nullptr) {
            // Lines outside a variable, such as a title, carry nothing the import uses.
            continue;
        } else if (StartsNoCase(s, "NAME")) {
            if (line.size() >= 6)
                v->Name = SssQuotedText(line.c_str(), 30);
        } else if (StartsNoCase(s, "LABEL")) {
            if (line.size() >= 7)
                v->Label = SssQuotedText(line.c_str(), LabelLimit + 1);
        } else if (StartsNoCase(s, "TYPE")) {
            v->TypeText = squeezed.substr(4);
            v->Type = TypeOf(v->TypeText);
        } else if (StartsNoCase(s, "POSITION")) {
            // Upper case lets "to" be found as "TO". "POSITION 5 TO 7" gives Start 5 and Finish 7;
            // without "TO" the field is one column wide.
            const std::string rest = ImportUpper(line.substr(8));
            v->PositionGiven = true;
            v->PositionText = line;
            const char* end = nullptr;
            bool fraction = false;
            // Positions are whole columns, so a decimal fraction is a fault here.
            if (!LeadingNumber(rest.c_str(), &v->Start, &end, &fraction) || fraction) {
                v->Fault = line;
                continue;
            }
            const size_t to = rest.find("TO");
            if (to != std::string::npos) {
                v->FinishGiven = true;
                if (!LeadingNumber(rest.c_str() + to + 2, &v->Finish, &end, &fraction) || fraction)
                    v->Fault = line;
            }
        } else if (StartsNoCase(s, "SPREAD")) {
            // "SPREAD 3 OF 2" means three subfields of two columns. Without "OF" the subfield
            // width comes later from dividing the position's width.
            const std::string rest = ImportUpper(line.substr(6));
            const char* end = nullptr;
            v->SpreadGiven = true;
            if (!LeadingNumber(rest.c_str(), &v->Subfields, &end, nullptr))
                v->Fault = line;
            const size_t of = rest.find("OF");
            if (of != std::string::npos) {
                v->SpreadWidthGiven = true;
                if (!LeadingNumber(rest.c_str() + of + 2, &v->SpreadWidth, &end, nullptr))
                    v->Fault = line;
            }
        } else if (StartsNoCase(s, "SIZE")) {
            const std::string rest = ImportUpper(line.substr(4));
            v->SizeGiven = true;
            // The meaning of SIZE depends on the type, so the TYPE line has to come first. For
            // numbers it shows the extremes and the wider one gives the field width: "0.00 TO
            // 100.00" gives 4 and 6, so Size is 6 and the type becomes real.
            if (v->Type == TypeQuantity || v->Type == TypeReal) {
                bool point = false;
                int width = NumberWidth(rest.c_str(), &point);
                const size_t to = rest.find("TO");
                if (to != std::string::npos) {
                    const int second = NumberWidth(rest.c_str() + to + 2, &point);
                    if (second > width)
                        width = second;
                }
                v->Size = width;
                if (point)
                    v->Type = TypeReal;
            } else {
                // For the other types the size is a plain number: characters of a text, or codes
                // of a coded variable.
                const char* end = nullptr;
                bool fraction = false;
                if (!LeadingNumber(rest.c_str(), &v->Size, &end, &fraction) || fraction)
                    v->Fault = line;
            }
        } else if (StartsNoCase(s, "VALUES")) {
            valuesOpen = true;
            v->ValuesGiven = true;
            // A second VALUES block replaces the first instead of adding to it.
            v->Values.clear();
            v->KeywordHighest = 0;
            const std::string rest = ImportUpper(line.substr(6));
            if (rest.find('.') != std::string::npos && v->Type == TypeQuantity)
                v->Type = TypeReal;
        } else if (StartsNoCase(s, "ENDVALUE")) {
            valuesOpen = false;
        } else if (StartsNoCase(s, "ENDVARIABLE")) {
            valuesOpen = false;
            v = nullptr;
        } else if (valuesOpen) {
            SssValue value;
            const char* end = nullptr;
            bool fraction = false;
            const std::string upper = ImportUpper(line);
            if (LeadingNumber(line.c_str(), &value.Code, &end, &fraction)) {
                if (v->Type == TypeQuantity && std::strchr(line.c_str(), '.') != nullptr)
                    v->Type = TypeReal;
                if (fraction && (v->Type == TypeSingle || v->Type == TypeMultiple) && v->Fault.empty())
                    v->Fault = line;
            } else {
                // A line without a number takes the code after the highest so far: after code 4 it
                // becomes 5.
                value.Code = v->KeywordHighest + 1;
            }
            if (value.Code > v->KeywordHighest)
                v->KeywordHighest = value.Code;
            const size_t to = upper.find("TO");
            int64_t upTo = 0;
            if (to != std::string::npos && LeadingNumber(upper.c_str() + to + 2, &upTo, &end, nullptr) &&
                upTo > v->KeywordHighest)
                v->KeywordHighest = upTo;
            value.Text = SssQuotedText(line.c_str(), ResponseLimit + 1);
            v->Values.push_back(std::move(value));
        }
    }
}

// Working out positions and names ----------------------------------------------

int64_t Digits(int64_t highest) {
    // Five digits are enough for a single, whose codes end at PlaceholderLimit. Zero means there
    // are no codes and so no columns.
    return highest > 9999 ? 5 : highest > 999 ? 4 : highest > 99 ? 3 : highest > 9 ? 2 : highest > 0 ? 1 : 0;
}

// Why the variable cannot be written; empty when it can.
std::string CheckVariable(SssVariable& v) {
    // Faults from reading and from WorkOutPositions come first. This check must follow
    // WorkOutPositions, which may also have turned a single into a quantity and so freed it from
    // the code rules below.
    if (!v.Fault.empty())
        return v.Fault;
    if (v.Type == TypeUnknown)
        return "type " + (v.TypeText.empty() ? std::string("missing") : v.TypeText);
    if (v.Type == TypeSingle || v.Type == TypeMultiple) {
        if (!v.ValuesGiven && !v.SizeGiven)
            return "no values";
        if (v.SizeGiven && (v.Size < 0 || v.Size > PlaceholderLimit))
            return "size " + std::to_string(v.Size);
        int64_t last = 0;
        for (const SssValue& value : v.Values) {
            // Codes must rise strictly from 1, because WriteVariable can only fill gaps upwards.
            // Codes 1, 3, 3 fail at the second 3, and a code 0 fails at once.
            if (value.Code <= last)
                return "code " + std::to_string(value.Code);
            last = value.Code;
        }
        if (last > PlaceholderLimit || v.RangeTo > PlaceholderLimit)
            return "more than 30000 codes";
        // The size supplies codes only when there are no values, the same condition under which
        // WriteVariable writes them.
        const int64_t sized = v.SizeGiven && !v.ValuesGiven ? v.Size : 0;
        if (last < 1 && v.RangeTo < 1 && sized < 1)
            return "no codes"; // a coded question needs a response
    }
    // Spread is checked for multiples alone, the one type whose width is worked out from it.
    if (v.SpreadGiven && v.Type == TypeMultiple && (v.Subfields < 1 || v.Subfields > PlaceholderLimit))
        return "spread subfields " + std::to_string(v.Subfields);
    if (v.SpreadWidthGiven && v.Type == TypeMultiple && (v.SpreadWidth < 1 || v.SpreadWidth > PlaceholderLimit))
        return "spread width " + std::to_string(v.SpreadWidth);
    if (v.Type == TypeCharacter && v.SizeGiven && (v.Size < 1 || v.Size > PlaceholderLimit))
        return "size " + std::to_string(v.Size);
    return "";
}

// Positions and widths (one pass over the variables, as the data lies).
void WorkOutPositions(std::vector<SssVariable>& vars, int* recordLength) {
    // running is the last column taken so far, and record the furthest one reached, which differs
    // when a given position goes backwards. After a position 5 to 7, a single with 12 codes and no
    // position gets column 8 and width 2, leaving running at 9.
    int64_t running = 0, record = 0;
    for (SssVariable& v : vars) {
        v.Column = running + 1;
        v.WholeField = v.Type == TypeSingle;
        v.Width = 0;
        v.Highest = 0;
        for (const SssValue& value : v.Values)
            if (value.Code > v.Highest)
                v.Highest = value.Code;
        if (v.KeywordHighest > v.Highest)
            v.Highest = v.KeywordHighest;
        if ((v.Type == TypeSingle || v.Type == TypeMultiple) && v.SizeGiven && v.Size > v.Highest)
            v.Highest = v.Size;
        // Done before the widths are worked out, so that the variable is measured, checked and
        // written as a quantity from here on.
        if (v.Type == TypeSingle && v.Highest > PlaceholderLimit) {
            v.Type = TypeQuantity; // too many codes for a single-coded question
            v.WholeField = false;
        }
        if (v.Type == TypeCharacter && v.SizeGiven)
            v.Width = v.Size;
        if ((v.Type == TypeQuantity || v.Type == TypeReal) && v.SizeGiven)
            v.Width = v.Size;
        if (v.PositionGiven) {
            v.Column = v.Start;
            const int64_t finish = v.FinishGiven ? v.Finish : v.Start;
            v.Width = finish - v.Start + 1;
            // Width is below 1 when the finish lies before the start. An earlier fault is kept, as
            // it names the cause more closely.
            if (v.Fault.empty() && (v.Start < 1 || v.Width < 1 || v.Width > PlaceholderLimit ||
                                    finish > ColumnLimit))
                v.Fault = v.PositionText;
            running = finish;
        }
        if (v.Type == TypeCharacter && v.SizeGiven)
            v.Width = v.Size; // the size, read after the position, is the width
        // Width becomes that of one subfield: columns 11 to 16 with 3 subfields give 6 / 3 = 2.
        // The test on Subfields also prevents a division by zero; CheckVariable reports such a
        // count afterwards.
        if (v.Type == TypeMultiple && v.SpreadGiven && v.Subfields >= 1) {
            v.WholeField = true;
            v.Width = v.SpreadWidthGiven ? v.SpreadWidth : v.Width / v.Subfields;
        }
        if (!v.PositionGiven) {
            int64_t step = 0;
            switch (v.Type) {
            case TypeSingle:
                step = Digits(v.Highest);
                v.Width = step;
                break;
            case TypeMultiple:
                // One column for each code up to the highest.
                step = v.Highest;
                break;
            case TypeQuantity:
                if (v.Width == 0 && v.Highest > 0)
                    v.Width = Digits(v.Highest); // a single with too many codes
                step = v.Width;
                break;
            case TypeReal:
            case TypeCharacter:
                step = v.Width;
                break;
            case TypeLogical:
                step = 1;
                v.Width = 1;
                break;
            // An unknown type takes no columns, so the next variable without a position starts at
            // the same place.
            default:
                break;
            }
            running += step;
            // running is not reset, so a following variable without a position is faulted as well.
            if (v.Fault.empty() && running > ColumnLimit)
                v.Fault = "column " + std::to_string(running) + " past " + std::to_string(ColumnLimit);
        }
        // Variables that are left out later still count, as their columns remain in the data
        // record.
        if (running > record)
            record = running;
    }
    *recordLength = static_cast<int>(record > ColumnLimit ? ColumnLimit : record);
}

// May return an empty name, for which the caller must supply one. A leading X is replaced after
// the change to upper case, so a small x is caught too.
std::string CleanName(const std::string& raw, size_t limit) {
    std::string name = ImportCleanName(raw);
    if (name.size() > limit)
        name.resize(limit);
    name = ImportUpper(name);
    if (!name.empty() && name[0] == 'X')
        name[0] = 'Y';
    return name;
}

// Writing ----------------------------------------------------------------------

int WritePlaceholders(HWND owner, ImportWorkspace* work, int64_t from, int64_t to) {
    // Both ends are included, and from greater than to writes nothing. WriteVariable relies on
    // that for neighbouring codes: after code 3, code 4 asks for 4 to 3.
    char text[32];
    for (int64_t k = from; k <= to; ++k) {
        ImportResponse r;
        std::snprintf(text, sizeof text, "<?> %lld", static_cast<long long>(k));
        r.Text = text;
        if (ImportWriteResponse(owner, work, r) != 0)
            return -1;
    }
    return 0;
}

// Expects a variable that passed CheckVariable, or one set to TypeUnknown. The narrowing to int
// relies on the limits checked before.
int WriteVariable(HWND owner, ImportWorkspace* work, const SssVariable& v) {
    const int column = static_cast<int>(v.Column);
    const int width = static_cast<int>(v.Width);
    const char* name = v.Name.c_str();
    const char* label = v.Label.c_str();
    switch (v.Type) {
    case TypeSingle:
    case TypeMultiple: {
        if (ImportWriteQuestionHead(owner, work, name, label, "", v.Type, column,
                                    v.WholeField ? width : 0, static_cast<int>(v.Subfields)) != 0)
            return -1;
        int64_t written = 0;
        if (v.SizeGiven && !v.ValuesGiven) {
            if (WritePlaceholders(owner, work, 1, v.Size) != 0)
                return -1;
            written = v.Size;
        }
        // Only the text of a response is set, so its place in the list has to equal its code, and
        // gaps are filled to keep it so. Codes 1 and 4 with a range to 6 give response 1,
        // placeholders 2 and 3, response 4, placeholders 5 and 6.
        for (const SssValue& value : v.Values) {
            if (WritePlaceholders(owner, work, written + 1, value.Code - 1) != 0)
                return -1;
            ImportResponse r;
            r.Text = value.Text.substr(0, ResponseLimit);
            if (ImportWriteResponse(owner, work, r) != 0)
                return -1;
            written = value.Code;
        }
        // Writes nothing when the range ends at or below the last listed code.
        if (v.ValuesGiven && WritePlaceholders(owner, work, written + 1, v.RangeTo) != 0)
            return -1;
        break;
    }
    case TypeReal:
    case TypeQuantity:
    case TypeCharacter:
        if (ImportWriteQuestionHead(owner, work, name, label, "", v.Type, column, width, 0) != 0)
            return -1;
        break;
    case TypeLogical: {
        // A logical variable becomes a single-coded question whose one response repeats the label.
        if (ImportWriteQuestionHead(owner, work, name, label, "", 0, column, width, 0) != 0)
            return -1;
        ImportResponse r;
        r.Text = v.Label.substr(0, ResponseLimit);
        if (ImportWriteResponse(owner, work, r) != 0)
            return -1;
        break;
    }
    default:
        // Variables left out end here with success and without an entry, so the question end below
        // is not written for them either.
        return 0;
    }
    return ImportWriteQuestionEnd(owner, work);
}

// One message names every variable left out.
void ReportLeftOut(HWND owner, const std::vector<std::string>& leftOut) {
    if (leftOut.empty())
        return;
    std::string text = "Variables left out: ";
    size_t shown = 0;
    for (; shown < leftOut.size(); ++shown) {
        // Keeps the message to a readable length; the names that no longer fit are only counted at
        // its end.
        if (text.size() + leftOut[shown].size() > 900)
            break;
        text += (shown > 0 ? "; " : "") + leftOut[shown];
    }
    if (shown < leftOut.size())
        text += "; and " + std::to_string(leftOut.size() - shown) + " more";
    ImportReportDefinitionFaulty(owner, text);
}
} // namespace

// Returns 0 when the master was written, even if some variables were left out, and -1 otherwise.
// The workspace belongs to the unique_ptr, so every early return releases it.
int ImportTripleS(HWND owner, const char* masterPath) {
    std::unique_ptr<ImportWorkspace> work = ImportBegin(owner, masterPath);
    if (!work)
        return -1;
    if (ImportSelectFile(owner, work.get(), ImporterTripleS) != 0)
        return -1;
    char folder[MAX_PATH], name[MAX_PATH], extension[MAX_PATH], path[MAX_PATH];
    PathSplit(work->SourceFile, folder, sizeof folder, name, sizeof name, extension, sizeof extension);
    MakePath(path, sizeof path, folder, name, extension);
    if (GetFileAttributesA(path) == INVALID_FILE_ATTRIBUTES) {
        ShowMessageText(owner, MsgFileNotOpened, path, WarningBox);
        return -1;
    }
    work->DataFileName = std::string(name) + ".asc";
    work->CodeOrder = "1234567890";
    work->Switches = "DL    A  E S F";
    work->CardLength = 80;
    ImportWaitCursor(work.get());

    const int index = ImportCacheFile(owner, work.get(), path);
    if (index < 0)
        return -1;
    ImportCacheEntry& source = work->Cache[static_cast<size_t>(index)];
    const char* data = source.Data.data();
    size_t size = static_cast<size_t>(source.Size);
    Definition def;
    if (XmlLooksLikeDocument(data, size)) {
        ReadXml(data, size, def);
    } else {
        // A leading byte-order mark says the texts are UTF-8.
        const bool marked = size >= 3 && std::memcmp(data, "\xEF\xBB\xBF", 3) == 0;
        // Without this step the first line would begin with the mark, and its "SSS" would not be
        // recognised.
        if (marked)
            source.ReadPosition = 3;
        ReadKeywords(owner, work.get(), index, def);
        // The keyword reader keeps raw bytes, so conversion happens here, once it is known whether
        // the mark was present.
        for (SssVariable& v : def.Variables) {
            v.Name = ToCodePage(v.Name, marked);
            v.Label = ToCodePage(v.Label, marked);
            for (SssValue& value : v.Values)
                value.Text = ToCodePage(value.Text, marked);
        }
    }
    work->Title = def.Xml ? "From SSS XML" : "From SSS";

    // Refusals of the whole file come before anything is written.
    if (!def.Error.empty()) {
        ImportReportDefinitionFaulty(owner, def.Error);
        return -1;
    }
    if (!def.Marked) {
        ImportReportDefinitionFaulty(owner, "SSS");
        return -1;
    }
    if (!def.RecordFormat.empty()) {
        ImportReportDefinitionFaulty(owner, "record format=\"" + def.RecordFormat + "\"");
        return -1;
    }
    if (def.Variables.empty()) {
        ImportReportDefinitionFaulty(owner, "SSS: no variable");
        return -1;
    }

    // Runs over all variables before any is rejected, so a faulty one still moves the columns of
    // those behind it.
    WorkOutPositions(def.Variables, &work->RecordLength);
    ImportNameTable names;
    std::vector<std::string> leftOut;
    // The keyword form's names were already cut to 29 characters by SssQuotedText.
    const size_t nameLimit = def.Xml ? 30 : 29;
    for (size_t i = 0; i < def.Variables.size(); ++i) {
        SssVariable& v = def.Variables[i];
        std::string cleaned = CleanName(v.Name, nameLimit);
        // A name with nothing usable left is replaced by the variable's place in the definition:
        // the third becomes V3.
        if (cleaned.empty()) {
            cleaned.assign(1, 'V');
            cleaned += std::to_string(i + 1);
        }
        // Made unique before the check, so the message about variables left out shows distinct,
        // cleaned names.
        v.Name = names.Unique(cleaned, 30);
        const std::string fault = CheckVariable(v);
        if (!fault.empty()) {
            leftOut.push_back(v.Name + " (" + fault + ")");
            // This is what makes WriteVariable pass over it. The columns are already fixed, so the
            // other variables are not shifted.
            v.Type = TypeUnknown;
        }
    }
    if (ImportCreateMaster(owner, work.get()) != 0)
        return -1;
    // After the first failure nothing more is written, but control still reaches the close below.
    bool failed = ImportWriteControl(owner, work.get()) != 0;
    for (size_t i = 0; !failed && i < def.Variables.size(); ++i)
        failed = WriteVariable(owner, work.get(), def.Variables[i]) != 0;
    if (!failed)
        failed = ImportWriteEnd(owner, work.get()) != 0;
    // The close stands first in the condition so that it runs even when writing has failed.
    if (ImportCloseMaster(work.get()) != 0 || failed) {
        ShowMessageText(owner, MsgFileNotWritten, work->MasterPath.c_str(), WarningBox);
        return -1;
    }
    // Reported only once the master is complete, so this message never accompanies a failed
    // import.
    ReportLeftOut(owner, leftOut);
    return 0;
}
