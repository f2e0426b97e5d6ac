#include "control/progress.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

// The line keeps to one column less than the terminal, dropping the bar's
// width first, then the speed, then the time left.
TEST(ProgressLine, FitsTheTerminalLeavingTheLastColumnFree)
{
    const struct {
        int columns;
        const char* line;
    } cases[] = {
        {80, "[###############...............]  50%     12.5 M points/s  1:05 left"},
        {69, "[###############...............]  50%     12.5 M points/s  1:05 left"},
        {68, "[##############...............]  50%     12.5 M points/s  1:05 left"},
        {40, "  50%     12.5 M points/s  1:05 left"},
        {30, "[#####......]  50%  1:05 left"},
        {20, "  50%  1:05 left"},
        {17, "  50%  1:05 left"},
        {8, "  50%"},
        {5, "  50"},
        {1, " "},
        {0, " "},
    };
    for (const auto& c : cases)
        EXPECT_EQ(control::ProgressLine(0.5, 12.5e6, 65, c.columns), c.line) << c.columns << " columns";
}

}  // namespace
