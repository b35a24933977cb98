/*
 * Sends a text to a set of numbers through each listed Clickatell account and then each listed
 * Twilio account whose tenant matches, and collects one outcome per number. Accounts are listed
 * from the database, read by constructing the provider's sender, and filtered by ForTenant.
 * Outcomes go into Results through emplace, so the first one recorded for a number stands and
 * Clickatell's come before Twilio's. Status 0 means sent, 1 failed, and 3 refused by Clickatell
 * without an error code.
 */
#include "libsms/smssender.h"

#include <exception>

#include <Poco/Exception.h>
#include <Poco/String.h>

#include "dbaccess/smsaccounts.h"
#include "foundation/mask.h"
#include "foundation/tracelog.h"
#include "libsms/smsclickatell.h"
#include "libsms/smstwilio.h"
#include "notify/httppost.h"

namespace LIBSMS {

namespace {

// The accounts of a collection; a failure of the database client gives none and is logged.
std::map<std::string, std::string> ListAccounts(const std::string& collection) {
    // Any exception from the listing becomes an empty map, so the other provider's accounts still
    // send.
    try {
        return DBACCESS::ListSMSAccounts(collection);
    } catch (const std::exception& e) {
        LogDBError("LIBSMS::SMSSender::SendText", __LINE__, NOTIFY::FailureText(e));
    }
    return {};
}

// An account is used when it was read and its "tenantid" is empty or, trimmed, the tenant's.
template <class Account>
bool ForTenant(const Account& account, const std::string& tenant) {
    // An account whose read failed has no id and is skipped, whatever its tenantid says.
    if (!account.HasId()) return false;
    const std::string& accountTenant = account.tenantid.value;
    // Only the account's value is trimmed and the match is case-sensitive: " T1 " serves tenant
    // "T1", "t1" does not.
    return accountTenant.empty() || Poco::trim(accountTenant) == tenant;
}

void Record(SMSSender::Results& results, const std::string& number, int32_t status, const std::string& text) {
    SMSSender::PostResults outcome;
    outcome.status = status;
    outcome.text = text;
    // emplace leaves an existing entry untouched, which makes the first outcome for a number
    // final.
    results.emplace(number, outcome);
}

}  // namespace

SMSSender::SMSSender(const std::string& tenant) : tenantId(tenant) {}

SMSSender::Results SMSSender::SendText(const std::set<std::string>& numbers, const std::string& text) {
    Results results;
    // Each number is sent on its own, one request per number per account.
    for (const auto& listed : ListAccounts("clickatell")) {
        SMSClickatell sender(listed.first);
        if (!ForTenant(sender.account, tenantId)) continue;
        for (const std::string& number : numbers) {
            const SMSClickatell::Result sent = sender.SendText({number}, text);
            // A request-level error marks the number failed without looking at any per-message
            // answers.
            if (sent.second.code != 0) {
                Record(results, number, 1, std::string());
                continue;
            }
            for (const auto& response : sent.first) {
                // Keyed by the number the provider reports, which may differ from the one sent; an
                // answer with no usable messages records nothing. An error code gives 1, accepted
                // gives 0, neither gives 3.
                const int32_t status = response.second.error.code != 0 ? 1 : response.second.accepted ? 0 : 3;
                Record(results, response.first, status, std::string());
            }
        }
    }
    for (const auto& listed : ListAccounts("twilio")) {
        SMSTwilio sender(listed.first);
        if (!ForTenant(sender.account, tenantId)) continue;
        for (const std::string& number : numbers) {
            const SMSTwilio::MessageError sent = sender.SendText(number, text);
            if (sent.code != 0) {
                // The provider text is masked for the trace but stored unmasked in the result.
                TraceLogF(PLUTIL::kDefaultModule, PLUTIL::kTraceError, "%s(%d) %s", "LIBSMS::SMSSender::SendText", 108,
                          PLUTIL::MaskSecrets(NOTIFY::Printable(sent.text)).c_str());
                Record(results, number, 1, sent.text);
            } else {
                Record(results, number, 0, std::string());
            }
        }
    }
    return results;
}

}  // namespace LIBSMS
