// The cross reference listed at a stage's end with XREF: the labels jumped
// to, the variables used and the tables, each with the script lines that
// refer to it.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "vq/compiler/Compiler.h"
#include "vq/host/WorkFileStore.h"

namespace {
void List(const std::string& line) {
    WriteListing(ListingWrite, line.c_str(), static_cast<int>(line.size()));
}

// The head of an entry and its script lines, `perLine` to a line; further
// lines begin with 16 blanks.  A line repeated right after itself is listed
// once.
void ListWithLines(const std::string& head, const std::vector<int>& lines, int perLine) {
    std::string text = head;
    int onLine = 0;
    int previous = -1;
    char number[16];
    for (int line : lines) {
        if (line == previous)
            continue;
        previous = line;
        if (onLine == perLine) {
            List(text);
            text = std::string(16, ' ');
            onLine = 0;
        }
        std::snprintf(number, sizeof number, "%7ld", static_cast<long>(line));
        text += number;
        ++onLine;
    }
    List(text);
}

// The script lines of every variable (kind 1) and table (kind 2) from the
// records of unit 56.
void ReadRecords(COMRTI* c, std::vector<std::vector<int>>* variables,
                 std::vector<std::vector<int>>* tables) {
    for (int at = 1; at < c->crossRefPosition;) {
        int16_t head[2];
        int32_t line = 0;
        int next = 0;
        flgetwa(TheGlobal, UnitCrossRef, at, head, 2, &next);
        flgeti(TheGlobal, UnitCrossRef, next, &line, &next);
        at = next;
        std::vector<std::vector<int>>* into = head[0] == 1   ? variables
                                              : head[0] == 2 ? tables
                                                             : nullptr;
        if (into != nullptr && head[1] >= 1 && head[1] < static_cast<int>(into->size()))
            (*into)[static_cast<size_t>(head[1])].push_back(line);
    }
}

void ListLabels(COMRTI* c) {
    if (c->userOriginCount == 0)
        return;
    std::vector<std::vector<int>> jumps(static_cast<size_t>(c->labelCount) + 1);
    for (int k = 1; k <= c->userOriginCount; ++k) {
        int h = k, label = 0;
        RTPOSD(3, &h, &label, nullptr);
        if (label >= 1 && label <= c->labelCount)
            jumps[static_cast<size_t>(label)].push_back(c->originLine);
    }
    List("Name        Addr");
    List("----        ----");
    for (int n = 1; n <= c->labelCount; ++n) {
        if (jumps[static_cast<size_t>(n)].empty())
            continue;
        int label = n, destination = 0;
        char name[8] = {};
        RTPOSD(0, &label, &destination, name);
        char head[32];
        std::snprintf(head, sizeof head, "%.8s%8ld", name, static_cast<long>(destination));
        ListWithLines(head, jumps[static_cast<size_t>(n)], 9);
    }
}

void ListVariables(const std::vector<std::vector<int>>& lines) {
    const int count = VariableCount();
    if (count == 0)
        return;
    static const char Letters[] = "SMWILFCJ";
    List("Name     T   Len   Address");
    List("----     -   ---   -------");
    for (int n = 1; n <= count; ++n) {
        // An array has one entry of its own here, so no entry follows it to
        // be passed over.
        const VarEntry* v = VariableAt(n);
        if (!v->used)
            continue;
        char head[80];
        const char letter = v->type >= 1 && v->type <= 8 ? Letters[v->type - 1] : ' ';
        std::snprintf(head, sizeof head, "%8s %c%6hd%6ld/%3hd", v->name, letter, v->count,
                      static_cast<long>(v->wordPosition), v->firstBit);
        ListWithLines(head, lines[static_cast<size_t>(n)], 7);
    }
}

void ListTables(const std::vector<std::vector<int>>& lines) {
    const int count = TableCount();
    if (count == 0)
        return;
    static const char Kinds[] = "S/US/WD/UD/WD/E";
    List("Name     Type  Len   Address");
    List("----     ----  ---   -------");
    for (int n = 1; n <= count; ++n) {
        const TableEntry* t = TableAt(n);
        const int kind = t->cellKind >= 1 && t->cellKind <= 5 ? t->cellKind : 1;
        char head[64];
        std::snprintf(head, sizeof head, "%.8s %.3s%6ld%10ld", t->name, Kinds + 3 * (kind - 1),
                      static_cast<long>(t->rows) * t->columns, static_cast<long>(t->spacePosition));
        ListWithLines(head, lines[static_cast<size_t>(n)], 7);
    }
}
} // namespace

void ListCrossReference() {
    COMRTI* c = Comrti();
    std::vector<std::vector<int>> variables(static_cast<size_t>(VariableCount()) + 1);
    std::vector<std::vector<int>> tables(static_cast<size_t>(TableCount()) + 1);
    ReadRecords(c, &variables, &tables);
    List("Cross reference");
    ListLabels(c);
    ListVariables(variables);
    ListTables(tables);
}
