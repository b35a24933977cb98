/*
 * Holds one hospitality server's configuration record as a MongoDBBase. Its scalar settings come
 * from PLHOSTEL_TABLE, and its nested parts cover language, maid and phone codes, the PMS link,
 * reports and overrides, with types from the two included headers. It overrides Init and the
 * field, array and document hooks of MongoDBBase. ReadServer and Read fetch the record, by server
 * number or by id text.
 */
#pragma once
// The configuration of one hospitality server: collection "hostel", "_id" the server number.
// Read only; a failed read leaves the defaults, which callers go on with.
#include <cstdint>
#include <string>

#include "dbaccess/configfields.h"
#include "dbaccess/mongodbbase.h"
#include "dbaccess/plhostelcodes.h"
#include "dbaccess/plpmslink.h"

namespace DBACCESS {

// Every boolean row defaults to false and every string row to empty text, so after a failed read
// "enabled" stays false and the code texts stay empty.
#define PLHOSTEL_TABLE(S, I, B)                                              \
    B(enabled, "enabled", false)                                             \
    S(description, "description", SafeStrModifier, "", 0, 0)                 \
    S(mainttime, "mainttime", SafeStrModifier, "", 0, 0)                     \
    B(chkoutmaidstatenotify, "chkoutmaidstatenotify", false)                 \
    B(maintmaidstatenotify, "maintmaidstatenotify", false)                   \
    I(chkoutmaidstate, "chkoutmaidstate", 0, 0, 0)                           \
    I(maintmaidstate, "maintmaidstate", 0, 0, 0)                             \
    S(checkoutcode, "checkoutcode", SafeStrModifier, "", 0, 0)               \
    S(checkincode, "checkincode", SafeStrModifier, "", 0, 0)                 \
    I(callaccttype, "callaccttype", 0, 2, 0)                                 \
    S(callacctenablecode, "callacctenablecode", SafeStrModifier, "", 0, 0)   \
    S(callacctdisablecode, "callacctdisablecode", SafeStrModifier, "", 0, 0) \
    S(groups, "groups", SafeStrModifier, "", 0, 0)                           \
    I(groupexpire, "groupexpire", 0, 120, 0)                                 \
    B(checkingroup, "checkingroup", false)                                   \
    B(checkoutgroup, "checkoutgroup", false)

class PLHostel : public MongoDBBase {
public:
    CFG_MEMBERS(PLHOSTEL_TABLE)
    CFG_FIELDS_METHOD(PLHOSTEL_TABLE)
    PLHostelLanguageIndex languages;
    PLMaidCodeIndex maidCodes;
    PLPhoneCodeIndex phoneCodes;
    PLPMSLink pmsLink;
    PLHostelReports reports;
    // The server-level "override" group; pmsLink carries a separate overrides part with other
    // settings.
    PLHostelOverrides overrides;
    // Starts as "1", the lowest server number ReadServer accepts.
    std::string serverId = "1";

    PLHostel();
    ~PLHostel() override = default;

    void Init() override;
    bool SetArray(const std::string& name, Poco::MongoDB::Array::Ptr array) override;
    bool SetDocument(const std::string& name, Poco::MongoDB::Document::Ptr document) override;
    bool SetField(const std::string& name, const std::string& text) override;

    // 0 read; -47 not found, failed, or a server number below 1; -50 no connection.
    // error receives the record's last error text.
    int32_t ReadServer(int32_t serverNumber, std::string& error);
    int32_t Read(const std::string& id, std::string& error);

private:
    bool idRead_ = false;
};

}  // namespace DBACCESS
