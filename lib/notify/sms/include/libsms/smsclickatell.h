#pragma once
// One text to a set of numbers through one Clickatell account: a JSON message posted to the
// service's "/messages" resource with the account's API key, and the JSON answer read into one
// response per number and an error for the request as a whole.
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>

#include "dbaccess/smsaccounts.h"
#include "libsms/smspost.h"

namespace LIBSMS {

// [Stand-in] setting of the service's API base URL (scheme and host, no trailing slash), and its
// default.
extern const char* const kClickatellApiSetting;  // "ClickatellApiUrl"
extern const char* const kClickatellApiDefault;  // "https://platform.clickatell.com"

class SMSClickatell {
public:
    class MessageError {
    public:
        int32_t code = 0;  // 0: no error
        std::string text;
        std::string detail;
        virtual ~MessageError() = default;
    };

    class MessageResponse {
    public:
        std::string apiMessageId;
        bool accepted = false;
        std::string to;
        MessageError error;
        virtual ~MessageResponse() = default;
    };

    using Responses = std::map<std::string, MessageResponse>;
    using Result = std::pair<Responses, MessageError>;
    using PostReply = SMSPostReply;

    DBACCESS::Clickatell account;

    // Reads the account; an account that cannot be read stays empty.
    explicit SMSClickatell(const std::string& accountId);
    virtual ~SMSClickatell() = default;

    Result SendText(const std::set<std::string>& numbers, const std::string& text);
    Result ParseSendResponse(const std::string& body);
    PostReply PostData(const std::string& url, const std::string& body);
};

}  // namespace LIBSMS
