#pragma once
// One text to a set of numbers through every SMS account (Clickatell, then Twilio) configured for
// a tenant, with one outcome per number.
#include <cstdint>
#include <map>
#include <set>
#include <string>

namespace LIBSMS {

class SMSSender {
public:
    // The outcome for one number: status 0 accepted, 1 error, 3 refused; text the provider's error
    // text of a failed Twilio send.
    class PostResults {
    public:
        int32_t status = 0;
        std::string text;
        virtual ~PostResults() = default;
    };
    using Results = std::map<std::string, PostResults>;

    std::string tenantId;

    explicit SMSSender(const std::string& tenant);
    virtual ~SMSSender() = default;

    // Sends through each account that could be read and whose "tenantid" is empty or, trimmed,
    // equals the tenant id (an account that cannot be read is left out); the first outcome per
    // number stands. A database failure while listing a kind of account is logged and leaves that
    // kind out.
    Results SendText(const std::set<std::string>& numbers, const std::string& text);
};

}  // namespace LIBSMS
