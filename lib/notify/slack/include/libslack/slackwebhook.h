#pragma once
// Posting one message attachment to a Slack incoming webhook: the JSON payload and its HTTP or
// HTTPS post. The webhook URL is a secret: it never reaches a trace line.
#include <cstdint>
#include <string>

namespace LIBSLACK {

// The texts and colour of one attachment ("color" by severity: 1 "good", 2 "warning", 3 "danger").
class SlackAttachment {
public:
    int32_t severity = 0;
    std::string fallback;
    std::string pretext;
    std::string title;
    std::string text;
    std::string footer;

    virtual ~SlackAttachment() = default;
};

class SlackWebhook {
public:
    std::string url;
    std::string channel;
    std::string username;

    SlackWebhook() = default;
    SlackWebhook(const std::string& webhookUrl, const std::string& webhookChannel, const std::string& webhookUsername);
    virtual ~SlackWebhook() = default;

    // The payload of the attachment (a channel only when it begins with "#"; the overrides win over
    // the webhook's own channel and user name), sent by SendData. The HTTP status, or 500 when
    // nothing was sent (no fallback or no text).
    int BuildPayload(const SlackAttachment& attachment, const std::string& channelOverride,
                     const std::string& usernameOverride);
    // Posts the payload; the HTTP status of the answer, or 500 when there is no URL or the post failed.
    int SendData(const std::string& payload);

private:
    // The payload as text (JSON, indent 2, keys in ascending order).
    std::string PayloadText(const SlackAttachment& attachment, const std::string& channelOverride,
                            const std::string& usernameOverride) const;
};

}  // namespace LIBSLACK
