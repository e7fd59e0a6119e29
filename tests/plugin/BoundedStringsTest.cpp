/*
 * Checks bsd::strlcpy and bsd::strlcat with tables of cases, each run in a larger buffer filled
 * with 'x', so that a byte written past the given size shows as a changed 'x'. Both functions are
 * expected to return the length the untruncated text would have, so a result equal to or above the
 * size tells the caller that text was cut.
 */
#include "BoundedStrings.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace
{
struct CopyCase
{
    const char* name;
    const char* source;
    std::size_t size;
    std::size_t expected_result;
    std::string expected_text;
};

// With size 4, three characters and the terminator fit: "abc" is stored, while the result is 11,
// the whole source length.
const CopyCase COPY_CASES[] = {
    {"fits", "abc", 8, 3, "abc"},
    {"exactly fills", "abcdefg", 8, 7, "abcdefg"},
    {"cut by one", "abcdefgh", 8, 8, "abcdefg"},
    {"cut short", "abcdefghijk", 4, 11, "abc"},
    {"room for the terminator only", "abc", 1, 3, ""},
    {"empty source", "", 8, 0, ""},
};

TEST(BoundedCopy, CopiesWhatFitsAndReportsTheFullLength)
{
    for (const CopyCase& c : COPY_CASES)
    {
        SCOPED_TRACE(c.name);
        char buffer[16];
        std::memset(buffer, 'x', sizeof buffer);
        EXPECT_EQ(bsd::strlcpy(buffer, c.source, c.size), c.expected_result);
        EXPECT_EQ(std::string(buffer), c.expected_text);
        // Nothing beyond the given size is touched.
        EXPECT_EQ(buffer[c.size], 'x');
    }
}

TEST(BoundedCopy, SizeZeroWritesNothing)
{
    char buffer[4] = {'x', 'x', 'x', 'x'};
    EXPECT_EQ(bsd::strlcpy(buffer, "abc", 0), 3u);
    EXPECT_EQ(buffer[0], 'x');
}

struct AppendCase
{
    const char* name;
    const char* start;
    const char* source;
    std::size_t size;
    std::size_t expected_result;
    std::string expected_text;
};

// In the full case, seven characters and the terminator already take all 8 bytes, so nothing is
// added and the result is 7 + 3 = 10.
const AppendCase APPEND_CASES[] = {
    {"fits", "ab", "cd", 8, 4, "abcd"},
    {"exactly fills", "abc", "defg", 8, 7, "abcdefg"},
    {"cut", "abc", "defgh", 8, 8, "abcdefg"},
    {"destination already full", "abcdefg", "xyz", 8, 10, "abcdefg"},
    {"empty source", "abc", "", 8, 3, "abc"},
};

TEST(BoundedAppend, AppendsWhatFitsAndReportsTheTriedLength)
{
    for (const AppendCase& c : APPEND_CASES)
    {
        SCOPED_TRACE(c.name);
        char buffer[16];
        std::memset(buffer, 'x', sizeof buffer);
        std::strcpy(buffer, c.start);
        EXPECT_EQ(bsd::strlcat(buffer, c.source, c.size), c.expected_result);
        EXPECT_EQ(std::string(buffer), c.expected_text);
        EXPECT_EQ(buffer[c.size], 'x');
    }
}

TEST(BoundedAppend, UnterminatedDestinationGetsNothingAndReportsSizePlusSource)
{
    char buffer[8];
    std::memset(buffer, 'x', sizeof buffer);
    // No terminator lies within the first 5 bytes, so the result is 5 + 3 = 8.
    EXPECT_EQ(bsd::strlcat(buffer, "abc", 5), 8u);
    EXPECT_EQ(std::string(buffer, sizeof buffer), std::string(8, 'x'));
}
}
