/*
 * Builds type-1 task records for a mailbox, optionally scheduled some minutes ahead, and writes
 * them only when a mailbox is set.
 */
#include "dbaccess/mailboxtasks.h"

namespace DBACCESS {

namespace {

// One minute in task time units, derived from the hour.
constexpr uint64_t kTaskMinute = kTaskHour / 60;

}  // namespace

MailboxPostRequest::MailboxPostRequest(const std::string& mailboxNumber, int32_t delayMinutes)
    : TaskDB("tasksmailbox") {
    MailboxPostRequest::Init();
    if (!mailboxNumber.empty()) {
        mailbox = BaseStrVar<SafeStrModifier>("mailbox", "", SafeStrModifier());
        mailbox = mailboxNumber;
    }
    tasktype.Set(1, true);
    // A negative delay leaves scheduled and start unset; a delay of 30 sets both to 30 minutes
    // from now.
    if (delayMinutes >= 0) {
        const std::string when = TaskTimeFromNow(static_cast<uint64_t>(delayMinutes) * kTaskMinute);
        scheduled = when;
        start = when;
    }
}

void MailboxPostRequest::Init() {
    TaskDB::Init();
    tasktype = ValueVar<int32_t>("tasktype", 1, 0, 0);
}

int MailboxPostRequest::Write(std::string& error) {
    error.clear();
    if (mailbox.value.empty()) return DB_NO_KEY;
    // Only a record without an id and without an expiry gets the one-day default.
    if (!HasId() && expire.value.empty()) expire = TaskTimeFromNow(kTaskDay);
    return RealWrite(error);
}

}  // namespace DBACCESS
