// Byte builders of the three run files the print phase reads: compiled
// code, labels and tables, laid out as the compiler and the execution
// phase write them.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

// The labels file: its 2,048-byte header, then records at 1-based byte
// positions from 2,049.
class LabelsBuilder {
  public:
    LabelsBuilder();
    // A text set of items: each string one label; "*" inside a label
    // starts a further line of it; a label led by "3:", "4:" or "5:" is a
    // header, overheader or superheader.  Label controls go in front of a
    // label as {"<B"} etc. through SetWithControls.  Returns the set's
    // position (of its "%H" record).
    int Set(const std::vector<std::string>& labels);
    // As Set, with a control block of code words in front of each label
    // (an empty list for none).
    int SetWithControls(const std::vector<std::string>& labels,
                        const std::vector<std::vector<int16_t>>& controls);
    // The 50 special texts (defaults overridden by number) and their "%D"
    // record; returns the record's position.
    int Specials(const std::map<int, std::string>& texts);
    // A settings list ("%F" record) of (setting number, value) pairs.
    int Settings(const std::vector<std::pair<int, int>>& pairs);
    std::string Bytes() const;

  private:
    void Word(int16_t w);
    void Text(int kind, const std::string& text);
    int Position() const { return static_cast<int>(bytes_.size()) + 1; }
    std::string bytes_;
};

struct FixtureTable {
    std::string name = "T1";
    int rows = 3;    // base row included
    int columns = 3; // total column included
    int type = 1;
    int cellKind = 3;
    int pairColumns = 0;
    int rowSet = 0, columnSet = 0, title = 0, footnote = 0, formats = 0, specials = 0;
    int idText = 0;
    int baseText = 0, filterCode = 0; // the BT text and the FILTER's code
    std::vector<double> cells; // rows x columns, row by row; further sets follow
};

struct CompiledFixture {
    std::vector<FixtureTable> tables;
    std::vector<int16_t> printCode; // PRINT stage code (empty: no PRINT stage)
    int status = 0;
    bool printStageOnly = false;
};

// Code words of one PRINTTABLE instruction.
std::vector<int16_t> PrintTableCode(const std::string& table, const std::string& output,
                                    const std::vector<std::pair<int, int>>& options = {});
// The compiled code file and the tables file of the tables.
std::string IcfBytes(const CompiledFixture& fixture);
std::string ItfBytes(const CompiledFixture& fixture, int status = 1, int threshold = 0,
                     int tableCount = -1);
