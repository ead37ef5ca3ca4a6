#pragma once
// Today's result log as the window's start-up chooses it: the rule lives with the run's
// result files (mprun/daily_log_choice.h), which choose by the same rule at every run.
#include "mprun/daily_log_choice.h"

namespace app {

using mprun::ChooseDailyLog;
using mprun::ChooseDailyLogToday;
using mprun::DailyLogChoice;
using mprun::DailyLogName;
using mprun::kDailyLogIndexLimit;
using mprun::kDailyLogMaxSize;

} // namespace app
