/*
 * Reads tenant records by id and answers lookups built on them: a tenant's operator extension, the
 * pms id of a tenant or of a mailbox's tenant, and the id-to-name list of all tenants. Each Read
 * function returns a ReadOutcome and sets its output to a default first ("0" for the extension, 1
 * for the pms id), so callers get a usable value whatever the outcome; the plain wrappers drop the
 * outcome. A PLTenant counts as read only when the record's _id reached SetField. PLNameConversion
 * holds text patterns with ${...} placeholders and a map of variables.
 */
#include "dbaccess/pltenant.h"

#include <Poco/Exception.h>

#include <exception>

#include "dbaccess/fieldlist.h"
#include "dbaccess/mailboxlookups.h"
#include "dbaccess/plmailbox.h"
#include "foundation/plfunc.h"

namespace DBACCESS {

PLNameConversion::PLNameConversion() { Init(); }

// Every pattern gets a ${...} default, and clearing variables drops values given to SetVariable
// earlier.
void PLNameConversion::Init() {
    const SafeStrModifier rule;
    group = BaseStrVar<SafeStrModifier>("group", "G ${lastfirst}", 60, rule);
    infirst = BaseStrVar<SafeStrModifier>("infirst", "${first}", 60, rule);
    inlast = BaseStrVar<SafeStrModifier>("inlast", "${last}", 60, rule);
    intitle = BaseStrVar<SafeStrModifier>("intitle", "${title}", 60, rule);
    indescription = BaseStrVar<SafeStrModifier>("indescription", "${description}", 60, rule);
    outfirst = BaseStrVar<SafeStrModifier>("outfirst", "${first}", 60, rule);
    outlast = BaseStrVar<SafeStrModifier>("outlast", "${last}", 60, rule);
    outtitle = BaseStrVar<SafeStrModifier>("outtitle", "${title}", 60, rule);
    outdescription = BaseStrVar<SafeStrModifier>("outdescription", "${description}", 60, rule);
    single = BaseStrVar<SafeStrModifier>("single", "${vip} ${lastfirst}", 120, rule);
    vip = BaseStrVar<SafeStrModifier>("vip", "", 10, rule);
    variables.clear();
}

bool PLNameConversion::SetField(const std::string& key, const std::string& text) {
    return FieldList{group,    infirst, inlast,         intitle, indescription, outfirst,
                     outlast,  outtitle, outdescription, single,  vip}
        .SetField(key, text);
}

// A repeated name overwrites the earlier value.
void PLNameConversion::SetVariable(const std::string& variableName, const std::string& value) {
    variables[variableName] = value;
}

PLTenant::PLTenant() : MongoDBBase("tenant") { Init(); }

// The read's result and error text are dropped.
PLTenant::PLTenant(const std::string& id) : MongoDBBase("tenant") {
    Init();
    std::string error;
    Read(id, error);
}

void PLTenant::Init() {
    name = BaseStrVar<SafeStrModifier>("name", "", SafeStrModifier());
    aamailbox = BaseStrVar<NumberStrModifier>("aamailbox", "", NumberStrModifier());
    omailbox = BaseStrVar<NumberStrModifier>("omailbox", "", NumberStrModifier());
    oextension = BaseStrVar<NumberStrModifier>("oextension", "0", NumberStrModifier());
    pmsid = ValueVar<int32_t>("pmsid", 0, 0, 0);
    profileid = BaseStrVar<SafeStrModifier>("profileid", "", SafeStrModifier());
    share = BaseArrayVar<StrModifier>("share", {}, StrModifier());
    timezone = BaseStrVar<SafeStrModifier>("timezone", "", SafeStrModifier());
    utcoffset = ValueVar<int32_t>("utcoffset", 0, 0, 0);
    profilereplicants = BaseArrayVar<StrModifier>("profilereplicants", {}, StrModifier());
    overrides.Init();
    tessmail.Init();
    name_convert.Init();
}

bool PLTenant::SetArray(const std::string& key, Poco::MongoDB::Array::Ptr array) {
    if (key == "share") {
        share.FromArray(array);
        return false;
    }
    if (key == "profilereplicants") {
        profilereplicants.FromArray(array);
        return false;
    }
    return MongoDBBase::SetArray(key, array);
}

// tessmail and name_convert are flattened with an empty prefix, while overrides is loaded as one
// sub-document.
bool PLTenant::SetDocument(const std::string& key, Poco::MongoDB::Document::Ptr document) {
    if (key == "tessmail") {
        tessmail.FlattenDocument(document, std::string());
        return false;
    }
    if (key == "name_convert") {
        name_convert.FlattenDocument(document, std::string());
        return false;
    }
    if (key == "overrides") {
        LoadSubDocument(overrides, document);
        return false;
    }
    return MongoDBBase::SetDocument(key, document);
}

bool PLTenant::SetField(const std::string& key, const std::string& text) {
    // _id goes to tenantId rather than to any field, and Read relies on it to tell that a record
    // was found.
    if (key == "_id") {
        tenantId = text;
        return false;
    }
    return FieldList{name, aamailbox, omailbox, oextension, profileid, timezone, pmsid, utcoffset}.SetField(key, text);
}

// Clearing tenantId first stops an id from an earlier read passing as found. A record that cannot
// be decoded loses its id, so a DB_OK read without an _id becomes DB_NOT_FOUND with lastRead set
// to Missing; other errors are returned unchanged.
int PLTenant::Read(const std::string& id, std::string& error) {
    tenantId.clear();
    const int result = ReadById(id, error, PL_FUNC, __LINE__);
    if (undecodable) tenantId.clear();
    if (result != DB_OK) return result;
    if (!tenantId.empty()) return DB_OK;
    lastRead = ReadOutcome::Missing;
    return DB_NOT_FOUND;
}

ReadOutcome ReadTenantOperatorExtension(const std::string& tenantId, std::string& extension) {
    extension = "0";
    PLTenant tenant;
    std::string error;
    if (tenant.Read(tenantId, error) != DB_OK) return tenant.lastRead;
    ReadOutcome outcome = ReadOutcome::Found;
    // Only a non-empty operator mailbox is looked up, and a set definition on its first extension
    // returns Found at once. For example, with omailbox "200" whose first extension has definition
    // "4100", the result is "4100"; an empty definition falls through to the tenant's own
    // extension.
    if (!tenant.omailbox.value.empty()) {
        try {
            PLMailbox operatorMailbox;
            const int result = operatorMailbox.Read(tenant.omailbox.value, error);
            if (operatorMailbox.ReadFailed()) outcome = ReadOutcome::Failed;
            if (result == DB_OK) {
                const PLAddress* first = operatorMailbox.extension.At(0);
                if (first && !first->definition.value.empty()) {
                    extension = first->definition.value;
                    return ReadOutcome::Found;
                }
            }
        } catch (const std::exception&) {
            outcome = ReadOutcome::Failed;
        }
    }
    // An operator mailbox that is missing, cannot be decoded or could not be read: the tenant's
    // own extension (the outcome tells a failed read).
    if (!tenant.oextension.value.empty()) extension = tenant.oextension.value;
    return outcome;
}

// Drops the outcome, so a failed tenant read still yields "0".
std::string TenantOperatorExtension(const std::string& tenantId) {
    std::string extension;
    ReadTenantOperatorExtension(tenantId, extension);
    return extension;
}

namespace {

// Turns the name-keyed search results into a map from _id to name. Rows without an _id are
// skipped, and when two rows share an _id, emplace keeps the first.
std::map<std::string, std::string> Tenants(MongoDBSearch& search) {
    std::map<std::string, std::string> tenants;
    for (const auto& byName : search.FindAllKeyed("name", {"_id", "name"})) {
        const SearchResult& result = byName.second;
        auto id = result.find("_id");
        if (id == result.end()) continue;
        tenants.emplace(id->second.GetValue(), byName.first);
    }
    return tenants;
}

}  // namespace

// Gives no outcome, so a failed search cannot be told apart from an empty tenant list.
std::map<std::string, std::string> ListTenants(const std::string& collection) {
    MongoDBSearch search(collection);
    return Tenants(search);
}

ReadOutcome ReadTenants(const std::string& collection, std::map<std::string, std::string>& tenants,
                        std::string* error) {
    tenants.clear();
    const ReadOutcome outcome = GuardedRead(
        [&] {
            MongoDBSearch search(collection);
            tenants = Tenants(search);
            if (search.ReadFailed()) return ReadOutcome::Failed;
            return tenants.empty() ? ReadOutcome::Missing : ReadOutcome::Found;
        },
        error);
    // A failed read returns an empty map, never a partial list.
    if (outcome == ReadOutcome::Failed) tenants.clear();
    return outcome;
}

// pmsid is copied as stored, 0 or negative included, whereas ReadPmsIdOfMailbox keeps 1 for values
// that are not positive.
ReadOutcome ReadPmsIdOfTenant(const std::string& tenantId, int32_t& pmsId) {
    pmsId = 1;
    PLTenant tenant;
    std::string error;
    if (tenant.Read(tenantId, error) != DB_OK) return tenant.lastRead;
    pmsId = tenant.pmsid.value;
    return ReadOutcome::Found;
}

ReadOutcome ReadPmsIdOfMailbox(const std::string& mailboxNumber, int32_t& pmsId) {
    pmsId = 1;
    std::string tenantId;
    // No connection for the mailbox's own query is a failed read too, not a mailbox without one.
    const ReadOutcome mailbox = ReadTenantIdOfMailbox(mailboxNumber, "mailbox", tenantId);
    if (mailbox != ReadOutcome::Found) return mailbox;
    PLTenant tenant;
    std::string error;
    if (tenant.Read(tenantId, error) != DB_OK) return tenant.lastRead;
    // A tenant whose pmsid is 0 leaves pmsId at 1 and still reports Found.
    if (tenant.pmsid.value > 0) pmsId = tenant.pmsid.value;
    return ReadOutcome::Found;
}

// The outcome is dropped, and any failed read yields 1.
int32_t PmsIdOfTenant(const std::string& tenantId) {
    int32_t pmsId = 1;
    ReadPmsIdOfTenant(tenantId, pmsId);
    return pmsId;
}

int32_t PmsIdOfMailbox(const std::string& mailboxNumber) {
    int32_t pmsId = 1;
    ReadPmsIdOfMailbox(mailboxNumber, pmsId);
    return pmsId;
}

}  // namespace DBACCESS
