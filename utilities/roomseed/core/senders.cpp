// roomseed's one-room hospitality requests: each builds its request, runs the matching command
// in-process and keeps only whether it succeeded.
#include "senders.h"

#include <chrono>
#include <cstdlib>
#include <exception>
#include <thread>

#include "dbaccess/plmailbox.h"
#include "foundation/helpers.h"
#include "foundation/plfunc.h"
#include "foundation/tracelog.h"
#include "libhostel/checkin.h"
#include "libhostel/checkout.h"
#include "libhostel/update.h"
#include "libhostel/wakeup.h"
#include "room_frame.h"
#include "sender_requests.h"

namespace ROOMSEED {

namespace H = PELMORA::HOSTEL;

namespace {

// Puts the test application's number into the numeric source tag. SetSource separately fills the
// user tag, and most builders call both.
void SetTestAppSource(PLUTIL::TagMessage& message) { message.SetULong(H::TAG_SOURCE, kSourceTestApp); }

// Makes the response the caller's bool. On success failure is cleared, so callers see true with an
// empty reason. Otherwise the reason is the response's result text, or, when that is empty, its
// description plus " failed" (a description "Update" gives "Update failed").
bool Outcome(const H::CommandResponse& response, std::string& failure) {
    if (response.success) {
        failure.clear();
        return true;
    }
    failure = response.resultText.empty() ? response.description + " failed" : response.resultText;
    return false;
}

// Runs the command; one that throws (the database client inside it) failed, with the
// exception's text as the reason.
bool RunCommand(H::Command& command, PLUTIL::TagMessage& request, std::string& failure) {
    try {
        // Commands are run in-process under kRoomseedModule with server 0, and whatever they
        // answer goes through Outcome.
        return Outcome(command.run(request, kRoomseedModule, 0), failure);
    } catch (const std::exception& e) {
        // Only a thrown command is logged here. A command that merely answers failure leaves no
        // trace line, just its reason in failure.
        failure = DBACCESS::ExceptionText(e);
        LogDBError(PL_FUNC, __LINE__, failure);
        return false;
    }
}

// The room mailbox when it is one; why not in failure otherwise (empty when it simply is none).
bool ReadRoomMailbox(const std::string& room, DBACCESS::PLMailbox& mailbox, std::string& failure) {
    return ReadRoom(room, mailbox, failure) == RoomState::Room;
}

}  // namespace

// Has external linkage, unlike SetTestAppSource. BuildWakeupSet skips it because it puts the
// booking name into the same user tag.
void SetSource(PLUTIL::TagMessage& message) { message.SetString(H::TAG_USER, "RoomSeed"); }

// Unlike the other builders, the check-in message is made with code 0 rather than an H::MSG_ code.
// Group, guest id and dates are tagged only when asked for, so an absent value is an absent tag,
// never an empty one.
PLUTIL::TagTextMessage BuildCheckIn(const CheckInRequest& in) {
    PLUTIL::TagTextMessage request(0);
    request.SetString(H::TAG_ROOM, in.room);
    SetSource(request);
    request.SetString(H::TAG_FIRST_NAME, in.firstName);
    request.SetString(H::TAG_LAST_NAME, in.lastName);
    request.SetInt(H::TAG_VIP, in.vip ? 1 : 0);
    request.SetInt(H::TAG_TEXT_COUNT, in.textCount);
    SetTestAppSource(request);
    request.SetInt(H::TAG_LANGUAGE, in.language);
    if (!in.group.empty()) request.SetString(H::TAG_GROUP, in.group);
    if (in.setGuestId) {
        // Two check-ins never share an id: the next one starts 10 ms later.
        const PLUTIL::FileTime now = PLUTIL::GetLocalFileTime();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // The guest id is the time read before the sleep, formatted by FormatFileTime. TAG_SHARE
        // goes out only together with a generated guest id.
        request.SetString(H::TAG_GUEST_ID, PLUTIL::FormatFileTime(now, "%d%H%M%S%s"));
        request.SetInt(H::TAG_SHARE, 1);
    }
    // Arrival is 1 to 5 days ahead (rand() % 5 gives 0..4, plus 1). This file never seeds
    // std::rand, so the days follow whatever seed the process set.
    if (in.setArrivalDate) request.SetString(H::TAG_ARRIVAL, PLUTIL::LocalDateInDays(std::rand() % 5 + 1));
    if (in.setDepartureDate) {
        // With an arrival the departure is 5 to 10 days ahead (rand() % 6 + 5), so it never falls
        // before the arrival; both can be 5. Without an arrival it is 1 to 5 days ahead.
        const int32_t days = in.setArrivalDate ? std::rand() % 6 + 5 : std::rand() % 5 + 1;
        request.SetString(H::TAG_DEPARTURE, PLUTIL::LocalDateInDays(days));
    }
    return request;
}

PLUTIL::TagMessage BuildDndOn(const std::string& room) {
    PLUTIL::TagMessage request(H::MSG_ROOM_STATUS);
    request.SetString(H::TAG_ROOM, room);
    SetSource(request);
    request.SetInt(H::TAG_DND, 1);
    SetTestAppSource(request);
    return request;
}

PLUTIL::TagMessage BuildCheckOut(const std::string& room, const std::string& sponsor, const std::string& guestId) {
    // Blanks around the stored sponsor are dropped, so a sponsor of only blanks counts as empty
    // below.
    const std::string trimmed = PLUTIL::Trim(sponsor, " ");
    PLUTIL::TagMessage request(H::MSG_CHECK_OUT);
    request.SetString(H::TAG_ROOM, room);
    SetSource(request);
    // The guest id tag is set from the trimmed sponsor, even an empty one. It is set again below:
    // with guestId when that is non-empty, else with the trimmed sponsor.
    request.SetString(H::TAG_GUEST_ID, trimmed);
    SetTestAppSource(request);
    if (!guestId.empty())
        request.SetString(H::TAG_GUEST_ID, guestId);
    else if (!trimmed.empty())
        request.SetString(H::TAG_GUEST_ID, trimmed);
    return request;
}

// Maid status, text count and do-not-disturb share the room-status message and differ in one tag.
// All three run through CommandUpdate.
PLUTIL::TagMessage BuildMaidStatus(const std::string& room, int32_t code) {
    PLUTIL::TagMessage request(H::MSG_ROOM_STATUS);
    request.SetString(H::TAG_ROOM, room);
    SetSource(request);
    request.SetInt(H::TAG_MAID_STATUS, code);
    SetTestAppSource(request);
    return request;
}

PLUTIL::TagMessage BuildTextCount(const std::string& room, int32_t count) {
    PLUTIL::TagMessage request(H::MSG_ROOM_STATUS);
    request.SetString(H::TAG_ROOM, room);
    SetSource(request);
    request.SetInt(H::TAG_TEXT_COUNT, count);
    SetTestAppSource(request);
    return request;
}

PLUTIL::TagTextMessage BuildWakeupCancel(const std::string& room, const std::string& callId) {
    PLUTIL::TagTextMessage request(H::MSG_WAKEUP_CANCEL);
    request.SetString(H::TAG_ROOM, room);
    request.SetString(H::TAG_ID, callId);
    SetSource(request);
    SetTestAppSource(request);
    return request;
}

PLUTIL::TagTextMessage BuildWakeupSet(const std::string& room, bool recurs, const std::string& name,
                                      const std::string& time12) {
    PLUTIL::TagTextMessage request(H::MSG_WAKEUP_SET);
    request.SetString(H::TAG_ROOM, room);
    request.SetInt(H::TAG_RECURS, recurs ? 1 : 0);
    // The user tag carries the booking name here, and the source is set with SetUInt instead of
    // SetTestAppSource's SetULong.
    request.SetString(H::TAG_USER, name);
    // time12 is split by position: characters 0..7 (year, month, day) become the date and 8..11
    // (hour, minute) the time. A string of eight characters or fewer sends an empty time.
    request.SetString(H::TAG_DATE, time12.substr(0, 8));
    request.SetString(H::TAG_TIME, time12.size() > 8 ? time12.substr(8, 4) : std::string());
    request.SetUInt(H::TAG_SOURCE, kSourceTestApp);
    return request;
}

bool SendCheckIn(const std::string& room, const std::string& firstName, const std::string& lastName, bool vip,
                 bool dnd, bool setGuestId, bool setDepartureDate, int32_t textCount, const std::string& group,
                 bool setArrivalDate, int32_t language, std::string& failure) {
    {
        // The mailbox lives only in this block; it is read just to confirm the room kind before
        // anything is sent.
        DBACCESS::PLMailbox mailbox;
        if (!ReadRoomMailbox(room, mailbox, failure)) {
            // ReadRoomMailbox leaves failure empty for a mailbox that simply is no room. A reason
            // is supplied here so a false check-in always explains itself.
            if (failure.empty()) failure = "Mailbox " + room + " is not a room";
            return false;
        }
    }
    CheckInRequest in;
    in.room = room;
    in.firstName = firstName;
    in.lastName = lastName;
    in.vip = vip;
    in.setGuestId = setGuestId;
    in.setDepartureDate = setDepartureDate;
    in.textCount = textCount;
    in.group = group;
    in.setArrivalDate = setArrivalDate;
    in.language = language;
    PLUTIL::TagTextMessage request = BuildCheckIn(in);
    H::CommandCheckIn command;
    const bool ok = RunCommand(command, request, failure);
    if (ok && dnd) {
        // The check-in's outcome stands whatever the update answers.
        PLUTIL::TagMessage update = BuildDndOn(room);
        H::CommandUpdate dndCommand;
        // The update's reason goes to a throwaway string, so a successful check-in still returns
        // with failure empty.
        std::string ignored;
        RunCommand(dndCommand, update, ignored);
    }
    return ok;
}

bool SendCheckIn(const std::string& room, const std::string& firstName, const std::string& lastName, bool vip,
                 bool dnd, bool setGuestId, bool setDepartureDate, int32_t textCount, const std::string& group,
                 bool setArrivalDate, int32_t language) {
    // Same check-in with the reason discarded; only the bool remains.
    std::string failure;
    return SendCheckIn(room, firstName, lastName, vip, dnd, setGuestId, setDepartureDate, textCount, group,
                       setArrivalDate, language, failure);
}

bool SendCheckOut(const std::string& room, const std::string& guestId, std::string& failure) {
    std::string sponsor;
    {
        DBACCESS::PLMailbox mailbox;
        // A mailbox that is no room leaves failure empty, so this returns true having sent
        // nothing. A read error returns false with ReadRoom's reason.
        if (!ReadRoomMailbox(room, mailbox, failure)) return failure.empty();
        // The sponsor is copied out before the mailbox is destroyed; BuildCheckOut uses it when no
        // guestId is given.
        sponsor = mailbox.sponsor.value;
    }
    PLUTIL::TagMessage request = BuildCheckOut(room, sponsor, guestId);
    H::CommandCheckOut command;
    return RunCommand(command, request, failure);
}

void SendCheckOut(const std::string& room, const std::string& guestId) {
    std::string failure;
    SendCheckOut(room, guestId, failure);
}

// No room check here, unlike check-in and check-out: the update is sent for any mailbox number.
bool SendMaidStatus(const std::string& room, int32_t code, std::string& failure) {
    PLUTIL::TagMessage request = BuildMaidStatus(room, code);
    H::CommandUpdate command;
    return RunCommand(command, request, failure);
}

void SendMaidStatus(const std::string& room, int32_t code) {
    std::string failure;
    SendMaidStatus(room, code, failure);
}

bool SetTextMessageCount(const std::string& room, int32_t count, std::string& failure) {
    PLUTIL::TagMessage request = BuildTextCount(room, count);
    H::CommandUpdate command;
    return RunCommand(command, request, failure);
}

void SetTextMessageCount(const std::string& room, int32_t count) {
    std::string failure;
    SetTextMessageCount(room, count, failure);
}

bool SendWakeupCancel(const std::string& room, const std::string& callId, std::string& failure) {
    PLUTIL::TagTextMessage request = BuildWakeupCancel(room, callId);
    H::CommandWakeup command;
    return RunCommand(command, request, failure);
}

void SendWakeupCancel(const std::string& room, const std::string& callId) {
    std::string failure;
    SendWakeupCancel(room, callId, failure);
}

bool SendWakeupSet(const std::string& room, bool recurs, const std::string& name, const std::string& time12,
                   std::string& failure) {
    PLUTIL::TagTextMessage request = BuildWakeupSet(room, recurs, name, time12);
    H::CommandWakeup command;
    return RunCommand(command, request, failure);
}

}  // namespace ROOMSEED
