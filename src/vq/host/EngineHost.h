// What the rest of the program uses of the table-run engine host.
#pragma once

struct GlobalRecord;

int EngineInit(GlobalRecord* global, const char* helpFilePath);
int EngineExit(const char* text);
int flinit(GlobalRecord* global);
int flfree(GlobalRecord* global);
