/*
 * Builds the JSON body of a Slack incoming-webhook message from one SlackAttachment and posts it.
 * BuildPayload refuses an attachment without fallback or text, PayloadText turns the attachment
 * plus the webhook's channel and user name into indented JSON, and SendData posts that text to url
 * and returns the HTTP status. The session, request target, headers, body reading and failure text
 * come from NOTIFY helpers. Every std::exception raised inside the exchange is caught and reported
 * as 500.
 */
#include "libslack/slackwebhook.h"

#include <exception>
#include <memory>
#include <sstream>

#include <Poco/JSON/Array.h>
#include <Poco/JSON/Object.h>
#include <Poco/Net/HTTPRequest.h>
#include <Poco/Net/HTTPResponse.h>
#include <Poco/URI.h>

#include "foundation/mask.h"
#include "foundation/tracelog.h"
#include "notify/httppost.h"

namespace LIBSLACK {

namespace {

// Maps severity to the attachment colour. Any other value, including the default 0, gives nullptr,
// so PayloadText leaves "color" out.
const char* ColorOf(int32_t severity) {
    switch (severity) {
    case 1: return "good";
    case 2: return "warning";
    case 3: return "danger";
    default: return nullptr;
    }
}

// A channel must start with '#'. A name without it, such as "alerts", is not sent as a channel at
// all.
bool IsChannel(const std::string& name) { return !name.empty() && name[0] == '#'; }

}  // namespace

SlackWebhook::SlackWebhook(const std::string& webhookUrl, const std::string& webhookChannel,
                           const std::string& webhookUsername)
    : url(webhookUrl), channel(webhookChannel), username(webhookUsername) {}

std::string SlackWebhook::PayloadText(const SlackAttachment& attachment, const std::string& channelOverride,
                                      const std::string& usernameOverride) const {
    // A Poco JSON object built this way keeps its keys sorted, which gives the ascending key order
    // of the payload text.
    Poco::JSON::Object payload;
    // The override is taken only when it starts with '#'; otherwise the webhook's own channel is
    // used, again only with '#'. For example, override "ops" with channel "#alerts" sends
    // "#alerts".
    if (IsChannel(channelOverride))
        payload.set("channel", channelOverride);
    else if (IsChannel(channel))
        payload.set("channel", channel);
    // Unlike the channel, any non-empty user name is taken, with the override first.
    if (!usernameOverride.empty())
        payload.set("username", usernameOverride);
    else if (!username.empty())
        payload.set("username", username);

    Poco::JSON::Object::Ptr item = new Poco::JSON::Object;
    if (const char* color = ColorOf(attachment.severity)) item->set("color", color);
    // fallback and text are always written because BuildPayload has already refused empty ones;
    // the optional texts are written only when they are non-empty.
    item->set("fallback", attachment.fallback);
    if (!attachment.footer.empty()) item->set("footer", attachment.footer);
    if (!attachment.pretext.empty()) item->set("pretext", attachment.pretext);
    item->set("text", attachment.text);
    if (!attachment.title.empty()) item->set("title", attachment.title);
    Poco::JSON::Array::Ptr attachments = new Poco::JSON::Array;
    attachments->add(item);
    payload.set("attachments", attachments);

    std::ostringstream text;
    payload.stringify(text, 2);
    return text.str();
}

int SlackWebhook::BuildPayload(const SlackAttachment& attachment, const std::string& channelOverride,
                               const std::string& usernameOverride) {
    // No payload is built and no connection is opened when either required text is empty.
    if (attachment.fallback.empty() || attachment.text.empty()) return 500;
    return SendData(PayloadText(attachment, channelOverride, usernameOverride));
}

int SlackWebhook::SendData(const std::string& payload) {
    if (url.empty()) return 500;
    // The payload goes to the trace before any connection is tried.
    TraceLogText(PLUTIL::kTraceNotice, payload);
    // This is decided before the try block because both the response line and the error line pick
    // their tag from it: 320 or 328 for plain HTTP, 272 or 281 for HTTPS.
    const bool plain = NOTIFY::IsPlainHttp(url);
    try {
        const Poco::URI uri(url);
        std::unique_ptr<Poco::Net::HTTPClientSession> session = NOTIFY::OpenSession(uri, plain);
        Poco::Net::HTTPRequest request(Poco::Net::HTTPRequest::HTTP_POST, NOTIFY::RequestTarget(uri),
                                       Poco::Net::HTTPMessage::HTTP_1_1);
        request.set("Date", NOTIFY::DateHeader());
        request.set("User-Agent", NOTIFY::UserAgent());
        request.setContentLength(static_cast<std::streamsize>(payload.size()));
        request.setContentType("application/json");
        NOTIFY::SendRequest(*session, request, payload);

        Poco::Net::HTTPResponse response;
        std::istream& in = session->receiveResponse(response);
        const std::string body = NOTIFY::ReadBody(in, *session, response);
        const int status = static_cast<int>(response.getStatus());
        TraceLogF(PLUTIL::kDefaultModule, PLUTIL::kTraceInfo, "%s(%d) Response %d", "LIBSLACK::SlackWebhook::SendData",
                  plain ? 320 : 272, status);
        // The answer body is made printable and masked before it is traced; an empty body gives no
        // trace line.
        if (!body.empty()) TraceLogText(PLUTIL::kTraceNotice, PLUTIL::MaskSecrets(NOTIFY::Printable(body)));
        return status;
    } catch (const std::exception& e) {
        TraceLogF(PLUTIL::kDefaultModule, PLUTIL::kTraceError, "%s(%d) Error %s", "LIBSLACK::SlackWebhook::SendData",
                  plain ? 328 : 281, NOTIFY::FailureText(e).c_str());
    }
    return 500;
}

}  // namespace LIBSLACK
