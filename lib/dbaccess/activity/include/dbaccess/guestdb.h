#pragma once
// A guest staying in a room: one document of "guest", keyed by the guest id the PMS gives (its
// digits). A room mailbox may hold several guests; they are found by their "mailbox".
#include <cstdint>
#include <map>
#include <set>
#include <string>

#include <Poco/MongoDB/Document.h>

#include "dbaccess/fieldlist.h"
#include "dbaccess/fields.h"
#include "dbaccess/mongodbbase.h"
#include "dbaccess/mongodbsearch.h"
#include "dbaccess/plname.h"

namespace DBACCESS {

class GuestDB : public MongoDBBase {
public:
    // Number texts keep digits only; times are local "%Y%m%d%H%M%S%s".
    BaseStrVar<NumberStrModifier> guestid;  // "_id"; read-only once loaded from a document
    BaseStrVar<NumberStrModifier> checkedin;
    BaseStrVar<NumberStrModifier> checkedout;
    BaseStrVar<NumberStrModifier> created;
    BaseStrVar<SafeStrModifier> group;
    ValueVar<int32_t> language;
    BaseStrVar<NumberStrModifier> mailbox;  // the room
    PLName name;
    BaseStrVar<NumberStrModifier> updated;  // the time of the first write
    BaseStrVar<NumberStrModifier> arrivaldate;
    BaseStrVar<NumberStrModifier> departuredate;
    ValueVar<bool> vip;

    GuestDB();
    // Reads the guest; "_id" (guestid) stays empty when it was not found.
    explicit GuestDB(const std::string& id);
    GuestDB(const GuestDB&) = default;
    GuestDB& operator=(const GuestDB&) = default;
    ~GuestDB() override = default;

    // The scalar fields other than "_id", in their stored order ("name" is written after "group").
    FieldList Fields() {
        return {checkedin, checkedout, created, group, language, mailbox, updated, arrivaldate, departuredate, vip};
    }

    void Init() override;
    bool SetDocument(const std::string& key, Poco::MongoDB::Document::Ptr document) override;
    bool SetField(const std::string& key, const std::string& text) override;

    // The id is taken through the same digit filter as a stored "_id". 0 found; -47 not found
    // or the driver failed (its text, logged); -50 no id (no digits) or no connection, the
    // record unchanged.
    int Read(const std::string& id, std::string& error);
    // Upsert of the declared fields by "_id"; "updated" is stamped on the first write only.
    // 0; -46 the server's or the driver's text; -50 no "_id" or no connection.
    int Write(std::string& error);
    // Stamps "checkedin" now and empties "checkedout"; 2 when already checked in. No write.
    int SetCheckedIn();
    // Deletes the stored guest: the result of DeleteById; 3 "Invalid type" without an "_id"
    // or a connection.
    int Delete(std::string& error);
};

using GuestIdSet = std::set<std::string, NumericStringOrder>;
using GuestMap = std::map<std::string, GuestDB, NumericStringOrder>;

// The ids of the guests of a room mailbox in the named collection (callers pass "guest").
GuestIdSet ListGuestIds(const std::string& mailbox, const std::string& collection);
// The guests of a room mailbox, each read again in full; a guest that cannot be read is left out.
GuestMap ListGuests(const std::string& mailbox, const std::string& collection);
// The same for callers that must not take a failed read for a room without guests: Failed when
// the list or a listed guest could not be read (no connection included; what was read is kept),
// Missing when the room has none, else Found. Never throw.
ReadOutcome ReadGuestIds(const std::string& mailbox, const std::string& collection, GuestIdSet& ids);
ReadOutcome ReadGuests(const std::string& mailbox, const std::string& collection, GuestMap& guests);

}  // namespace DBACCESS
