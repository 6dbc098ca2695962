// Quantum specification import: every axis of a table specification becomes
// a question, a variable or both, and every data location its conditions
// name becomes an entry of its own, so that the project reads the same data
// file the specification was written for.  The specification is read twice:
// the first pass only finds the data columns in use (and so the record
// length and the cards), the second writes.

#include <cstdio>
#include <cstring>
#include <memory>
#include <unordered_set>

#include "core/MessageBox.h"
#include "core/TextHelpers.h"
#include "project/ImportQuantum.h"

namespace {
constexpr UINT WarningBox = MB_OK | MB_ICONWARNING;
constexpr size_t ElementTextLimit = 500;

// The match ignores case and covers just the length of the word, so a short word also matches
// longer ones: "n" accepts "n01" and "net1". The size test keeps lines shorter than the word from
// matching.
bool Begins(const std::string& line, const char* word) {
    const size_t n = std::strlen(word);
    return line.size() >= n && _strnicmp(line.c_str(), word, n) == 0;
}

std::string LeftTrim(const std::string& line) {
    size_t p = 0;
    while (p < line.size() && (line[p] == ' ' || line[p] == '\t'))
        ++p;
    return line.substr(p);
}

std::string TrimBoth(const std::string& text) {
    std::string t = LeftTrim(text);
    while (!t.empty() && (t.back() == ' ' || t.back() == '\t'))
        t.pop_back();
    return t;
}

// The result holds at least one part, even for empty text, so callers may use parts[0] and erase
// the first part without a test. A trailing semicolon yields an empty last part: "a;b;" gives "a",
// "b" and "". Each part is cut to the limit by itself.
std::vector<std::string> Split(const std::string& text, size_t limit) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        const size_t semi = text.find(';', start);
        std::string part = text.substr(start, semi == std::string::npos ? std::string::npos : semi - start);
        if (part.size() > limit)
            part.resize(limit);
        parts.push_back(part);
        if (semi == std::string::npos)
            break;
        start = semi + 1;
    }
    return parts;
}

// Include lines are kept among the others rather than dropped after their file has been read,
// because their options must take effect at the same place each time the lines are walked.
struct Line {
    std::string Text; // leading blanks and tabs removed
    bool Include = false;
};

// The options of an include line or a grid row: column values, the punch
// value and the two title texts.
void ApplyOptions(QuantumTables& q, const std::vector<std::string>& options) {
    // Values that are not named in the options keep what an earlier line gave them. An option that
    // matches none of the four forms is passed over.
    for (const std::string& raw : options) {
        const std::string o = TrimBoth(raw);
        // For "col(a)=12" the letter is o[4], the text ")=" sits at 5 and the number starts at 7,
        // so ColumnValues[0] becomes 12. OR-ing 0x20 folds capitals to lower case, and the range
        // test then keeps the index within the 26 letters. The size test covers the characters up
        // to the equals sign, so "col(a)=" gives 0.
        if (Begins(o, "col(") && o.size() >= 7) {
            const char letter = static_cast<char>(o[4] | 0x20);
            if (letter >= 'a' && letter <= 'z' && o.compare(5, 2, ")=") == 0)
                q.ColumnValues[letter - 'a'] = std::atoi(o.c_str() + 7);
        } else if (Begins(o, "punch(p)='")) {
            // The opening quote is at 9, so exactly one punch character at 10 requires the closing
            // quote at 11. An empty, longer or unclosed value sets -1, the same value each pass
            // starts with.
            const size_t close = o.find('\'', 10);
            q.PunchValue = o.size() > 10 && close == 11 ? QuantumPunchRow(o[10]) : -1;
        } else if (Begins(o, "tl1=")) {
            q.Tl1 = o.substr(4);
        } else if (Begins(o, "tl2=")) {
            q.Tl2 = o.substr(4);
        }
    }
}

// One line of an axis as ReadElement delivers it. Kind tells a net start from a net end; the
// return value of ReadElement does not, as it is 2 for both.
struct Element {
    int Kind = 0; // 0 element, 2 net start, 4 net end, 3 base
    int Level = 0;
    std::string Text;
    QuantumConditionResult Cond;
    bool Rest = false, NoSort = false, Z = false, HasValue = false;
    double Value = 0;
};

// Turns a specification into master-file lines. ReadSpecification first flattens the file and its
// includes into lines_; Pass then walks those lines once to scan and once to write. Each axis goes
// from Axis to Group, directly or once per grid row through Grid, and Group rereads the same lines
// through ReadElement for each thing it needs to know. The passes share the tables in q_, where
// Writing and Mode steer the translation and a text in Stop ends the run, so Pass(0) has to come
// before Pass(1).
class QuantumRun {
  public:
    // The constructor dereferences work->Quantum, so the caller must have set it before.
    QuantumRun(HWND owner, ImportWorkspace* work) : owner_(owner), work_(work), q_(*work->Quantum) {}

    // Reads the specification with its include files into lines; -1 after
    // message 501 when an include limit is passed.
    int ReadSpecification(int specIndex, const char* folder) {
        // The stack holds cache indexes of the open files, innermost last. A file that has no more
        // lines is popped, and reading goes on in the including file at its own ReadPosition.
        std::vector<int>& stack = q_.IncludeStack;
        stack.assign(1, specIndex);
        work_->Cache[static_cast<size_t>(specIndex)].ReadPosition = 0;
        char buffer[ImportLineLimit + 1];
        while (!stack.empty()) {
            if (ImportReadLine(owner_, work_, stack.back(), buffer, sizeof buffer) < 0) {
                stack.pop_back();
                continue;
            }
            std::string line = LeftTrim(buffer);
            if (line.empty())
                continue;
            if (!Begins(line, "#include") && !Begins(line, "*include")) {
                lines_.push_back(Line{line, false});
                continue;
            }
            // The include line goes in before the lines of its file, so its options are in force
            // when the included text is processed. It stays even if the file then cannot be read.
            lines_.push_back(Line{line, true});
            // Both include words have eight characters, so the name lies between there and the
            // first semicolon. In "#include ax.qin;col(a)=12" the semicolon is at 15, which leaves
            // seven characters, " ax.qin", before trimming.
            std::string name = TrimBoth(line.substr(8, line.find(';') == std::string::npos
                                                           ? std::string::npos
                                                           : line.find(';') - 8));
            if (name.size() > 260)
                name.resize(260);
            char path[MAX_PATH];
            // A drive letter or a leading double backslash marks a full path. Other names are
            // taken relative to the folder passed in, even inside an include file that lies
            // elsewhere.
            const bool absolute = name.size() >= 2 && (name[1] == ':' || (name[0] == '\\' && name[1] == '\\'));
            if (absolute)
                MakePath(path, sizeof path, name.c_str(), "", "");
            else
                MakePath(path, sizeof path, folder, name.c_str(), "");
            // Just the files still open are compared, ignoring case, which stops a file from
            // including itself directly or through others. Including the same file again after it
            // has ended is allowed.
            for (int open : stack)
                if (lstrcmpiA(work_->Cache[static_cast<size_t>(open)].Name.c_str(), path) == 0) {
                    ImportReportFaulty(owner_, std::string("Include file already open: ") + path);
                    return -1;
                }
            if (static_cast<int>(stack.size()) >= QuantumIncludeLimit) {
                ImportReportFaulty(owner_, "Include files nested more than 99 deep: " + std::string(path));
                return -1;
            }
            const int index = ImportCacheFile(owner_, work_, path);
            // An include file that cannot be cached is left out, and reading goes on with the next
            // line of the current file.
            if (index < 0)
                continue;
            // A cached file may have been read to its end by an earlier include, so it is rewound
            // before it goes on the stack.
            work_->Cache[static_cast<size_t>(index)].ReadPosition = 0;
            stack.push_back(index);
            if (lines_.size() > 5000000) {
                ImportReportFaulty(owner_, "Specification longer than 5000000 lines");
                return -1;
            }
        }
        return 0;
    }

    // One pass: 0 writes nothing but marks the columns; 1 writes.
    int Pass(int pass) {
        // Both passes must resolve conditions alike, or the columns found by the first would not
        // fit what the second writes. So the values left by the last include or grid row are
        // cleared here.
        std::fill(std::begin(q_.ColumnValues), std::end(q_.ColumnValues), 0);
        q_.PunchValue = -1;
        q_.Writing = pass == 1;
        size_t i = 0;
        while (i < lines_.size() && q_.Stop.empty() && !work_->WriteFailed) {
            const Line& line = lines_[i];
            // This reaches the include lines ahead of the first axis. Those inside an axis are
            // applied by ReadElement as it comes to them.
            if (line.Include) {
                ApplyOptions(q_, Options(line.Text));
                ++i;
                continue;
            }
            if (!Begins(line.Text, "l ")) {
                ++i;
                continue;
            }
            // An axis reaches up to the next "l " line or the end of the specification, across
            // include boundaries, as the lines are already flattened.
            size_t end = i + 1;
            while (end < lines_.size() && !(Begins(lines_[end].Text, "l ") && !lines_[end].Include))
                ++end;
            Axis(i, end);
            i = end;
        }
        // A failed write also ends the loop but still gives 0 here; ImportCloseMaster reports it
        // at the end of the run.
        return q_.Stop.empty() ? 0 : -1;
    }

  private:
    static std::vector<std::string> Options(const std::string& includeLine) {
        // The first part is the include word with the file name, not an option.
        std::vector<std::string> parts = Split(includeLine, 500);
        parts.erase(parts.begin());
        return parts;
    }

    // Reads the head line, title and layout of one axis, then hands its element lines to Group or
    // Grid. The range runs from the "l " line at `at` up to, but not including, `end`.
    void Axis(size_t at, size_t end) {
        const std::string& head = lines_[at].Text;
        std::vector<std::string> parts = Split(head.substr(2), 1024);
        std::string name = TrimBoth(parts[0]);
        std::string clean = ImportCleanName(name);
        // A limit of 29 leaves room for the "_" that Group may put before the name of the
        // question, within the 30 characters given to Unique.
        if (clean.size() > 29)
            clean.resize(29);
        if (clean.empty())
            clean = "AXIS";
        if (clean[0] == 'X' || clean[0] == 'x')
            clean[0] = 'Y';
        name = ImportUpper(clean);
        // Group reads this member later, so it must not carry over from the axis before.
        sorted_ = false;
        std::string filter;
        for (size_t k = 1; k < parts.size(); ++k) {
            const std::string o = TrimBoth(parts[k]);
            // Filter writes lines to the master file, which must not happen before the control
            // lines are out, so it is called in the writing pass alone. Its entry then precedes
            // the axis entry that names it.
            if (Begins(o, "sort"))
                sorted_ = true;
            else if (Begins(o, "c=") && q_.Writing)
                filter = Filter(o);
        }
        // The title: ttc/ttl lines up to the first n or l line.
        std::string title;
        size_t first = at + 1;
        for (size_t k = first; k < end; ++k) {
            const std::string& t = lines_[k].Text;
            if (Begins(t, "n") || Begins(t, "l "))
                break;
            if (Begins(t, "ttc") || Begins(t, "ttl")) {
                if (!title.empty())
                    title += ' ';
                title += t.substr(3);
            }
        }
        if (q_.Writing) {
            // The tags are four characters long, and the first occurrence of each is replaced. The
            // texts are those in force at the head of the axis, before ReadElement applies the
            // include options found inside it.
            for (const auto& [tag, text] : {std::pair<const char*, const std::string*>{"&tl1", &q_.Tl1},
                                            std::pair<const char*, const std::string*>{"&tl2", &q_.Tl2}}) {
                const size_t found = title.find(tag);
                if (found != std::string::npos)
                    title.replace(found, 4, *text);
            }
        }
        size_t side = end;
        // A "side" line makes the axis a grid: the lines before it hold the rows, those after it
        // the elements that every row repeats.
        for (size_t k = first; k < end; ++k)
            if (!lines_[k].Include && Begins(lines_[k].Text, "side")) {
                side = k;
                break;
            }
        if (side == end) {
            Group(name, title, filter, first, end);
            return;
        }
        Grid(name, title, filter, first, side, end);
    }

    // The responses the axis's question would hold.
    int QuestionResponses(size_t first, size_t end) {
        // The test must match the one in Group's question loop: a rest element, or one with a
        // single location that has both a column and a row. If the two differ, a question could be
        // written without a response.
        int count = 0;
        size_t k = first;
        Element e;
        for (int kind; (kind = ReadElement(&k, end, 1, e)) >= 0;)
            if (kind == 0 && (e.Rest || (e.Cond.Single && e.Cond.Column > 0 && e.Cond.Row >= 0)))
                ++count;
        return count;
    }

    // A base filter for the axis: its condition translated (creating what
    // entries it needs), reused when an earlier axis had the same one.
    std::string Filter(const std::string& option) {
        // The condition is translated twice. The result of the call in Mode 2 is dropped, and the
        // text that is kept comes from the call in Mode 0.
        q_.Mode = 2;
        QuantumCondition(owner_, work_, option);
        q_.Mode = 0;
        const std::string text = QuantumCondition(owner_, work_, option).Text;
        for (const auto& f : q_.Filters)
            if (lstrcmpiA(f.second.c_str(), text.c_str()) == 0)
                return f.first;
        // The first reason to stop is kept, since later ones would hide it. Pass sees the text in
        // Stop and ends after the current axis.
        if (static_cast<int>(q_.Filters.size()) >= QuantumFilterLimit) {
            if (q_.Stop.empty())
                q_.Stop = "more than 1000 filters";
            return "";
        }
        char name[16];
        // The number is the count before the new filter is added, so the first is F_0000. Taking
        // the name in the table keeps Unique from giving it to an axis.
        std::snprintf(name, sizeof name, "F_%04d", static_cast<int>(q_.Filters.size()));
        q_.Filters.emplace_back(name, text);
        q_.Names.Take(name);
        ImportWriteLine(work_, "F B");
        ImportWriteLine(work_, std::string("F [") + name + "] Base");
        ImportWriteLine(work_, "Y " + text);
        ImportWriteLine(work_, "F E");
        return name;
    }

    // Reads the next element from line `*k` (below `end`); -1 at the end.
    // Mode 1 notes bases and nets and passes over them.
    int ReadElement(size_t* k, size_t end, int mode, Element& e) {
        e = Element{};
        e.Cond.Text = "F";
        // Text from "n03" lines gathers here until an "n01" line takes it as the start of its own
        // text. It lives for one call, so an element of another sort that returns in between ends
        // it.
        std::string pending;
        for (; *k < end; ++*k) {
            const Line& line = lines_[*k];
            const std::string& t = line.Text;
            if (line.Include) {
                ApplyOptions(q_, Options(t));
                continue;
            }
            if (Begins(t, "n11")) {
                if (mode == 1) {
                    // The position must move past the line before each return, because a return
                    // skips the increment of the loop. Without this the next call would read the
                    // same line again.
                    ++*k;
                    e.Kind = 3;
                    return 3;
                }
                std::vector<std::string> parts = Split(t, 1024);
                e.Kind = 3;
                e.Text = "Base";
                if (parts.size() > 1)
                    e.Cond = QuantumCondition(owner_, work_, parts[1]);
                ++*k;
                return 3;
            }
            if (Begins(t, "netend") && t.size() > 6 && t[6] >= '0' && t[6] <= '9') {
                if (mode == 1)
                    continue;
                // Net ends come back as 2, like net starts, so callers that care must look at
                // Kind.
                e.Kind = 4;
                e.Level = t[6] - '0';
                ++*k;
                return 2;
            }
            if (Begins(t, "net") && t.size() > 3 && t[3] >= '0' && t[3] <= '9') {
                const int level = t[3] - '0';
                // The level is noted in both modes, before mode 1 moves on, because Group learns
                // from its mode 1 scan whether the axis has nets.
                if (level > highestNet_)
                    highestNet_ = level;
                if (mode == 1)
                    continue;
                std::vector<std::string> parts = Split(t.substr(4), 1024);
                e.Kind = 2;
                e.Level = level;
                e.Text = parts[0];
                for (size_t o = 1; o < parts.size(); ++o) {
                    const std::string opt = TrimBoth(parts[o]);
                    if (Begins(opt, "nz"))
                        e.Z = true;
                    else if (Begins(opt, "nosort"))
                        e.NoSort = true;
                }
                ++*k;
                return 2;
            }
            if (Begins(t, "n03")) {
                std::string text = Split(t.substr(3), ElementTextLimit)[0];
                if (!pending.empty())
                    pending += ' ';
                pending += text;
                if (pending.size() > ElementTextLimit)
                    pending.resize(ElementTextLimit);
                continue;
            }
            // Field and value statements are carried out while the elements are read, so they run
            // again at each reading of the axis. That is why their errors go through Faulty, which
            // names a line once.
            if (Begins(t, "fld")) {
                if (QuantumFieldStatement(owner_, work_, t.substr(3)) != 0)
                    Faulty(t);
                continue;
            }
            if (Begins(t, "val")) {
                if (QuantumValueStatement(owner_, work_, t.substr(3)) != 0)
                    Faulty(t);
                continue;
            }
            const bool n01 = Begins(t, "n01"), n15 = Begins(t, "n15"), plus = Begins(t, "+");
            if (!n01 && !n15 && !plus)
                continue;
            std::vector<std::string> parts = Split(t.substr(plus ? 1 : 3), 1024);
            Element found;
            if (plus) {
                // A "+" line has its text before the equals sign and its codes after it. Without
                // an equals sign the whole part is text and the condition becomes "F".
                const size_t equals = parts[0].find('=');
                found.Text = parts[0].substr(0, equals);
                found.Cond.Text = PlusCondition(equals == std::string::npos ? "" : parts[0].substr(equals + 1));
            } else if (n01) {
                found.Text = pending;
                if (!found.Text.empty())
                    found.Text += ' ';
                found.Text += parts[0];
                pending.clear();
            } else {
                found.Text = parts[0];
                while (!found.Text.empty() && (found.Text.back() == ' ' || found.Text.back() == '\t'))
                    found.Text.pop_back();
            }
            if (found.Text.size() > ElementTextLimit)
                found.Text.resize(ElementTextLimit);
            for (char& c : found.Text)
                if (c == '\\')
                    c = '/';
            bool median = false;
            for (size_t o = 1; o < parts.size(); ++o) {
                const std::string opt = TrimBoth(parts[o]);
                if (!plus && Begins(opt, "median")) {
                    median = true;
                } else if (!plus && Begins(opt, "c=-")) {
                    // This test must stand before the one for "c=", which would also match and
                    // pass the rest mark on as an ordinary condition.
                    found.Rest = true;
                    found.Cond.Text = "R";
                } else if (!plus && Begins(opt, "c=")) {
                    found.Cond = QuantumCondition(owner_, work_, opt);
                } else if (Begins(opt, "fac=")) {
                    char* stop = nullptr;
                    const double value = std::strtod(opt.c_str() + 4, &stop);
                    // A value counts if it starts with a digit, so "fac=2.5" gives 2.5. This also
                    // keeps out the words, such as "inf" and "nan", that strtod would accept as
                    // numbers.
                    if (opt.size() > 4 && opt[4] >= '0' && opt[4] <= '9') {
                        found.HasValue = true;
                        found.Value = value;
                    }
                } else if (Begins(opt, "nz")) {
                    found.Z = true;
                } else if (Begins(opt, "nosort")) {
                    found.NoSort = true;
                }
            }
            // A median line is no element, so it is dropped and reading goes on with the next
            // line.
            if (median)
                continue;
            ++*k;
            e = found;
            return 0;
        }
        return -1;
    }

    // Builds the condition of a "+" line from its code list and the location in CurrentLocation.
    // With location L, "1,3-5" gives "$L/1" and then "+$L/3..5". Without a location or a readable
    // code the result is "F".
    std::string PlusCondition(const std::string& codes) {
        const std::string& loc = q_.CurrentLocation;
        if (loc.empty())
            return "F";
        std::string text;
        const char* p = codes.c_str();
        bool first = true;
        for (;;) {
            while (*p == ' ')
                ++p;
            if (*p < '0' || *p > '9')
                break;
            const int a = std::atoi(p);
            while (*p >= '0' && *p <= '9')
                ++p;
            char term[128];
            if (*p == '-' && p[1] >= '0' && p[1] <= '9') {
                const int b = std::atoi(p + 1);
                // The loop starts by stepping over the hyphen and then passes the digits of the
                // upper code, which atoi has already read.
                for (++p; *p >= '0' && *p <= '9'; ++p) {
                }
                std::snprintf(term, sizeof term, "%s$%s/%d..%d", first ? "" : "+", loc.c_str(), a, b);
            } else {
                std::snprintf(term, sizeof term, "%s$%s/%d", first ? "" : "+", loc.c_str(), a);
            }
            // Terms are added whole or not at all, so reaching the limit leaves a shorter but
            // well-formed condition, and the line is reported.
            if (text.size() + std::strlen(term) >= QuantumConditionLimit) {
                Faulty("+=" + codes.substr(0, 80));
                break;
            }
            text += term;
            first = false;
            if (*p != ',')
                break;
            ++p;
        }
        return text.empty() ? "F" : text;
    }

    // Each faulty line is named once, though an axis is read several times.
    void Faulty(const std::string& line) {
        // The test of Writing comes first, so a line met while reading only is neither shown nor
        // remembered, and can still be reported when the axis is written.
        if (q_.Writing && reported_.insert(line).second)
            ImportReportFaulty(owner_, line.substr(0, 200));
    }

    // Ranking marks of the elements (by their order among the elements):
    // 1 "O R", 2 "O E", 3 none.
    std::vector<int> RankMarks(size_t first, size_t end) {
        // With Writing off, the extra reading also reports nothing through Faulty. Both settings
        // must be put back before Group goes on to write.
        std::vector<Element> items;
        size_t k = first;
        Element e;
        const int savedMode = q_.Mode;
        q_.Mode = 0;
        const bool writing = q_.Writing;
        q_.Writing = false; // reading only
        while (ReadElement(&k, end, 0, e) >= 0)
            items.push_back(e);
        q_.Writing = writing;
        q_.Mode = savedMode;
        std::vector<int> marks;
        // A run opens at the first element without "nosort", which gets 1, and its last element
        // gets 2. Elements A, B and C, with "nosort" on C, give 1, 2 and 0; 0 stands for no mark.
        // A run of one element keeps its 1, and a run that reaches the end of the axis gets no 2.
        bool open = false;
        for (size_t i = 0; i < items.size(); ++i) {
            if (items[i].Kind != 0)
                continue;
            int mark = 0;
            if (!open && !items[i].NoSort) {
                open = true;
                mark = 1;
            }
            if (open && i + 1 < items.size()) {
                const Element& next = items[i + 1];
                // A net start, a net end or a "nosort" element closes the run before it. A base
                // line does not.
                if (next.Kind == 2 || next.Kind == 4 || (next.Kind == 0 && next.NoSort)) {
                    if (mark != 1)
                        mark = 2;
                    open = false;
                }
            }
            marks.push_back(mark);
        }
        return marks;
    }

    // Writes one axis or one grid row as a question, a variable or both. The first pass needs the
    // scan alone; the second uses its findings to choose the form. The question comes first
    // because it fills Owners, from which NetUnion builds the net conditions of the variable.
    void Group(const std::string& axisName, const std::string& title, const std::string& filter,
               size_t first, size_t end) {
        // The scan: columns in use, bases, nets and the single-location mark.
        q_.AxisSingle = false;
        highestNet_ = 0;
        q_.Mode = q_.Writing ? 1 : 0;
        int firstColumn = 0;
        bool baseFirst = false, baseLater = false, anyLocated = false;
        size_t k = first;
        Element e;
        for (int kind; (kind = ReadElement(&k, end, 1, e)) >= 0;) {
            // A base counts as first while no element with a location or a rest mark has been
            // seen, and as later after that. The difference decides further down whether the
            // variable is ranked.
            if (kind == 3) {
                (anyLocated ? baseLater : baseFirst) = true;
                continue;
            }
            if (!e.Rest && e.Cond.Column > 0) {
                if (firstColumn == 0)
                    firstColumn = e.Cond.Column;
                anyLocated = true;
            } else if (e.Rest) {
                anyLocated = true;
            }
        }
        q_.Mode = 0;
        // The first pass ends here: reading the elements was enough to have their conditions
        // translated, and nothing may be written yet.
        if (!q_.Writing || !q_.Stop.empty())
            return;
        const bool base = baseFirst || baseLater;
        // A plain axis has a data column and neither nets nor bases, so a question alone can stand
        // for it under the axis name. Otherwise the variable takes that name and the question gets
        // a leading "_".
        const bool plain = firstColumn > 0 && highestNet_ == 0 && !base;
        const std::string questionName = plain ? axisName : "_" + axisName;
        bool question = firstColumn > 0 && q_.AxisSingle;
        if (question && QuestionResponses(first, end) == 0) {
            // An entry without responses cannot be loaded; the axis keeps
            // its variable.
            question = false;
            Faulty("Axis " + axisName + ": no response with a single data location");
        }
        // A plain axis with a question needs no variable. In the other cases one is written,
        // either beside the question or in place of it.
        const bool variable = !plain || !question;
        const std::vector<int> marks = sorted_ ? RankMarks(first, end) : std::vector<int>();
        std::string qName, vName;
        if (question) {
            qName = q_.Names.Unique(ImportUpper(questionName), 30);
            if (!QuantumEntityAdd(q_, 2, qName))
                return;
            // Entities are numbered from 1, which leaves 0 in Owners to mean that no question
            // holds the location. NetUnion subtracts 1 again to find the name.
            const int entity = static_cast<int>(q_.Entities.size());
            ImportWriteQuestionHead(owner_, work_, qName.c_str(), title.c_str(), filter.c_str(), 1, firstColumn,
                                    0, 0);
            int number = 0;
            size_t ordinal = 0;
            k = first;
            for (int kind; (kind = ReadElement(&k, end, 1, e)) >= 0;) {
                if (kind != 0)
                    continue;
                // The ordinal counts all elements, also those skipped below for want of a single
                // location, because RankMarks numbers them that way.
                const int mark = ordinal < marks.size() ? marks[ordinal] : 0;
                ++ordinal;
                ImportResponse r;
                r.Text = e.Text;
                r.OptionR = mark == 1;
                r.OptionE = mark == 2;
                r.OptionZ = e.Z;
                r.OptionV = e.HasValue;
                r.Value = e.Value;
                if (e.Rest) {
                    // The rest response takes a number too, so the numbers stored in Owners stay
                    // equal to the position of each response in the question.
                    ++number;
                    r.Rest = 1;
                    ImportWriteResponse(owner_, work_, r);
                    continue;
                }
                if (!e.Cond.Single || e.Cond.Column <= 0 || e.Cond.Row < 0)
                    continue;
                ++number;
                // The first question to use a location keeps it, so a later axis on the same
                // column and row does not redirect the nets that refer to it.
                QuantumOwner& slot = q_.Owners[e.Cond.Column][static_cast<size_t>(e.Cond.Row)];
                if (slot.Entity == 0)
                    slot = QuantumOwner{entity, number};
                r.Column = e.Cond.Column;
                r.CodeIndex = e.Cond.Row;
                ImportWriteResponse(owner_, work_, r);
            }
            ImportWriteQuestionEnd(owner_, work_);
        }
        if (!variable)
            return;
        std::vector<Element> items;
        k = first;
        while (ReadElement(&k, end, 0, e) >= 0)
            if (e.Kind != 4)
                items.push_back(e);
        if (items.empty()) {
            Faulty("Axis " + axisName + ": no elements");
            return;
        }
        vName = q_.Names.Unique(axisName, 30);
        if (!QuantumEntityAdd(q_, 4, vName))
            return;
        // A base that follows located elements turns the ranking marks of the variable off. Those
        // of the question stay as they are.
        const bool rank = sorted_ && !baseLater;
        ImportWriteVariableHead(owner_, work_, vName.c_str(), title.c_str(), filter.c_str(), 1);
        size_t ordinal = 0;
        for (size_t i = 0; i < items.size(); ++i) {
            const Element& item = items[i];
            ImportResponse r;
            r.Text = item.Text;
            r.OptionZ = item.Z;
            if (item.Kind == 4)
                continue;
            if (item.Kind == 3) {
                r.YText = item.Cond.Text;
                r.OptionB = 1;
            } else if (item.Kind == 2) {
                // The union looks up Owners, so this loop must come after the question has been
                // written.
                r.YText = NetUnion(items, i);
            } else {
                const int mark = rank && ordinal < marks.size() ? marks[ordinal] : 0;
                ++ordinal;
                r.YText = item.Cond.Text;
                r.OptionR = mark == 1;
                r.OptionE = mark == 2;
                r.OptionV = item.HasValue;
                r.Value = item.Value;
            }
            ImportWriteResponseY(owner_, work_, r);
        }
        ImportWriteVariableEnd(owner_, work_);
    }

    // The union of a net's members: responses of a question as "$name/n"
    // (consecutive codes of one entry joined as "$name/a..b"), others by
    // their own condition.
    std::string NetUnion(const std::vector<Element>& items, size_t at) {
        // Members are the elements after the net up to the next net whose level number is equal or
        // lower. Responses 1, 2, 3 and 7 of a question Q give "$Q/1..3+$Q/7": 7 does not follow 3,
        // so the open run is flushed and a new one begins.
        const int level = items[at].Level;
        std::string text;
        std::string lastName;
        int runFirst = 0, runLast = 0;
        bool cut = false;
        auto add = [&](const std::string& term) {
            // The extra 1 is for the joining plus sign. A term that no longer fits is left out
            // whole, and the mark ends the loop over the members.
            if (text.size() + term.size() + 1 >= QuantumConditionLimit) {
                cut = true;
                return;
            }
            if (!text.empty())
                text += '+';
            text += term;
        };
        auto flush = [&]() {
            if (lastName.empty())
                return;
            char term[128];
            if (runFirst == runLast)
                std::snprintf(term, sizeof term, "$%s/%d", lastName.c_str(), runFirst);
            else
                std::snprintf(term, sizeof term, "$%s/%d..%d", lastName.c_str(), runFirst, runLast);
            add(term);
            lastName.clear();
        };
        for (size_t i = at + 1; i < items.size() && !cut; ++i) {
            const Element& e = items[i];
            if ((e.Kind == 2 || e.Kind == 4) && e.Level <= level)
                break;
            // Inner nets and bases add no term of their own; the elements inside an inner net are
            // still collected one by one.
            if (e.Kind != 0)
                continue;
            QuantumOwner o{};
            if (e.Cond.Single && e.Cond.Column > 0 && e.Cond.Row >= 0) {
                // Using find here keeps the lookup from creating an empty entry for a column that
                // no question uses.
                const auto found = q_.Owners.find(e.Cond.Column);
                if (found != q_.Owners.end())
                    o = found->second[static_cast<size_t>(e.Cond.Row)];
            }
            if (o.Entity > 0) {
                const std::string& name = q_.Entities[static_cast<size_t>(o.Entity - 1)].Name;
                if (name == lastName && o.Response == runLast + 1) {
                    runLast = o.Response;
                    continue;
                }
                flush();
                lastName = name;
                runFirst = runLast = o.Response;
                continue;
            }
            // The open run is written first so that the terms keep the order of the members. A
            // member whose condition is "F" adds nothing, and a net left without terms becomes "F"
            // itself.
            flush();
            if (e.Cond.Text != "F")
                add(e.Cond.Text);
        }
        if (!cut)
            flush();
        // The flush just above can itself exceed the limit, so the mark is tested again and not
        // joined to the previous test.
        if (cut)
            ImportReportFaulty(owner_, "Net cut at 1000 characters: " + items[at].Text.substr(0, 80));
        return text.empty() ? "F" : text;
    }

    // Treats each "n01" line before the "side" line as an axis of its own, built from the element
    // lines after it. Both passes come through here, so the columns of every row are scanned
    // before anything is written.
    void Grid(const std::string& axisName, const std::string& title, const std::string& filter, size_t first,
              size_t side, size_t end) {
        std::vector<size_t> rows;
        for (size_t k = first; k < side; ++k)
            if (!lines_[k].Include && Begins(lines_[k].Text, "n01"))
                rows.push_back(k);
        if (rows.empty())
            return;
        const size_t digits = rows.size() > 9 ? 2 : 1;
        std::string base = axisName;
        std::string letter;
        if (q_.Writing) {
            // A row name is the base, "_", at most one letter and the row number, together no more
            // than 29 characters. With 12 rows the base is cut to 25, and 25 + 1 + 1 + 2 gives 29.
            if (base.size() + 1 + 1 + digits > 29)
                base.resize(29 - 2 - digits);
            // A letter is refused if any row name made with it exists, with or without the "_" of
            // a question. The whole grid thus shares one letter, and its row numbers are not
            // broken by suffixes.
            auto taken = [&](const std::string& l) {
                for (size_t k = 1; k <= rows.size(); ++k) {
                    const std::string n = ImportUpper(base + "_" + l + std::to_string(k));
                    if (QuantumEntityFind(q_, n) || QuantumEntityFind(q_, "_" + n))
                        return true;
                }
                return false;
            };
            if (taken("")) {
                for (char c = 'A'; c <= 'Z' && letter.empty(); ++c)
                    if (!taken(std::string(1, c)))
                        letter = std::string(1, c);
                if (letter.empty()) {
                    ImportReportFaulty(owner_, "Grid left out, no free letter for its rows: " + axisName);
                    return;
                }
            }
        }
        for (size_t r = 0; r < rows.size() && q_.Stop.empty(); ++r) {
            std::vector<std::string> parts = Split(lines_[rows[r]].Text.substr(3), 1024);
            // The options of the row set column values and the punch that the conditions of the
            // elements refer to, so they must be applied before Group reads those elements. A row
            // "n01Brand A;col(a)=12" sets column a to 12 and adds " - Brand A" to the title.
            ApplyOptions(q_, std::vector<std::string>(parts.begin() + 1, parts.end()));
            const std::string rowName = base + "_" + letter + std::to_string(r + 1);
            Group(ImportUpper(rowName), title + " - " + parts[0], filter, side + 1, end);
        }
    }

    HWND owner_;
    ImportWorkspace* work_;
    QuantumTables& q_;
    // Filled once by ReadSpecification and then only read, so line indexes hold through both
    // passes.
    std::vector<Line> lines_;
    bool sorted_ = false;
    // Highest net level met since Group last cleared it; 0 means that no net of level 1 or above
    // was seen.
    int highestNet_ = 0;
    std::unordered_set<std::string> reported_;
};
} // namespace

// Runs the import in a fixed order: choose the file, create the master file, flatten the
// specification, scan it, write the control lines, write the entries and close. The control lines
// stand before the entries but depend on the columns in use, hence the scan. Returns before
// ImportCloseMaster leave closing the file to the end of the workspace.
int ImportQuantum(HWND owner, const char* masterPath, int variant) {
    std::unique_ptr<ImportWorkspace> work = ImportBegin(owner, masterPath);
    if (!work)
        return -1;
    if (ImportSelectFile(owner, work.get(), ImporterQuantum) != 0)
        return -1;
    if (GetFileAttributesA(work->SourceFile) == INVALID_FILE_ATTRIBUTES) {
        ShowMessageText(owner, MsgFileNotOpened, work->SourceFile, WarningBox);
        return -1;
    }
    // The nothrow form returns null when memory runs out, so the test below can show the message;
    // plain new would throw instead.
    std::unique_ptr<QuantumTables> tables(new (std::nothrow) QuantumTables);
    if (!tables) {
        ShowMessage(owner, MsgOutOfMemory, WarningBox);
        return -1;
    }
    work->Quantum = tables.get();
    tables->Variant = variant == 2 ? 2 : 1;
    if (ImportCreateMaster(owner, work.get()) != 0)
        return -1;
    ImportWaitCursor(work.get());
    const int spec = ImportCacheFile(owner, work.get(), work->SourceFile);
    work->Title = "From Quantum spec";
    work->CodeOrder = "1234567890XV";
    work->SerialStart = 1;
    work->SerialWidth = 5;
    work->Layout = tables->Variant;
    if (tables->Variant == 1) {
        work->Switches = " L    A  E S F";
        work->RecordLength = 1;
    } else {
        work->Switches = " L    B  E M F";
        // The card number takes columns 6 and 7, right behind the serial number in columns 1 to 5.
        work->CardStart = 6;
        work->CardWidth = 2;
        work->CardLength = 99;
    }
    QuantumRun run(owner, work.get());
    if (spec < 0 || run.ReadSpecification(spec, work->SourceFolder) != 0)
        return -1;
    if (run.Pass(0) != 0) {
        ImportReportFaulty(owner, tables->Stop);
        return -1;
    }
    // In this variant a column number carries the card in front of two digits for the position:
    // 1234 is column 34 of card 12. Multiples of 100 name no position, as positions run from 1 to
    // 99, and cards above the limit would fall outside CardsUsed.
    if (tables->Variant == 2)
        for (size_t column = 0; column < tables->Used.size(); ++column)
            if (tables->Used[column] && column % 100 != 0 && column / 100 <= ImportCardLimit)
                work->CardsUsed[column / 100] = 1;
    if (ImportWriteControl(owner, work.get()) != 0) {
        ImportCloseMaster(work.get());
        ShowMessageText(owner, MsgFileNotWritten, work->MasterPath.c_str(), WarningBox);
        return -1;
    }
    // The second pass must build its names, entities and owners from nothing, or entries noted
    // during the scan would count as taken. The columns in Used are kept. Filters needs no
    // clearing, as it is filled in the writing pass alone.
    tables->Names = ImportNameTable();
    tables->Entities.clear();
    tables->EntityByName.clear();
    tables->Owners.clear();
    // The end line is written and the file closed whatever the result, and a write error is
    // reported ahead of a text in Stop.
    const int result = run.Pass(1);
    ImportWriteEnd(owner, work.get());
    if (ImportCloseMaster(work.get()) != 0) {
        ShowMessageText(owner, MsgFileNotWritten, work->MasterPath.c_str(), WarningBox);
        return -1;
    }
    if (result != 0) {
        ImportReportFaulty(owner, tables->Stop);
        return -1;
    }
    return 0;
}
