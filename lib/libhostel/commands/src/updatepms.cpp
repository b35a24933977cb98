// Updates from the PMS and from any other source: the room changes, the drivers hear of them,
// the guest DIDs follow; only the other sources tell the hospitality server.
#include "checkincommon.h"
#include "dbaccess/guestdid.h"
#include "dbaccess/plhostel.h"
#include "foundation/tracelog.h"
#include "libhostel/guestroom.h"
#include "libhostel/roomhelpers.h"
#include "libhostel/update.h"
#include "platform/crt.h"

namespace PELMORA {
namespace HOSTEL {

using hostellog::Printable;

using checkin::Text;

namespace {

constexpr char kDidCollection[] = "guestdid";

// PMS protocols whose restriction codes carry do-not-disturb.
bool PmsCosCarriesDnd(int32_t protocol, bool fromPMS) {
    // Protocol 40 qualifies only for sources other than the PMS.
    return protocol == 30 || protocol == 32 || protocol == 36 || protocol == 45 || (!fromPMS && protocol == 40);
}

// Joins items with commas: "" plus "a" gives "a", then adding "b" gives "a,b".
void AppendList(std::string& list, const std::string& item) {
    if (!list.empty()) list += ",";
    list += item;
}

}  // namespace

CommandResponse CommandUpdate::UpdateFromPMS(PLUTIL::TagMessage& request) {
    return updateRoom_(request, true, PL_FUNC);
}

CommandResponse CommandUpdate::UpdateFromOther(PLUTIL::TagMessage& request) {
    return updateRoom_(request, false, PL_FUNC);
}

CommandResponse CommandUpdate::updateRoom_(PLUTIL::TagMessage& request, bool fromPMS, const char* function) {
    CommandResponse response;
    response.description = "Update " + room;
    Outcome outcome;

    // The PMS's own server: its protocol answers, its overrides may create the room.
    // A configuration the database failed to give: nothing is changed on the defaults.
    auto unread = [&]() {
        response.reply.SetMessageType(ReplyType(request, REPLY_FAILURE));
        response.reply.SetString(TAG_ROOM, room);
        response.resultText = "Database error";
        return response;
    };
    DBACCESS::PLHostel sender;
    if (fromPMS) {
        // For the PMS, the request's own server gives the protocol and the auto-create flag before
        // the room is read.
        if (!readHostel_(sender, serverNumber, moduleId, function, __LINE__)) return unread();
        outcome.protocol = sender.pmsLink.GetProtocol();
    }
    // Other sources read the room with server 0 and never create it.
    GuestRoom guestRoom(room, moduleId, fromPMS ? serverNumber : 0,
                        fromPMS && sender.pmsLink.overrides.enableautocreate.value);
    if (!guestRoom.found) {
        notFound_(request, response, guestRoom);
        return response;
    }
    DBACCESS::PLHostel hostel;
    // The second read is the room's own server, which supplies the DID override and phone code
    // table, and for other sources the protocol.
    if (!readHostel_(hostel, guestRoom.serverNumber, moduleId, function, __LINE__)) return unread();
    if (!fromPMS) outcome.protocol = hostel.pmsLink.GetProtocol();
    if (guestRoom.guestPMS && !guestId.empty()) response.description = "Update guest " + guestId + " in " + room;

    // When the guest could not be read, the room is neither saved nor handed to the drivers;
    // `finish_` answers at once.
    bool changed = guestUpdate_(request, guestRoom, outcome.text);
    if (guestUnreadable_) {
        finish_(request, response, guestRoom, outcome, function);
        return response;
    }

    if (!fromPMS) {
        // The default of -2 lets an explicit -1 still be stored as a language; only values below
        // -1 mean no change.
        const int32_t language = request.GetTag(TAG_LANGUAGE).AsUInt(-2);
        if (language >= -1) {
            guestRoom.languageSet(language);
            outcome.text += " Language [" + std::to_string(language) + "]";
        }
    }
    const std::string passcode = Text(request, TAG_PASSCODE);
    const int32_t textCount = request.GetTag(TAG_TEXT_COUNT).AsUInt(-1);
    outcome.dnd = request.GetTag(TAG_DND).AsUInt(-1);
    outcome.restriction = Text(request, TAG_COS);
    // An absent tag's -1 casts to 0xFFFFFFFF, so only maid codes 0 to 9 pass the check below.
    const uint32_t maid = static_cast<uint32_t>(request.GetTag(TAG_MAID_STATUS).AsUInt(-1));
    const std::string keyStatus = Text(request, TAG_KEY_STATUS);
    const std::string dataA = Text(request, TAG_DATA_A);
    const std::string dataB = Text(request, TAG_DATA_B);

    if (!passcode.empty()) {
        guestRoom.passwordSet(NormalizePassword(passcode, moduleId));
        outcome.text += " Passcode changed";
    }
    if (textCount >= 0) {
        guestRoom.textCountSet(textCount);
        outcome.text += " TextMsg [" + std::to_string(textCount) + "]";
    }
    if (maid <= 9) {
        guestRoom.maidStatusSet(static_cast<int32_t>(maid));
        outcome.text += " Maid Code [" + std::to_string(maid) + "]";
        outcome.maidApplied = true;
        // A maid change counts as a change for the drivers only from other sources; the PMS gets
        // its own maid flag below.
        if (!fromPMS) changed = true;
    }
    // From the PMS the restriction settles do-not-disturb; elsewhere only when tag 4061 is absent.
    if (!outcome.restriction.empty() && PmsCosCarriesDnd(outcome.protocol, fromPMS) &&
        (fromPMS || outcome.dnd < 0))
        outcome.dnd = DndFromCos(outcome.restriction, outcome.dnd);
    if (outcome.dnd >= 0) {
        changed = true;
        guestRoom.dndSet(outcome.dnd > 0);
        outcome.text += outcome.dnd > 0 ? " DND On" : " DND Off";
    }
    if (!keyStatus.empty()) {
        DBACCESS::SubDocument custom = guestRoom.customInfoGet();
        custom.SetValue("keystatus", keyStatus);
        // Written back only when `SetValue` left the document modified.
        if (custom.IsModified()) guestRoom.customInfoSet(custom);
    }
    if (!dataA.empty() || !dataB.empty()) {
        DBACCESS::SubDocument info = guestRoom.roomInfoGet();
        if (!dataA.empty()) info.SetValue("data_a", dataA);
        if (!dataB.empty()) info.SetValue("data_b", dataB);
        if (info.IsModified()) guestRoom.roomInfoSet(info);
    }
    // A present tag is applied even when its text is empty.
    if (request.GetTags().count(TAG_ARRIVAL) != 0) guestRoom.arrivalSet(Text(request, TAG_ARRIVAL));
    if (request.GetTags().count(TAG_DEPARTURE) != 0) guestRoom.departureSet(Text(request, TAG_DEPARTURE));

    response.success = guestRoom.save();

    // Whatever the save returned: the lamp, the drivers and the DIDs.
    lamp_(guestRoom, textCount);

    std::string restriction = outcome.restriction;
    if (fromPMS && !restriction.empty()) {
        if (request.GetMessageType() == MSG_BLOCK_ROOM) {
            // A block message passes its raw code to the drivers; only 6 and 7 add report text,
            // and other values are traced.
            const int32_t block = PLATFORM::Atoi(restriction);
            if (block == 6) outcome.text += " Block Room-to-Room [off]";
            else if (block == 7) outcome.text += " Block Room-to-Room [on]";
            else
                TraceLogF(moduleId, PLUTIL::kTraceError,
                          "%s(%d) Block room-to-room value %d is not valid; must be 6 (off) or 7 (on)", function,
                          __LINE__, block);
        } else {
            // Other PMS codes are replaced by the mapped switch value before the drivers see them;
            // an empty result adds no report text.
            restriction = hostel.phoneCodes.FindByPmsValue(restriction).pbxvalue.value;
            if (!restriction.empty()) outcome.text += " Phone [" + restriction + "]";
        }
    }

    const bool namesGiven = !Text(request, TAG_FIRST_NAME).empty() || !Text(request, TAG_LAST_NAME).empty();
    // The drivers hear of the update for a PMS text count, any restriction, or a change marked
    // above.
    if ((fromPMS && textCount >= 0) || !outcome.restriction.empty() || changed) {
        PLUTIL::TagMessage drivers(request.GetMessageType());
        drivers.SetString(TAG_ROOM, room);
        // Other sources pass their restriction unmapped.
        drivers.SetString(TAG_COS, restriction);
        drivers.SetInt(TAG_DND, outcome.dnd);
        drivers.SetInt(TAG_SOURCE, source);
        if (fromPMS && guestRoom.guestPMS) drivers.SetString(TAG_GUEST_ID, guestId);
        // PMS requests carry this flag only when a name came; other sources always carry 0 or 1.
        if (namesGiven || !fromPMS) drivers.SetInt(TAG_NAME_CHANGED, namesGiven ? 1 : 0);
        if (!Text(request, TAG_LANGUAGE).empty()) drivers.SetInt(TAG_LANGUAGE, 1);
        if (request.GetTag(TAG_VIP).AsUInt(-1) >= 0) drivers.SetInt(TAG_VIP, 1);
        if (!keyStatus.empty()) drivers.SetInt(TAG_KEY_STATUS, 1);
        if (!dataA.empty()) drivers.SetInt(TAG_DATA_A, 1);
        if (!dataB.empty()) drivers.SetInt(TAG_DATA_B, 1);
        if (outcome.maidApplied) drivers.SetInt(TAG_MAID_STATUS, 1);
        // The PMS count goes on as given, -1 when the request had none.
        if (fromPMS) drivers.SetInt(TAG_TEXT_COUNT, textCount);
        pbxHandOver_(guestRoom, drivers, "Unable to send update for room " + Printable(room) + " to PBX link.",
                     function, __LINE__);
    }

    std::string assigned, released;
    const std::string didList = Text(request, TAG_DIDS);
    // With this override, each listed DID is assigned or released on its own; otherwise one take
    // is made for the room.
    if (hostel.pmsLink.overrides.enableoperadid.value) {
        for (const auto& [did, status] : ParseDidList(didList, Text(request, TAG_DID_LIST_3))) {
            if (status != 0) {
                // Retried once when the failure is a database one; other error codes are traced
                // only and not recorded as unstored.
                int32_t rc = DBACCESS::SetGuestDID(room, did);
                if (checkin::IsDatabaseFailure(rc)) rc = DBACCESS::SetGuestDID(room, did);
                if (rc == 0) {
                    TraceLogF(moduleId, PLUTIL::kTraceInfo, "%s(%d) DID [%s] assignment to room [%s] succeeded.",
                              function, __LINE__, Printable(did).c_str(), Printable(room).c_str());
                    AppendList(assigned, did);
                } else {
                    TraceLogF(moduleId, PLUTIL::kTraceError,
                              "%s(%d) DID [%s] assignment to room [%s] failed; error code %d.", function, __LINE__,
                              Printable(did).c_str(), Printable(room).c_str(), rc);
                    if (checkin::IsDatabaseFailure(rc))
                        unstored_("DID " + Printable(did), room, moduleId, function, __LINE__);
                }
            } else if (!releaseGuestDids_(room, did, "Release of DID " + Printable(did), moduleId, function, __LINE__)
                            .empty()) {
                TraceLogF(moduleId, PLUTIL::kTraceInfo, "%s(%d) DID [%s] de-assignment for room [%s] succeeded.",
                          function, __LINE__, Printable(did).c_str(), Printable(room).c_str());
                AppendList(released, did);
            } else {
                TraceLogF(moduleId, PLUTIL::kTraceError, "%s(%d) DID [%s] de-assignment from room [%s] failed.",
                          function, __LINE__, Printable(did).c_str(), Printable(room).c_str());
            }
        }
    } else if (!fromPMS || !didList.empty()) {
        // Another source takes only a free DID and never one another room holds. A take the
        // database failed is asked once more.
        DBACCESS::DidTake outcome = DBACCESS::DidTake::Failed;
        // In this block `outcome` is the take's result, not the update's `Outcome`. PMS requests
        // assign from their DID list and other sources take a free DID from `guestdid`.
        for (int attempt = 0; attempt < 2 && outcome == DBACCESS::DidTake::Failed; ++attempt)
            assigned = fromPMS ? DBACCESS::AssignGuestDID(room, didList, kDidCollection, outcome)
                               : DBACCESS::FreeGuestDID(room, kDidCollection, outcome);
        // Other sources trace only when a DID was actually taken; the PMS traces even an empty
        // result.
        if (fromPMS || !assigned.empty())
            TraceLogF(moduleId, PLUTIL::kTraceInfo, "%s(%d) DID [%s] assigned to room [%s]", function, __LINE__,
                      Printable(assigned).c_str(), Printable(room).c_str());
        // Only a take still `Failed` after both attempts is recorded as unstored, which fails the
        // update in `finish_`.
        if (outcome == DBACCESS::DidTake::Failed) unstored_("DID", room, moduleId, function, __LINE__);
    }
    // One message goes out for the assigned list with assign 1 and one for the released list with
    // assign 0; an empty list sends nothing, so the single-take branch never sends a release.
    for (const auto& [list, assign] : {std::pair<const std::string&, int32_t>{assigned, 1}, {released, 0}}) {
        if (list.empty()) continue;
        PLUTIL::TagMessage didMessage(MSG_ROOM_STATUS);
        didMessage.SetString(TAG_ROOM, room);
        didMessage.SetString(TAG_DIDS, list);
        didMessage.SetInt(TAG_DID_ASSIGN, assign);
        pbxHandOver_(guestRoom, didMessage, "Unable to send update for room " + Printable(room) + " to PBX link.",
                     function, __LINE__);
    }

    // Reports from other sources keep the request's own source.
    outcome.reportSource = fromPMS ? static_cast<int32_t>(SOURCE_PMS) : source;
    // Only other sources notify the hospitality server, so a PMS update never echoes back as maid
    // or phone notices.
    outcome.notify = !fromPMS;
    finish_(request, response, guestRoom, outcome, function);
    return response;
}

}  // namespace HOSTEL
}  // namespace PELMORA
