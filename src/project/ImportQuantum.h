// The Quantum importer's tables and its translation of conditions and
// data-location statements into this program's entries and condition texts.
#pragma once

#include <windows.h>

#include <array>
#include <string>
#include <unordered_map>
#include <vector>

#include "project/ImportFrame.h"

constexpr int QuantumEntityLimit = 10000;
constexpr int QuantumFilterLimit = 1000;
constexpr int QuantumIncludeLimit = 100; // files on the include stack, the specification included
constexpr size_t QuantumConditionLimit = 1000;
constexpr int QuantumColumnLimit = 350000;

struct QuantumOwner {
    int Entity = 0; // 1-based index into the entity table; 0 none
    int Response = 0;
};

struct QuantumEntity {
    int Kind = 0; // 2 question or data-location entry, 4 axis variable
    std::string Name;
};

struct QuantumTables {
    int Variant = 1;
    std::vector<int> IncludeStack; // cache indexes; entry 0 is the specification
    std::vector<char> Used;        // by data column
    std::unordered_map<int, std::array<QuantumOwner, 12>> Owners; // by data column
    std::vector<QuantumEntity> Entities;
    std::unordered_map<std::string, int> EntityByName; // upper-case name -> 1-based index
    std::vector<std::pair<std::string, std::string>> Filters; // name, condition
    int ColumnValues[26] = {};
    int PunchValue = -1;
    std::string Tl1, Tl2;
    std::string CurrentLocation;
    int Mode = 0;               // 0 texts only, 1 create where needed, 2 create for every unowned location
    bool AxisSingle = false;    // some element of the axis has a single location
    bool Writing = false;       // pass 1
    std::string Stop;           // a limit that ends the run (named in message 501)
    ImportNameTable Names;
};

struct QuantumConditionResult {
    std::string Text = "F";
    int Column = 0, Width = 0, Row = -1;
    bool Single = false;
};

int QuantumMarkColumn(ImportWorkspace* work, int column);
QuantumConditionResult QuantumCondition(HWND owner, ImportWorkspace* work, const std::string& text);
int QuantumFieldStatement(HWND owner, ImportWorkspace* work, const std::string& text);
int QuantumValueStatement(HWND owner, ImportWorkspace* work, const std::string& text);
// The entity named so (compared without case), 1-based; 0 when none.
int QuantumEntityFind(const QuantumTables& q, const std::string& name);
// Adds an entry written; false (and the run's stop set) past the limit.
bool QuantumEntityAdd(QuantumTables& q, int kind, const std::string& name);
// The row of a punch character ("1".."9" rows 0-8, "0" and "{" row 9, "-"
// 10, "&" 11); -1 for any other.
int QuantumPunchRow(char c);
