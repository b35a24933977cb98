/*
 * Defines the two SMS account records and the account listing. Clickatell and Twilio each name
 * their collection in the constructor, declare their fields in Init, route document keys through
 * SetField and load by id through NOTIFY::ReadRecordById. Twilio's url starts at DefaultTwilioUrl.
 * ListSMSAccounts reads every document of a collection and keeps its id and description.
 */
#include "dbaccess/smsaccounts.h"

#include <Poco/String.h>

#include "dbaccess/mongodbsearch.h"
#include "notify/recordread.h"
#include "platform/settings.h"

namespace DBACCESS {

const char* const kTwilioApiSetting = "TwilioApiUrl";
const char* const kTwilioApiDefault = "https://api.twilio.com";

std::string DefaultTwilioUrl() {
    // The API base comes from the kTwilioApiSetting setting, or kTwilioApiDefault when the setting
    // is absent. The path is appended directly, so the base is expected without a trailing slash.
    return PLATFORM::StandInSetting(kTwilioApiSetting, kTwilioApiDefault) + "/2010-04-01/Accounts/";
}

Clickatell::Clickatell() : MongoDBBase("clickatell") { Init(); }

void Clickatell::Init() {
    description = BaseStrVar<SafeStrModifier>("description", "", SafeStrModifier());
    apikey = BaseStrVar<StrModifier>("apikey", "", StrModifier());
    tenantid = BaseStrVar<SafeStrModifier>("tenantid", "", SafeStrModifier());
}

bool Clickatell::SetField(const std::string& key, const std::string& text) {
    if (key == "_id") return false;  // the base holds the id
    return Fields().SetField(key, text);
}

int Clickatell::Read(const std::string& id, std::string& error) {
    // The tag 130 here, and 138 in Twilio::Read, marks the reader's trace lines for each record
    // kind.
    return NOTIFY::ReadRecordById(*this, id, error, "DBACCESS::Clickatell::Read", 130);
}

Twilio::Twilio() : MongoDBBase("twilio") { Init(); }

void Twilio::Init() {
    description = BaseStrVar<SafeStrModifier>("description", "", SafeStrModifier());
    sid = BaseStrVar<StrModifier>("sid", "", StrModifier());
    token = BaseStrVar<StrModifier>("token", "", StrModifier());
    url = BaseStrVar<StrModifier>("url", "", StrModifier());
    tenantid = BaseStrVar<SafeStrModifier>("tenantid", "", SafeStrModifier());
    from = BaseStrVar<SafeStrModifier>("from", "", SafeStrModifier());
    // This is assigned after the field is declared, replacing its empty default with the API base
    // plus the accounts path.
    url = DefaultTwilioUrl();
}

bool Twilio::SetField(const std::string& key, const std::string& text) {
    if (key == "_id") return false;  // the base holds the id
    return Fields().SetField(key, text);
}

int Twilio::Read(const std::string& id, std::string& error) {
    return NOTIFY::ReadRecordById(*this, id, error, "DBACCESS::Twilio::Read", 138);
}

std::map<std::string, std::string> ListSMSAccounts(const std::string& collection) {
    std::map<std::string, std::string> accounts;
    MongoDBSearch search(collection);
    // Only _id and description are fetched. The keys of the keyed map are not used; only the
    // values are.
    for (const auto& keyed : search.FindAllKeyed("_id", {"_id", "description"})) {
        const SearchResult& result = keyed.second;
        const auto id = result.find("_id");
        const auto description = result.find("description");
        // Documents lacking either field are skipped. Both texts are trimmed, and for a repeated
        // trimmed id, emplace keeps the first entry.
        if (id == result.end() || description == result.end()) continue;
        accounts.emplace(Poco::trim(id->second.GetValue()), Poco::trim(description->second.GetValue()));
    }
    return accounts;
}

}  // namespace DBACCESS
