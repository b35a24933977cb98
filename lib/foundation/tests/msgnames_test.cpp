// Names of message types and result codes.
#include "foundation/msgnames.h"

#include <gtest/gtest.h>

using PLUTIL::MessageTypeToText;
using PLUTIL::ResultCodeToText;

TEST(ResultCodeNames, Table)
{
    const std::pair<int32_t, const char*> cases[] = {
        {0, "Success"}, {1, "Access denied"}, {6, "Function failed"}, {9, "Mailbox does not exist"},
        {15, "Room is occupied"}, {16, "Room is unoccupied"}, {18, "Unknown request"},
        {19, "Unknown error"}, {-1, "Unknown error"}, {2001, "Unknown error"},
    };
    for (const auto& [code, text] : cases)
        EXPECT_EQ(ResultCodeToText(code), text) << code;
}

TEST(MessageTypeNames, Table)
{
    const std::pair<int32_t, const char*> cases[] = {
        {2001, "Check in"}, {2012, "Group list create/edit"}, {2026, "Name w/language"},
        {2028, "Phone COS"}, {2040, "Phone COS"}, {2041, "Query room status"}, {2043, "Credit Add"},
        {2072, "Maid code (console)"}, {2098, "Post Extended SMDR"}, {2100, "Audit end"},
        {2148, "C/O MWI off"}, {2156, "Swap Data Response"}, {2201, "Emergency: Single"},
        {2206, "Emergency: Single (ver 3)"}, {2910, "Bid for control"}, {2911, "Enquiry"},
        {2901, "UNKNOWN"}, {2000, "UNKNOWN"}, {2060, "UNKNOWN"}, {2069, "UNKNOWN"}, {2087, "UNKNOWN"},
        {2099, "UNKNOWN"}, {2127, "UNKNOWN"}, {2153, "UNKNOWN"}, {2207, "UNKNOWN"}, {2909, "UNKNOWN"},
        {2912, "UNKNOWN"}, {0, "UNKNOWN"}, {-2001, "UNKNOWN"},
    };
    for (const auto& [type, text] : cases)
        EXPECT_EQ(MessageTypeToText(type), text) << type;
}

TEST(MessageTypeNames, NamedTypesAreExactlyTheKnownRanges)
{
    int named = 0;
    for (int32_t type = 0; type < 4000; ++type) {
        if (MessageTypeToText(type) == "UNKNOWN")
            continue;
        ++named;
        const bool inRange = (type >= 2001 && type <= 2059) || (type >= 2070 && type <= 2085) ||
                             (type >= 2088 && type <= 2098) || (type >= 2100 && type <= 2126) ||
                             (type >= 2132 && type <= 2152) || type == 2155 || type == 2156 ||
                             (type >= 2200 && type <= 2206) || type == 2910 || type == 2911;
        EXPECT_TRUE(inRange) << type;
    }
    EXPECT_EQ(named, 145);
}
