// System error texts trimmed before a message goes on after them.
#include "WindowsText.h"

#include <gtest/gtest.h>

namespace {

using pinvale::text::WithoutClosingPunctuation;

TEST(SystemText, ClosingPeriodAndLineBreakAreTrimmed)
{
    struct Case {
        const char* text;
        const char* trimmed;
    };
    const Case cases[] = {
        {"File not found.\r\n", "File not found"},
        {"The device is not connected. \r\n", "The device is not connected"},
        {"Access is denied.", "Access is denied"},
        {"Wait...\n", "Wait"},
        {"No period", "No period"},
        {"Version 1.0 of x", "Version 1.0 of x"},
        {".\r\n", ""},
        {"", ""},
    };
    // Each case's input is printed with any failure. The cases show a closing period, trailing
    // space and line breaks all removed, a run of periods removed whole, a period inside the text
    // kept, and punctuation-only text ending empty.
    for (const Case& c : cases) EXPECT_EQ(WithoutClosingPunctuation(c.text), c.trimmed) << c.text;
}

} // namespace
