// The five channels of an emergency alert.
#include <exception>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <Poco/String.h>

#include "dbaccess/slackwebhook.h"
#include "dbaccess/taskmds.h"
#include "foundation/activity.h"
#include "foundation/tagtextmessage.h"
#include "foundation/tracelog.h"
#include "libeas/easnotification.h"
#include "libhostel/msgserver.h"
#include "libmta/tessmailpost.h"
#include "libslack/slackwebhook.h"
#include "libsms/smssender.h"

#include "digitprompts.h"

namespace PELMORA {
namespace LIBEAS {

namespace {

// Method names written at the head of each channel's trace and error lines and passed to
// WriteReport.
const char* const kPostEmail = "PELMORA::LIBEAS::EASNotificationData::PostEmail";
const char* const kPostCallout = "PELMORA::LIBEAS::EASNotificationData::PostCallout";
const char* const kPostVoice = "PELMORA::LIBEAS::EASNotificationData::PostVoiceMessage";
const char* const kPostSlack = "PELMORA::LIBEAS::EASNotificationData::PostSlack";
const char* const kPostSMS = "PELMORA::LIBEAS::EASNotificationData::PostSMS";

// Two overloads exist because the fields differ in their modifier type; both return the value
// trimmed of surrounding white space.
std::string Trimmed(const DBACCESS::BaseStrVar<DBACCESS::NumberStrModifier>& field) { return Poco::trim(field.value); }
std::string Trimmed(const DBACCESS::BaseStrVar<DBACCESS::SafeStrModifier>& field) { return Poco::trim(field.value); }

// An activity display that shows "Idle" when opened and again when closed.
class OpenDisplay {
public:
    // Constructing the display marks it busy and then idle, so each channel starts from a cleared
    // display.
    explicit OpenDisplay(int32_t serviceId) : display_(serviceId) {
        display_.SetBusy(true);
        display_.Idle();
    }
    PLUTIL::ActivityDisplay& operator*() { return display_; }

private:
    PLUTIL::ActivityDisplay display_;
};

// The type of mailbox number; -1 when it does not exist or cannot be read (logged).
int32_t MailboxType(const std::string& number, const char* method, int line) {
    try {
        return DBACCESS::PLMailbox(number).type.value;
    } catch (const std::exception& e) {
        LogDBError(method, line, e.what());
    }
    return -1;
}

}  // namespace

bool EASNotificationData::PostEmail(int32_t moduleId) {
    // An empty address means no e-mail channel: false is returned and no report is written.
    if (emailAddress.value.empty()) return false;
    // The mailbox is loaded first, because the message fields and the body below depend on it.
    EnsureMailbox();
    const std::string address = Trimmed(emailAddress);
    const std::string extension = Trimmed(callerExtension);
    const std::string number = Trimmed(emergencyNumber);
    const std::string alertSource = Trimmed(source);

    PLUTIL::TagTextMessage message(2031);
    std::string body;
    // Without a found mailbox, the body starts directly with the extension line.
    if (MailboxFound()) {
        message.SetString(4042, extension);
        message.SetString(4025, mailbox.name.first_display.value);
        message.SetString(4041, mailbox.name.last_display.value);
        if (RoomMailbox()) {
            body += "\r\nGuest: " + MailboxName();
            // Every room mailbox gets an occupancy line, but only a VIP gets the VIP line.
            body += mailbox.room.occupied.value ? "\r\nRoom: Occupied" : "\r\nRoom: Vacant";
            if (mailbox.room.vip.value) body += "\r\nGuest is VIP\r\n";
        } else {
            body += "\r\nMailbox: " + MailboxName();
        }
    }
    body += "\r\nExtension: " + extension;
    // Optional lines are appended in this order and only when non-empty; numberDialed "911" with
    // the others empty adds just "\r\nNumber dialed: 911".
    const std::pair<const char*, std::string> extras[] = {
        {"\r\nNumber dialed: ", Trimmed(numberDialed)},
        {"\r\nNumber called: ", Trimmed(numberCalled)},
        {"\r\nPBX Caller name: ", Trimmed(pbxCallerName)},
        {"\r\nPBX Called name: ", Trimmed(pbxCalledName)},
    };
    for (const auto& extra : extras)
        if (!extra.second.empty()) body += extra.first + extra.second;
    message.SetString(4022, extension);
    message.SetString(4036, number);
    message.SetString(4176, number);
    message.SetString(4013, Trimmed(alertDate));
    message.SetString(4060, Trimmed(alertTime));
    message.SetString(4017, body);

    {
        // The display lives only for this block, so it is closed before the mail is queued.
        OpenDisplay display(moduleId);
        PostActivity(*display, "Posting EAS alert to {}", address);
    }
    TraceLogF(moduleId, PLUTIL::kTraceInfo, "%s(%d) %s Posting alert to %s", kPostEmail, 190, alertSource.c_str(),
              address.c_str());
    const char* serialized = message.SerializeText();
    // A null serialization is queued as empty text, and the same text is passed twice to Queue.
    const std::string text = serialized ? serialized : "";
    std::string error;
    const int queued = LIBMTA::TessMailPost::Queue("", address, text, text, "", error);
    // Queue returning 0 counts as success. The report is written either way, so the result says
    // whether the report was stored, not whether the mail went out.
    const std::string detail = queued == 0 ? "Email alert sent to " + address
                                           : "Error creating email alert to " + address + ", error " + error;
    return WriteReport(2, detail, kPostEmail, 204, moduleId);
}

bool EASNotificationData::PostCallout() {
    // An empty operator extension means no callout channel and no report.
    if (operatorExtension.value.empty()) return false;
    EnsureMailbox();
    OpenDisplay display(ActivityModule());
    const std::string target = Trimmed(operatorExtension);
    const std::string alertSource = Trimmed(source);
    // Only a user mailbox can take a callout. Any other type, including -1 for a missing or
    // unreadable mailbox, is traced and ends the channel without a report.
    if (MailboxType(target, kPostCallout, 238) != DBACCESS::MAILBOX_TYPE_USER) {
        TraceLogF(kEASTraceModule, PLUTIL::kTraceInfo, "%s(%d) %s %s", kPostCallout, 238, alertSource.c_str(),
                  ("Unable to post EAS alert to missing mailbox " + target).c_str());
        return false;
    }
    PostActivity(*display, "Posting EAS callout alert to mailbox {}", target);
    TraceLogF(kEASTraceModule, PLUTIL::kTraceInfo, "%s(%d) %s Posting alert to mailbox %s", kPostCallout, 248,
              alertSource.c_str(), target.c_str());

    CalloutData callout;
    // Extension "12" and number "911" give the prompts 2100, 1192, 8801, 8802, 1218, 1987, 8809,
    // 8801 and 8801.
    callout.BuildCalloutPrompts(Trimmed(emergencyNumber), Trimmed(callerExtension));
    std::string error;
    // Starting at -50 makes an exception thrown before Write count as a failure in the report
    // detail.
    int written = -50;
    try {
        DBACCESS::TaskMDS task;
        task.tasktype.Set(1);
        task.priority.Set(100);
        task.calloptions.Set(2049);
        task.mailbox = target;
        // With the example above, the task data reads
        // "t=1&e=12&tt=0&pl=2100/1192/8801/8802/1218/1987/8809/8801/8801/&".
        task.data = callout.BuildCalloutData();
        written = task.Write(error);
    } catch (const std::exception& e) {
        error = e.what();
        LogDBError(kPostCallout, __LINE__, error);
    }
    const std::string detail =
        written == 0 ? "Callout alert to mailbox " + target : "Error creating callout, error " + error;
    // The callout report is written whether or not the task was stored.
    return WriteReport(4, detail, kPostCallout, 288, kEASTraceModule);
}

bool EASNotificationData::PostVoiceMessage() {
    // This channel has no empty-field gate of its own; the mailbox type check below decides
    // whether it runs.
    OpenDisplay display(ActivityModule());
    const std::string target = Trimmed(operatorMailbox);
    const std::string alertSource = Trimmed(source);
    const int32_t type = MailboxType(target, kPostVoice, 312);
    // A user mailbox or a mailbox of type 3 can take the message. Anything else, including -1, is
    // traced and ends the channel without a report.
    if (type != DBACCESS::MAILBOX_TYPE_USER && type != 3) {
        TraceLogF(kEASTraceModule, PLUTIL::kTraceInfo, "%s(%d) %s %s", kPostVoice, 312, alertSource.c_str(),
                  ("Unable to post EAS alert to missing mailbox " + target).c_str());
        return false;
    }
    // Unlike BuildCalloutPrompts, this adds the fixed prompts even when the extension or number is
    // empty; extension "" and number "911" give "2100,1192,1218,1987,8809,8801,8801,".
    std::vector<std::string> promptList{"2100", "1192"};
    AppendDigitPrompts(promptList, Trimmed(callerExtension));
    promptList.push_back("1218");
    promptList.push_back("1987");
    AppendDigitPrompts(promptList, Trimmed(emergencyNumber));
    std::string prompts;
    // Every prompt, including the last, is followed by a comma.
    for (const std::string& prompt : promptList) prompts += prompt + ",";

    PostActivity(*display, "Posting EAS urgent message to mailbox {}", target);
    TraceLogF(kEASTraceModule, PLUTIL::kTraceInfo, "%s(%d) %s Posting urgent message to mailbox %s", kPostVoice, 359,
              alertSource.c_str(), target.c_str());
    PLUTIL::TagTextMessage message(2006);
    message.SetString(4042, Trimmed(callerExtension));
    message.SetInt(4070, 7);
    message.SetString(4130, target);
    message.SetString(4133, prompts);
    message.SetInt(4063, 1);
    message.SetInt(4064, 1);
    const char* serialized = message.SerializeText();
    std::string reply;
    // Zero from SendSDKMessage is success; any other value is written into the report detail as
    // the error.
    const int32_t sent = ::SendSDKMessage(serialized ? serialized : "", reply);
    const std::string detail = sent == 0 ? "Voice message sent to mailbox " + target
                                         : "Error sending voice message to mailbox " + target + ", error " +
                                               std::to_string(sent);
    return WriteReport(1, detail, kPostVoice, 381, kEASTraceModule);
}

// The module argument is not used; trace lines go to kEASTraceModule.
bool EASNotificationData::PostSlack(int32_t /*moduleId*/) {
    if (slackWebhookId.value.empty()) return false;
    EnsureMailbox();
    DBACCESS::SlackWebhook record;
    std::string error;
    try {
        // A read that throws ends the channel after logging, and a read that found no record ends
        // it silently; neither case writes a report.
        record.Read(Trimmed(slackWebhookId), error);
    } catch (const std::exception& e) {
        LogDBError(kPostSlack, __LINE__, e.what());
        return false;
    }
    if (!record.HasId()) return false;
    LIBSLACK::SlackWebhook webhook(record.url.value, record.channel.value, record.username.value);

    const std::string extension = Trimmed(callerExtension);
    const std::string number = Trimmed(emergencyNumber);
    LIBSLACK::SlackAttachment attachment;
    attachment.severity = 3;
    attachment.fallback = "The emergency number " + number + " was dialed by " + extension;
    attachment.pretext = "EMERGENCY ALERT for " + extension;
    attachment.title = "The emergency number " + number + " was dialed by extension " + extension;
    // With a found mailbox, its name is appended to the fallback and the title; only a room
    // mailbox also gets the guest and occupancy text.
    if (MailboxFound()) {
        attachment.fallback += " " + MailboxName();
        attachment.title += " " + MailboxName();
        if (RoomMailbox()) {
            attachment.text = (mailbox.room.vip.value ? "VIP Guest: " : "Guest: ") + MailboxName() +
                              (mailbox.room.occupied.value ? "\r\nRoom is Occupied" : "\r\nRoom is Vacant");
        }
    }
    // The footer is the source followed by a line break, then the non-empty extras. Every extra
    // except "Number dialed" brings four leading spaces, so only numberCalled "911" gives
    // "source\r\n    Number called: 911".
    attachment.footer = Trimmed(source) + "\r\n";
    const std::pair<const char*, std::string> extras[] = {
        {"Number dialed: ", Trimmed(numberDialed)},
        {"    Number called: ", Trimmed(numberCalled)},
        {"    PBX Caller name: ", Trimmed(pbxCallerName)},
        {"    PBX Called name: ", Trimmed(pbxCalledName)},
    };
    for (const auto& extra : extras)
        if (!extra.second.empty()) attachment.footer += extra.first + extra.second;

    std::string detail = "Slack alert sent";
    // The channel and user name are added to the detail only when the record holds them.
    if (!record.channel.value.empty()) detail += " to " + record.channel.value;
    if (!record.username.value.empty()) detail += " as " + record.username.value;
    // Only status 200 from BuildPayload counts as success; the report is written in both cases.
    const int status = webhook.BuildPayload(attachment, "", "");
    detail += status == 200 ? " successfull" : " failed";
    return WriteReport(5, detail, kPostSlack, 492, kEASTraceModule);
}

bool EASNotificationData::PostSMS() {
    // An empty SMS number means no SMS channel and no report.
    if (smsNumber.value.empty()) return false;
    EnsureMailbox();
    const std::string number = Trimmed(smsNumber);
    const std::string extension = Trimmed(callerExtension);
    // Number "911" with no extension gives "911 was dialed by Unknown".
    std::string text = Trimmed(emergencyNumber) + " was dialed by " + (extension.empty() ? "Unknown" : extension);
    if (MailboxFound()) {
        const std::string description = mailbox.description.value;
        if (RoomMailbox()) {
            text += (mailbox.room.vip.value ? "\r\nVIP Guest: " : "\r\nGuest: ") + MailboxName();
            text += mailbox.room.occupied.value ? "\r\nRoom is Occupied" : "\r\nRoom is Vacant";
            if (!description.empty()) text += "\r\n" + description;
        } else {
            // A non-room mailbox adds the name line and then the description line, which is empty
            // when there is no description.
            text += "\r\nName: " + MailboxName() + "\r\n" + description;
        }
    }

    LIBSMS::SMSSender::Results results;
    try {
        // The tenant id selects which SMS accounts the sender uses.
        LIBSMS::SMSSender sender(Trimmed(smsTenantId));
        results = sender.SendText({number}, text);
    } catch (const std::exception& e) {
        // A database failure while reading the accounts ends this channel only.
        LogDBError(kPostSMS, __LINE__, e.what());
        return false;
    }
    // No results means nothing was attempted, so false is returned with no report.
    if (results.empty()) return false;
    bool result = true;
    for (const auto& entry : results) {
        std::string detail;
        // Each result writes one report. Statuses 1 and 2 are send errors and 3 is a refusal, and
        // each makes the channel's result false; any other status writes a report with an empty
        // detail and leaves the result unchanged.
        switch (entry.second.status) {
        case 0: detail = "SMS alert sent to " + number; break;
        case 1:
        case 2:
            detail = "Error sending SMS to " + number + " " + entry.second.text;
            result = false;
            break;
        case 3:
            detail = "Service denied SMS message to " + number + " " + entry.second.text;
            result = false;
            break;
        default: break;
        }
        WriteReport(6, detail, kPostSMS, 594, kEASTraceModule);
    }
    // The result reflects the send statuses only; whether the reports were stored does not change
    // it.
    return result;
}

}  // namespace LIBEAS
}  // namespace PELMORA
