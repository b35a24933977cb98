#pragma once
// The PMS interface types: type id -> display name and protocol number. Built into the program.
#include <cstdint>
#include <map>
#include <string>

namespace DBACCESS {

class PMSData {
public:
    int32_t typeId = 0;
    int32_t protocol = 0;
    std::string name;

    PMSData(const std::string& displayName, int32_t id, int32_t protocolNumber)
        : typeId(id), protocol(protocolNumber), name(displayName) {}
    PMSData(const PMSData&) = default;
    PMSData& operator=(const PMSData&) = default;
    virtual ~PMSData() = default;
};

// The whole table, built anew by whoever needs one lookup.
class PMSList {
public:
    std::map<int32_t, PMSData> entries;

    PMSList();
    virtual ~PMSList() = default;

    // The protocol number of a type id; 0 for an unknown id.
    int32_t ProtocolOf(int32_t typeId) const;
};

}  // namespace DBACCESS
