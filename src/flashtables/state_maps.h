#pragma once
// Block-state maps in the port's table log: one row per SBU with a character per plane of
// every present die, and the detail map with each cell's replacement.
#include "tableformat/vector_info.h"

void PrintStateMapHeader(_VectorInfo& vi);
// "-" for a non-zero code, "x" for a bad plane.
void PrintDefectStateMap(_VectorInfo& vi);
void PrintExtendStateMap(_VectorInfo& vi);
// One character per state code.
void PrintBlockStateMap(_VectorInfo& vi);
// Per present die, every SBU's cells with their replacement units.
void PrintStateDetail(_VectorInfo& vi);
