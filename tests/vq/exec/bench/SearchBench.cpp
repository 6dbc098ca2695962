// The value-list search of statistics tables with texts as rows: 1,000,000
// records whose texts are drawn from 20 and from 20,000 distinct texts, each
// looked up (and added when new) as opcode 143 does, the tables area held in
// memory.  The time per record with 20,000 texts against that with 20 is the
// figure; a plain hash-map count of the same texts is printed beside it.
// Run by hand; prints the figures.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "vq/exec/ExecOperations.h"
#include "vq/exec/ExecRecord.h"

// The program links the whole tree, whose start-up asks for the edition.
int GetEditionCode() {
    return 10;
}

namespace {
std::vector<int16_t> Area;

// The tables page store as an array of words (the operations the search
// uses: 32-bit values, 64-bit values and single cells).
int MemoryTxdis(COMTXI* x, int operation, int word) {
    int16_t* at = Area.data() + (word - 1);
    switch (operation) {
    case '3':
        std::memcpy(&x->txFour, at, 4);
        return 0;
    case '4':
        std::memcpy(at, &x->txFour, 4);
        return 0;
    case ';':
        std::memcpy(&x->txLong, at, 8);
        return 0;
    case '<':
        std::memcpy(at, &x->txLong, 8);
        return 0;
    case '9':
        x->txShort = *at;
        return 0;
    case ':':
        *at = x->txShort;
        return 0;
    default:
        return 0;
    }
}

double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

std::vector<std::wstring> Texts(int distinct) {
    std::vector<std::wstring> texts;
    for (int i = 0; i < distinct; ++i)
        texts.push_back(L"Answer " + std::to_wstring(i * 7919 % 1000003));
    return texts;
}

struct Result {
    double search = 0, plain = 0;
    int stored = 0;
};

Result Measure(int distinct, int64_t records, ExecOperations& ops, COMTXI* x) {
    const std::vector<std::wstring> texts = Texts(distinct);
    std::mt19937 rng(11);
    std::uniform_int_distribution<int> pick(0, distinct - 1);
    std::vector<int> drawn(static_cast<size_t>(records));
    for (int& d : drawn)
        d = pick(rng);
    Result best{1e9, 1e9, 0};
    for (int round = 0; round < 3; ++round) {
        Area.assign(4 + static_cast<size_t>(distinct) * 20 + 16, 0);
        ++x->stageNumber; // a fresh list each round
        const int16_t instruction[7] = {143, 1, 0, 17, static_cast<int16_t>(distinct), 0, 0};
        auto start = std::chrono::steady_clock::now();
        for (const int d : drawn) {
            const std::wstring& t = texts[static_cast<size_t>(d)];
            std::wmemcpy(x->text, t.data(), t.size());
            x->textLength = static_cast<int>(t.size());
            x->rowsBuilding = 0;
            x->codeNumber = 1;
            ops.SearchTable(x, instruction);
        }
        const double search = Seconds(start);
        int32_t stored;
        std::memcpy(&stored, Area.data(), 4);
        // The plain loop: the same texts counted in a hash map.
        start = std::chrono::steady_clock::now();
        std::unordered_map<std::wstring, int> counts;
        std::wstring key;
        for (const int d : drawn) {
            key.assign(texts[static_cast<size_t>(d)]);
            ++counts[key];
        }
        const double plain = Seconds(start);
        if (search < best.search)
            best = Result{search, plain < best.plain ? plain : best.plain, stored};
    }
    return best;
}
} // namespace

int main() {
    ExecOperations ops = BuiltInExecOperations();
    ops.TXDIS = MemoryTxdis;
    SetExecOperations(ops);
    COMTXI* x = static_cast<COMTXI*>(std::calloc(1, sizeof(COMTXI)));
    SetTheExec(x);
    constexpr int64_t Records = 1000000;
    std::printf("texts    stored  search s  ns/record  hash-map count s\n");
    Result small{}, large{};
    for (const int distinct : {20, 20000}) {
        const Result r = Measure(distinct, Records, ops, x);
        std::printf("%6d  %6d  %8.3f  %9.1f  %8.3f\n", distinct, r.stored, r.search,
                    r.search * 1e9 / Records, r.plain);
        (distinct == 20 ? small : large) = r;
    }
    std::printf("time per record, 20,000 texts / 20 texts: %.2f (target at most 2)\n",
                large.search / small.search);
    SetTheExec(nullptr);
    std::free(x);
    return 0;
}
