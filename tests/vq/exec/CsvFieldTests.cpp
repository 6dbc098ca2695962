// Values of delimited data fields under the blank and faulty field rules.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "vq/exec/CsvFields.h"
#include "vq/exec/ExecRecord.h"

namespace {

TEST(CsvField, Codes) {
    struct Case {
        const wchar_t* text;
        std::vector<int16_t> codes;
    };
    const Case cases[] = {
        {L"3;1;3;12", {1, 3, 12}},
        {L"U", {}},
        {L"u;3", {}},
        {L"", {}},
        {L"0;2", {2}},
        {L"2,,5", {2, 5}},
        {L"-4;7", {7}},
        {L" 8; 9", {8, 9}},
        {L"40000;5", {5}},
        {L"32767", {32767}},
        {L"x7", {7}},
    };
    for (const Case& k : cases)
        EXPECT_EQ(CsvFieldCodes(k.text), k.codes)
            << "field \"" << testing::PrintToString(k.text) << '"';
}

TEST(CsvField, Numbers) {
    CsvFieldRules strict; // IFB and IFF missing, ABF, ANF and ADF off
    strict.ifFaulty = -99;
    CsvFieldRules loose = strict;
    loose.acceptBlanks = loose.acceptNegative = loose.acceptDecimals = true;
    CsvFieldRules zeroBlank = strict;
    zeroBlank.ifBlank = 0;
    struct Case {
        const wchar_t* text;
        int kind;
        const CsvFieldRules* rules;
        double expected;
    };
    const Case cases[] = {
        {L"12/03/2024", 8, &strict, 20240312},
        {L"09:30:15", 8, &strict, 93015},
        {L"9:30:15", 8, &strict, -99}, // taken as it stands: no number
        {L" 12", 8, &loose, 12},
        {L" 12", 8, &strict, -99},
        {L"1 2", 8, &strict, -99},
        {L"1 2", 8, &loose, -99},
        {L"-3", 8, &loose, -3},
        {L"-3", 8, &strict, -99},
        {L"2.5", 8, &loose, 2.5},
        {L"2.5", 8, &strict, -99},
        {L"1e19", 8, &strict, -99},
        {L"2.5e1", 3, &strict, 25},
        {L"12  ", 3, &strict, 12}, // trailing blanks are cut first
        {L"", 3, &strict, MissingReal},
        {L"", 3, &zeroBlank, 0},
        {L"U", 3, &strict, MissingReal},
        {L"undefined", 8, &strict, MissingReal},
        {L"abc", 3, &strict, -99},
        {L"1e", 3, &strict, -99},
        {L".", 3, &strict, -99},
        {L"0x10", 3, &strict, -99},
        {L"inf", 3, &strict, -99},
        {L"1e999", 3, &strict, -99}, // not a finite number
    };
    for (const Case& k : cases)
        EXPECT_EQ(CsvFieldNumber(k.text, k.kind, *k.rules), k.expected)
            << testing::PrintToString(k.text) << " kind " << k.kind;
}

// Digit fields of every length, with leading zeros, give the value strtod
// gives: up to 15 digits are read without it, longer ones through it.
TEST(CsvField, DigitFieldsReadAsStrtodReadsThem) {
    std::mt19937 random(51u);
    CsvFieldRules strict;
    for (int i = 0; i < 2000; ++i) {
        const int length = 1 + static_cast<int>(random() % 18);
        std::string digits;
        for (int k = 0; k < length; ++k)
            digits.push_back(static_cast<char>('0' + random() % (i % 3 == 0 ? 2 : 10)));
        const std::wstring field(digits.begin(), digits.end());
        for (const int kind : {3, 8})
            EXPECT_EQ(CsvFieldNumber(field, kind, strict), std::strtod(digits.c_str(), nullptr))
                << digits;
    }
}

// Numbers with a point, a sign, leading zeros and blanks, the forms of
// weights and measures, give the value strtod gives (to the bit, so a
// negative zero stays one), whether or not they are short enough to be
// read without it; so do numbers with an exponent.
TEST(CsvField, DecimalFieldsReadAsStrtodReadsThem) {
    std::mt19937 random(76u);
    CsvFieldRules loose;
    loose.acceptBlanks = loose.acceptNegative = loose.acceptDecimals = true;
    auto digitsOf = [&](int count) {
        std::string d;
        for (int k = 0; k < count; ++k)
            d.push_back(static_cast<char>('0' + random() % 10));
        return d;
    };
    for (int i = 0; i < 20000; ++i) {
        std::string number;
        if (random() % 8 == 0)
            number += " ";
        if (const unsigned sign = random() % 4; sign == 0)
            number += "-";
        else if (sign == 1)
            number += "+";
        // Up to 25 digits in all, so both sides of 15 are met, with up
        // to 15 after the point.
        const int before = static_cast<int>(random() % 10);
        const int after = static_cast<int>(random() % 16);
        number += before + after == 0 ? "0" : digitsOf(before);
        if (after > 0 || random() % 3 == 0)
            number.append(1, '.').append(digitsOf(after));
        if (random() % 10 == 0)
            number.append(1, 'e').append(std::to_string(static_cast<int>(random() % 40) - 20));
        const std::wstring field(number.begin(), number.end());
        const double expected = std::strtod(number.c_str(), nullptr);
        for (const int kind : {3, 8}) {
            const double got = CsvFieldNumber(field, kind, loose);
            EXPECT_TRUE(std::memcmp(&got, &expected, sizeof got) == 0)
                << number << " kind " << kind << ": " << got << " against " << expected;
        }
    }
}

TEST(CsvField, LongIntegersRoundHalvesToEven) {
    struct Case {
        double value;
        int64_t expected;
    };
    const Case cases[] = {{7.0, 7},
                          {-3.0, -3},
                          {2.5, 2},
                          {3.5, 4},
                          {-2.5, -2},
                          {2.4999, 2},
                          {1e18, 1000000000000000000},
                          {1.0000001e18, MissingInteger},
                          {-1.0000001e18, MissingInteger},
                          {MissingReal, MissingInteger}};
    for (const Case& k : cases)
        EXPECT_EQ(CsvFieldInteger(k.value), k.expected) << k.value;
    CsvFieldRules loose;
    loose.acceptDecimals = true;
    EXPECT_EQ(CsvFieldInteger(CsvFieldNumber(L"1e19", 8, loose)), MissingInteger);
}

} // namespace
