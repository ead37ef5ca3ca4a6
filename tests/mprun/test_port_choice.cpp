// The port prompt's answers and the selection rule of the engineering actions.
#include "mprun/port_choice.h"

#include <gtest/gtest.h>

namespace mprun {
namespace {

TEST(PortChoice, AnswersByPromptStyle) {
    using S = PortPromptStyle;
    using A = std::optional<std::string>;
    struct Case {
        S style;
        A answer;
        std::optional<int> choice;
    };
    const Case cases[] = {
        {S::DefaultAll, std::nullopt, 0}, // Cancel keeps the preset "0": every port
        {S::DefaultAll, A("3"), 3},
        {S::DefaultAll, A(""), std::nullopt},    // not a number: the action ends
        {S::DefaultAll, A("abc"), std::nullopt}, // not a number: the action ends
        {S::DefaultAll, A("-1"), -1},            // a number that names no port
        {S::Explicit, std::nullopt, std::nullopt},
        {S::Explicit, A(""), std::nullopt},
        {S::Explicit, A("abc"), std::nullopt},
        {S::Explicit, A("2 "), std::nullopt},
        {S::Explicit, A("0"), 0},
        {S::Explicit, A("129"), 129},
        {S::Explicit, A("-1"), -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ParsePortChoice(c.style, c.answer), c.choice)
            << static_cast<int>(c.style) << " '" << c.answer.value_or("<cancel>") << "'";
    EXPECT_EQ(PortPromptDefault(S::DefaultAll), "0");
    EXPECT_EQ(PortPromptDefault(S::Explicit), "");
}

TEST(PortChoice, PromptOnlyWithTwoOrMoreControllers) {
    EXPECT_FALSE(PortPromptShown(0));
    EXPECT_FALSE(PortPromptShown(1));
    EXPECT_TRUE(PortPromptShown(2));
}

TEST(PortChoice, SelectionNeedsChoiceConnectionAndTick) {
    // port 1: connected, ticked; 2: connected, unticked; 3: ticked, not connected; 4: both.
    const std::vector<PortState> ports = {{true, true}, {true, false}, {false, true}, {true, true}};
    struct Case {
        int choice;
        std::vector<int> selected;
    };
    const Case cases[] = {
        {0, {0, 3}}, {1, {0}}, {2, {}}, {3, {}}, {4, {3}}, {5, {}}, {-1, {}}, {129, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SelectPorts(c.choice, ports), c.selected) << c.choice;
    EXPECT_TRUE(SelectPorts(0, {}).empty());
}

} // namespace
} // namespace mprun
