#pragma once
// One emergency-call alert: the texts that describe the call and the destinations of its five
// channels (e-mail task, callout task, urgent voice message, Slack webhook, SMS). Each Post method
// checks its destination, does its channel's work on the caller's thread and writes one report
// into "reporteas" (result = the channel: 1 voice message, 2 e-mail, 4 callout, 5 Slack, 6 SMS).
#include <cstdint>
#include <string>
#include <vector>

#include "dbaccess/fields.h"
#include "dbaccess/plmailbox.h"

namespace PLUTIL {
class ActivityDisplay;
}

namespace PELMORA {
namespace LIBEAS {

// The module of the callout, voice-message, Slack and SMS channels' trace lines.
constexpr int32_t kEASTraceModule = 1003;

// The query text of a callout task: who to announce and the voice prompts to play.
class CalloutData {
public:
    std::string m;
    int32_t t = 1;
    std::string ex;
    std::string e;
    std::vector<std::string> fl;
    std::vector<std::string> pl;
    std::string r;
    std::vector<std::string> rl;
    int32_t tt = 0;
    std::string tid;

    // "2100"; with an extension: "e", "1192" and a prompt per digit; with a number: "1218",
    // "1987" and a prompt per digit (digit d is prompt 8800 + d).
    void BuildCalloutPrompts(const std::string& emergencyNumber, const std::string& extension);
    // "m=..&t=..&e=..&r=..&tt=..&ex=..&tid=..&fl=a/b/&pl=../&rl=../&", empty parts left out.
    std::string BuildCalloutData() const;
};

class EASNotificationData {
public:
    using Digits = DBACCESS::BaseStrVar<DBACCESS::NumberStrModifier>;
    using Safe = DBACCESS::BaseStrVar<DBACCESS::SafeStrModifier>;

    Digits operatorExtension;  // receives the callout task; gate of PostCallout
    Digits operatorMailbox;    // receives the urgent voice message
    Safe emailAddress;         // gate of PostEmail
    Safe slackWebhookId;       // "_id" of a "slackwebhook" record; gate of PostSlack
    Safe smsTenantId;          // selects the SMS accounts
    Digits smsNumber;          // the one SMS recipient; gate of PostSMS
    Digits emergencyNumber;
    Safe alertTime;  // "%I:%M %p" at construction
    Safe alertDate;  // "%Y/%m/%d" at construction
    Digits callerExtension;  // key of the alert mailbox
    Digits calledNumber;
    Safe pbxCallerName;
    Safe pbxCalledName;
    Digits numberDialed;
    Digits numberCalled;
    Safe source;  // where the alert comes from; in every trace line and report
    std::string raw;
    DBACCESS::PLMailbox mailbox;  // the alert mailbox; type -1 until one is found

    EASNotificationData();
    virtual ~EASNotificationData() = default;

    // The activity display id of the callout and voice-message channels (the program's own:
    // 1077 roomseed, the default, 1061 lodgefeed).
    static void SetActivityModule(int32_t moduleId);
    static int32_t ActivityModule();

    // The mailbox numbered callerExtension, else the lowest number (as text) of those whose
    // "extension" list, else whose "mwi" list, holds callerExtension.
    void FindMailbox();

    bool PostEmail(int32_t moduleId);
    bool PostCallout();
    bool PostVoiceMessage();
    bool PostSlack(int32_t moduleId);
    bool PostSMS();

    // Shows the format with "{}" replaced by the argument on the display.
    static void PostActivity(PLUTIL::ActivityDisplay& display, const std::string& format, const std::string& argument);

private:
    // The alert mailbox lookup of the channels: FindMailbox unless a mailbox was found already.
    void EnsureMailbox();
    bool MailboxFound() const;
    bool RoomMailbox() const;
    std::string MailboxName() const;
    // Writes the channel's report; false (and the report error line) when it was not stored.
    bool WriteReport(int32_t channel, const std::string& detail, const char* method, int32_t line,
                     int32_t traceModule);
};

}  // namespace LIBEAS
}  // namespace PELMORA
