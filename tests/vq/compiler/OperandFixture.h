// Statement text fed to the compiler one piece at a time over a DATA stage
// of one long record that defines a few variables of each type: the words
// the readers emit and the faults they leave pending.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "vq/compiler/CompilerFixture.h"
#include "vq/compiler/Opcodes.h"

using Words = std::vector<int16_t>;

inline Words Real(int op, double value) {
    Words w{static_cast<int16_t>(op), 0, 0, 0, 0};
    std::memcpy(&w[1], &value, 8);
    return w;
}

inline Words Join(std::initializer_list<Words> parts) {
    Words all;
    for (const Words& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

class ExpressionTest : public CompilerTest {
  protected:
    void SetUp() override {
        CompilerTest::SetUp();
        c->stageKind = 1;
        c->stage.recordForm = 2;
        c->stage.recordLength = 500;
        c->recordWord = 1;
        Define("A", VarReal, 1);
        Define("B", VarReal, 1);
        Define("K", VarInteger, 1);
        Define("S", VarSingle, 5);
        Define("M", VarMulti, 3);
        Define("T", VarText, 10);
    }

    void Define(const char* name, int type, int n) {
        VarEntry& v = c->definedVariable;
        std::memset(&v, 0, sizeof v);
        std::strcpy(v.name, name);
        v.type = static_cast<int16_t>(type);
        AllocateDataSpace(type, n);
        ASSERT_EQ(c->pendingError, 0);
        ASSERT_EQ(rtvarf(&v, 1), 0);
        std::memset(&v, 0, sizeof v);
    }

    VarEntry Var(const char* name) {
        VarEntry v{};
        EXPECT_GT(FindVariable(name, &v), 0) << name;
        return v;
    }

    // Reads the statement text up to its first character.
    void Start(const std::string& text) {
        FreeHeldLines(c);
        FeedLines({text});
        ReadStatementChar(ReadNonBlank);
        from = c->icfPosition;
    }

    Words Emitted() {
        const Words all = CodeWords();
        return Words(all.begin() + (from - codeStart) / 2, all.end());
    }

    Words LoadReal(const char* name) {
        const int p = Var(name).wordPosition;
        return {OpLoadReal, static_cast<int16_t>(Low16(p)), static_cast<int16_t>(High16(p))};
    }

    int from = 0;
};
