/*
 * Holds the shared machinery behind the alert channels. CalloutData turns its fields into the
 * callout task's query text, and the constructor stamps the alert with the local time and date.
 * FindMailbox and EnsureMailbox resolve the caller's extension to a mailbox, so each channel can
 * use the mailbox's name and room state. WriteReport stores one reporteas entry per channel result
 * and traces an error line when the write fails. The activity module is a single process-wide
 * value that every instance reads.
 */
#include "libeas/easnotification.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <exception>

#include <Poco/String.h>

#include "dbaccess/mailboxlookups.h"
#include "dbaccess/reporteas.h"
#include "foundation/activity.h"
#include "foundation/helpers.h"
#include "foundation/mask.h"
#include "foundation/tracelog.h"
#include "platform/wintime.h"

#include "digitprompts.h"

namespace PELMORA {
namespace LIBEAS {

namespace {

const char* const kFindMailbox = "PELMORA::LIBEAS::EASNotificationData::FindMailbox";

// Atomic so that SetActivityModule and the channels may run on different threads; the value is
// 1077 until set.
std::atomic<int32_t> g_activityModule{1077};

}  // namespace

// ---- CalloutData ----------------------------------------------------------------------------

namespace {

// An empty list adds nothing; otherwise each entry ends in "/" and the list ends in "&", so
// {"a","b"} under fl gives "fl=a/b/&".
void AppendList(std::string& out, const char* key, const std::vector<std::string>& list) {
    if (list.empty()) return;
    out += key;
    out += '=';
    for (const std::string& entry : list) out += entry + "/";
    out += '&';
}

void AppendText(std::string& out, const char* key, const std::string& value) {
    // Empty text parts are left out entirely.
    if (value.empty()) return;
    out += key;
    out += '=';
    out += value;
    out += '&';
}

}  // namespace

void CalloutData::BuildCalloutPrompts(const std::string& emergencyNumber, const std::string& extension) {
    t = 1;
    // Prompts are appended to pl rather than replacing it, so a second call adds a second set.
    pl.push_back("2100");
    if (!extension.empty()) {
        e = extension;
        pl.push_back("1192");
        AppendDigitPrompts(pl, extension);
    }
    if (!emergencyNumber.empty()) {
        pl.push_back("1218");
        pl.push_back("1987");
        AppendDigitPrompts(pl, emergencyNumber);
    }
}

std::string CalloutData::BuildCalloutData() const {
    std::string out;
    AppendText(out, "m", m);
    // Unlike the text parts, t and tt are always written, even when zero.
    out += "t=" + std::to_string(t) + "&";
    AppendText(out, "e", e);
    AppendText(out, "r", r);
    out += "tt=" + std::to_string(tt) + "&";
    AppendText(out, "ex", ex);
    AppendText(out, "tid", tid);
    AppendList(out, "fl", fl);
    AppendList(out, "pl", pl);
    AppendList(out, "rl", rl);
    return out;
}

// ---- EASNotificationData: record and frame --------------------------------------------------

EASNotificationData::EASNotificationData()
    : operatorExtension("", "", DBACCESS::NumberStrModifier()),
      operatorMailbox("", "", DBACCESS::NumberStrModifier()),
      emailAddress("", "", DBACCESS::SafeStrModifier()),
      slackWebhookId("", "", DBACCESS::SafeStrModifier()),
      smsTenantId("", "", DBACCESS::SafeStrModifier()),
      smsNumber("", "", DBACCESS::NumberStrModifier()),
      emergencyNumber("", "", DBACCESS::NumberStrModifier()),
      alertTime("", "", DBACCESS::SafeStrModifier()),
      alertDate("", "", DBACCESS::SafeStrModifier()),
      callerExtension("", "", DBACCESS::NumberStrModifier()),
      calledNumber("", "", DBACCESS::NumberStrModifier()),
      pbxCallerName("", "", DBACCESS::SafeStrModifier()),
      pbxCalledName("", "", DBACCESS::SafeStrModifier()),
      numberDialed("", "", DBACCESS::NumberStrModifier()),
      numberCalled("", "", DBACCESS::NumberStrModifier()),
      source("", "", DBACCESS::SafeStrModifier()) {
    PLATFORM::SYSTEMTIME now;
    PLATFORM::GetLocalTime(now);
    char text[32];
    // Hour 0 becomes 12 AM and hour 13 becomes 1 PM, so 13:05 gives "01:05 PM".
    const int hour = now.wHour % 12 == 0 ? 12 : now.wHour % 12;
    std::snprintf(text, sizeof text, "%02d:%02u %s", hour, static_cast<unsigned>(now.wMinute),
                  now.wHour < 12 ? "AM" : "PM");
    alertTime = std::string(text);
    // Month and day are zero-padded to two digits, for example "/03/07".
    std::snprintf(text, sizeof text, "%04u/%02u/%02u", static_cast<unsigned>(now.wYear),
                  static_cast<unsigned>(now.wMonth), static_cast<unsigned>(now.wDay));
    alertDate = std::string(text);
}

void EASNotificationData::SetActivityModule(int32_t moduleId) { g_activityModule.store(moduleId); }

int32_t EASNotificationData::ActivityModule() { return g_activityModule.load(); }

void EASNotificationData::FindMailbox() {
    const std::string extension = Poco::trim(callerExtension.value);
    try {
        mailbox = DBACCESS::PLMailbox(extension);
        // A mailbox numbered exactly callerExtension wins; with an empty extension, the lookup
        // stops after that attempt.
        if (MailboxFound() || extension.empty()) return;
        // The extension list is searched before the mwi list, and the first non-empty set decides.
        for (const char* list : {"extension", "mwi"}) {
            const DBACCESS::MailboxNumberSet found = DBACCESS::FindMailboxesByAddress(extension, list, "mailbox");
            if (found.empty()) continue;
            // The lowest number in text order.
            mailbox = DBACCESS::PLMailbox(*std::min_element(found.begin(), found.end()));
            return;
        }
    } catch (const std::exception& e) {
        // A database failure is logged, and the mailbox is left as it was last assigned.
        LogDBError(kFindMailbox, __LINE__, e.what());
    }
}

void EASNotificationData::EnsureMailbox() {
    // The lookup is repeated while the type is -1 or the number is empty, so each channel retries
    // a lookup that found nothing.
    if (mailbox.type.value == -1 || mailbox.number.value.empty()) FindMailbox();
}

bool EASNotificationData::MailboxFound() const { return mailbox.type.value != -1; }

bool EASNotificationData::RoomMailbox() const { return mailbox.type.value == DBACCESS::MAILBOX_TYPE_ROOM; }

// Empty when no mailbox was found, so reports and texts get an empty name.
std::string EASNotificationData::MailboxName() const { return MailboxFound() ? mailbox.name.FirstLast() : ""; }

void EASNotificationData::PostActivity(PLUTIL::ActivityDisplay& display, const std::string& format,
                                       const std::string& argument) {
    // Only the first "{}" is replaced; a format without one is shown unchanged.
    const std::string::size_type at = format.find("{}");
    if (at == std::string::npos) {
        display.Show(format);
        return;
    }
    std::string text = format;
    text.replace(at, 2, argument);
    display.Show(text);
}

bool EASNotificationData::WriteReport(int32_t channel, const std::string& detail, const char* method, int32_t line,
                                      int32_t traceModule) {
    std::string error;
    // -50 stands until Write returns, so an exception counts as a failure.
    int result = -50;
    try {
        DBACCESS::ReportEASActivityDB report(Poco::trim(source.value), Poco::trim(callerExtension.value),
                                             Poco::trim(calledNumber.value), channel, detail);
        report.raw = raw;
        report.mailbox = mailbox.number.value;
        report.name = MailboxName();
        result = report.Write(error);
    } catch (const std::exception& e) {
        error = e.what();
        LogDBError(method, line, error);
    }
    if (result == 0) return true;
    // The error line escapes control characters in the source and masks secrets in the error text
    // before escaping it.
    TraceLogF(traceModule, PLUTIL::kTraceError, "%s(%d) %s Report error %s", method, line,
              PLUTIL::EscapeControls(Poco::trim(source.value)).c_str(),
              PLUTIL::EscapeControls(PLUTIL::MaskSecrets(error)).c_str());
    return false;
}

}  // namespace LIBEAS
}  // namespace PELMORA
