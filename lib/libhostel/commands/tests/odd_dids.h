#pragma once
// DIDs held by room 1202 whose stored documents lie outside the record form: a key with other
// characters than digits, a number (also a double) or an ObjectId for a key, a number for a
// holder, a holder in a list.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace COMMANDTEST {

struct OddDid {
    const char* name;
    const char* doc;     // held by room 1202
    const char* filter;  // finds it again
    const char* listed;  // the DIDs the drivers are told of
    bool released;
};

inline void PrintTo(const OddDid& did, std::ostream* out) { *out << did.name; }

inline const std::vector<OddDid>& OddDids() {
    static const std::vector<OddDid> dids = {
        {"PlusAndDigits", R"({"_id": "+15550199", "updated": "1", "mailbox": "1202"})", R"({"_id": "+15550199"})",
         "15550199", true},
        {"Dashes", R"({"_id": "555-0199", "updated": "1", "mailbox": "1202"})", R"({"_id": "555-0199"})", "5550199",
         true},
        {"NoDigit", R"({"_id": "TBD", "updated": "1", "mailbox": "1202"})", R"({"_id": "TBD"})", "", true},
        {"NumericKey", R"({"_id": {"$numberLong": "15550199"}, "updated": "1", "mailbox": "1202"})",
         R"({"_id": {"$numberLong": "15550199"}})", "15550199", true},
        {"NumericHolder", R"({"_id": "5550199", "updated": "1", "mailbox": {"$numberInt": "1202"}})",
         R"({"_id": "5550199"})", "5550199", true},
        {"DoubleKey", R"({"_id": 15550199.0, "updated": "1", "mailbox": "1202"})", R"({"_id": 15550199.0})",
         "15550199", true},
        {"ObjectIdKey", R"({"_id": {"$oid": "65a1b2c3d4e5f60718293a4b"}, "updated": "1", "mailbox": "1202"})",
         R"({"_id": {"$oid": "65a1b2c3d4e5f60718293a4b"}})", "", true},
        {"HolderInAList", R"({"_id": "5550199", "updated": "1", "mailbox": ["1202"]})", R"({"_id": "5550199"})", "",
         false},
    };
    return dids;
}

inline std::string OddDidName(const ::testing::TestParamInfo<OddDid>& info) { return info.param.name; }

}  // namespace COMMANDTEST
