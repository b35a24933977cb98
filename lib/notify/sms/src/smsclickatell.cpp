/*
 * Sends one text to a set of numbers through one Clickatell account. SendText builds the JSON
 * message, and PostData adds the account's API key as the Authorization header and hands the
 * exchange to SMSPost. ParseSendResponse reads a 200 or 202 answer into the request-level error
 * plus one MessageResponse per recipient, keyed by its "to". Any other status becomes the request
 * error "Server error" with the status and body. The account is read once in the constructor, and
 * only its API key is used here.
 */
#include "libsms/smsclickatell.h"

#include <exception>
#include <sstream>

#include <Poco/Dynamic/Var.h>
#include <Poco/Exception.h>
#include <Poco/JSON/Array.h>
#include <Poco/JSON/Object.h>
#include <Poco/JSON/Parser.h>
#include <Poco/String.h>

#include "foundation/tracelog.h"
#include "smsjson.h"
#include "platform/settings.h"

namespace LIBSMS {

const char* const kClickatellApiSetting = "ClickatellApiUrl";
const char* const kClickatellApiDefault = "https://platform.clickatell.com";

namespace {

// Content longer than this many bytes is cut before sending; for example, a 200-byte text goes out
// as its first 128 bytes.
constexpr std::size_t kMaxContent = 128;

// These are trace tags for SMSPost, each pair ordered HTTPS first, then plain HTTP.
const SMSPostLines kPostLines = {
    "LIBSMS::SMSClickatell::PostData",
    {409, 522}, {432, 545}, {435, 548}, {450, 563}, {456, 569},
    {472, 585}, {477, 590}, {488, 601}, {484, 597}, {494, 607},
};

// One element of "messages"; throws when it cannot be read.
bool ReadMessage(const Poco::Dynamic::Var& element, SMSClickatell::MessageResponse& response) {
    // JsonObject throws for a non-object element, and ParseSendResponse catches that per element.
    const Poco::JSON::Object::Ptr message = JsonObject(element);
    const Poco::Dynamic::Var code = message->get("errorCode");
    // The error texts are read only when errorCode is present. A code that cannot convert to an
    // integer throws, which leaves the whole element out.
    if (!code.isEmpty()) {
        response.error.code = code.convert<int32_t>();
        const Poco::Dynamic::Var error = message->get("error");
        if (!error.isEmpty()) response.error.text = error.convert<std::string>();
        const Poco::Dynamic::Var description = message->get("errorDescription");
        if (!description.isEmpty()) response.error.detail = description.convert<std::string>();
    }
    const Poco::Dynamic::Var id = message->get("apiMessageId");
    if (!id.isEmpty()) response.apiMessageId = id.convert<std::string>();
    const Poco::Dynamic::Var accepted = message->get("accepted");
    if (!accepted.isEmpty()) response.accepted = accepted.convert<bool>();
    const Poco::Dynamic::Var to = message->get("to");
    // Without "to" the element has no key in the result and is dropped, even when it carries an
    // error.
    if (to.isEmpty()) return false;
    response.to = to.convert<std::string>();
    return true;
}

}  // namespace

SMSClickatell::SMSClickatell(const std::string& accountId) {
    std::string error;
    // A failed read is ignored. apikey then stays empty, and PostData refuses to post.
    account.Read(accountId, error);
}

SMSClickatell::Result SMSClickatell::SendText(const std::set<std::string>& numbers, const std::string& text) {
    Result result;
    // This is checked before any JSON is built or any connection is made, and it gives code -1
    // with no responses.
    if (numbers.empty() || text.empty()) {
        TraceLogF(PLUTIL::kDefaultModule, PLUTIL::kTraceError, "%s(%d) Not enough information",
                  "LIBSMS::SMSClickatell::SendText", 232);
        result.second.code = -1;
        result.second.text = "Missing number or text";
        return result;
    }
    Poco::JSON::Object message;
    message.set("content", text.substr(0, kMaxContent));
    Poco::JSON::Array::Ptr to = new Poco::JSON::Array;
    for (const std::string& number : numbers) to->add(number);
    message.set("to", to);
    std::ostringstream json;
    message.stringify(json, 2);

    const PostReply reply =
        PostData(PLATFORM::StandInSetting(kClickatellApiSetting, kClickatellApiDefault) + "/messages", json.str());
    // Both 200 and 202 are parsed. A body that fails to parse leaves an empty result with code 0.
    if (reply.status == 200 || reply.status == 202) return ParseSendResponse(reply.body);
    // Any other status, including the default 500 of a post that never went out, becomes the
    // request-level error, with the body as detail.
    result.second.code = reply.status;
    result.second.text = "Server error";
    result.second.detail = reply.body;
    return result;
}

SMSClickatell::Result SMSClickatell::ParseSendResponse(const std::string& body) {
    Result result;
    Poco::Dynamic::Var parsed;
    try {
        parsed = Poco::JSON::Parser().parse(body);
    } catch (const std::exception& e) {
        // A body that is not JSON at all gives an empty result with no error code; only the trace
        // shows the failure.
        LogParseFailure("LIBSMS::SMSClickatell::ParseSendResponse", 359, e);
        return result;
    }
    try {
        const Poco::JSON::Object::Ptr answer = JsonObject(parsed);
        // ReadError fills the request-level error from these three keys, and a false return stops
        // before "messages" is read.
        if (!ReadError(*answer, "errorCode", "error", "errorDescription", result.second)) return result;
        // A missing or non-array "messages" leaves only the request-level error.
        if (!answer->isArray("messages")) return result;
        const Poco::JSON::Array::Ptr messages = answer->getArray("messages");
        if (messages.isNull()) return result;
        for (std::size_t i = 0; i < messages->size(); ++i) {
            MessageResponse response;
            try {
                // emplace means a later element with the same "to" does not replace the first one.
                if (ReadMessage(messages->get(static_cast<unsigned>(i)), response))
                    result.first.emplace(response.to, response);
            } catch (const std::exception&) {
                // an element that cannot be read is left out
            }
        }
    } catch (const std::exception& e) {
        LogParseFailure("LIBSMS::SMSClickatell::ParseSendResponse", 354, e);
    }
    return result;
}

SMSClickatell::PostReply SMSClickatell::PostData(const std::string& url, const std::string& body) {
    // The key is trimmed before use. A blank key means nothing is posted, and the caller gets
    // PostReply's default status 500 with an empty body.
    const std::string key = Poco::trim(account.apikey.value);
    if (key.empty()) {
        TraceLogF(PLUTIL::kDefaultModule, PLUTIL::kTraceError, "%s(%d) Not configured",
                  "LIBSMS::SMSClickatell::PostData", 372);
        return PostReply();
    }
    // The key goes into Authorization as it is, with no scheme prefix. The lambda refers to key,
    // which lives until SMSPost returns.
    return SMSPost(kPostLines, url, body, "application/json",
                   [&key](Poco::Net::HTTPRequest& request) { request.set("Authorization", key); });
}

}  // namespace LIBSMS
