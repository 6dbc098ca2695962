// The Windows user name and the computer name, as the program knows them.
// They are read from the system once; tests (and a system that gives none,
// "{unknown}") set them instead, so that everything that shows or folds the
// names sees the same texts.
#pragma once

#include <string>

struct GlobalRecord;

const std::string& SystemUserName();
const std::string& SystemComputerName();
// Fixes both names (an empty one becomes "{unknown}"); null reads that name
// from the system again at its next use.
void SystemNamesSet(const char* user, const char* computer);
// Copies both names into the global record, each bounded to its field
// (256 and 15 characters).
void SystemNamesToGlobal(GlobalRecord* global);
