#pragma once
// The wake-up command: set a wake-up call (type 2056), cancel one (2057) and take the outcome of
// a call that was made (2088). A set or cancel leaves a wake-up log record, a mailbox activity
// report, a notice to the room's hospitality server and an activity event.
#include <cstdint>
#include <optional>
#include <string>

#include "foundation/helpers.h"
#include "foundation/tagmessage.h"
#include "libhostel/command.h"
#include "libhostel/commandresponse.h"

namespace DBACCESS {
class ReportMailboxActivityDB;
class WakeupCallEntry;
class WakeupLogDB;
}  // namespace DBACCESS

namespace PELMORA {
namespace HOSTEL {

class GuestRoom;

enum WakeupMessageType : int32_t {
    MSG_WAKEUP_SET = 2056,
    MSG_WAKEUP_CANCEL = 2057,
    MSG_WAKEUP_RESULT = 2088,
};

enum WakeupTag : int32_t {
    TAG_CALL_RESULT = 4077,  // outcome of a call that was made
    TAG_REPLACE_CALLS = 4096,
    TAG_PROMPT_ID = 4106,
    TAG_RECURS = 4070,
    TAG_SNOOZES = 4080,
};

// Local-time units (100 ns) of the wake-up rules.
constexpr PLUTIL::FileTime kWakeupDefaultDelay = 600000000ULL;    // one minute
constexpr PLUTIL::FileTime kWakeupNextDay = 864000000000ULL;      // 24 hours
constexpr PLUTIL::FileTime kWakeupGrace = 6000000000ULL;          // 10 minutes
// Request of the message server that describes one schedule event file.
constexpr int32_t kGetMailboxEvents = 37;
// Bytes taken of its reply payload.
constexpr std::size_t kEventRecordSize = 384;

class CommandWakeup : public Command {
public:
    CommandWakeup();
    ~CommandWakeup() override;

    CommandResponse run(PLUTIL::TagMessage& request, int32_t moduleId, int32_t serverNumber) override;

    int32_t moduleId = PLUTIL::kDefaultModule;
    int32_t serverNumber = 0;
    std::string room;
    PLUTIL::FileTime wakeupTime = 0;
    int32_t timeClipped = 0;
    bool replaceCalls = false;
    int32_t source = SOURCE_SYSTEM;
    std::string user;

private:

    bool validateWakeupTime_(const std::string& date, const std::string& time, int32_t messageType);
    // False when the room or event time is missing, no template exists, the message server
    // refused the schedule or the record could not be written.
    bool scheduleCall_(DBACCESS::WakeupCallEntry& call, DBACCESS::WakeupLogDB& log, uint32_t promptId);
    bool cancelCall_(DBACCESS::WakeupCallEntry& call, DBACCESS::WakeupLogDB& log);
    // True when a call at exactly wakeupTime was kept; unreadable tells that the room's calls (or
    // one of them) could not be read, so some may be left.
    bool cancelOtherCalls_(GuestRoom& guestRoom, bool keepSameTime, bool& unreadable);
    // The room's call at that event time; empty (logged) when it could not be read.
    std::optional<DBACCESS::WakeupCallEntry> readCall_(const std::string& eventTime) const;
    void setReportDetail_(DBACCESS::ReportMailboxActivityDB& report, const std::string& text) const;

    // The room's mailbox number once it was checked to be digits only (lock names and paths).
    std::string number_;
};

}  // namespace HOSTEL
}  // namespace PELMORA
