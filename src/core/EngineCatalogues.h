// Named constants of the engine's two message catalogues: the engine
// messages (string resources 34000 + n, each led by its severity letter) and
// the VQ errors and questions (50000 + n).  The numbers and texts live in
// src/resources/EngineMessages.def and VqErrors.def, which the resource
// script expands into its string tables.
#pragma once

enum EngineMessage : unsigned {
#define ENGINE_MESSAGE(name, number, text) name = number,
#include "resources/EngineMessages.def"
#undef ENGINE_MESSAGE
};

enum VqError : unsigned {
#define VQ_ERROR(name, number, text) name = number,
#include "resources/VqErrors.def"
#undef VQ_ERROR
};
