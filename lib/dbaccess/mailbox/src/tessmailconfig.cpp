/*
 * Declares the mail settings as typed fields with their keys, defaults and limits, and loads them
 * back one stored key at a time. The constructor builds every field, then calls Init, which sets
 * the record id to "tessmail" and puts each field back to its default. A reader that walks a
 * stored document calls SetField once per key. The "_id" key replaces the record id, and any other
 * key is handed to a FieldList built over the same members.
 */
#include "dbaccess/tessmailconfig.h"

#include "dbaccess/fieldlist.h"

namespace DBACCESS {

namespace {

// The fold expression copies defaultValue into value for each argument, left to right. It accepts
// any field type that has those two members, so numeric, boolean and text fields can share one
// call.
template <class... F>
void ResetValues(F&... fields) {
    ((fields.value = fields.defaultValue), ...);
}

}  // namespace

TessMailConfig::TessMailConfig()
    : MongoDBBase("config"),
      enabled("enabled", false, true, false),
      senderaddress("senderaddress", 60, 0),
      sendername("sendername", 60, 0),
      popenabled("popenabled", false, true, false),
      popdelay("popdelay", 60, 300, 30),
      popservername("popservername", 60, 0),
      popport("popport", 110, 65535, 0),
      popssl("popssl", false, true, false),
      popusername("popusername", 60, 0),
      poppassword("poppassword", 60, 0),
      smtpdelay("smtpdelay", 0, 300, 30),
      smtpretries("smtpretries", 1, 60, 1),
      smtpretrydealy("smtpretrydealy", 5, 60, 5),
      smtpanonymous("smtpanonymous", false, true, false),
      smtpservername("smtpservername", 60, 0),
      smtpport("smtpport", 25, 65535, 0),
      smtpssl("smtpssl", false, true, false),
      smtpusername("smtpusername", 60, 0),
      smtppassword("smtppassword", 60, 0) {
    // Init runs once the members are built, so a new object and a later reset reach the same id
    // and defaults by the same code.
    Init();
}

void TessMailConfig::Init() {
    configId = "tessmail";
    ResetValues(enabled, senderaddress, sendername, popenabled, popdelay, popservername, popport, popssl,
                popusername, poppassword, smtpdelay, smtpretries, smtpretrydealy, smtpanonymous, smtpservername,
                smtpport, smtpssl, smtpusername, smtppassword);
}

// A false return marks the key as taken. "_id" is always taken here, and for other keys the
// FieldList convention applies, which returns true for a key that no member declares.
bool TessMailConfig::SetField(const std::string& key, const std::string& text) {
    if (key == "_id") {
        configId = text;
        return false;
    }
    // The list is built fresh on each call and acts directly on these members. A key declared by a
    // member but left out of this list would be reported as not taken.
    return FieldList{enabled,        senderaddress,  sendername,    popenabled,     popdelay,
                     popservername,  popport,        popssl,        popusername,    poppassword,
                     smtpdelay,      smtpretries,    smtpretrydealy, smtpanonymous, smtpservername,
                     smtpport,       smtpssl,        smtpusername,  smtppassword}
        .SetField(key, text);
}

}  // namespace DBACCESS
