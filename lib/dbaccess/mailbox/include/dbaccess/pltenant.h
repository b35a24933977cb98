#pragma once
// A tenant of the product (collection "tenant"): operator mailbox and extension, hospitality
// server, PBX link profile, name conversion patterns and TessMail settings. Only read here.
#include <cstdint>
#include <map>
#include <string>

#include <Poco/MongoDB/Array.h>
#include <Poco/MongoDB/Document.h>

#include "dbaccess/fields.h"
#include "dbaccess/mongodbbase.h"
#include "dbaccess/mongodbsearch.h"
#include "dbaccess/tessmailconfig.h"

namespace DBACCESS {

// Name conversion patterns ("${lastfirst}", "${first}", ...), kept as stored; nothing here
// expands them.
class PLNameConversion : public MongoDBBase {
public:
    BaseStrVar<SafeStrModifier> group;           // max 60
    BaseStrVar<SafeStrModifier> infirst;         // max 60
    BaseStrVar<SafeStrModifier> inlast;          // max 60
    BaseStrVar<SafeStrModifier> intitle;         // max 60
    BaseStrVar<SafeStrModifier> indescription;   // max 60
    BaseStrVar<SafeStrModifier> outfirst;        // max 60
    BaseStrVar<SafeStrModifier> outlast;         // max 60
    BaseStrVar<SafeStrModifier> outtitle;        // max 60
    BaseStrVar<SafeStrModifier> outdescription;  // max 60
    BaseStrVar<SafeStrModifier> vip;             // max 10
    BaseStrVar<SafeStrModifier> single;          // max 120
    std::map<std::string, std::string> variables;

    PLNameConversion();
    PLNameConversion(const PLNameConversion&) = default;
    PLNameConversion& operator=(const PLNameConversion&) = default;
    ~PLNameConversion() override = default;

    void Init() override;
    // The eleven keys are taken; others are kept.
    bool SetField(const std::string& key, const std::string& text) override;
    // Stores a value under the name, replacing one already there.
    virtual void SetVariable(const std::string& variableName, const std::string& value);
};

class PLTenant : public MongoDBBase {
public:
    BaseStrVar<SafeStrModifier> name;
    BaseStrVar<NumberStrModifier> aamailbox;
    BaseStrVar<NumberStrModifier> omailbox;    // operator mailbox
    BaseStrVar<NumberStrModifier> oextension;  // operator extension when the mailbox gives none
    ValueVar<int32_t> pmsid;                   // the tenant's hospitality server
    BaseStrVar<SafeStrModifier> profileid;     // its PBX link profile
    BaseArrayVar<StrModifier> share;
    BaseStrVar<SafeStrModifier> timezone;
    ValueVar<int32_t> utcoffset;
    BaseArrayVar<StrModifier> profilereplicants;
    SubDocument overrides;
    TessMailConfig tessmail;
    PLNameConversion name_convert;
    std::string tenantId;  // the stored "_id"; empty until a document was read

    PLTenant();
    // Reads that tenant; tenantId stays empty when it was not read.
    explicit PLTenant(const std::string& id);
    PLTenant(const PLTenant&) = default;
    PLTenant& operator=(const PLTenant&) = default;
    ~PLTenant() override = default;

    void Init() override;
    bool SetArray(const std::string& key, Poco::MongoDB::Array::Ptr array) override;
    bool SetDocument(const std::string& key, Poco::MongoDB::Document::Ptr document) override;
    bool SetField(const std::string& key, const std::string& text) override;

    // 0 read; -47 not found or the database client failed (its text in error, logged);
    // -50 empty id or no connection.
    int Read(const std::string& id, std::string& error);
};

// The extension at which the tenant's operator is reached: the first extension (position 0) of
// the operator mailbox, else "oextension", else "0"; "0" when the tenant cannot be read.
std::string TenantOperatorExtension(const std::string& tenantId);
// The same with what the reads came to: Failed when the database failed the tenant's or the
// operator mailbox's read (extension then as above), Missing when there is no such tenant, else
// Found.
ReadOutcome ReadTenantOperatorExtension(const std::string& tenantId, std::string& extension);
// Every tenant of the collection as "_id" -> "name" (tenants without a name are left out).
std::map<std::string, std::string> ListTenants(const std::string& collection);
// The same with what the search came to: Failed when it could not be made or the database
// failed it (tenants then empty; error, when given, says why), Missing when there is none, else
// Found. Never throws.
ReadOutcome ReadTenants(const std::string& collection, std::map<std::string, std::string>& tenants,
                        std::string* error = nullptr);
// The tenant's "pmsid"; 1 when there is no such tenant or it cannot be read. Never fails.
int32_t PmsIdOfTenant(const std::string& tenantId);
// The "pmsid" of the mailbox's tenant; 1 when there is none, it is 0 or less, or it cannot be
// read. Never fails.
int32_t PmsIdOfMailbox(const std::string& mailboxNumber);
// The same with what the reads came to, for callers that must not take a failed read for
// server 1: pmsId is set as above; Failed when the database failed a read (no connection
// included), Missing when there is no such tenant (or mailbox), else Found. Never throws.
ReadOutcome ReadPmsIdOfTenant(const std::string& tenantId, int32_t& pmsId);
ReadOutcome ReadPmsIdOfMailbox(const std::string& mailboxNumber, int32_t& pmsId);

}  // namespace DBACCESS
