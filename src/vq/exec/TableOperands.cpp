// Tables as operands of a manipulation: a stored table or the real
// accumulator narrowed to a part, loaded into the work array, combined with
// it cell by cell and stored back; cells changed by value (%TEX, %TVAL,
// %TNEG); constants records; the functions of the work array (element-wise,
// RNK, STA, TSTA, TSUM to TMED); and the value lists of statistics tables,
// searched through an index kept beside each list.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/EngineCatalogues.h"
#include "core/GlobalRecord.h"
#include "core/Messages.h"
#include "vq/exec/ExecOperations.h"
#include "vq/exec/ExecRecord.h"
#include "vq/exec/TableFunctions.h"
#include "vq/exec/TablesStore.h"
#include "vq/host/EngineState.h"
#include "vq/host/RunLog.h"
#include "vq/host/RunMessages.h"
#include "vq/host/RunServices.h"
#include "vq/host/WorkFileStore.h"

namespace {
int32_t I32(const int16_t* w) {
    return WordsToInt32(w);
}

int Planes(int kind) {
    return kind == 2 || kind == 4 ? 2 : kind == 5 ? 3 : 1;
}

// Words of one value of a cell.
int Stride(int kind) {
    return kind <= 2 ? 2 : 4;
}

// How the load, combine and store walk the cells of the operand.
struct Walk {
    int kind = 1;
    int32_t position = 0; // word of the next cell; 0: the scratch value
    int64_t plane2 = -1, plane3 = -1;
    int32_t count = 0;
    int32_t perPlane = 1;
    int32_t innerSize = 1, innerCount = 1;
    int stride = 2;
};

// A variable's index, counted from 0 in the data, as a position from 1;
// 0 when it lies outside 1..limit.
int32_t VariableIndex(COMTXI* x, int32_t operand, int32_t limit) {
    const int v = -operand;
    if (v < 1 || v > x->entries)
        return 0;
    const int64_t value = int64_t{VariableInt(x, v)} + 1;
    return value >= 1 && value <= limit ? static_cast<int32_t>(value) : 0;
}

// Turns the operand and its selectors into the walk.  False for damaged
// code: a part outside its table or the tables area, or a walk longer than
// the work array.
bool ArrayElementOperand(COMTXI* x, bool store, Walk* w) {
    const TableOperandState& t = x->tableOperand;
    *w = Walk{};
    if (t.scalar) {
        w->kind = t.scalarKind;
        w->count = t.scalarCount * Planes(t.scalarKind);
        w->perPlane = w->count;
        w->innerCount = w->innerSize = 1;
        x->scratch = x->real;
        return w->count >= 0 && w->count <= x->manipCells;
    }
    w->kind = t.kind;
    if (t.kind < 1 || t.kind > 5 || t.d1 < 1 || t.d2 < 1)
        return false;
    const int64_t cells = int64_t{t.d1} * t.d2;
    const int32_t base = static_cast<int32_t>((int64_t{t.position} + 1) / 2);
    w->stride = Stride(t.kind);
    bool outside = false;
    int64_t first = 1;
    if (t.hasCells) {
        w->innerSize = static_cast<int32_t>(cells);
        first = t.first;
        int64_t last = t.last;
        if (first < 0) {
            first = last = VariableIndex(x, t.first, static_cast<int32_t>(cells));
            outside = first == 0;
        }
        if (!outside && (first < 1 || last > cells || last < first))
            return false;
        w->perPlane = static_cast<int32_t>(last - first + 1);
        w->innerCount = w->innerSize;
    } else {
        int64_t f1 = 1, l1 = t.d1, f2 = 1, l2 = t.d2;
        if (t.hasRanges) {
            f1 = t.first1;
            l1 = t.last1;
            f2 = t.first2;
            l2 = t.last2;
            if (f1 < 0) {
                f1 = l1 = VariableIndex(x, t.first1, t.d1);
                outside = outside || f1 == 0;
            }
            if (f2 < 0) {
                f2 = l2 = VariableIndex(x, t.first2, t.d2);
                outside = outside || f2 == 0;
            }
        }
        if (!outside && (f1 < 1 || l1 > t.d1 || l1 < f1 || f2 < 1 || l2 > t.d2 || l2 < f2))
            return false;
        w->innerSize = t.d1;
        w->innerCount = static_cast<int32_t>(l1 - f1 + 1);
        w->perPlane = static_cast<int32_t>(w->innerCount * (l2 - f2 + 1));
        first = f1 + int64_t{t.d1} * (f2 - 1);
    }
    if (outside) {
        // A data value out of range: the operand is one missing scalar.
        ReportCodeError(EmTablePartIdOutRange);
        ++x->executionErrors;
        w->perPlane = w->innerCount = 1;
        w->count = Planes(t.kind);
        x->scratch = MissingReal;
        w->position = 0;
        return w->count <= x->manipCells;
    }
    // The whole table must lie inside the tables area.
    const int64_t end = base + cells * w->stride * Planes(t.kind) - 1;
    if (base < 1 || (x->tablesBlocks > 0 && end > int64_t{x->tablesBlocks} * 256))
        return false;
    const int64_t position = base + w->stride * first - w->stride;
    const int64_t planeWords = cells * w->stride;
    w->position = static_cast<int32_t>(position);
    w->count = w->perPlane * Planes(t.kind);
    w->plane2 = Planes(t.kind) >= 2 ? position + planeWords : position;
    w->plane3 = Planes(t.kind) == 3 ? position + 2 * planeWords : -1;
    if (t.hasPlane) {
        if (t.plane == 1)
            w->position = static_cast<int32_t>(w->plane2);
        else if (t.plane == 2)
            w->plane2 = position;
        if (store)
            w->count = w->perPlane;
    }
    return w->count <= x->manipCells;
}

// Reads (or writes) the cell at the walk's position as the kind stores it.
double ReadCell(COMTXI* x, const Walk& w) {
    x->cellPosition = w.position;
    double v = 0.0;
    TableCellValue(w.kind <= 2 ? 1 : 3, &v);
    return v;
}

void WriteCell(COMTXI* x, const Walk& w, double v) {
    x->cellPosition = w.position;
    TableCellValue(w.kind <= 2 ? 2 : 4, &v);
}

// Moves to the cell after element i (1-based); false once the planes are
// used up.
bool Advance(Walk* w, int32_t i) {
    if (w->position <= 0)
        return true;
    if (i == w->perPlane) {
        w->position = static_cast<int32_t>(w->plane2);
    } else if (i == 2 * w->perPlane) {
        if (w->plane3 < 0)
            return false;
        w->position = static_cast<int32_t>(w->plane3);
    } else if (i % w->innerCount == 0) {
        w->position += (w->innerSize - w->innerCount + 1) * w->stride;
    } else {
        w->position += w->stride;
    }
    return true;
}

int LoadCombineStore(COMTXI* x, int opcode, int op) {
    Walk w;
    if (x->manip == nullptr || !ArrayElementOperand(x, opcode == 126, &w))
        return StateFaultyCode;
    const int32_t saved = x->cellPosition;
    bool exhausted = false;
    for (int32_t i = 1; i <= w.count; ++i) {
        double& e = x->manip[i - 1];
        if (opcode == 126) {
            WriteCell(x, w, e);
        } else {
            const double cell = exhausted ? 0.0 : ReadCell(x, w);
            if (opcode == 121) {
                e = cell;
            } else if (e == MissingReal || cell == MissingReal) {
                e = MissingReal;
            } else if (op == 1) {
                e += cell;
            } else if (op == 2) {
                e -= cell;
            } else if (op == 3) {
                e *= cell;
            } else if (op == 4 && e != 0.0) {
                if (cell == 0.0) {
                    char number[24];
                    std::snprintf(number, sizeof number, "%ld", static_cast<long>(i));
                    NoteEngineMessageText(EngineOwner(TheEngine()),
                                          EmTableManipulationDivideZeroCell, number,
                                          static_cast<int>(std::strlen(number)));
                    ++x->executionErrors;
                    e = MissingReal;
                } else {
                    e /= cell;
                }
            }
            if (e != MissingReal && !std::isfinite(e))
                e = MissingReal;
        }
        if (!exhausted && !Advance(&w, i)) {
            if (opcode == 126)
                break;
            exhausted = true;
        }
    }
    x->cellPosition = saved;
    return StateGoOn;
}

// A double whose first and fourth words are 0xFFFF marks a text.
bool IsTextMarker(double v) {
    uint16_t words[4];
    std::memcpy(words, &v, 8);
    return words[0] == 0xFFFF && words[3] == 0xFFFF;
}

double TextMarker(int16_t a, int16_t b) {
    const uint16_t words[4] = {0xFFFF, static_cast<uint16_t>(a), static_cast<uint16_t>(b), 0xFFFF};
    double v;
    std::memcpy(&v, words, 8);
    return v;
}

// %TEX, %TVAL and %TNEG over the first n cells' elements.
int ChangeByValue(COMTXI* x, const int16_t* in) {
    const int opcode = in[0];
    const int kind = opcode == 117 ? in[5] : in[3];
    const int64_t n = int64_t{I32(in + 1)} * Planes(kind);
    if (x->manip == nullptr || n < 0 || n > x->manipCells)
        return StateFaultyCode;
    const double low = x->valueStack[1], high = x->valueStack[2];
    const double value = opcode == 118 ? x->valueStack[3] : 0.0;
    ResetStacks(x);
    for (int64_t i = 0; i < n; ++i) {
        double& e = x->manip[i];
        if (IsTextMarker(e) || e < low || e > high)
            continue;
        if (opcode == 117)
            e = TextMarker(in[3], in[4]);
        else if (opcode == 118)
            e = value;
        else if (e != MissingReal)
            e = -e;
    }
    return StateGoOn;
}

// A constants record of the labels file into the work array.
int LoadConstants(COMTXI* x, const int16_t* in) {
    const int32_t position = I32(in + 1);
    const int32_t n = I32(in + 3);
    const int kind = in[5];
    const bool twice = kind == 2 || kind == 4 || kind == 5;
    if (x->manip == nullptr || n < 0 || int64_t{n} * (twice ? 2 : 1) > x->manipCells)
        return StateFaultyCode;
    constexpr int LabelsUnit = 52;
    char tag[2] = {};
    int next = 0;
    bool ok = position >= 1 && flgets(TheGlobal, LabelsUnit, position, tag, 2, &next) == 0 &&
              tag[0] == '%' && tag[1] == 'R';
    if (ok && n > 0)
        ok = flgets(TheGlobal, LabelsUnit, position + 8, x->manip, 8 * n, &next) == 0;
    if (!ok) {
        LogEngineMessageText(TheGlobal, EmDiskFileError, "CONSTANTS", 9);
        return StateFaultyCode;
    }
    if (twice)
        std::memcpy(x->manip + n, x->manip, sizeof(double) * static_cast<size_t>(n));
    return StateGoOn;
}

int ExecTableOperand(COMTXI* x, const int16_t* in) {
    TableOperandState& t = x->tableOperand;
    switch (in[0]) {
    case 128:
        t = TableOperandState{};
        t.position = I32(in + 1);
        t.d1 = in[3];
        t.d2 = in[4];
        t.kind = in[5];
        return StateGoOn;
    case 180:
        t = TableOperandState{};
        t.scalar = true;
        t.scalarCount = I32(in + 1);
        t.scalarKind = in[3];
        return StateGoOn;
    case 123:
        t.hasPlane = true;
        t.plane = in[1];
        return StateGoOn;
    case 124:
        t.hasRanges = true;
        t.first1 = I32(in + 1);
        t.first2 = I32(in + 3);
        t.last1 = in[5];
        t.last2 = in[6];
        return StateGoOn;
    case 125:
        t.hasCells = true;
        t.first = I32(in + 1);
        t.last = I32(in + 3);
        return StateGoOn;
    case 121:
    case 126:
        return LoadCombineStore(x, in[0], 0);
    case 122:
        if (in[1] < 1 || in[1] > 4)
            return StateFaultyCode;
        return LoadCombineStore(x, 122, in[1]);
    case 117:
    case 118:
    case 119:
        return ChangeByValue(x, in);
    case 120:
        return LoadConstants(x, in);
    default:
        return StateFaultyCode;
    }
}

// ---- Functions of the work array -----------------------------------------

// RNK: descending ranks, shared by equal values, with gaps.
int RankElements(COMTXI* x, double* e, int64_t n, int kind) {
    std::vector<int64_t> order;
    try {
        order.reserve(static_cast<size_t>(n));
    } catch (const std::bad_alloc&) {
        LogEngineMessageText(TheGlobal, EmNotEnoughRam, "%RNK", 4);
        ++x->faultCount;
        return StateStop;
    }
    for (int64_t i = 0; i < n; ++i)
        if (e[i] != MissingReal)
            order.push_back(i);
    std::stable_sort(order.begin(), order.end(),
                     [e](int64_t a, int64_t b) { return e[a] > e[b]; });
    const bool twoPlanes = Planes(kind) >= 2;
    size_t k = 0;
    while (k < order.size()) {
        const double v = e[order[k]];
        size_t end = k;
        while (end < order.size() && e[order[end]] == v)
            ++end;
        const double rank = static_cast<double>(k + 1);
        for (size_t j = k; j < end; ++j) {
            e[order[j]] = rank;
            if (twoPlanes)
                e[order[j] + n] = rank;
        }
        k = end;
    }
    return StateGoOn;
}

// STA over one plane of 4k elements at e: results into e[4k..8k).
void PlaneStatistics(double* e, int64_t k, const double* divisors) {
    for (int64_t i = 0; i < k; ++i) {
        const double b1 = e[k + i], b2 = e[2 * k + i], b3 = e[3 * k + i];
        double* out = e + 4 * k;
        out[i] = out[k + i] = out[2 * k + i] = out[3 * k + i] = MissingReal;
        if (b1 == MissingReal || b2 == MissingReal || b3 == MissingReal)
            continue;
        if (b1 > 0)
            out[i] = b2 / b1;
        if (b1 > 1) {
            const double var = (b3 - b2 * b2 / b1) / (b1 - 1);
            const double divisor = divisors[i];
            if (var > 0) {
                out[k + i] = std::sqrt(var);
                if (divisor != MissingReal && divisor > 0) {
                    out[3 * k + i] = var / divisor;
                    out[2 * k + i] = std::sqrt(out[3 * k + i]);
                }
            } else {
                out[k + i] = out[2 * k + i] = out[3 * k + i] = 0;
            }
        }
    }
}

int Statistics(COMTXI* x, double* e, int64_t n, int kind) {
    if (n % 4 != 0)
        return StateFaultyCode;
    const int64_t k = n / 4;
    const bool twoPlanes = Planes(kind) >= 2;
    if ((twoPlanes ? 16 : 8) * k > x->manipCells)
        return StateFaultyCode;
    if (!twoPlanes) {
        PlaneStatistics(e, k, e + k);
        return StateGoOn;
    }
    std::memmove(e + 8 * k, e + 4 * k, sizeof(double) * static_cast<size_t>(4 * k));
    // The first plane divides by the second plane's base (the unweighted one).
    PlaneStatistics(e, k, e + 9 * k);
    PlaneStatistics(e + 8 * k, k, e + 9 * k);
    return StateGoOn;
}

// TSTA and TSUM to TMED over the first plane's n elements.
int Summary(COMTXI* x, double* e, int64_t n, int code) {
    if (code == 53 && 8 > x->manipCells)
        return StateFaultyCode;
    if (code == 105 || code == 106)
        std::sort(e, e + n); // the missing value is the lowest
    double d = 0, f = 0, s = 0, max = MissingReal, min = MissingReal;
    int64_t c = -1;
    double mode = MissingReal;
    int64_t bestRun = 1, run = 0;
    for (int64_t j = 0; j < n; ++j) {
        const double v = e[j];
        if (v == MissingReal) {
            run = 0;
            continue;
        }
        if (c < 0)
            c = j;
        d += 1;
        f += v;
        s += v * v;
        max = max == MissingReal || v > max ? v : max;
        min = min == MissingReal || v < min ? v : min;
        run = j > 0 && run > 0 && e[j - 1] == v ? run + 1 : 1;
        if (run >= 2 && run >= bestRun) {
            bestRun = run;
            mode = v;
        }
    }
    double median = MissingReal;
    if (code == 106 && c >= 0) {
        const int64_t m = n - c;
        const int64_t p = c + (n - 1 - c) / 2; // 0-based: element c + (n - c) div 2 from 1
        const double value = e[p];
        if (m % 2 == 0 && p + 1 < n && e[p + 1] != value) {
            median = (value + e[p + 1]) / 2;
        } else {
            median = value;
            const double range = SettingInForce("MDR");
            int64_t q = p, last = p;
            while (q > c && e[q - 1] == value)
                --q;
            while (last + 1 < n && e[last + 1] == value)
                ++last;
            const double times = static_cast<double>(last - q + 1);
            if (range > 0 && times > 1)
                median = value - range / 2 + static_cast<double>(p - q) * range / times +
                         (m % 2 == 0 ? range / times : range / (2 * times));
        }
    }
    const double mean = d >= 0.01 ? f / d : 0;
    double sd = 0, se = 0, ve = 0;
    if (d >= 1.01) {
        const double var = (s - f * f / d) / (d - 1);
        sd = var > 0 ? std::sqrt(var) : 0;
        ve = var / d;
        se = ve > 0 ? std::sqrt(ve) : 0;
    }
    switch (code) {
    case 53: {
        const double results[8] = {static_cast<double>(n), d, f, s, mean, sd, se, ve};
        std::copy(results, results + 8, e);
        return StateGoOn;
    }
    case 101:
        x->real = f;
        break;
    case 102:
        x->real = mean;
        break;
    case 103:
        x->real = max;
        break;
    case 104:
        x->real = min;
        break;
    case 105:
        x->real = mode;
        break;
    default:
        x->real = median;
        break;
    }
    if (x->real != MissingReal && !std::isfinite(x->real))
        x->real = MissingReal;
    return StateGoOn;
}

int ExecArrayFunction(COMTXI* x, const int16_t* in) {
    int64_t n = I32(in + 1);
    const int code = in[3];
    const int kind = in[4];
    if (x->manip == nullptr || n < 0 || kind < 1 || kind > 5 || n * Planes(kind) > x->manipCells)
        return StateFaultyCode;
    double* e = x->manip;
    if (code >= 1 && code <= 15) {
        n *= Planes(kind) >= 2 ? 2 : 1;
        for (int64_t i = 0; i < n; ++i) {
            if (e[i] == MissingReal)
                continue;
            const int state = ApplyElementFunction(x, code, &e[i]);
            if (state != StateGoOn)
                return state;
        }
        return StateGoOn;
    }
    switch (code) {
    case 51:
        return RankElements(x, e, n, kind);
    case 52:
        return Statistics(x, e, n, kind);
    case 53:
    case 101:
    case 102:
    case 103:
    case 104:
    case 105:
    case 106:
        return Summary(x, e, n, code);
    default:
        return StateFaultyCode;
    }
}

// ---- Value lists of statistics tables ------------------------------------

// A value of a list in comparable form: the four 16-bit units of a real's
// or an integer's bits, or a text cut to the list's width without trailing
// blanks, in upper case when case is ignored.
struct ValueKey {
    wchar_t units[256];
    int length = 0;
};

int64_t RealBits(double v) {
    if (v == 0.0)
        v = 0.0; // 0 and -0 are equal
    int64_t bits;
    std::memcpy(&bits, &v, 8);
    return bits;
}

void NumberKey(int64_t bits, ValueKey& key) {
    for (int i = 0; i < 4; ++i)
        key.units[i] = static_cast<wchar_t>((bits >> (16 * i)) & 0xFFFF);
    key.length = 4;
}

void TrimKey(ValueKey& key, bool ignoreCase) {
    while (key.length > 0 && key.units[key.length - 1] == L' ')
        --key.length;
    if (ignoreCase && key.length > 0)
        CharUpperBuffW(key.units, static_cast<DWORD>(key.length));
}

uint32_t KeyHash(const ValueKey& key) {
    uint32_t h = 2166136261u;
    for (int i = 0; i < key.length; ++i)
        h = (h ^ static_cast<uint16_t>(key.units[i])) * 16777619u;
    return h;
}

bool SameKey(const ValueKey& a, const ValueKey& b) {
    if (a.length != b.length)
        return false;
    for (int i = 0; i < a.length; ++i)
        if (a.units[i] != b.units[i])
            return false;
    return true;
}

// The words of a value list reached through TXDIS, as the instruction one by
// one reaches them: each word through the installed page store operation,
// its value in the operand fields.
struct TxdisAccess {
    COMTXI* x;
    void Read(int operation, int32_t word) { EXEC_CALL(x, TXDIS, operation, word); }
    void Write(int operation, int32_t word) { EXEC_CALL(x, TXDIS, operation, word); }
};

// The same words straight from the page store, the pages reached in the
// same order with the same effects on the store, but a page that is
// already in the store leaves the totals a run keeps outside the pages
// where they are: a value list is no cell of such a run.
struct StoreAccess {
    COMTXI* x;
    TablesPageStore* store;
    TablePages* held;
    void* Field(int operation) {
        switch (operation) {
        case '3':
        case '4':
            return &x->txFour.i;
        case '9':
        case ':':
            return &x->txShort;
        default: // ';' and '<'
            return &x->txLong;
        }
    }
    static int Size(int operation) {
        return operation == '3' || operation == '4'   ? 4
               : operation == '9' || operation == ':' ? 2
                                                      : 8;
    }
    void Read(int operation, int32_t word) {
        PageStoreBytesBeside(store, held, word, Field(operation), Size(operation), false);
    }
    void Write(int operation, int32_t word) {
        PageStoreBytesBeside(store, held, word, Field(operation), Size(operation), true);
    }
};

template <class Access> int32_t ReadInt32(Access& a, int32_t word) {
    a.Read('3', word);
    return a.x->txFour.i;
}

template <class Access> void WriteInt32(Access& a, int32_t word, int32_t v) {
    a.x->txFour.i = v;
    a.Write('4', word);
}

int TextWidth(int type) {
    return type == 17 ? 20 : type == 18 ? 100 : 250;
}

// Stored value i (1-based) of the list at word f.
template <class Access>
void StoredKey(Access& a, int32_t f, int type, int32_t i, bool ignoreCase, ValueKey& key) {
    COMTXI* x = a.x;
    if (type == 3 || type == 4) {
        a.Read(';', f + 4 * i);
        if (type == 4) {
            NumberKey(x->txLong, key);
            return;
        }
        double v;
        std::memcpy(&v, &x->txLong, 8);
        NumberKey(RealBits(v), key);
        return;
    }
    const int width = TextWidth(type);
    for (int k = 0; k < width; ++k) {
        a.Read('9', f + 4 + (i - 1) * width + k);
        key.units[k] = static_cast<wchar_t>(static_cast<uint16_t>(x->txShort));
    }
    key.length = width;
    TrimKey(key, ignoreCase);
}

// The index beside one value list: an open-addressing table of the value
// numbers by the hash of their values.  A lookup compares the candidates
// with the stored list itself, and the index is built again whenever the
// list's count or its last value is not what the index last saw, so that
// it can never give another answer than a search of the list.
struct ValueIndex {
    const COMTXI* owner = nullptr;
    int16_t stage = 0;
    int32_t stored = 0;
    uint32_t lastHash = 0;
    std::vector<std::pair<uint32_t, int32_t>> slots; // hash, value number (0 empty)
};

std::unordered_map<int32_t, ValueIndex>& Indexes() {
    static std::unordered_map<int32_t, ValueIndex> indexes;
    return indexes;
}

void PlaceSlot(ValueIndex& index, uint32_t hash, int32_t number) {
    const size_t mask = index.slots.size() - 1;
    size_t at = hash & mask;
    while (index.slots[at].second != 0)
        at = (at + 1) & mask;
    index.slots[at] = {hash, number};
}

void AddSlot(ValueIndex& index, uint32_t hash, int32_t number) {
    if (index.slots.size() < 2 * static_cast<size_t>(number) + 2) {
        std::vector<std::pair<uint32_t, int32_t>> old;
        old.swap(index.slots);
        size_t size = 64;
        while (size < 4 * static_cast<size_t>(number) + 4)
            size *= 2;
        index.slots.assign(size, {0u, 0});
        for (const auto& slot : old)
            if (slot.second != 0)
                PlaceSlot(index, slot.first, slot.second);
    }
    PlaceSlot(index, hash, number);
}

// The number of the first stored value equal to the key, or 0.
template <class Access>
int32_t FindValue(Access& a, const ValueIndex& index, int32_t f, int type, bool ignoreCase,
                  const ValueKey& key, uint32_t hash, ValueKey& scratch) {
    if (index.slots.empty())
        return 0;
    const size_t mask = index.slots.size() - 1;
    for (size_t at = hash & mask; index.slots[at].second != 0; at = (at + 1) & mask) {
        if (index.slots[at].first != hash)
            continue;
        StoredKey(a, f, type, index.slots[at].second, ignoreCase, scratch);
        if (SameKey(scratch, key))
            return index.slots[at].second;
    }
    return 0;
}

template <class Access>
ValueIndex& IndexOf(Access& a, ValueIndex& index, int32_t f, int type, int32_t stored,
                    bool ignoreCase, ValueKey& scratch) {
    COMTXI* x = a.x;
    bool current = index.owner == x && index.stage == x->stageNumber && index.stored == stored;
    if (current && stored > 0) {
        StoredKey(a, f, type, stored, ignoreCase, scratch);
        current = KeyHash(scratch) == index.lastHash;
    }
    if (!current) {
        index.owner = x;
        index.stage = x->stageNumber;
        index.stored = stored;
        index.slots.clear();
        ValueKey value;
        for (int32_t i = 1; i <= stored; ++i) {
            StoredKey(a, f, type, i, ignoreCase, value);
            const uint32_t hash = KeyHash(value);
            if (FindValue(a, index, f, type, ignoreCase, value, hash, scratch) == 0)
                AddSlot(index, hash, i);
            index.lastHash = hash;
        }
    }
    return index;
}

// The list's first word, from the instruction's byte position.
int32_t ListWord(const int16_t* in) {
    return static_cast<int32_t>((int64_t{I32(in + 1)} + 1) / 2);
}

// operands: position P (32), the kind of list, its most values, ICT, ANV.
// The record's value (the real register or acc; a text in the text
// register) found in the table's list of values, or added to it while it
// has room, and its row code appended to the current list.  `cached`, when
// given, keeps the list's index from one call to the next.
template <class Access> int SearchValues(Access& a, const int16_t* in, void** cached) {
    COMTXI* x = a.x;
    // The compiler writes the table's kind: 13 a list of reals, 14 of
    // integers, 17 to 19 of texts; 3 and 4 name the same lists.
    const int type = in[3] == 13 ? 3 : in[3] == 14 ? 4 : in[3];
    const int32_t most = in[4];
    const int ict = in[5];
    const int anv = in[6];
    x->incrementSkip = 0;
    if (type != 3 && type != 4 && (type < 17 || type > 19))
        return StateFaultyCode;
    const int32_t f = ListWord(in);
    const int width = type == 3 || type == 4 ? 4 : TextWidth(type);
    const int64_t end = f + 3 + int64_t{most} * width;
    if (f < 1 || most < 0 || (x->tablesBlocks > 0 && end > int64_t{x->tablesBlocks} * 256))
        return StateFaultyCode;
    if (anv == 1 && ((type == 3 && x->real == MissingReal) ||
                     (type == 4 && x->acc == MissingInteger))) {
        x->incrementSkip = 1;
        return StateGoOn;
    }
    const bool ignoreCase = type >= 17 && ict > 0;
    static ValueKey key, scratch;
    if (type == 3) {
        NumberKey(RealBits(x->real), key);
    } else if (type == 4) {
        NumberKey(x->acc, key);
    } else {
        key.length = std::min(std::max(x->textLength, 0), width);
        std::wmemcpy(key.units, x->text, static_cast<size_t>(key.length));
        TrimKey(key, ignoreCase);
    }
    const uint32_t hash = KeyHash(key);
    const int32_t stored = ReadInt32(a, f);
    ValueIndex* held = cached != nullptr ? static_cast<ValueIndex*>(*cached) : nullptr;
    if (held == nullptr) {
        held = &Indexes()[f];
        if (cached != nullptr)
            *cached = held;
    }
    ValueIndex& index = IndexOf(a, *held, f, type, stored, ignoreCase, scratch);
    int32_t h = FindValue(a, index, f, type, ignoreCase, key, hash, scratch);
    if (h != 0) {
        // Found.
    } else if (stored < most) {
        h = stored + 1;
        WriteInt32(a, f, h);
        if (type == 3 || type == 4) {
            int64_t bits;
            std::memcpy(&bits, type == 3 ? static_cast<const void*>(&x->real)
                                         : static_cast<const void*>(&x->acc),
                        8);
            x->txLong = bits;
            a.Write('<', f + 4 * h);
        } else {
            if (ict == 2 && x->textLength > 0)
                CharUpperBuffW(x->text, static_cast<DWORD>(x->textLength));
            else if (ict == 3 && x->textLength > 0)
                CharLowerBuffW(x->text, static_cast<DWORD>(x->textLength));
            for (int k = 0; k < width; ++k) {
                x->txShort = static_cast<int16_t>(k < x->textLength ? x->text[k] : L' ');
                a.Write(':', f + 4 + (h - 1) * width + k);
            }
        }
        AddSlot(index, hash, h);
        index.stored = h;
        index.lastHash = hash;
    } else {
        // The list is full.
        const int32_t refused = ReadInt32(a, f + 2);
        if (refused == 0) {
            ++x->faultCount;
            if (!x->rowsQuestionOff &&
                RunMessage(EngineOwner(TheEngine()), MsgTextTableRowsMissing,
                           MB_YESNO | MB_ICONQUESTION) == IDNO)
                x->rowsQuestionOff = true;
        }
        if (refused <= 10000)
            WriteInt32(a, f + 2, refused + 1);
        return StateGoOn;
    }
    AppendCode(x, x->codeNumber + h - 1);
    x->codeNumber += most;
    return StateGoOn;
}

int ExecSearchTable(COMTXI* x, const int16_t* in) {
    TxdisAccess a{x};
    return SearchValues(a, in, nullptr);
}
} // namespace

int SearchStatisticsList(COMTXI* x, const int16_t* in, void** index, TablePages* pages) {
    StoreAccess a{x, x->pageStore, pages};
    return SearchValues(a, in, index);
}

bool TableSearchInstalled() {
    return TheExecOperations().SearchTable == ExecSearchTable &&
           TheExecOperations().TXDIS == TXDIS && TheExecOperations().TablesSpan == TablesSpan;
}

void InstallTableOperands(ExecOperations& operations) {
    operations.TableOperand = ExecTableOperand;
    operations.ArrayFunction = ExecArrayFunction;
    operations.SearchTable = ExecSearchTable;
}
