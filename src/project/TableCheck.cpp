/*
 * Checks the tables of a tables project and records what is wrong in a fault descriptor.
 * ScanTables walks the list and hands each table to ScanTableOne, which tests its name, level,
 * references, format options and filter, and passes the formula of an arithmetic table to
 * ScanTableArith. The same walk serves ScanTableList, which fills the caller's descriptor, and
 * ScanTableReferences, which runs it through ScanAndReport. Both leave the resulting severity in
 * the project. The entry directory and the SETFMT table must be loaded beforehand, since names and
 * option keys are looked up there.
 */
#include "project/TableCheck.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "project/EntryDirectory.h"

namespace {
// These must match the kinds SetfmtTableLoad stores: 1 for an 'N' row, 2 for 'C' and 3 for 'L'.
constexpr int SetfmtNumber = 1, SetfmtCharacter = 2, SetfmtLogical = 3;

std::string Upper(std::string text) {
    // The cast to unsigned char is needed because toupper is undefined for negative values, which
    // a plain char above 127 can have.
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

int SetfmtKindOf(const std::string& key) {
    if (key.size() != 3)
        return 0;
    const std::string upper = Upper(key);
    // Rows of kind 0 are not in use and are passed over, so a result of 0 means that the key is
    // unknown.
    for (int row = 0; row < SetfmtCount; ++row)
        if (TheGlobal->SetfmtKinds[row] != 0 &&
            std::strncmp(TheGlobal->SetfmtKeys[row], upper.c_str(), 3) == 0)
            return TheGlobal->SetfmtKinds[row];
    return 0;
}

// "U" or a whole number from -32000 to 32000.
bool SettingNumber(const std::string& value) {
    if (value == "U" || value == "u")
        return true;
    // A sign is not counted in the limit of six digits, and a sign alone fails. The limit also
    // keeps strtol from overflowing: "-32000" passes, while "32001" has few enough digits but
    // fails the range test.
    size_t i = value[0] == '-' || value[0] == '+' ? 1 : 0;
    if (i >= value.size() || value.size() - i > 6)
        return false;
    for (size_t k = i; k < value.size(); ++k)
        if (!std::isdigit(static_cast<unsigned char>(value[k])))
            return false;
    const long number = std::strtol(value.c_str(), nullptr, 10);
    return number >= -32000 && number <= 32000;
}

// One item read with the key at `at` (after an "N" when negated).
bool ItemCorrect(const std::string& item, size_t at, bool negated, int restricted) {
    if (item.size() < at + 3)
        return false;
    const std::string key = Upper(item.substr(at, 3));
    const std::string value = item.substr(at + 3);
    // Level 2 admits just these four keys; any other value of `restricted` sets no limit here.
    if (restricted == 2 && key != "ITB" && key != "ITC" && key != "ITR" && key != "WFS")
        return false;
    switch (SetfmtKindOf(key)) {
    case SetfmtNumber: {
        // These four number keys may stand without a value, also when negated: "CHI" and "NCHI"
        // pass, but "NCHI5" does not, because a negated key takes no value.
        const bool bare = key == "ANC" || key == "ANR" || key == "CHI" || key == "PRO";
        if (value.empty())
            return bare;
        return !negated && SettingNumber(value);
    }
    case SetfmtCharacter:
        // The value is exactly one character between single quotes, three characters in all.
        return !negated && value.size() == 3 && value[0] == '\'' && value[2] == '\'';
    case SetfmtLogical:
        // A logical setting is given by its key alone, or by "N" and the key, so anything after
        // the key is wrong.
        return value.empty();
    default:
        return false;
    }
}

bool Usable(const EntryHeader& h, bool element, int use, int subType) {
    // A filter counts as type 0, so its stored value type cannot make it pass one of the type
    // tests below.
    const int type = h.Kind == KindFilter ? 0 : h.ValueType;
    const bool coded = type == TypeSingle || type == TypeMulti;
    switch (use) {
    case 0: // rows
        switch (subType) {
        case RowsCoded:
            // A grid as a whole has no single set of coded rows; only one of its elements, such as
            // "G%a", can serve. Grid rows, in the default case, want the reverse: the whole grid
            // and no element.
            return coded && (h.Kind != KindGrid || element);
        case RowsNumeric:
            return h.Kind != KindGrid && (type == TypeReal || type == TypeInteger ||
                                          type == TypeDate || type == TypeTime);
        case RowsText:
            return h.Kind != KindGrid && (type == TypeText || type == TypeVerbatim);
        default:
            return h.Kind == KindGrid && !element;
        }
    case 1: // columns
        return coded && h.Responses > 0 && (h.Kind != KindGrid || element);
    default: // weight
        return h.Kind != KindGrid && (type == TypeSingle || type == TypeReal ||
                                      type == TypeInteger || type == TypeVerbatim);
    }
}

// The entry of a table's row or column name: its header, whether it names
// a grid element, -2 when not found.
int FindEntry(const std::string& name, EntryHeader* header, bool* element) {
    *element = false;
    int index = EntryFindByName(name.c_str(), header);
    const size_t n = name.size();
    // For "G%b" the last two characters are dropped and "G" is looked up, so the header returned
    // is that of the grid. The second search is made only when the first result is below -1.
    if (index < -1 && n >= 3 && name[n - 2] == '%') {
        index = EntryFindByName(name.substr(0, n - 2).c_str(), header);
        *element = index >= 0;
    }
    return index;
}

// Rows (or columns) of a table: the responses of a coded or grid entry, one
// for any other entry, one for none.
int SizeOf(const std::string& name) {
    if (name.empty() || name == "(grid)" || name == "{grid}")
        return 1;
    EntryHeader h{};
    bool element = false;
    // A name that cannot be found counts as size 1, so the size comparisons can go on;
    // ScanTableOne reports the missing entry separately.
    if (FindEntry(name, &h, &element) < 0)
        return 1;
    return (h.ValueType == TypeSingle || h.ValueType == TypeMulti) && h.Responses > 0 ? h.Responses
                                                                                      : 1;
}

std::string Shown(const TableHeader& table) {
    return "#" + table.Name;
}

int TableNamed(const TablesProject* project, const std::string& name) {
    // Gives the first table of that name, ignoring case; list rows of other kinds are passed over.
    for (size_t i = 0; i < project->Tables.size(); ++i)
        if (project->Tables[i].Kind == TableKindTable &&
            _stricmp(project->Tables[i].Name.c_str(), name.c_str()) == 0)
            return static_cast<int>(i);
    return -1;
}

void ScanTables(HWND owner, FaultDescriptor* d, HWND progress, void* context) {
    auto* project = static_cast<TablesProject*>(context);
    const int count = static_cast<int>(project->Tables.size());
    // One descriptor serves the whole run, so a severity above SeverityError ends the walk before
    // the next table. With 4 tables the steps show 0, 25, 50 and 75 percent; an empty list never
    // reaches the division.
    for (int i = 0; i < count && d->Severity <= SeverityError; ++i) {
        const TableHeader& table = project->Tables[static_cast<size_t>(i)];
        ScanProgressStep(progress, i * 100 / count, Shown(table).c_str());
        if (table.Kind == TableKindSyntax)
            continue;
        if (table.Kind == TableKindTable)
            ScanTableOne(owner, d, project, i);
        else
            FaultAdd(owner, d, FaultEntryTypeUnusable, SeverityError, Shown(table).c_str(),
                     nullptr);
    }
    ScanProgressStep(progress, 100, "{end}");
}
} // namespace

int CheckFormatOptions(HWND, int restricted, const char* text) {
    std::string options = text != nullptr ? text : "";
    // Trailing slashes and blanks are dropped, so they make no empty last item. An empty item
    // between two slashes remains and fails, being too short for a key.
    while (!options.empty() && (options.back() == '/' || options.back() == ' '))
        options.pop_back();
    size_t from = 0;
    while (from < options.size()) {
        size_t end = options.find('/', from);
        if (end == std::string::npos)
            end = options.size();
        std::string item = options.substr(from, end - from);
        while (!item.empty() && item.front() == ' ')
            item.erase(0, 1);
        while (!item.empty() && item.back() == ' ')
            item.pop_back();
        // A key may itself begin with "N": read the item as it stands
        // first, then as a negation.
        const bool negation = !item.empty() && (item[0] == 'N' || item[0] == 'n');
        if (!ItemCorrect(item, 0, false, restricted) &&
            !(negation && ItemCorrect(item, 1, true, restricted)))
            return -1;
        // For the last item `end` is the length of the text, so this moves past it and ends the
        // loop.
        from = end + 1;
    }
    return 0;
}

void ScanTableOne(HWND owner, FaultDescriptor* d, const TablesProject* project, int index) {
    const TableHeader& table = project->Tables[static_cast<size_t>(index)];
    const std::string shown = Shown(table);
    auto fault = [&](int number, int severity, const std::string& referenced = "") {
        FaultAdd(owner, d, number, severity, shown.c_str(),
                 referenced.empty() ? nullptr : referenced.c_str());
    };
    // The tests below depend on a known pair of value type and subtype, so a table with any other
    // pair gets this one fault and no more.
    if (!((table.ValueType == TableOrdinary && table.SubType >= RowsCoded &&
           table.SubType <= RowsGrid) ||
          (table.ValueType == TableArithmetic && table.SubType == 0))) {
        fault(FaultEntryTypeUnusable, SeverityError);
        return;
    }
    // The characters + - and * are not refused. In an arithmetic definition such a name must stand
    // in brackets or quotes, or it is cut at the operator.
    if (table.Name.empty() || table.Name.find_first_of("$[]%/'() ") != std::string::npos)
        fault(FaultTableName, SeverityError);
    const TableHeader* continued = nullptr;
    // Looks back for the nearest earlier table of the same name. Directly before this one it is
    // continued by it; further up it is a duplicate. In A, A, B, A the second A continues the
    // first and the last is a duplicate.
    for (int k = index - 1; k >= 0; --k) {
        const TableHeader& other = project->Tables[static_cast<size_t>(k)];
        if (other.Kind != TableKindTable || _stricmp(other.Name.c_str(), table.Name.c_str()) != 0)
            continue;
        if (k == index - 1)
            continued = &other;
        else
            fault(FaultTableDuplicate, SeverityError);
        break;
    }
    if (continued != nullptr && table.ValueType == TableArithmetic)
        fault(FaultTableMismatch, SeverityWarning);
    // Levels count from 0, so a project with 3 levels takes 0 to 2; without levels the field is
    // not tested.
    if (project->Levels > 0 && (table.Level < 0 || table.Level >= project->Levels))
        fault(FaultTableLevel, SeverityError);
    if (table.ValueType == TableArithmetic) {
        ScanTableArith(owner, d, project, index);
    } else {
        if (table.Rows.empty() && table.Columns.empty())
            fault(FaultTableEmpty, SeverityWarning);
        const bool gridTable = table.SubType == RowsGrid;
        // Use is the number that Usable expects: 0 rows, 1 columns, 2 weight.
        const struct {
            const std::string& Name;
            int Use;
        } references[] = {{table.Rows, 0}, {table.Columns, 1}, {table.Weight, 2}};
        for (const auto& r : references) {
            if (r.Name.empty())
                continue;
            // A grid table takes its columns from no entry of their own, so the only names
            // accepted are these placeholders, and nothing is looked up.
            if (r.Use == 1 && gridTable) {
                if (r.Name != "(grid)" && r.Name != "{grid}")
                    fault(FaultGridTableColumn, SeverityWarning, r.Name);
                continue;
            }
            EntryHeader h{};
            bool element = false;
            if (FindEntry(r.Name, &h, &element) < -1)
                fault(FaultReferenceNotFound, SeverityError, r.Name);
            else if (!Usable(h, element, r.Use, table.SubType))
                fault(FaultReferenceUnusable, SeverityError, r.Name);
        }
        // A continuation must keep the shape of the table before it: after 5 rows by 3 columns, 5
        // by 4 draws the warning.
        if (continued != nullptr && continued->ValueType == TableOrdinary &&
            (SizeOf(continued->Rows) != SizeOf(table.Rows) ||
             SizeOf(continued->Columns) != SizeOf(table.Columns)))
            fault(FaultTableMismatch, SeverityWarning);
    }
    if (CheckFormatOptions(owner, 0, table.FormatOptions.c_str()) != 0)
        fault(FaultFormatOption, SeverityWarning);
    // ScanCondition wants an entry header, so a blank one carries the table's shown name, cut to
    // fit. The filter is not examined once the severity has reached SeverityIncomplete.
    if (!table.Filter.empty() && d->Severity < SeverityIncomplete) {
        EntryHeader header{};
        lstrcpynA(header.Name, shown.c_str(), sizeof header.Name);
        ScanCondition(owner, d, &header, -1, EntryMax, table.Filter.c_str());
    }
}

void ScanTableArith(HWND owner, FaultDescriptor* d, const TablesProject* project, int index) {
    const TableHeader& table = project->Tables[static_cast<size_t>(index)];
    const std::string shown = Shown(table);
    auto fault = [&](int number, int severity, const std::string& referenced = "") {
        FaultAdd(owner, d, number, severity, shown.c_str(),
                 referenced.empty() ? nullptr : referenced.c_str());
    };
    // Reads the definition from left to right as term, operator, term and so on, without computing
    // anything. In "#A/#B*100" the terms are A, B and 100, and the two tables must have the same
    // size.
    const char* p = table.Definition.c_str();
    int tables = 0, rows = 0, columns = 0;
    while (*p == ' ')
        ++p;
    while (*p != '\0') {
        // A term: a number, or a table name.
        if (std::isdigit(static_cast<unsigned char>(*p)) || *p == '.') {
            char* end = nullptr;
            // A lone "." is no number, so strtod leaves `p` where it was; the operator test below
            // then rejects it and the loop cannot stall.
            std::strtod(p, &end);
            p = end;
        } else {
            // The "#" also lets a table name begin with a digit: "#12" is the table 12, while "12"
            // is read as a number.
            if (*p == '#')
                ++p;
            std::string name;
            if (*p == '[' || *p == '\'') {
                const char close = *p == '[' ? ']' : '\'';
                const char* end = std::strchr(p + 1, close);
                if (end == nullptr || end - p > 10) {
                    fault(FaultArithmeticFaulty, SeverityError);
                    return;
                }
                name.assign(p + 1, end);
                p = end + 1;
            } else {
                const char* end = p;
                while (*end != '\0' && std::strchr(" +-*/", *end) == nullptr)
                    ++end;
                name.assign(p, end);
                p = end;
            }
            // An empty or overlong name takes the same path as an unknown one. This also catches a
            // leading sign, as in "-#A", where the name comes out empty.
            const int other = name.size() >= 1 && name.size() <= 8 ? TableNamed(project, name) : -1;
            if (other < 0) {
                fault(FaultArithmeticFaulty, SeverityError, name);
                return;
            }
            if (other == index) {
                fault(FaultArithmeticSelf, SeverityError, name);
                return;
            }
            const TableHeader& t = project->Tables[static_cast<size_t>(other)];
            if (t.ValueType == TableOrdinary && t.SubType == RowsText)
                fault(FaultReferenceUnusable, SeverityWarning, name);
            const int r = SizeOf(t.Rows), c = SizeOf(t.Columns);
            // The first table sets the size that later ones are compared with. A mismatch is
            // recorded, but the rest of the formula is still read.
            if (tables++ == 0) {
                rows = r;
                columns = c;
            } else if (r != rows || c != columns) {
                fault(FaultTableMismatch, SeverityError, name);
            }
        }
        while (*p == ' ')
            ++p;
        // This must come before the operator test: strchr also finds the closing zero, so the end
        // of the text would pass as an operator and `p` would run past it.
        if (*p == '\0')
            break;
        if (std::strchr("*+-/", *p) == nullptr) {
            fault(FaultArithmeticFaulty, SeverityWarning);
            return;
        }
        ++p;
        while (*p == ' ')
            ++p;
        // An operator needs a term after it, so "#A +" ends here.
        if (*p == '\0') {
            fault(FaultArithmeticFaulty, SeverityError);
            return;
        }
    }
    // Reached with no tables by an empty definition or one made of numbers alone, such as "2*3".
    if (tables == 0)
        fault(FaultTableArithmeticNoTables, SeverityWarning);
}

int ScanTableList(HWND owner, TablesProject* project, FaultDescriptor* d) {
    // No progress window is passed. The caller's descriptor must come in with a severity no higher
    // than SeverityError, or no table is looked at.
    ScanTables(owner, d, nullptr, project);
    project->Severity = d->Severity;
    return d->Severity;
}

int ScanTableReferences(HWND owner, TablesProject* project, int showAlways) {
    char file[PathBufferSize];
    lstrcpynA(file, project->Path, sizeof file);
    char* name = std::strrchr(file, '\\') ? std::strrchr(file, '\\') + 1 : file;
    // The dot is sought from the file name onward, so one in a folder name is not cut: a path
    // ending in "a.b\shop" gives "shop.ktf" as the text to show.
    char* dot = std::strrchr(name, '.');
    if (dot != nullptr)
        *dot = '\0';
    const std::string shown = std::string(name) + ".ktf";
    project->Severity = ScanAndReport(owner, showAlways, "Checking table references", shown.c_str(),
                                      ScanTables, project);
    return project->Severity;
}
