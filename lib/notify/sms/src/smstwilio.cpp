/*
 * Sends one SMS through a Twilio account as a form-encoded POST and turns the JSON answer into a
 * MessageError. The constructor reads the account, and SendText builds the From/Body/To form and
 * the Messages.json URL from its fields. PostData adds Basic credentials from sid and token and
 * hands off to SMSPost, and ParseSendResponse reads the error keys. Code 0 means success; -1, -100
 * and -101 are set here for missing input, a non-object answer and unparsable JSON, and other
 * codes come from the answer or the HTTP status.
 */
#include "libsms/smstwilio.h"

#include <cstdio>
#include <exception>
#include <utility>
#include <vector>

#include <Poco/JSON/Parser.h>
#include <Poco/Net/HTTPBasicCredentials.h>
#include <Poco/String.h>

#include "foundation/mask.h"
#include "foundation/tracelog.h"
#include "notify/httppost.h"
#include "smsjson.h"

namespace LIBSMS {

namespace {

// Body text beyond this many bytes is cut off before encoding; substr counts bytes, not
// characters.
constexpr std::size_t kMaxBody = 1600;

// Ten {non-plain, plain} number pairs that SMSPost logs with this function name, one pair per
// trace point in SMSPostLines field order.
const SMSPostLines kPostLines = {
    "LIBSMS::SMSTwilio::PostData",
    {323, 437}, {346, 460}, {349, 463}, {364, 478}, {370, 484},
    {386, 500}, {391, 505}, {402, 516}, {398, 512}, {408, 522},
};

}  // namespace

// Percent-encodes every byte outside A-Z, a-z, 0-9 and -_.~ as %XX with upper-case hex, so a space
// becomes %20, not +; e.g. "+1 555" gives "%2B1%20555".
std::string FormEncode(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (unsigned char c : text) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
            c == '.' || c == '~') {
            out += static_cast<char>(c);
        } else {
            // Room for '%', two hex digits and the terminator; c is unsigned, so it never prints
            // more than two digits.
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", c);
            out += hex;
        }
    }
    return out;
}

SMSTwilio::SMSTwilio(const std::string& accountId) {
    std::string error;
    // The read's error text is dropped; a failed read leaves the account without an id, which
    // SMSSender checks before using it.
    account.Read(accountId, error);
}

SMSTwilio::MessageError SMSTwilio::SendText(const std::string& number, const std::string& text) {
    MessageError result;
    // Either one missing gives -1 before any request is made.
    if (number.empty() || text.empty()) {
        TraceLogF(PLUTIL::kDefaultModule, PLUTIL::kTraceError, "%s(%d) Not enough information",
                  "LIBSMS::SMSTwilio::SendText", 134);
        result.code = -1;
        result.text = "Missing number or text";
        return result;
    }
    const std::vector<std::pair<std::string, std::string>> form = {
        {"From", Poco::trim(account.from.value)},
        {"Body", text.substr(0, kMaxBody)},
        {"To", number.find('+') == std::string::npos ? "+" + number : number},
    };
    std::string body;
    for (const auto& field : form) {
        if (!body.empty()) body += '&';
        body += FormEncode(field.first) + "=" + FormEncode(field.second);
    }
    // No '/' is inserted between url and sid, so the url has to end with one: ".../Accounts/" and
    // sid " AC12 " give ".../Accounts/AC12/Messages.json".
    const std::string url = Poco::trim(account.url.value) + Poco::trim(account.sid.value) + "/Messages.json";
    const PostReply reply = PostData(url, body);
    result = ParseSendResponse(reply.body);
    // The HTTP status replaces only a zero code, so a parse failure or provider code wins over it;
    // a 201 with no error keys counts as success.
    if (result.code == 0 && (reply.status < 200 || reply.status > 299)) {
        result.code = reply.status;
        result.text = "Server error";
        result.detail = reply.body;
    }
    return result;
}

SMSTwilio::MessageError SMSTwilio::ParseSendResponse(const std::string& body) {
    MessageError result;
    TraceLogText(PLUTIL::kTraceNotice, PLUTIL::MaskSecrets(NOTIFY::Printable(body)));
    Poco::Dynamic::Var parsed;
    try {
        parsed = Poco::JSON::Parser().parse(body);
    } catch (const std::exception& e) {
        result.code = -101;
        LogParseFailure("LIBSMS::SMSTwilio::ParseSendResponse", 272, e);
        return result;
    }
    try {
        const Poco::JSON::Object::Ptr answer = JsonObject(parsed);
        // The error_code keys are tried first, and the code/message pair only when error_code is
        // absent. A null error_code leaves the result at 0.
        if (!ReadError(*answer, "error_code", "error_message", "more_info", result))
            ReadError(*answer, "code", "message", "more_info", result);
    } catch (const std::exception& e) {
        // JsonObject throws for a non-object answer such as an array, which gives -100.
        result.code = -100;
        LogParseFailure("LIBSMS::SMSTwilio::ParseSendResponse", 266, e);
    }
    return result;
}

SMSTwilio::PostReply SMSTwilio::PostData(const std::string& url, const std::string& body) {
    const std::string sid = Poco::trim(account.sid.value);
    const std::string token = Poco::trim(account.token.value);
    // With no credentials no request is made, and the default reply goes back to SendText.
    if (sid.empty() || token.empty()) {
        TraceLogF(PLUTIL::kDefaultModule, PLUTIL::kTraceError, "%s(%d) Not configured", "LIBSMS::SMSTwilio::PostData",
                  285);
        return PostReply();
    }
    return SMSPost(kPostLines, url, body, "application/x-www-form-urlencoded",
                   [&sid, &token](Poco::Net::HTTPRequest& request) {
                       Poco::Net::HTTPBasicCredentials(sid, token).authenticate(request);
                   });
}

}  // namespace LIBSMS
