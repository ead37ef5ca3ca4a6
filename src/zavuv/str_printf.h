#pragma once
// printf into a std::string of the needed length. The format must be a literal.
#include "zavuv/log.h"

#include <string>

std::string StrPrintf(const char* format, ...) VORLANE_PRINTF(1, 2);
