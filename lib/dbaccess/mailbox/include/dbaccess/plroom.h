#pragma once
// The "room" sub-record of a guest-room mailbox (type 5): occupancy, VIP flag, maid status,
// text-message count, stay dates, the PMS room id and the room's groups.
#include <cstdint>
#include <string>

#include <Poco/MongoDB/Array.h>
#include <Poco/MongoDB/Document.h>

#include "dbaccess/fields.h"
#include "dbaccess/mongodbbase.h"
#include "dbaccess/mongodbsearch.h"

namespace DBACCESS {

class PLRoom : public MongoDBBase {
public:
    ValueVar<bool> occupied;
    ValueVar<int32_t> status;     // maid status code
    ValueVar<int32_t> textcount;  // text messages waiting
    ValueVar<bool> vip;
    BaseStrVar<SafeStrModifier> restrict;  // the room phone's restriction
    BaseStrVar<PrintableStrModifier> roomid;  // the PMS room id, max 59
    BaseStrVar<NumberStrModifier> checkedindate;   // max 60
    BaseStrVar<NumberStrModifier> checkedoutdate;  // max 60
    BaseStrVar<NumberStrModifier> arrivaldate;     // max 60
    BaseStrVar<NumberStrModifier> departuredate;   // max 60
    BaseArrayVar<StrModifier> groupid;  // the groups the room belongs to
    SubDocument roominfo;
    SubDocument guestinfo;

    // The members are bare until Init runs (the owner calls it).
    PLRoom() = default;
    PLRoom(const PLRoom&) = default;
    PLRoom& operator=(const PLRoom&) = default;
    ~PLRoom() override = default;

    void Init() override;
    // "groupid" loads the group set; other arrays are not taken.
    bool SetArray(const std::string& key, Poco::MongoDB::Array::Ptr array) override;
    // "roominfo" and "guestinfo" are loaded; other documents are not taken.
    bool SetDocument(const std::string& key, Poco::MongoDB::Document::Ptr document) override;
    // The ten scalar keys; other keys are not taken.
    bool SetField(const std::string& key, const std::string& text) override;

    // The declared fields only, in the stored order.
    Poco::MongoDB::Document::Ptr ToDocument() const;
    // Marks every scalar field modified.
    void MarkModified();
};

}  // namespace DBACCESS
