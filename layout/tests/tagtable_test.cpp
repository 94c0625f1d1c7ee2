/*
 * Checks that the tag name "table" maps to type number 55.
 */
#include <gtest/gtest.h>

#include "layout/pa_parse.h"

TEST(TagTable, Smoke) { EXPECT_EQ(PARSE_TagTypeOfName("table"), 55); }
