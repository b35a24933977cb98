#include "dbaccess/plroom.h"

#include "dbaccess/fieldlist.h"
#include "recordhelpers.h"

namespace DBACCESS {

// Resets every field to its default and reinitialises both sub-records, so nothing from an earlier
// load is kept.
void PLRoom::Init() {
    restrict = BaseStrVar<SafeStrModifier>("restrict", "", SafeStrModifier());
    occupied = ValueVar<bool>("occupied", false, false);
    status = ValueVar<int32_t>("status", 0, 0, 0);
    textcount = ValueVar<int32_t>("textcount", 0, 0, 0);
    vip = ValueVar<bool>("vip", false, false);
    checkedindate = BaseStrVar<NumberStrModifier>("checkedindate", 60);
    checkedoutdate = BaseStrVar<NumberStrModifier>("checkedoutdate", 60);
    arrivaldate = BaseStrVar<NumberStrModifier>("arrivaldate", 60);
    departuredate = BaseStrVar<NumberStrModifier>("departuredate", 60);
    roomid = BaseStrVar<PrintableStrModifier>("roomid", "", 59, PrintableStrModifier());
    groupid = BaseArrayVar<StrModifier>("groupid", {}, StrModifier());
    roominfo.Init();
    guestinfo.Init();
}

// Returns false once groupid is taken; other keys get the base class's answer.
bool PLRoom::SetArray(const std::string& key, Poco::MongoDB::Array::Ptr array) {
    if (key == "groupid") {
        groupid.FromArray(array);
        return false;
    }
    return MongoDBBase::SetArray(key, array);
}

bool PLRoom::SetDocument(const std::string& key, Poco::MongoDB::Document::Ptr document) {
    if (key == "roominfo") {
        roominfo.LoadSubDocument(document);
        return false;
    }
    if (key == "guestinfo") {
        guestinfo.LoadSubDocument(document);
        return false;
    }
    return MongoDBBase::SetDocument(key, document);
}

// Unlike PLName, passes on the FieldList's result.
bool PLRoom::SetField(const std::string& key, const std::string& text) {
    return FieldList{restrict,      occupied,       status,      textcount,    vip,
                     checkedindate, checkedoutdate, arrivaldate, departuredate, roomid}
        .SetField(key, text);
}

Poco::MongoDB::Document::Ptr PLRoom::ToDocument() const {
    Poco::MongoDB::Document::Ptr doc = new Poco::MongoDB::Document();
    doc->add("restrict", restrict.value);
    doc->add("occupied", occupied.value);
    // status and textcount are added with an explicit Int32 type, so they are stored as 32-bit
    // values.
    doc->add<Poco::Int32>("status", status.value);
    doc->add<Poco::Int32>("textcount", textcount.value);
    doc->add("vip", vip.value);
    doc->add("checkedindate", checkedindate.value);
    doc->add("checkedoutdate", checkedoutdate.value);
    doc->add("arrivaldate", arrivaldate.value);
    doc->add("departuredate", departuredate.value);
    doc->add("roomid", roomid.value);
    doc->add("groupid", groupid.ToArray());
    doc->add("roominfo", roominfo.ToDocument());
    doc->add("guestinfo", guestinfo.ToDocument());
    return doc;
}

void PLRoom::MarkModified() {
    DBACCESS::MarkModified(restrict, occupied, status, textcount, vip, checkedindate, checkedoutdate, arrivaldate,
                           departuredate, roomid);
}

}  // namespace DBACCESS
