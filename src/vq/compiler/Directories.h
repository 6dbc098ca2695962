// The name indexes kept beside the table and variable directories, so that
// look-ups by name never scan: folded names to directory numbers, with the
// same results as a scan from the first entry (the first match wins).
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>

struct CompilerIndexes;

CompilerIndexes* NewCompilerIndexes();
void DeleteCompilerIndexes(CompilerIndexes* indexes);
std::unordered_map<std::string, int>& LabelIndex(CompilerIndexes* indexes);
