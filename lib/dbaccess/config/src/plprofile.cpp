/*
 * Reads a profile record from the "profile" collection by its _id, together with its PBX link
 * (which itself holds serial and override parts), two line sets and a list of outdial
 * translations. The stored document's keys come in through SetField, SetArray and SetDocument,
 * which route each name to the member that holds it. Read clears the id and the translations
 * before the query and again if the document proved undecodable, so a half-read profile is
 * reported as not found. GetProfilePbxId and ProfileOfTenant are free helpers built on Read: the
 * first yields 0 on any failed read, the second follows a tenant's trimmed profile id.
 */
#include "dbaccess/plprofile.h"

#include <exception>

#include <Poco/String.h>

#include "dbaccess/pltenant.h"

namespace DBACCESS {

// --- link parts: declared keys are taken, any other is left to the base -------------------

PLPBXLinkSerial::PLPBXLinkSerial() { InitFields(); }
void PLPBXLinkSerial::InitFields() { CFG_DECLARE(PLPBXLINKSERIAL_TABLE) }
bool PLPBXLinkSerial::SetField(const std::string& name, const std::string& text) {
    // The field list's answer is returned unchanged, unlike the entry types elsewhere, which
    // always answer false.
    return Fields().SetField(name, text);
}

PLPBXLinkOverrides::PLPBXLinkOverrides() { InitFields(); }
void PLPBXLinkOverrides::InitFields() { CFG_DECLARE(PLPBXLINKOVERRIDES_TABLE) }
bool PLPBXLinkOverrides::SetField(const std::string& name, const std::string& text) {
    return Fields().SetField(name, text);
}

PLPBXLink::PLPBXLink() { InitFields(); }

void PLPBXLink::InitFields() {
    CFG_DECLARE(PLPBXLINK_TABLE)
    serial.InitFields();
    overrides.InitFields();
}

bool PLPBXLink::SetDocument(const std::string& name, Poco::MongoDB::Document::Ptr document) {
    if (name == "serial")
        serial.LoadSubDocument(document);
    else if (name == "override")
        overrides.LoadSubDocument(document);
    return false;
}

bool PLPBXLink::SetField(const std::string& name, const std::string& text) {
    return Fields().SetField(name, text);
}

// --- translations --------------------------------------------------------------------------

PLOutdialTranslation::PLOutdialTranslation() { PLOutdialTranslation::Init(); }
void PLOutdialTranslation::Init() { CFG_DECLARE(PLOUTDIALTRANSLATION_TABLE) }
bool PLOutdialTranslation::SetField(const std::string& name, const std::string& text) {
    Fields().SetField(name, text);
    return false;
}

void PLOutdialTranslationList::FromArray(const Poco::MongoDB::Array::Ptr& array) {
    // A null array keeps the list as it was; Read clears the list before each query, so entries do
    // not pile up across reads.
    if (array.isNull()) return;
    const std::size_t n = array->size();
    for (std::size_t i = 0; i < n; ++i) {
        PLOutdialTranslation item;
        item.Init();
        Poco::MongoDB::Document::Ptr element =
            static_cast<const Poco::MongoDB::Document&>(*array).get<Poco::MongoDB::Document::Ptr>(std::to_string(i));
        item.LoadSubDocument(element);
        // Appended in array order, with no check for duplicates.
        items.push_back(item);
    }
}

// --- profile -------------------------------------------------------------------------------

PLProfile::PLProfile() : MongoDBBase("profile") { PLProfile::Init(); }

// The read's result and error text are dropped; after a failed read profileId is empty, which is
// how a caller can tell.
PLProfile::PLProfile(const std::string& id) : PLProfile() {
    std::string error;
    Read(id, error);
}

void PLProfile::Init() {
    // The line sets are emptied before CFG_DECLARE so a second read does not keep lines from the
    // previous document.
    calloutlines.values.values.clear();
    mwilines.values.values.clear();
    CFG_DECLARE(PLPROFILE_TABLE)
    pbxlink.InitFields();
}

bool PLProfile::SetArray(const std::string& name, Poco::MongoDB::Array::Ptr array) {
    // Line-set elements that are no 32-bit number (other types, texts without one) are skipped.
    if (name == "calloutlines")
        calloutlines.values.FromArray(array);
    else if (name == "mwilines")
        mwilines.values.FromArray(array);
    else if (name == "translations")
        translations.FromArray(array);
    return false;
}

bool PLProfile::SetDocument(const std::string& name, Poco::MongoDB::Document::Ptr document) {
    if (name == "pbxlink") pbxlink.LoadSubDocument(document);
    return false;
}

bool PLProfile::SetField(const std::string& name, const std::string& text) {
    // _id is kept in profileId and never reaches the field list; Read treats a non-empty profileId
    // as found.
    if (name == "_id") {
        profileId = text;
        return false;
    }
    return Fields().SetField(name, text);
}

int32_t PLProfile::Read(const std::string& id, std::string& error) {
    error.clear();
    // Any answer from StartRead other than DB_OK ends the read with DB_NO_CONNECTION before a
    // query is sent.
    if (StartRead(id.empty()) != DB_OK) return DB_NO_CONNECTION;
    profileId.clear();
    translations.items.clear();
    Poco::MongoDB::Document filter;
    filter.add("_id", id);
    // Runs Init and the query; a driver exception (a lost connection) or a document that cannot
    // be decoded (a translation that is no document) is logged and puts its text into error.
    const int32_t result = ReadOne(filter, error, "DBACCESS::PLProfile::Read", __LINE__);
    // A document that could not be decoded may have filled some members; clearing the id makes
    // FinishRead see no record, so the call returns DB_NOT_FOUND.
    if (undecodable) {
        profileId.clear();
        translations.items.clear();
    }
    // Every result other than DB_OK from FinishRead, a query failure included, is reported as
    // DB_NOT_FOUND.
    return FinishRead(result, !profileId.empty()) == DB_OK ? DB_OK : DB_NOT_FOUND;
}

int32_t GetProfilePbxId(const std::string& id) {
    PLProfile profile;
    std::string error;
    // 0 both when the read fails and when the stored pbxid is itself 0.
    return profile.Read(id, error) == DB_OK ? profile.pbxid.value : 0;
}

PLProfile ProfileOfTenant(const std::string& tenantId) {
    PLTenant tenant(tenantId);
    // Trimmed, so a profile id of only spaces counts as none.
    const std::string profileId = Poco::trim(tenant.profileid.value);
    if (tenant.tenantId.empty() || profileId.empty()) {
        PLProfile none;
        // A tenant that could not be read is a failed read, not a tenant without a profile.
        none.lastRead = tenant.lastRead == ReadOutcome::Failed ? ReadOutcome::Failed : ReadOutcome::Missing;
        return none;
    }
    return PLProfile(profileId);
}

}  // namespace DBACCESS
