/*
 * Defines the shared hook table, zeroed so that hooks start unset.
 */
#include "project/EngineHooks.h"

ProjectEngineHooks TheProjectEngineHooks{};
