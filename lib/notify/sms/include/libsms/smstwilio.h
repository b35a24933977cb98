#pragma once
// One text to one number through one Twilio account: a form posted to the account's message
// resource with HTTP Basic credentials, and the JSON answer read into one error value.
#include <cstdint>
#include <string>

#include "dbaccess/smsaccounts.h"
#include "libsms/smspost.h"

namespace LIBSMS {

class SMSTwilio {
public:
    class MessageError {
    public:
        int32_t code = 0;  // 0: accepted; -1 missing number or text; -100 unreadable answer; -101 no JSON
        std::string text;
        std::string detail;
        virtual ~MessageError() = default;
    };

    using PostReply = SMSPostReply;

    DBACCESS::Twilio account;

    // Reads the account; an account that cannot be read keeps its defaults.
    explicit SMSTwilio(const std::string& accountId);
    virtual ~SMSTwilio() = default;

    // The answer body decides; an answer with a status outside 200..299 whose body names no error
    // is the error "Server error" with that status as its code and the body as detail.
    MessageError SendText(const std::string& number, const std::string& text);
    MessageError ParseSendResponse(const std::string& body);
    PostReply PostData(const std::string& url, const std::string& body);
};

// application/x-www-form-urlencoded: only letters, digits and "-_.~" stay as they are, every other
// byte is %XX with upper-case hexadecimal digits.
std::string FormEncode(const std::string& text);

}  // namespace LIBSMS
