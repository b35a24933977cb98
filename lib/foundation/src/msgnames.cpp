// Display names of hospitality message types and result codes.
#include "foundation/msgnames.h"

#include <algorithm>
#include <iterator>

namespace PLUTIL {

namespace {

struct CodeName {
    int32_t code;
    const char* name;
};

const CodeName kResultCodes[] = {
    {0, "Success"},
    {1, "Access denied"},
    {2, "Already logged on"},
    {3, "Deprecated"},
    {4, "Database error"},
    {5, "Disconnected"},
    {6, "Function failed"},
    {7, "Field too long"},
    {8, "File does not exist"},
    {9, "Mailbox does not exist"},
    {10, "Missing or invalid field"},
    {11, "Function not implemented"},
    {12, "Not logged on"},
    {13, "Field out of range"},
    {14, "Port error"},
    {15, "Room is occupied"},
    {16, "Room is unoccupied"},
    {17, "Could not open file"},
    {18, "Unknown request"},
};

// Ascending by code.
const CodeName kMessageTypes[] = {
    {2001, "Check in"},
    {2002, "Check out"},
    {2003, "Clear name"},
    {2004, "Credit Limit"},
    {2005, "Group add"},
    {2006, "Group announce set"},
    {2007, "Group announce cancel"},
    {2008, "Group announce result"},
    {2009, "Group remove"},
    {2010, "Guest update"},
    {2011, "Group list delete"},
    {2012, "Group list create/edit"},
    {2013, "Group list display"},
    {2014, "Merge"},
    {2015, "Text msg realtime"},
    {2016, "Move"},
    {2017, "Post Answer"},
    {2018, "RIS 1 normal request"},
    {2019, "RIS 2 normal request"},
    {2020, "RIS 3 normal request"},
    {2021, "Room equip status"},
    {2022, "Room swap"},
    {2023, "DND flag"},
    {2024, "Language"},
    {2025, "Set name"},
    {2026, "Name w/language"},
    {2027, "Set password"},
    {2028, "Phone COS"},
    {2029, "VIP flag"},
    {2030, "Text msg count"},
    {2031, "Text msg: No"},
    {2032, "Text msg: Yes"},
    {2033, "VIP request"},
    {2034, "Get MWI"},
    {2035, "Room Update"},
    {2036, "Activate mailbox"},
    {2037, "Purge mailbox"},
    {2038, "Add Name"},
    {2039, "Room status change"},
    {2040, "Phone COS"},
    {2041, "Query room status"},
    {2042, "Query phone status"},
    {2043, "Credit Add"},
    {2044, "Credit Query"},
    {2045, "Verify staff code"},
    {2046, "Query DID"},
    {2047, "Assign DID"},
    {2048, "Copy messages"},
    {2049, "Guest Add"},
    {2050, "Guest Remove"},
    {2051, "Text msg delete"},
    {2052, "MWI Yes"},
    {2053, "MWI No"},
    {2054, "MWI status"},
    {2055, "Room data image"},
    {2056, "Wakeup set"},
    {2057, "Wakeup cancel"},
    {2058, "Accepted"},
    {2059, "Rejected"},
    {2070, "Credit Alert"},
    {2071, "Maid status"},
    {2072, "Maid code (console)"},
    {2073, "Maid code (room)"},
    {2074, "Text msg request"},
    {2075, "Post Simple"},
    {2076, "RIS 1 normal answer"},
    {2077, "RIS 2 normal answer"},
    {2078, "RIS 3 normal answer"},
    {2079, "Clean"},
    {2080, "Dirty"},
    {2081, "In progress"},
    {2082, "Inspection"},
    {2083, "Out of service"},
    {2084, "Problem solved"},
    {2085, "Voice msg count"},
    {2088, "Wakeup result"},
    {2089, "Reply"},
    {2090, "Post Minibar"},
    {2091, "Post SMDR"},
    {2092, "Query phone status reply"},
    {2093, "Query room status reply"},
    {2094, "Credit Query reply"},
    {2095, "Alarm Report"},
    {2096, "Feature Report"},
    {2097, "Staff Report"},
    {2098, "Post Extended SMDR"},
    {2100, "Audit end"},
    {2101, "Audit start"},
    {2102, "Error"},
    {2103, "Link alive"},
    {2104, "Link config"},
    {2105, "Link desc"},
    {2106, "Link end"},
    {2107, "Link end ACK"},
    {2108, "Link record"},
    {2109, "Link start"},
    {2110, "Login"},
    {2111, "Poll"},
    {2112, "Poll acknowledge"},
    {2113, "RIS 1 swap request"},
    {2114, "RIS 1 swap answer"},
    {2115, "RIS 2 swap request"},
    {2116, "RIS 2 swap answer"},
    {2117, "RIS 3 swap request"},
    {2118, "RIS 3 swap answer"},
    {2119, "Status inquiry"},
    {2120, "Sync End"},
    {2121, "Sync Request"},
    {2122, "Sync Start"},
    {2123, "Room List"},
    {2124, "Room Info"},
    {2125, "Query feature status"},
    {2126, "Query wakeup alarm status"},
    {2132, "Bad mailbox"},
    {2133, "In OK"},
    {2134, "In Failed"},
    {2135, "Out OK"},
    {2136, "Out Failed"},
    {2137, "Move OK"},
    {2138, "Move Failed"},
    {2139, "Text OK"},
    {2140, "Text Failed"},
    {2141, "VMsg OK"},
    {2142, "VMsg Failed"},
    {2143, "Merge status"},
    {2144, "NOP OK"},
    {2145, "NOP recover"},
    {2146, "Release request"},
    {2147, "Release OK"},
    {2148, "C/O MWI off"},
    {2149, "C/O MWI on"},
    {2150, "C/O call rpt"},
    {2151, "C/O MWI rpt"},
    {2152, "Text msg response"},
    {2155, "Swap End Response"},
    {2156, "Swap Data Response"},
    {2200, "Emergency: Multiple"},
    {2201, "Emergency: Single"},
    {2202, "Call init"},
    {2203, "Call term"},
    {2204, "Call Data Record"},
    {2205, "Emergency: Multiple (ver 3)"},
    {2206, "Emergency: Single (ver 3)"},
    {2910, "Bid for control"},
    {2911, "Enquiry"},
};

const char* FindName(const CodeName* begin, const CodeName* end, int32_t code)
{
    const CodeName* it = std::lower_bound(begin, end, code, [](const CodeName& e, int32_t c) { return e.code < c; });
    return (it != end && it->code == code) ? it->name : nullptr;
}

}  // namespace

std::string MessageTypeToText(int32_t messageType)
{
    const char* name = FindName(std::begin(kMessageTypes), std::end(kMessageTypes), messageType);
    return name ? name : "UNKNOWN";
}

std::string ResultCodeToText(int32_t resultCode)
{
    const char* name = FindName(std::begin(kResultCodes), std::end(kResultCodes), resultCode);
    return name ? name : "Unknown error";
}

}  // namespace PLUTIL
