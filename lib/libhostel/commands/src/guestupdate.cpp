// The guest part of an update: in the room mailbox for a room-level room, in the guest record
// (mirrored into the room by its sponsor) for a guest-level one.
#include <cctype>

#include "checkincommon.h"
#include "dbaccess/guestdb.h"
#include "dbaccess/plhostel.h"
#include "foundation/tracelog.h"
#include "libhostel/checkin.h"
#include "libhostel/guestroom.h"
#include "libhostel/roomhelpers.h"
#include "libhostel/update.h"

namespace PELMORA {
namespace HOSTEL {

using checkin::Text;

namespace {

bool Present(const PLUTIL::TagMessage& request, int32_t tag) { return request.GetTags().count(tag) != 0; }

}  // namespace

// Applies the guest fields of an update request and appends a summary of each change to text. The
// return is true only when a VIP or name change was made, or, at guest level, when the room's VIP
// flag was raised. With guestRoom.guestPMS false, fields go straight onto the room through its
// setters. Otherwise they go into the GuestDB record for guestId, which is written and then copied
// into the room only when guestId is the room's sponsor. If the hostel settings or the guest
// record cannot be read, guestUnreadable_ is set and nothing is changed.
bool CommandUpdate::guestUpdate_(const PLUTIL::TagMessage& request, GuestRoom& guestRoom, std::string& text) {
    using hostellog::Printable;
    DBACCESS::PLHostel hostel;
    // The hostel settings for the room's server are needed here only to map the request's language
    // value to a language number.
    if (!readHostel_(hostel, guestRoom.serverNumber, moduleId, PL_FUNC, __LINE__)) {
        // Nothing is changed on the defaults: the update answers a database error.
        guestUnreadable_ = true;
        return false;
    }
    // Only VIP and name changes set this, so language, dates and groups alone leave the return
    // false while still adding to the summary.
    bool result = false;
    std::string fragments;
    const std::string first = Text(request, TAG_FIRST_NAME);
    const std::string last = Text(request, TAG_LAST_NAME);
    // The title is passed through VipTextMap before use, both when stored and in the summary.
    const std::string title = VipTextMap(Text(request, TAG_TITLE));
    const std::string group = Text(request, TAG_GROUP);

    // Room-level branch: each field is written only when its tag is present, so absent fields keep
    // their stored values.
    if (!guestRoom.guestPMS) {
        if (Present(request, TAG_LANGUAGE)) {
            const int32_t language = checkin::LanguageOfPmsValue(hostel, Text(request, TAG_LANGUAGE));
            guestRoom.languageSet(language);
            fragments += " Lang [" + std::to_string(language) + "]";
        }
        if (Present(request, TAG_VIP)) {
            guestRoom.vipSet(request.GetTag(TAG_VIP).AsBool(false));
            fragments += guestRoom.mailbox.room.vip.value ? " VIP Enabled" : " VIP Disabled";
            result = true;
        }
        if (request.GetMessageType() == MSG_CLEAR_NAME) {
            guestRoom.firstNameSet("Room " + room);
            guestRoom.lastNameSet(std::string());
            guestRoom.titleSet(std::string());
            guestRoom.directorySet(true);
            // No name is given, so the name is cleared: the first name becomes "Room " plus the
            // room, the last name and title become empty, and the directory flag is set. For room
            // "214" the summary reads " Name [Room 214]". This takes precedence over any names
            // sent in the same message.
            fragments += " Name [" + guestRoom.firstNameGet() + "]";
            result = true;
        } else if (!first.empty() || !last.empty()) {
            guestRoom.firstNameSet(first);
            guestRoom.lastNameSet(last);
            guestRoom.titleSet(title);
            guestRoom.directorySet(false);
            fragments += " Name [" + last + ", " + first + "]";
            result = true;
        }
        if (Present(request, TAG_ARRIVAL)) guestRoom.arrivalSet(Text(request, TAG_ARRIVAL));
        if (Present(request, TAG_DEPARTURE)) guestRoom.departureSet(Text(request, TAG_DEPARTURE));
        // Joining a group does not count as a change for the return value, and its result is not
        // used here.
        if (!group.empty()) joinGroup_(guestRoom, group, moduleId, PL_FUNC, __LINE__);
        if (Present(request, TAG_GROUP_LEAVE)) {
            const std::string leave = Text(request, TAG_GROUP_LEAVE);
            fragments += " Remove group [" + leave + "]";
            // "*" means every group. It is passed to groupRemove as two empty strings, the same
            // call the guest-level branch uses to remove all groups.
            if (leave == "*") {
                // A removal the database fails is tried once more.
                if (!guestRoom.groupRemove(std::string(), std::string()) &&
                    !guestRoom.groupRemove(std::string(), std::string())) {
                    TraceLogF(moduleId, PLUTIL::kTraceError, "%s(%d) Error removing %s from all groups.", PL_FUNC,
                              __LINE__, Printable(room).c_str());
                    unstored_("Removal from its groups", room, moduleId, PL_FUNC, __LINE__);
                }
            } else if (!guestRoom.groupRemove(leave, leave) && !guestRoom.groupRemove(leave, leave)) {
                // A removal the database fails is tried once more.
                TraceLogF(moduleId, PLUTIL::kTraceError, "%s(%d) Error removing %s from Group %s.", PL_FUNC, __LINE__,
                          Printable(room).c_str(), Printable(leave).c_str());
                unstored_("Removal from group " + Printable(leave), room, moduleId, PL_FUNC, __LINE__);
            } else {
                // A group that still lists the room is asked once more.
                const std::string groupMailbox = FindGroupMailbox(leave);
                // Reaching here means groupRemove reported success, but the group mailbox is still
                // checked for the room. A group without a mailbox is not checked.
                if (!groupMailbox.empty() && GroupListsRoom(groupMailbox, room)) {
                    guestRoom.groupRemove(leave, leave);
                    if (GroupListsRoom(groupMailbox, room))
                        unstored_("Removal from group " + Printable(leave), room, moduleId, PL_FUNC, __LINE__);
                }
            }
        }
        // The summary is appended even when the return is false, so language or group changes
        // still show in text.
        text += fragments;
        return result;
    }

    // A guest-level room with no guest id is left unchanged, and nothing is added to text.
    if (guestId.empty()) return false;
    DBACCESS::GuestDB guest(guestId);
    if (guest.ReadFailed()) {
        // The database failed: the guest is not known to be new, and a write would replace it.
        guestUnreadable_ = true;
        return checkin::GuestUnreadable(moduleId, guest, PL_FUNC, __LINE__);
    }
    // A record that read without an id is given guestId, so the write stores it under that id.
    if (guest.guestid.value.empty()) guest.guestid = guestId;
    // A guest-level update always sets the group state. A group tag joins that group and stores it
    // on the record, and no group tag removes the room from all of its groups.
    if (!group.empty()) {
        guest.group = joinGroup_(guestRoom, group, moduleId, PL_FUNC, __LINE__);
    } else {
        if (!guestRoom.groupRemove(std::string(), std::string()) &&
            !guestRoom.groupRemove(std::string(), std::string()))
            unstored_("Removal from its groups", room, moduleId, PL_FUNC, __LINE__);
        fragments += " Remove from group";
    }
    // An absent VIP tag counts as false, so the guest record's VIP is written on every guest-level
    // update.
    const bool vip = request.GetTag(TAG_VIP).AsBool(false);
    guest.vip.Set(vip);
    if (vip) {
        fragments += " VIP Enabled";
        // The room's own VIP flag is only raised here, never lowered, and raising it is what makes
        // this a change.
        if (!guestRoom.mailbox.room.vip.value) {
            guestRoom.vipSet(true);
            result = true;
        }
    } else {
        fragments += " VIP Disabled";
    }
    if (Present(request, TAG_LANGUAGE)) {
        const int32_t language = checkin::LanguageOfPmsValue(hostel, Text(request, TAG_LANGUAGE));
        guest.language.Set(language);
        fragments += " Lang [" + std::to_string(language) + "]";
    }
    if (Present(request, TAG_ARRIVAL)) guest.arrivaldate = Text(request, TAG_ARRIVAL);
    if (Present(request, TAG_DEPARTURE)) guest.departuredate = Text(request, TAG_DEPARTURE);
    // Any one of first, last or title replaces all three display fields. For last "Lee", first
    // "Ann" and no title, the summary adds " Name [Lee, Ann]".
    if (!first.empty() || !last.empty() || !title.empty()) {
        guest.name.first_display = first;
        guest.name.last_display = last;
        guest.name.title = title;
        fragments += " Name [" + (title.empty() ? std::string() : title + " ") + last + ", " + first + "]";
        result = true;
    }
    std::string error;
    // A failed write is logged and reported as unstored, and the room is not copied from the
    // record. The return still reflects the requested changes.
    if (guest.Write(error) != 0) {
        TraceLogF(moduleId, PLUTIL::kTraceError, "%s(%d) Error updating data for guest %s: %s.", PL_FUNC, __LINE__,
                  Printable(guestId).c_str(), hostellog::WriteError(error).c_str());
        unstored_("Guest record " + Printable(guestId), room, moduleId, PL_FUNC, __LINE__);
    } else {
        // A room with no sponsor adopts this guest. Only the sponsor's record is copied into the
        // room, so another guest's update leaves the room's fields as they were.
        if (guestRoom.sponsorGet().empty()) guestRoom.sponsorSet(guestId);
        if (guestRoom.sponsorGet() == guestId) guestRoom.guestCopy(guest);
    }
    text += fragments;
    return result;
}

}  // namespace HOSTEL
}  // namespace PELMORA
