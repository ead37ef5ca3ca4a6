/*
 * ParseCommandLine turns arguments into CommandLineSwitches, finding each switch name as a
 * case-sensitive substring of an argument. ApplyInitFuncSwitches then writes the init-function
 * switches into an array of ticks. Ticks runs both steps on a copy of a starting pattern and
 * returns the ticks afterwards.
 */
#include "app/command_line.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

std::vector<bool> Ticks(std::vector<std::string> args, std::vector<bool> start) {
    const CommandLineSwitches s = ParseCommandLine(args, static_cast<int>(start.size()));
    // std::vector<bool> stores packed bits with no bool array behind it, so the ticks are copied
    // into one that a std::span can view.
    std::unique_ptr<bool[]> t(new bool[start.size()]);
    for (std::size_t i = 0; i < start.size(); ++i)
        t[i] = start[i];
    ApplyInitFuncSwitches(s, std::span<bool>(t.get(), start.size()));
    std::vector<bool> out;
    for (std::size_t i = 0; i < start.size(); ++i)
        out.push_back(t[i]);
    return out;
}

TEST(CommandLine, SwitchesAreCaseSensitiveSubstrings) {
    std::vector<std::string> quit = {"/opt/vorlane/vorlane", "InitFunc1", "AutoExecuteQuit"};
    // "AutoExecuteQuit" contains "AutoExecute", so both switches come on.
    const CommandLineSwitches s = ParseCommandLine(quit, 14);
    EXPECT_TRUE(s.autoExecute);
    EXPECT_TRUE(s.autoExecuteQuit);
    EXPECT_TRUE(s.initFunc[1]);
    EXPECT_FALSE(s.initFunc[12]);

    std::vector<std::string> lower = {"vorlane", "autoexecute", "initfunc2"};
    const CommandLineSwitches l = ParseCommandLine(lower, 14);
    EXPECT_FALSE(l.autoExecute);
    EXPECT_FALSE(l.initFunc[2]);

    std::vector<std::string> run = {"vorlane", "AutoExecute"};
    EXPECT_TRUE(ParseCommandLine(run, 0).autoExecute);
    EXPECT_FALSE(ParseCommandLine(run, 0).autoExecuteQuit);
}

TEST(CommandLine, InitFuncTwelveAlsoTicksOneAndClearComesFirst) {
    // InitFunc12 ticks entry 1 as well as entry 12.
    const std::vector<bool> t = Ticks({"vorlane", "InitFunc12"}, std::vector<bool>(14, false));
    EXPECT_TRUE(t[1]);
    EXPECT_TRUE(t[12]);
    EXPECT_FALSE(t[2]);

    // All five entries start ticked; ClearInitFunc clears them before InitFunc3 ticks entry 3.
    const std::vector<bool> c = Ticks({"vorlane", "ClearInitFunc", "InitFunc3"}, std::vector<bool>(5, true));
    EXPECT_EQ(c, (std::vector<bool>{false, false, false, true, false}));

    // Without ClearInitFunc the switches only add ticks.
    const std::vector<bool> k = Ticks({"vorlane", "InitFunc0"}, {false, true});
    EXPECT_EQ(k, (std::vector<bool>{true, true}));
}

} // namespace
