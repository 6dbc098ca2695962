// The name indexes kept beside the table and variable directories and the
// label store, so that look-ups by name never scan: folded names to
// directory numbers, with the same results as a scan from the first entry
// (the first match wins).
#pragma once

#include <cstdint>
#include <vector>

// Open addressing over keys of up to 32 bytes held in the index itself;
// room for the limit is taken once, so adding a name never allocates or
// rehashes.
class NameIndex {
  public:
    explicit NameIndex(int capacity);
    // The value of the key, 0 when it is not in the index.
    int Find(const char* key, int length) const;
    // Adds the key with the value, or gives it the value.
    void Set(const char* key, int length, int value);
    void Erase(const char* key, int length);
    void Clear();

  private:
    struct Entry {
        char key[32];
        int32_t length;
        int32_t value;
    };
    int Slot(const char* key, int length, uint32_t hash) const;
    std::vector<int32_t> slots_; // entry index + 1; 0 empty
    std::vector<uint32_t> hashes_;
    std::vector<Entry> entries_;
    std::vector<int32_t> freeEntries_;
    uint32_t mask_;
};

struct CompilerIndexes {
    NameIndex tables{32000};    // folded 8 characters -> first number
    NameIndex variables{32000}; // folded name -> first number
    NameIndex labels{20000};    // the 8 name bytes -> first number
};

CompilerIndexes* NewCompilerIndexes();
void DeleteCompilerIndexes(CompilerIndexes* indexes);
