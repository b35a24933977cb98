/*
 * Runs an update command. `run` reads the request into the shared fields and treats a request with
 * no source from a nonzero server as coming from the PMS. It then hands the request to
 * `UpdateFromPMS`, `UpdateFromPBX` or `UpdateFromOther` and copies their reply back. Each path
 * ends in `finish_`, which decides success from what was stored, writes the update report, sends
 * status notices through `notifyStatus_` and raises the update event. `notFound_` answers for a
 * missing or unreadable room, `DndFromCos` derives do-not-disturb from a class-of-service code,
 * and `lamp_` sets the message-waiting lamp from a text count.
 */
#include "libhostel/update.h"
#include "hostellog.h"

#include "dbaccess/reportmbactivity.h"
#include "foundation/tracelog.h"
#include "foundation/msgnames.h"
#include "libhostel/guestroom.h"
#include "libhostel/ipcsclient.h"
#include "libhostel/phonecos.h"
#include "platform/crt.h"

namespace PELMORA {
namespace HOSTEL {

using hostellog::Printable;

namespace {

// PMS protocols whose replies carry the state code and the request's names and language.
constexpr char kHostelClientName[] = "libhostel";

// True for protocols 32, 36 and 45; for these, `finish_` adds state code "2" and the request's
// first name, last name and language to a success reply.
bool RepliesWithNames(int32_t protocol) { return protocol == 32 || protocol == 36 || protocol == 45; }

}  // namespace

CommandResponse CommandUpdate::run(PLUTIL::TagMessage& request, int32_t module, int32_t server) {
    // Entries left by an earlier run would otherwise make `allStored_` report this update as
    // unstored.
    notStored_.clear();
    readRequest(request, module, server);
    // A negative source from a nonzero server counts as the PMS; from server 0 the request falls
    // through to the PBX check and then to `UpdateFromOther`.
    if (source < 0 && serverNumber != 0) source = SOURCE_PMS;
    CommandResponse response;
    CommandResponse path;
    if (source == SOURCE_PMS) path = UpdateFromPMS(request);
    else if (source == SOURCE_PBXPHONE || source == SOURCE_PBXCONSOLE) path = UpdateFromPBX(request);
    else path = UpdateFromOther(request);
    // Only these five fields are taken from the path's response.
    response.success = path.success;
    response.resultCode = path.resultCode;
    response.description = path.description;
    response.resultText = path.resultText;
    response.reply = path.reply;
    return response;
}

// Codes 0 to 2 turn do-not-disturb off and 5 to 7 turn it on; any other code returns `dnd` as
// given. For example, "6" gives 1, and "3" with `dnd` -1 keeps -1, which means no change.
int32_t CommandUpdate::DndFromCos(const std::string& cos, int32_t dnd) {
    const int32_t value = PLATFORM::Atoi(cos);
    if (value >= 0 && value <= 2) return 0;
    if (value >= 5 && value <= 7) return 1;
    return dnd;
}

void CommandUpdate::notFound_(const PLUTIL::TagMessage& request, CommandResponse& response,
                              const GuestRoom& guestRoom) const {
    response.success = false;
    response.reply.SetString(TAG_ROOM, room);
    if (guestRoom.loadFailed) {
        // A database fault while the room was read: the room may well exist.
        TraceLogF(moduleId, PLUTIL::kTraceError, "%s(%d) Room [%s] could not be read; not updated.", PL_FUNC,
                  __LINE__, Printable(room).c_str());
        // A read fault answers as a failure, not as not-found, so the sender is not told the room
        // is missing.
        response.reply.SetMessageType(ReplyType(request, REPLY_FAILURE));
        response.resultText = "Database error";
        return;
    }
    response.reply.SetMessageType(ReplyType(request, REPLY_NOT_FOUND));
    response.resultText = "Invalid room number";
}

void CommandUpdate::finish_(PLUTIL::TagMessage& request, CommandResponse& response, GuestRoom& guestRoom,
                            const Outcome& outcome, const char* function) {
    // The phone-status notice passes on the room's class of service as stored; one the database
    // failed to give is not passed on as some other value: the update fails.
    const bool phoneNotice = outcome.notify && (!outcome.restriction.empty() || outcome.dnd >= 0);
    std::string cos;
    if (response.success && phoneNotice) {
        const PhoneCOS phone(room);
        // A failed read is recorded as unstored, so the update fails below and no notice ever
        // carries the empty `cos`.
        if (phone.readFailed())
            unstored_("Class of service for the hospitality server", room, moduleId, function, __LINE__);
        else
            cos = phone.cosGet();
    }
    if (response.success) {
        // A copy of the request fields with the report's source swapped in, so the shared `source`
        // stays as read.
        RequestFields reportFields = *this;
        reportFields.source = outcome.reportSource;
        // The report is part of what an update stores; it is written once the rest is.
        if (allStored_() &&
            writeReport_(DBACCESS::MBACTIVITY_UPDATE, room, outcome.text, reportFields, true, function, __LINE__) != 0)
            unstored_("Update report", room, moduleId, function, __LINE__);
        // Anything a path recorded as unstored, such as a DID or the report itself, turns a saved
        // room into a failed update.
        response.success = allStored_();
    }
    if (!response.success) {
        if (!allStored_())
            TraceLogF(moduleId, PLUTIL::kTraceError, "%s(%d) Update of room [%s] failed; not stored: %s.", function,
                      __LINE__, Printable(room).c_str(), unstoredText_().c_str());
        response.reply.SetMessageType(ReplyType(request, REPLY_FAILURE));
        response.reply.SetString(TAG_ROOM, room);
        response.resultText = "Database error";
        return;
    }
    // Notices follow only a stored update; a maid change alone also leads here, for the maid
    // notice.
    if (outcome.notify && (outcome.maidApplied || !outcome.restriction.empty() || outcome.dnd >= 0))
        notifyStatus_(request, guestRoom, outcome, cos, function);

    if (request.GetMessageType() == MSG_GUEST_UPDATE && guestRoom.guestPMS)
        TraceLogF(moduleId, PLUTIL::kTraceInfo, "%s(%d) Guest update [%s in room %s] finished.", function, __LINE__,
                  Printable(guestId).c_str(), Printable(room).c_str());
    else
        TraceLogF(moduleId, PLUTIL::kTraceInfo, "%s(%d) Room update [%s] finished.", function, __LINE__, Printable(room).c_str());

    response.reply.SetMessageType(ReplyType(request, REPLY_SUCCESS));
    response.reply.SetString(TAG_ROOM, room);
    if (RepliesWithNames(outcome.protocol)) {
        response.reply.SetString(TAG_STATE_CODE, "2");
        for (int32_t tag : {static_cast<int32_t>(TAG_FIRST_NAME), static_cast<int32_t>(TAG_LAST_NAME),
                            static_cast<int32_t>(TAG_LANGUAGE)})
            response.reply.SetString(tag, request.GetTag(tag).AsString(std::string()));
    }
    response.resultText = "OK";
    // The event carries the server the room belongs to, set on the request before `raiseEvent_`
    // reads it.
    request.SetUnsigned(TAG_HOSTEL_SERVER, static_cast<uint32_t>(guestRoom.serverNumber));
    raiseEvent_(EVENT_UPDATE, request, moduleId);
}

void CommandUpdate::notifyStatus_(const PLUTIL::TagMessage& request, GuestRoom& guestRoom, const Outcome& outcome,
                                  const std::string& cos, const char* function) {
    // Both notices share one connection.
    CHostelIPCS client(HostelPort(guestRoom.serverNumber));
    // If the connection fails, neither notice is sent; this is only traced, and the update still
    // answers success.
    if (client.Open(kHostelClientName) != 0) {
        TraceLogF(moduleId, PLUTIL::kTraceError, "%s(%d) Error notifying hospitality server: Unable to connect to server.",
                  function, __LINE__);
        return;
    }
    auto send = [&](PLUTIL::TagTextMessage& notice) {
        PLUTIL::TagMessage reply;
        // A failed request is traced only, and the phone notice is still tried after a failed maid
        // notice.
        const int32_t result = client.Request(notice, reply);
        if (result != 0)
            TraceLogF(moduleId, PLUTIL::kTraceError, "%s(%d) Error notifying hospitality server: %s", function,
                      __LINE__, PLUTIL::ResultCodeToText(result).c_str());
    };
    if (outcome.maidApplied) {
        PLUTIL::TagTextMessage notice = noticeMessage_(MSG_MAID_STATUS, room);
        // With no source tag in the request, the maid notice carries 1.
        notice.SetInt(TAG_SOURCE, request.GetTag(TAG_SOURCE).AsUInt(1));
        notice.SetString(TAG_MAID_EXTRA, request.GetTag(TAG_MAID_EXTRA).AsString(std::string()));
        send(notice);
    }
    if (!outcome.restriction.empty() || outcome.dnd >= 0) {
        PLUTIL::TagTextMessage notice = noticeMessage_(MSG_PHONE_STATUS, room);
        notice.SetInt(TAG_SOURCE, source);
        notice.SetString(TAG_COS, cos);
        notice.SetInt(TAG_DND, outcome.dnd);
        send(notice);
    }
}

void CommandUpdate::lamp_(GuestRoom& guestRoom, int32_t textCount) const {
    // A negative count means the request gave none, so the lamp is left alone; any positive count
    // lights it.
    if (textCount < 0) return;
    if (textCount > 0) {
        guestRoom.sendMWI(true);
        return;
    }
    int32_t waiting = 0, urgent = 0, third = 0;
    // Without the counts nobody knows whether messages wait: the lamp stays as it is.
    if (guestRoom.messageCountsGet(waiting, urgent, third) != 0) return;
    // The third count is read but never keeps the lamp on; only waiting or urgent messages do.
    if (waiting == 0 && urgent == 0) guestRoom.sendMWI(false);
}

}  // namespace HOSTEL
}  // namespace PELMORA
