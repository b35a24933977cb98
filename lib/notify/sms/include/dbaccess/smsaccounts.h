#pragma once
// The SMS accounts of the product's database: Clickatell accounts (collection "clickatell") and
// Twilio accounts (collection "twilio"). Only read here; API keys and tokens are data of these
// records and never reach a trace line.
#include <map>
#include <string>

#include "dbaccess/fieldlist.h"
#include "dbaccess/mongodbbase.h"

namespace DBACCESS {

// [Stand-in] setting of the Twilio API base (scheme and host), and its default.
extern const char* const kTwilioApiSetting;      // "TwilioApiUrl"
extern const char* const kTwilioApiDefault;      // "https://api.twilio.com"
// The default "url" of a Twilio account: the API base and "/2010-04-01/Accounts/".
std::string DefaultTwilioUrl();

class Clickatell : public MongoDBBase {
public:
    BaseStrVar<SafeStrModifier> description;
    BaseStrVar<StrModifier> apikey;
    BaseStrVar<SafeStrModifier> tenantid;

    Clickatell();
    ~Clickatell() override = default;

    FieldList Fields() { return {description, apikey, tenantid}; }
    void Init() override;
    bool SetField(const std::string& key, const std::string& text) override;

    // 0 read; -47 not found or the database client failed (its text in error, logged);
    // -50 empty id or no connection.
    int Read(const std::string& id, std::string& error);
};

class Twilio : public MongoDBBase {
public:
    BaseStrVar<SafeStrModifier> description;
    BaseStrVar<StrModifier> sid;
    BaseStrVar<StrModifier> token;
    BaseStrVar<StrModifier> url;
    BaseStrVar<SafeStrModifier> tenantid;
    BaseStrVar<SafeStrModifier> from;

    Twilio();
    ~Twilio() override = default;

    FieldList Fields() { return {description, sid, token, url, tenantid, from}; }
    // Declares the fields; "url" then takes DefaultTwilioUrl.
    void Init() override;
    bool SetField(const std::string& key, const std::string& text) override;

    int Read(const std::string& id, std::string& error);
};

// The accounts of a collection ("clickatell" or "twilio"): "_id" text -> "description", both
// trimmed, for the documents that hold both. Failures of the database client pass to the caller.
std::map<std::string, std::string> ListSMSAccounts(const std::string& collection);

}  // namespace DBACCESS
