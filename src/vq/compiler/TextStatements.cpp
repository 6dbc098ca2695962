// Texts of variables and tables (FL, V, H, VT, HT, BT, FT, IT and their
// GLOBAL defaults), the special texts, and PRINTTABLE, which names a table
// to print with its output name, settings and special texts.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/TextHelpers.h"
#include "vq/compiler/Compiler.h"
#include "vq/host/EngineState.h"
#include "vq/host/WorkFileStore.h"

namespace {
constexpr int MaxTargets = 100;
// Texts joined by "+" in one statement; the 41st sets error 124.
constexpr int MaxItems = 40;
constexpr int CodeSpecial = 211;
constexpr int WrongItemCount = 242;

// The text kinds of the statements by their slot: FL, V, H, VT, HT, BT, FT,
// IT and the special text.
enum Slot : int { SlotFL, SlotV, SlotH, SlotVT, SlotHT, SlotBT, SlotFT, SlotIT, SlotSpecial };
constexpr int SlotCount = 9;
// Translates a slot into the index used by textKinds and textPositions, so the order must match
// Slot.
constexpr int SlotKind[SlotCount] = {TextFL, TextV,  TextH,  TextVT,     TextHT,
                                     TextBT, TextFT, TextIT, TextSpecial};
// Where a variable entry keeps each slot's text (-1: none).
constexpr int VarTextIndex[SlotCount] = {6, 0, 1, 2, 3, 4, 5, -1, -1};
// Where a table entry keeps it.
constexpr int TableTextIndex[SlotCount] = {-1, 0, 1, 2, 3, 4, 5, 6, -1};

// The slots each statement sets, by statement code 201 to 211.
struct StatementKinds {
    bool slot[SlotCount];
};
// The row is the statement code minus 201. GLOBAL codes 251 to 260 are first lowered by 50, so
// they reach the rows up to FL and never the special text.
constexpr StatementKinds KindsOf[11] = {
    {{0, 0, 0, 0, 1, 0, 0, 0, 0}}, // HT
    {{0, 0, 0, 0, 0, 1, 0, 0, 0}}, // BT
    {{0, 0, 0, 0, 0, 0, 1, 0, 0}}, // FT
    {{0, 0, 1, 0, 0, 0, 0, 0, 0}}, // H
    {{0, 0, 0, 1, 0, 0, 0, 0, 0}}, // VT
    {{0, 1, 0, 0, 0, 0, 0, 0, 0}}, // V
    {{1, 1, 1, 0, 0, 0, 0, 0, 0}}, // X
    {{0, 0, 0, 1, 1, 0, 0, 0, 0}}, // XT
    {{0, 0, 0, 0, 0, 0, 0, 1, 0}}, // IT
    {{1, 0, 0, 0, 0, 0, 0, 0, 0}}, // FL
    {{0, 0, 0, 0, 0, 0, 0, 0, 1}}, // %
};

struct Target {
    // An ignored special text is still read and its text compiled, but no position is stored for
    // it.
    int kind; // 1 variable, 2 table, 3 special text, 4 ignored special text
    char name[32];
    // Index into specialNames and specialPositions; it may be -1 for an ignored text, where it is
    // not used.
    int special;
};

// One text statement being compiled.
struct TextStatement {
    bool slot[SlotCount];
    // Position of the text set's header in the labels file; 0 means that the slot got no text and
    // the target keeps what it has.
    int position[SlotCount];
    // vItems counts for V and FL texts, hItems for H texts; items is the number of parts joined by
    // "+".
    int vItems, hItems, items;
    std::vector<int> itemSets[SlotCount]; // the text set of every item, by slot
};

void Next() {
    ReadStatementChar(ReadNonBlank);
}

bool IsNameStart(unsigned char ch) {
    // A digit or an apostrophe passes as well; the check only decides whether a further target
    // without its prefix may follow a comma.
    return (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') ||
           ch == '_' || ch == '\'';
}

void PadName(const char* name, char field[8]) {
    std::memset(field, ' ', 8);
    // Table entries are looked up by a blank-filled field without a terminating zero; a longer
    // name is cut to 8 bytes.
    const size_t n = std::strlen(name);
    std::memcpy(field, name, n > 8 ? 8 : n);
}

int SpecialIndex(const char* name) {
    const COMRTI* c = Comrti();
    // The index found here is also the place of the text in specialPositions, so both arrays must
    // keep the same order. Case does not matter.
    for (int i = 0; i < 50; ++i)
        if (_stricmp(c->specialNames[i], name) == 0)
            return i;
    return -1;
}

bool IgnoredSpecial(const char* name) {
    const COMRTI* c = Comrti();
    // Ignore keys of several sorts share one list; those for special texts begin with "%", and the
    // three characters after it are compared without regard to case.
    for (int i = 0; i < c->ignoreCount; ++i)
        if (c->ignoreKeys[i][0] == '%' && _strnicmp(c->ignoreKeys[i] + 1, name, 3) == 0)
            return true;
    return false;
}

// Words of a text set from its header record up to and including its end
// record; false when the labels file does not hold one there.
bool ReadTextSet(int position, std::vector<int16_t>* words) {
    COMRTI* c = Comrti();
    int at = position, next = 0;
    int16_t kind = 0;
    // Walks record by record, since a set does not store its total length. The limit ends the walk
    // if the file never shows an end record. Words read before a failure stay in the vector, so it
    // is of use only after true.
    for (int guard = 0; guard < 100000; ++guard) {
        if (flgetw(TheGlobal, c->ilfUnit, at, &kind, &next) != 0)
            return false;
        words->push_back(kind);
        at = next;
        char k[2];
        std::memcpy(k, &kind, 2);
        if (k[0] == '%' && k[1] == 'E')
            return true;
        // A header is a single word without a count, so the next record follows directly.
        if (k[0] == '%' && k[1] == 'H')
            continue;
        int16_t count = 0;
        if (flgetw(TheGlobal, c->ilfUnit, at, &count, &next) != 0 || count < 0)
            return false;
        words->push_back(count);
        at = next;
        int n = 0;
        // Text records count bytes and are padded to whole words: 5 bytes take 3 words. Control
        // blocks count words already.
        if (k[1] == '*')
            n = (count + 1) / 2; // a text record: its bytes
        else if (k[0] == '<' && k[1] == '>')
            n = count; // a label-control block
        else
            return false;
        // Kept as an index because resize may move the vector's storage.
        const size_t from = words->size();
        words->resize(from + n);
        if (n > 0 && flgetwa(TheGlobal, c->ilfUnit, at, words->data() + from, n, &next) != 0)
            return false;
        // Positions are in bytes, so n words move it by twice n.
        at += 2 * n;
    }
    return false;
}

// Joins the text sets of the items into one new set; its position.
int JoinTextSets(const std::vector<int>& sets) {
    COMRTI* c = Comrti();
    std::vector<int16_t> joined;
    for (size_t i = 0; i < sets.size(); ++i) {
        std::vector<int16_t> words;
        // A set needs at least its header and end words; without them the trimming below would run
        // out of range.
        if (!ReadTextSet(sets[i], &words) || words.size() < 2) {
            SetPending(108);
            return 0;
        }
        // Three sets H a E, H b E and H c E become H a b c E: one header, one end and the pieces
        // in the order written.
        size_t first = i == 0 ? 0 : 1; // later items leave out their header
        size_t end = words.size() - (i + 1 < sets.size() ? 1 : 0); // and all but the last their end
        joined.insert(joined.end(), words.begin() + first, words.begin() + end);
    }
    // The joined set is written at the current end of output, and the sets it came from stay where
    // they are for other users.
    const int position = c->ilfPosition;
    int next = 0;
    flputwa(TheGlobal, c->ilfUnit, c->ilfPosition, joined.data(), static_cast<int>(joined.size()),
            &next);
    c->ilfPosition = next;
    return position;
}

// The texts after "=", as items joined by "+".
bool ReadTexts(TextStatement* s, bool special) {
    COMRTI* c = Comrti();
    int items = 0;
    for (;;) {
        if (++items > MaxItems) {
            SetPending(124);
            return false;
        }
        const unsigned char ch = c->currentChar;
        if (ch == '\'' || ch == '"') {
            // Tells CompileTextSet which kinds this text serves; StartTextSet then records the
            // header's position under each of them, and the loop below collects those positions.
            std::memset(c->textKinds, 0, sizeof c->textKinds);
            for (int k = 0; k < SlotCount; ++k)
                if (s->slot[k])
                    c->textKinds[SlotKind[k]] = 1;
            // Forces a header record for each quoted part, which JoinTextSets expects.
            c->setStarted = 0;
            if (CompileTextSet() != 0)
                return false;
            for (int k = 0; k < SlotCount; ++k)
                if (s->slot[k])
                    s->itemSets[k].push_back(c->textPositions[SlotKind[k]]);
            if (s->slot[SlotV] || s->slot[SlotFL])
                s->vItems += c->setItems;
            if (s->slot[SlotH])
                s->hItems += c->setItems;
        } else if (ch == '#') {
            // Tables keep no FL text, so none can be taken from one.
            if (s->slot[SlotFL]) {
                SetPending(109);
                return false;
            }
            if (special) {
                SetPending(113);
                return false;
            }
            Next();
            char name[9];
            if (ReadTableName(name) < 0) {
                c->pendingError = 51;
                return false;
            }
            TableEntry t{};
            PadName(name, t.name);
            if (rttabf(1, &t, 1) <= 0) {
                SetPending(65);
                return false;
            }
            bool any = false;
            for (int k = 0; k < SlotCount; ++k) {
                if (!s->slot[k] || TableTextIndex[k] < 0)
                    continue;
                // A table entry stores positions relative to its labelBase, with 0 for no text.
                // Adding the base makes them comparable with positions taken from quoted texts and
                // variables.
                const int p = t.texts[TableTextIndex[k]];
                if (p != 0) {
                    any = true;
                    s->itemSets[k].push_back(p + t.labelBase);
                }
            }
            // One text among the wanted slots is enough; slots the table lacks stay without a
            // position.
            if (!any) {
                SetPending(108);
                return false;
            }
            // A table of type 2 counts as a single V item. In other tables rows and columns are
            // one more than the items, so 5 rows add 4.
            if (t.type == 2)
                s->vItems = 1;
            else
                s->vItems += t.rows - 1;
            s->hItems += t.columns - 1;
        } else if (ch == '$') {
            if (s->slot[SlotIT]) {
                SetPending(109);
                return false;
            }
            if (special) {
                SetPending(113);
                return false;
            }
            Next();
            char name[32];
            if (ReadVariableName(name) < 0)
                return false;
            VarEntry v{};
            if (FindVariable(name, &v) <= 0) {
                SetPending(2);
                return false;
            }
            if (v.type == VarPunch || v.type == VarField) {
                SetPending(3);
                return false;
            }
            bool any = false;
            for (int k = 0; k < SlotCount; ++k) {
                if (!s->slot[k] || VarTextIndex[k] < 0)
                    continue;
                // Positions in a variable entry are used as they are, without a base.
                const int p = v.texts[VarTextIndex[k]];
                if (p != 0) {
                    any = true;
                    s->itemSets[k].push_back(p);
                }
            }
            if (!any) {
                SetPending(108);
                return false;
            }
            // Types from VarReal on count as one item; other variables bring one item for each
            // category. The number goes to both sides because the text may serve as V or H.
            const int count = v.type >= VarReal ? 1 : v.count;
            s->vItems += count;
            s->hItems += count;
        } else {
            SetPending(112);
            return false;
        }
        if (c->currentChar != '+')
            break;
        Next();
    }
    s->items = items;
    for (int k = 0; k < SlotCount; ++k) {
        if (!s->slot[k] || s->itemSets[k].empty())
            continue;
        // Item texts are merged into one set, while a title slot takes the set of its last part.
        // With a single part the existing set is shared and nothing is copied.
        if (s->itemSets[k].size() > 1 && (k == SlotFL || k == SlotV || k == SlotH))
            s->position[k] = JoinTextSets(s->itemSets[k]);
        else
            s->position[k] = s->itemSets[k].back();
        if (c->pendingError != 0)
            return false;
    }
    return true;
}

void ListCountLine(const char* text) {
    WriteListing(ListingWrite, text, static_cast<int>(std::strlen(text)));
}

void AssignToVariable(const TextStatement& s, VarEntry v) {
    const bool items = s.slot[SlotFL] || s.slot[SlotV] || s.slot[SlotH];
    if (items && (v.type == VarSingle || v.type == VarMulti)) {
        const int given = s.slot[SlotV] || s.slot[SlotFL] ? s.vItems : s.hItems;
        // A wrong number is reported with both counts, but the texts are stored all the same.
        if (given != v.count) {
            ReportCompileMessage(WrongItemCount);
            char line[80];
            std::snprintf(line, sizeof line, "%d items, $%s has %ld", given, v.name,
                          static_cast<long>(v.count));
            ListCountLine(line);
        }
    } else if (v.type >= VarReal && s.items != 1) {
        SetPending(102);
        return;
    }
    // Slots without a position are passed over, so the variable keeps its earlier text there.
    for (int k = 0; k < SlotCount; ++k)
        if (s.slot[k] && VarTextIndex[k] >= 0 && s.position[k] != 0)
            v.texts[VarTextIndex[k]] = s.position[k];
    // A V text is the variable's FL text as well.
    if (s.slot[SlotV] && !s.slot[SlotFL] && s.position[SlotV] != 0)
        v.texts[VarTextIndex[SlotFL]] = s.position[SlotV];
    // v is a local copy; nothing reaches the stored entry before this call.
    rtvarf(&v, 1);
}

void AssignToTable(const TextStatement& s, TableEntry t) {
    CopyFormats(&t);
    char name[9];
    FieldToString(name, t.name, 8);
    const bool continuation = TableSetting("CON") != 0;
    char line[80];
    if (s.slot[SlotV]) {
        const bool distribution = t.type == 2;
        // A distribution takes exactly one V item. Any other table needs one item fewer than it
        // has rows: 5 rows fit 4 items.
        const bool fits = distribution ? s.vItems == 1 : t.rows == s.vItems + 1;
        if (!fits) {
            ReportCompileMessage(WrongItemCount);
            if (distribution)
                std::snprintf(line, sizeof line, "%d items, #%.8s has %d", s.vItems, name, 0);
            else
                std::snprintf(line, sizeof line, "%d items, #%.8s has %dL", s.vItems, name,
                              t.rows - 1);
            ListCountLine(line);
        }
    }
    if (s.slot[SlotH] && t.columns != s.hItems + 1) {
        ReportCompileMessage(WrongItemCount);
        std::snprintf(line, sizeof line, "%d items, #%.8s has %dL", s.hItems, name, t.columns - 1);
        ListCountLine(line);
    }
    for (int k = 0; k < SlotCount; ++k) {
        if (!s.slot[k] || TableTextIndex[k] < 0 || s.position[k] == 0)
            continue;
        // While CON is set, H, VT, HT, BT and IT texts are not stored in the table; V and FT texts
        // are.
        if (continuation &&
            (k == SlotH || k == SlotVT || k == SlotHT || k == SlotBT || k == SlotIT))
            continue;
        // Turned back into a position relative to the table's labelBase, the reverse of what
        // ReadTexts does.
        t.texts[TableTextIndex[k]] = s.position[k] - t.labelBase;
        if (k == SlotBT)
            t.filterCode = 0;
    }
    rttabf(2, &t, 1);
}

void WriteSpecialsRecord() {
    COMRTI* c = Comrti();
    // Fifty 32-bit positions fill exactly these hundred words.
    int16_t words[100];
    std::memcpy(words, c->specialPositions, sizeof words);
    // Each change writes a complete new record, and specialsRecord then points to the latest one.
    WriteLabelRecord(6, words, &c->specialsRecord);
}

// GLOBAL texts: "$" or "#", then UNSET or "=" and the texts.
void CompileGlobal(TextStatement* s) {
    COMRTI* c = Comrti();
    const unsigned char side = c->currentChar;
    if (side != '$' && side != '#') {
        SetPending(106);
        return;
    }
    Next();
    // Both arrays are indexed by slot, and the loops below stop before the special text, which has
    // no GLOBAL form.
    int* texts = side == '$' ? c->globalVarTexts : c->globalTableTexts;
    if (MatchKeyword("UNSET")) {
        for (int k = 0; k < 8; ++k)
            if (s->slot[k])
                texts[k] = 0;
        if (side == '$') {
            // UNSET of either FL or V clears both counts, unlike setting a text, where each count
            // follows its own slot.
            if (s->slot[SlotFL] || s->slot[SlotV])
                c->globalVarCounts[0] = c->globalVarCounts[1] = 0;
            if (s->slot[SlotH])
                c->globalVarCounts[2] = 0;
        } else {
            if (s->slot[SlotV])
                c->globalTableCounts[0] = 0;
            if (s->slot[SlotH])
                c->globalTableCounts[1] = 0;
        }
    } else {
        if (c->currentChar != '=') {
            SetPending(182);
            return;
        }
        Next();
        if (!ReadTexts(s, false))
            return;
        for (int k = 0; k < 8; ++k)
            if (s->slot[k])
                texts[k] = s->position[k];
        // Each item count changes with its own text only: a GLOBAL title
        // leaves the V and H texts matching as they did.
        if (side == '#') {
            if (s->slot[SlotV])
                c->globalTableCounts[0] = s->vItems;
            if (s->slot[SlotH])
                c->globalTableCounts[1] = s->hItems;
            if (s->slot[SlotBT])
                c->filterCode = 0;
        } else {
            if (s->slot[SlotFL])
                c->globalVarCounts[0] = s->vItems;
            if (s->slot[SlotV])
                c->globalVarCounts[1] = s->vItems;
            if (s->slot[SlotH])
                c->globalVarCounts[2] = s->hItems;
        }
    }
    if (side == '#' && s->slot[SlotBT])
        c->stage.filterText = 0; // the filter's text is the GLOBAL BT no longer
    // The statement must end at a comma, which is left for the caller to step over.
    if (c->currentChar != ',')
        SetPending(44);
}

bool ReadTargets(TextStatement* s, std::vector<Target>* targets) {
    COMRTI* c = Comrti();
    const int code = c->statementCode;
    // A statement that starts with "=" names no target and applies to the variable or table
    // defined last.
    if (c->currentChar == '=') {
        Target t{};
        if (c->lastDefinedKind == 1) {
            if (s->slot[SlotIT]) {
                SetPending(109);
                return false;
            }
            // A positive number refers to a variable, a negative one to a data location, and 0
            // means that nothing was defined; the last two end in different errors.
            const VarEntry* v =
                c->lastDefinedVariable > 0 ? VariableAt(c->lastDefinedVariable) : nullptr;
            if (c->lastDefinedVariable < 0) {
                SetPending(101); // a data location takes no texts
                return false;
            }
            if (v == nullptr) {
                SetPending(111);
                return false;
            }
            if (v->type == VarPunch || v->type == VarField) {
                SetPending(101);
                return false;
            }
            t.kind = 1;
            std::memcpy(t.name, v->name, sizeof v->name);
            t.name[sizeof t.name - 1] = '\0';
        } else if (c->lastDefinedKind == 2) {
            if (s->slot[SlotFL]) {
                SetPending(109);
                return false;
            }
            t.kind = 2;
            std::memcpy(t.name, c->lastDefinedTable, 8);
            // The stored table name is 8 bytes without a terminating zero, so one is added here.
            t.name[8] = '\0';
        } else {
            SetPending(111);
            return false;
        }
        targets->push_back(t);
    } else {
        int kind = 0;
        if (code == CodeSpecial)
            kind = 3;
        else if (c->currentChar == '$')
            kind = 1;
        else if (c->currentChar == '#')
            kind = 2;
        else {
            SetPending(106);
            return false;
        }
        if (kind == 1 && s->slot[SlotIT]) {
            SetPending(109);
            return false;
        }
        if (kind == 2 && s->slot[SlotFL]) {
            SetPending(109);
            return false;
        }
        // The prefix may be left out after the first name, so "$a, b" names two variables. Kinds
        // cannot be mixed: "$a, #b" fails because "#" is neither the expected prefix nor the start
        // of a name.
        for (;;) {
            if ((kind == 1 && c->currentChar == '$') || (kind == 2 && c->currentChar == '#') ||
                (kind == 3 && c->currentChar == '%'))
                Next();
            else if (!IsNameStart(c->currentChar) && !(kind == 3 && targets->empty())) {
                SetPending(106);
                return false;
            }
            if (targets->size() == MaxTargets) {
                SetPending(105);
                return false;
            }
            Target t{};
            t.kind = kind;
            if (kind == 1) {
                if (ReadVariableName(t.name) < 0)
                    return false;
                // Names are checked while the list is read, so an unknown one ends the statement
                // before its texts are compiled.
                VarEntry v{};
                if (FindVariable(t.name, &v) <= 0) {
                    SetPending(2);
                    return false;
                }
                if (v.type == VarPunch || v.type == VarField) {
                    SetPending(101);
                    return false;
                }
            } else if (kind == 2) {
                if (ReadTableName(t.name) < 0) {
                    c->pendingError = 51;
                    return false;
                }
                TableEntry e{};
                PadName(t.name, e.name);
                if (rttabf(1, &e, 1) <= 0) {
                    SetPending(65);
                    return false;
                }
            } else {
                if (ReadCode3(t.name) < 0) {
                    c->pendingError = 74;
                    return false;
                }
                t.special = SpecialIndex(t.name);
                // Tested before the index, so that an ignored name is accepted even when it is not
                // among specialNames.
                if (IgnoredSpecial(t.name))
                    t.kind = 4;
                else if (t.special < 0) {
                    SetPending(74);
                    return false;
                }
            }
            targets->push_back(t);
            if (c->currentChar != ',')
                break;
            Next();
        }
        if (c->currentChar != '=') {
            SetPending(182);
            return false;
        }
    }
    Next();
    return true;
}

void CompileOneText() {
    COMRTI* c = Comrti();
    const int code = c->statementCode;
    TextStatement s{};
    const bool global = code >= 251;
    const int base = global ? code - 50 : code;
    for (int k = 0; k < SlotCount; ++k)
        s.slot[k] = KindsOf[base - 201].slot[k];
    if (global) {
        CompileGlobal(&s);
        return;
    }
    std::vector<Target> targets;
    // Targets come first in the statement. The texts are then compiled once, and all targets share
    // the resulting positions.
    if (!ReadTargets(&s, &targets))
        return;
    // The first target decides for the list, since special texts cannot stand together with
    // variables or tables.
    const bool special = targets.front().kind >= 3;
    if (!ReadTexts(&s, special))
        return;
    for (const Target& t : targets) {
        if (c->pendingError != 0 || CompileStopped())
            return;
        if (t.kind == 1) {
            VarEntry v{};
            // The entry is read again for each target, so a name listed twice builds on what the
            // first assignment stored.
            if (FindVariable(t.name, &v) > 0)
                AssignToVariable(s, v);
        } else if (t.kind == 2) {
            TableEntry e{};
            PadName(t.name, e.name);
            if (rttabf(1, &e, 1) > 0)
                AssignToTable(s, e);
        } else if (t.kind == 3) {
            // A special text is one quoted text and cannot be joined with "+".
            if (s.items != 1) {
                SetPending(102);
                return;
            }
            c->specialPositions[t.special] = s.position[SlotSpecial];
            WriteSpecialsRecord();
        }
    }
    if (c->pendingError == 0 && c->currentChar != ',')
        SetPending(44);
}

// The special texts list of "(RS=" into the table's own record.
bool ReadSpecialList(TableEntry* t) {
    COMRTI* c = Comrti();
    int32_t positions[50];
    std::memcpy(positions, c->specialPositions, sizeof positions);
    // A table with its own record starts from that one, otherwise from the special texts now in
    // force, so texts not named in the list keep their positions.
    if (t->specials != 0) {
        int16_t words[102];
        int next = 0;
        // The record is accepted only with its "%D" marker and a count of 100 words; otherwise the
        // positions copied above are kept.
        if (flgetwa(TheGlobal, c->ilfUnit, t->specials + t->labelBase, words, 102, &next) == 0 &&
            std::memcmp(words, "%D", 2) == 0 && words[1] == 100) {
            std::memcpy(positions, words + 2, sizeof positions);
            for (int32_t& p : positions)
                if (p != 0)
                    p += t->labelBase;
        }
    }
    for (;;) {
        if (c->currentChar != '%') {
            SetPending(74);
            return false;
        }
        Next();
        char name[4];
        if (ReadCode3(name) < 0) {
            c->pendingError = 74;
            return false;
        }
        const int k = SpecialIndex(name);
        if (k < 0) {
            SetPending(74);
            return false;
        }
        // A name in the list takes over the position now in force for that text, which may be 0.
        positions[k] = c->specialPositions[k];
        if (c->currentChar == ')')
            break;
        if (c->currentChar != '/') {
            SetPending(187);
            return false;
        }
        Next();
    }
    Next();
    // The record holds positions relative to the table's labelBase; 0 is left alone because it
    // means no text.
    for (int32_t& p : positions)
        if (p != 0)
            p -= t->labelBase;
    int16_t words[100];
    std::memcpy(words, positions, sizeof words);
    int position = 0;
    WriteLabelRecord(6, words, &position);
    t->specials = position - t->labelBase;
    // The entry is saved at once, so the change stays even if a later option of the same table
    // fails.
    rttabf(2, t, 1);
    return true;
}

// The last whole character within n bytes of a text in the run's form.
int WholeCharacters(const char* text, int n) {
    const vqvars* vq = TheEngine();
    if (vq != nullptr && vq->unicodeText != 0) {
        // Looks at the byte after the cut, so the text must have at least n + 1 bytes. With n = 20
        // and a three-byte character at 18, bytes 20 and 19 are continuations and the result is
        // 18.
        while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80)
            --n;
        return n;
    }
    int i = 0;
    // Double-byte text is walked from its start, because a trail byte cannot be told from a lead
    // byte by its value.
    while (i < n) {
        const int step = IsDBCSLeadByte(static_cast<unsigned char>(text[i])) ? 2 : 1;
        if (i + step > n)
            break;
        i += step;
    }
    return i;
}

void CompileOnePrintTable() {
    COMRTI* c = Comrti();
    if (c->currentChar != '#') {
        SetPending(185);
        return;
    }
    Next();
    char name[9];
    if (ReadTableName(name) < 0) {
        c->pendingError = 51;
        return;
    }
    TableEntry t{};
    PadName(name, t.name);
    if (rttabf(1, &t, 1) <= 0) {
        SetPending(65);
        return;
    }
    // Lets a following text statement that begins with "=" apply to this table.
    c->lastDefinedKind = 2;
    std::memcpy(c->lastDefinedTable, t.name, 8);
    static char output[2001];
    std::memset(output, ' ', 2000);
    // Without an ID option the table's own name is the output name.
    std::memcpy(output, t.name, 8);
    // Cleared for each table, because the count below decides how many option words go into its
    // record.
    c->changedOptionWords = 0;
    for (;;) {
        // Options may come in any order and more than once; a later ID replaces the earlier name
        // completely.
        if (MatchKeyword("(ID=")) {
            if (c->currentChar != '\'') {
                SetPending(38);
                return;
            }
            // The output name as written: a string literal, not a name.
            std::string literal;
            if (CompileStringLiteral(&literal) < 0)
                return;
            // Blanks first, so that a shorter name leaves nothing of the previous one behind.
            std::memset(output, ' ', 2000);
            std::memcpy(output, literal.data(), std::min<size_t>(literal.size(), 2000));
            if (c->currentChar != ')') {
                SetPending(40);
                return;
            }
            Next();
        } else if (MatchKeyword("(FORMAT") || MatchKeyword("(F")) {
            if (c->currentChar != '=') {
                SetPending(182);
                return;
            }
            Next();
            if (ReadFormatSettings(0) != 0)
                return;
            if (c->currentChar != ')') {
                SetPending(40);
                return;
            }
            Next();
        } else if (MatchKeyword("(RS=")) {
            if (!ReadSpecialList(&t))
                return;
        } else {
            break;
        }
    }
    // One code word, 4 for the table name, 10 for the output name and one for the option count,
    // then the options. These sizes give the offsets 1, 5, 15 and 16 used below; 3 option words
    // make 19 in all.
    std::vector<int16_t> words(1 + 4 + 10 + 1 + c->changedOptionWords);
    words[0] = 201;
    std::memcpy(&words[1], t.name, 8);
    char cut[20];
    std::memset(cut, ' ', 20);
    // The record has room for 20 bytes of the output name. The cut falls between characters, and
    // the bytes left over stay blank.
    std::memcpy(cut, output, WholeCharacters(output, 20));
    std::memcpy(&words[5], cut, 20);
    words[15] = static_cast<int16_t>(c->changedOptionWords);
    std::memcpy(&words[16], c->changedOptions, 2 * c->changedOptionWords);
    EmitRawWords(words.data(), static_cast<int>(words.size()));
    if (c->currentChar != ',')
        SetPending(44);
}
} // namespace

void CompileTextDefinition(int inDeclarations) {
    COMRTI* c = Comrti();
    for (;;) {
        const int code = c->statementCode;
        // ReadStatementKeyword supplies the next code, so a run of text statements is handled here
        // until another kind of statement appears.
        if (!((code >= 201 && code <= 211) || (code >= 251 && code <= 260)) || CompileStopped())
            return;
        CompileOneText();
        // The comma is stepped over only after a text without errors; otherwise the next keyword
        // is read from where the failed statement stopped.
        if (c->pendingError == 0 && !CompileStopped())
            Next();
        ReadStatementKeyword();
        // Among declarations one statement is compiled per call, except that special texts let the
        // loop go on.
        if (inDeclarations && code != CodeSpecial)
            return;
    }
}

void CompilePrintTable() {
    COMRTI* c = Comrti();
    // Consecutive PRINTTABLE statements are taken in one call, each with its own record; the loop
    // ends at the first code outside 300 to 399.
    while (c->statementCode >= 300 && c->statementCode <= 399 && !CompileStopped()) {
        CompileOnePrintTable();
        if (c->pendingError == 0 && !CompileStopped())
            Next();
        ReadStatementKeyword();
    }
}
