// The serial index of the main data file: one serial element per record, in
// strictly ascending serial order, kept in the movable block hglbSerialMain
// of the data window record with SerialCount elements and room for
// SerialCapacity.  The data window finds, lists, selects, inserts and
// removes records through it; its current record is CurrentRecord at index
// CurrentElement.
//
// Invariants after every operation: serials strictly ascending (so none
// twice), HighestSerial at least every element's serial, ListCount equal to
// the number of elements whose OnList flag is 1.
//
// Finding is a binary search.  A scan of the data file builds the whole
// index at once through SerialIndexBuilder: appending in file order, sorting
// once only when the file is not in serial order, then dropping repeated
// serials, so a million records cost O(n) in order and O(n log n) out of it.
#pragma once

#include <windows.h>

#include <cstdint>
#include <vector>

#include "dataentry/DataWindowRecord.h"

// Modes of SerialFindMain.
constexpr int FindQuietly = -1; // only search
constexpr int FindSelect = 0;   // make the element the current index
constexpr int FindAsk = 1;      // also offer an unlisted element, report a missing one

// The element's index; -1 when the operator declined to list it; -2 when
// the serial is not in the index.
int SerialFindMain(HWND window, DataWindowRecord* record, int64_t serial, int mode);
// Inserts CurrentRecord in serial order, listed, file kind 1: 0 inserted, 1
// the serial is there already (it becomes the current index), -1 when the
// block cannot grow (message 102 "Serial list").
int SerialInsertMain(HWND window, DataWindowRecord* record);
// Copies CurrentRecord (serial, spares, start, end, locked) into the current
// element, keeping its on-list flag, file kind 1.  A changed serial moves
// the element to its place in serial order; -1 (nothing changed) when
// another element holds that serial.
int SerialUpdateMain(DataWindowRecord* record);
// Removes the current element and makes a neighbouring listed element
// current; 0, or -1 when there is no current element.
int SerialRemoveMain(HWND window, DataWindowRecord* record);
// CurrentRecord := the element at the index; an index outside the index
// clears CurrentRecord and gives -1.
int SerialSelectMain(DataWindowRecord* record, int index);
// The k-th listed element (k from 1) becomes current; -1 when fewer are
// listed.
int SerialSelectListed(DataWindowRecord* record, int k);
// Empties the index, closes the record and rebuilds the entry table.
int SerialIndexClear(HWND window, DataWindowRecord* record);
// The current serial in decimal, padded on the left with "0" to the serial
// width; a longer serial keeps its first digits (for display only: such a
// serial is never written, see SerialNumberFits); empty when the serial
// width is 0.  work holds at least 32 characters; out holds size.
int FormatSerialNumber(const DataWindowRecord* record, char* work, char* out, int size);
// True when the serial has no more digits than the project's serial width,
// so that it can be issued and written into a record.
bool SerialNumberFits(int64_t serial);

// The number of listed elements before the index.
int SerialListedBefore(const DataWindowRecord* record, int index);

// Builds the serial index of a scanned data file in one go.
class SerialIndexBuilder {
  public:
    // Room for the number of records the file is expected to hold (its size
    // over the record's text length), so that adding never moves them.
    explicit SerialIndexBuilder(size_t expected = 0);
    // Records in the order in which the file holds them.
    void Add(const SerialElement& element);
    size_t Count() const { return elements_.size(); }
    // Makes the index the record's serial index: elements in serial order,
    // all listed, file kind 1; of several records with one serial the first
    // in the file is kept and the others are handed back in duplicates (in
    // file order).  0, or -1 after message 102 "Serial list" (the record's
    // index is then left as it was).
    int Finish(HWND window, DataWindowRecord* record, std::vector<SerialElement>* duplicates);

  private:
    std::vector<SerialElement> elements_;
    bool ordered_ = true;
};
