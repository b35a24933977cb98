// The full check-in of a vacant room.
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <system_error>
#include <vector>

#include "checkincommon.h"
#include "dbaccess/configsection.h"
#include "dbaccess/guestdb.h"
#include "dbaccess/guestdid.h"
#include "dbaccess/plmailbox.h"
#include "dbaccess/plprofile.h"
#include "foundation/helpers.h"
#include "foundation/plfile.h"
#include "foundation/plfunc.h"
#include "foundation/tracelog.h"
#include "libhostel/checkin.h"
#include "libhostel/guestroom.h"
#include "libhostel/msgserver.h"
#include "libhostel/roomhelpers.h"
#include "platform/paths.h"

namespace PELMORA {
namespace HOSTEL {

using checkin::Flag;
using checkin::Printable;
using checkin::Text;
using checkin::WriteError;

namespace {

constexpr int32_t kWelcomePromptLanguage = 101;  // language of the prompt when the room has none
constexpr char kWelcomePrompt[] = "1959.WAV";
// Message length is derived from file size by integer division: a 12000-byte file counts as 3
// seconds, and 3999 bytes as 0.
constexpr int64_t kBytesPerSecond = 4000;
constexpr char kGuestDidCollection[] = "guestdid";

}  // namespace

// Fills the vacant room from the request, saves it, then delivers the welcome message, assigns
// DIDs and hands a PBX message to the link. That message carries the room, the move flag and the
// profile, plus a flag for each field that changed. Returns false at once if the configuration or
// the guest record cannot be handled; later failures are recorded as not stored and make the
// result false.
bool CommandCheckIn::fullCheckIn_(GuestRoom& guestRoom, const PLUTIL::TagMessage& request,
                                  const DBACCESS::PLHostel& configuration, bool deliverWelcome) {
    const std::string requestGuest = Text(request, TAG_GUEST_ID);
    const bool move = Flag(request, TAG_PART_OF_MOVE);
    const bool vip = Flag(request, TAG_VIP);
    const std::string firstName = Text(request, TAG_FIRST_NAME);
    const std::string lastName = Text(request, TAG_LAST_NAME);
    const std::string group = Text(request, TAG_GROUP);
    const std::string passcode = Text(request, TAG_PASSCODE);
    // -1 marks an absent text count, so the count is left alone.
    const int32_t textCount = request.GetTag(TAG_TEXT_COUNT).AsUInt(-1);
    const std::string title = VipTextMap(Text(request, TAG_TITLE));
    const std::string arrival = Text(request, TAG_ARRIVAL);
    const std::string departure = Text(request, TAG_DEPARTURE);

    // A PMS check-in that is not part of a move sends a PMS language code, which the configuration
    // maps to an id; all others send the id.
    int32_t language = 0;
    if (source == SOURCE_PMS && !move)
        language = checkin::LanguageOfPmsValue(configuration, Text(request, TAG_LANGUAGE));
    else
        language = request.GetTag(TAG_LANGUAGE).AsUInt(0);

    // The room's own server configuration supplies the password and DID overrides; the passed
    // configuration supplies groups and daily group settings.
    DBACCESS::PLHostel roomConfiguration;
    if (!readHostel_(roomConfiguration, guestRoom.serverNumber, moduleId, PL_FUNC, __LINE__)) return false;

    PLUTIL::TagMessage pbx(request.GetMessageType());
    pbx.SetString(TAG_ROOM, room);
    pbx.SetInt(TAG_PART_OF_MOVE, move ? 1 : 0);
    pbx.SetString(TAG_PROFILE_ID, DBACCESS::ProfileOfTenant(guestRoom.tenantIdGet()).GetId());

    // A guest-level room writes its guest record first; if that write fails, the function returns
    // before the room is changed.
    if (guestRoom.guestPMS && !requestGuest.empty()) {
        DBACCESS::GuestDB guest(requestGuest);
        if (guest.ReadFailed()) return checkin::GuestUnreadable(moduleId, guest, PL_FUNC, __LINE__);
        guest.guestid.Set(requestGuest);
        guest.mailbox.Set(room);
        guest.name.first_display.Set(firstName);
        guest.name.last_display.Set(lastName);
        guest.name.title.Set(title);
        guest.vip.Set(vip);
        guest.language.Set(language);
        guest.group.Set(group);
        guest.arrivaldate.Set(arrival);
        guest.departuredate.Set(departure);
        guest.SetCheckedIn();
        std::string error;
        const int rc = guest.Write(error);
        if (rc != 0) {
            // The guest record is the check-in of a guest-level room: without it nothing is changed.
            TraceLogF(moduleId, PLUTIL::kTraceError, "%s(%d) Failed saving guest data (%s) to database; err = %d [%s]",
                      PL_FUNC, __LINE__, Printable(requestGuest).c_str(), rc, WriteError(error).c_str());
            return false;
        }
        guestRoom.guestCopy(guest);
        pbx.SetInt(TAG_NAME_CHANGED, 1);
        pbx.SetString(TAG_GUEST_ID, requestGuest);
    } else {
        // A move keeps the sponsor id from the request; otherwise a random one is made.
        guestRoom.sponsorSet(move && !requestGuest.empty() ? requestGuest : RandomDigits());
        // A last name sets both names, even if the first is empty; any name given takes the room
        // out of the directory.
        if (!lastName.empty()) {
            guestRoom.lastNameSet(lastName);
            guestRoom.firstNameSet(firstName);
            guestRoom.directorySet(false);
            pbx.SetInt(TAG_NAME_CHANGED, 1);
        } else if (!firstName.empty()) {
            guestRoom.firstNameSet(firstName);
            guestRoom.directorySet(false);
            pbx.SetInt(TAG_NAME_CHANGED, 1);
        }
        guestRoom.titleSet(title);
    }

    guestRoom.occupiedSet(true);
    // A negative language leaves the room's language unchanged.
    if (language >= 0) {
        guestRoom.languageSet(language);
        pbx.SetInt(TAG_LANGUAGE, 1);
    }
    guestRoom.mailbox.room.vip.Set(vip);
    guestRoom.dirty = true;
    pbx.SetInt(TAG_VIP, 1);

    // An explicit passcode wins; otherwise, with the override set, the first four letters of the
    // last name are used, e.g. "Smithson" gives "Smit" before normalizing.
    if (!passcode.empty()) {
        guestRoom.passwordSet(NormalizePassword(passcode, moduleId));
        pbx.SetInt(TAG_PASSCODE, 1);
    } else if (!lastName.empty() && roomConfiguration.pmsLink.overrides.lastnameaspassword.value) {
        guestRoom.passwordSet(NormalizePassword(lastName.substr(0, 4), moduleId));
        pbx.SetInt(TAG_PASSCODE, 1);
    }

    if (textCount >= 0) {
        guestRoom.textCountSet(textCount);
        // The lamp is lit only when the count now stored is above zero.
        if (guestRoom.mailbox.room.textcount.value > 0) guestRoom.sendMWI(true);
        pbx.SetInt(TAG_TEXT_COUNT, 1);
    }

    guestRoom.arrivalSet(arrival);
    guestRoom.departureSet(departure);

    if (!group.empty()) {
        joinGroup_(guestRoom, group, moduleId, PL_FUNC, __LINE__);
        pbx.SetInt(TAG_GROUP, 1);
    }
    // The configured groups are a comma list; empty pieces are skipped, so "a,,b" joins a and b.
    if (!configuration.groups.GetValue().empty()) {
        for (const std::string& piece : PLUTIL::Split(configuration.groups.GetValue(), ','))
            if (!piece.empty()) joinGroup_(guestRoom, piece, moduleId, PL_FUNC, __LINE__);
    }

    const PLUTIL::FileTime now = PLUTIL::GetLocalFileTime();
    // The check-in group number is "01" followed by the year, month and day; the check-out group
    // uses "00" with the departure day.
    if (configuration.checkingroup.value)
        joinDailyGroup_(guestRoom, PLUTIL::FormatFileTime(now, "01%Y%m%d"),
                        PLUTIL::FormatFileTime(now, "Checked in %b %d"), PL_FUNC);
    if (!departure.empty() && configuration.checkoutgroup.value) {
        PLUTIL::FileTime day = now;
        // The departure date is padded with zeros to the full timestamp form before conversion.
        PLUTIL::TimestampToFileTime(day, departure + "000000000");
        joinDailyGroup_(guestRoom, PLUTIL::FormatFileTime(day, "00%Y%m%d"),
                        PLUTIL::FormatFileTime(day, "Checking out %b %d"), PL_FUNC);
    }

    // The drivers read the mailbox fresh (restrictions): it is saved before they run.
    const bool saved = stored_(guestRoom.save(), "Room mailbox", room, moduleId, PL_FUNC, __LINE__);

    // The welcome is delivered after the save, whatever its result.
    if (deliverWelcome) deliverWelcome_(guestRoom, PL_FUNC);

    const std::string dids = assignDids_(request, roomConfiguration, PL_FUNC);
    if (!dids.empty()) pbx.SetString(TAG_DIDS, dids);

    pbxHandOver_(guestRoom, pbx, "Unable to send checkin for room " + Printable(room) + " to PBX link.", PL_FUNC,
                 __LINE__);
    // True only when the mailbox save succeeded and allStored_ also returns true.
    return saved && allStored_();
}

// Joins the room to a daily group mailbox, creating that mailbox when the database reports it
// absent.
void CommandCheckIn::joinDailyGroup_(GuestRoom& guestRoom, const std::string& number, const std::string& displayName, const char* function) {
    DBACCESS::PLMailbox group;
    std::string error;
    bool join = false;
    // A read that throws counts as failed.
    DBACCESS::ReadOutcome outcome = DBACCESS::ReadOutcome::Failed;
    try {
        group.Read(number, error);
        outcome = group.lastRead;
    } catch (const std::exception& e) {
        error = DBACCESS::ExceptionText(e);
    }
    if (outcome == DBACCESS::ReadOutcome::Failed) {
        // A group mailbox the database did not give may exist: it is neither written anew nor joined.
        LogDBError(function, __LINE__, error.empty() ? "no connection" : error);
        unstored_("Membership of group " + number, room, moduleId, function, __LINE__);
        return;
    }
    if (outcome == DBACCESS::ReadOutcome::Found) {
        // An existing mailbox of another type is not joined.
        join = group.type.value == DBACCESS::MAILBOX_TYPE_GROUP;
    } else if (group.undecodable) {
        // A stored mailbox that cannot be decoded is not joined, and is never written over.
        join = false;
    } else {
        // A new group mailbox takes the room's tenant and fixed description, SDA file, COS and
        // display name; a failed write is recorded and the room does not join.
        group.Create(number, DBACCESS::MAILBOX_TYPE_GROUP);
        group.tenantid.Set(guestRoom.tenantIdGet());
        group.description.Set("PMS Created");
        group.sdafile.Set("standard");
        group.cosname.Set("group");
        group.name.first_display.Set(displayName);
        const int rc = group.Write(error);
        if (rc != 0)
            TraceLogF(moduleId, PLUTIL::kTraceError, "%s(%d) Unable to create group mailbox %s; err = %d [%s]",
                      function, __LINE__, number.c_str(), rc, WriteError(error).c_str());
        join = rc == 0;
        if (!join) unstored_("Group mailbox " + number, room, moduleId, function, __LINE__);
    }
    if (join) joinGroup_(guestRoom, number, moduleId, function, __LINE__);
}

void CommandCheckIn::deliverWelcome_(GuestRoom& guestRoom, const char* function) {
    // A room with language 0 uses the prompt of the default prompt language.
    const int32_t language =
        guestRoom.mailbox.language.value == 0 ? kWelcomePromptLanguage : guestRoom.mailbox.language.value;
    const std::string prompt =
        PLUTIL::GetDataPath("\\LANGUAGE", std::to_string(language), "Custom", kWelcomePrompt);
    std::error_code ec;
    const std::string nativePrompt = PLATFORM::NativePath(prompt);
    // No prompt file for that language means no welcome, with nothing logged.
    if (!std::filesystem::is_regular_file(nativePrompt, ec)) return;

    // The folder is named by the loaded mailbox's number, never by the request's text.
    const std::string number = guestRoom.mailbox.number.GetValue();
    // A number that is not all digits, or not a plain path component, would build a folder outside
    // the mailbox tree, so delivery stops.
    if (!checkin::IsDigitsOnly(number) || !PLATFORM::IsPlainComponent(number)) {
        TraceLogF(moduleId, PLUTIL::kTraceError, "%s(%d) Room %s has no plain mailbox number; no welcome message.",
                  function, __LINE__, Printable(room).c_str());
        return;
    }
    const std::string folder = PLUTIL::GetDataPath("\\VMUSER", number, "messages");
    std::filesystem::create_directories(PLATFORM::NativePath(folder), ec);
    CONFIG::PLFile file(folder, "");
    // An empty path means PLFile found no unique name in the folder.
    if (file.Path().empty()) {
        TraceLogF(moduleId, PLUTIL::kTraceError, "%s(%d) No unique message file name in %s.", function, __LINE__,
                  PLATFORM::NativePath(folder).c_str());
        return;
    }
    const std::string nativeTarget = PLATFORM::NativePath(file.Path());
    if (!std::filesystem::copy_file(nativePrompt, nativeTarget, std::filesystem::copy_options::overwrite_existing,
                                    ec)) {
        TraceLogF(moduleId, PLUTIL::kTraceError, "%s(%d) Unable to copy %s to %s: %s", function, __LINE__,
                  nativePrompt.c_str(), nativeTarget.c_str(), ec.message().c_str());
        return;
    }
    const auto size = std::filesystem::file_size(nativeTarget, ec);
    // A size that cannot be read gives a length of 0 seconds.
    const int32_t seconds = ec ? 0 : static_cast<int32_t>(static_cast<int64_t>(size) / kBytesPerSecond);
    DeliverMessageFile(file.Path(), seconds, number, std::string(), 0);
}

std::string CommandCheckIn::assignDids_(const PLUTIL::TagMessage& request,
                                        const DBACCESS::PLHostel& roomConfiguration, const char* function) {
    const std::string requestedDids = Text(request, TAG_DIDS);
    std::string dids;
    // With the override on, each listed DID with a nonzero status is set for the room. A database
    // failure is tried once more; other errors are logged but not recorded as not stored. Assigned
    // DIDs come back comma-joined.
    if (roomConfiguration.pmsLink.overrides.enableoperadid.value) {
        const DidStatusMap list = ParseDidList(requestedDids, Text(request, TAG_DID_LIST_3));
        for (const auto& [did, status] : list) {
            if (status == 0) continue;
            int32_t rc = DBACCESS::SetGuestDID(room, did);
            if (checkin::IsDatabaseFailure(rc)) rc = DBACCESS::SetGuestDID(room, did);
            if (rc != 0) {
                TraceLogF(moduleId, PLUTIL::kTraceError, "%s(%d) DID [%s] assignment to [%s] failed; error code %d.",
                          function, __LINE__, Printable(did).c_str(), Printable(room).c_str(), rc);
                if (checkin::IsDatabaseFailure(rc)) unstored_("DID " + Printable(did), room, moduleId, function, __LINE__);
                continue;
            }
            TraceLogF(moduleId, PLUTIL::kTraceInfo, "%s(%d) DID [%s] assigned to room [%s]", function, __LINE__,
                      Printable(did).c_str(), Printable(room).c_str());
            if (!dids.empty()) dids += ",";
            dids += did;
        }
        return dids;
    }
    DBACCESS::GuestDIDConfig didConfig;
    const int32_t action = didConfig.GetAction();
    DBACCESS::DidTake outcome = DBACCESS::DidTake::NoneFree;
    // DIDs named in the request are taken without retry; with none named, the configured action
    // decides: 0 or 1 assigns a free one, and any other action assigns nothing.
    if (!requestedDids.empty()) {
        dids = DBACCESS::AssignGuestDID(room, requestedDids, kGuestDidCollection, outcome);
    } else if (action == 0 || action == 1) {
        // A take the database failed is asked once more; none free is an answer.
        dids = DBACCESS::AssignGuestDID(room, std::string(), kGuestDidCollection, outcome);
        if (outcome == DBACCESS::DidTake::Failed)
            dids = DBACCESS::AssignGuestDID(room, std::string(), kGuestDidCollection, outcome);
    } else {
        return dids;
    }
    TraceLogF(moduleId, PLUTIL::kTraceInfo, "%s(%d) DID [%s] assigned to room [%s]", function, __LINE__,
              Printable(dids).c_str(), Printable(room).c_str());
    // Only a database failure is recorded; NoneFree leaves dids empty without a record.
    if (outcome == DBACCESS::DidTake::Failed) unstored_("DID", room, moduleId, function, __LINE__);
    return dids;
}

}  // namespace HOSTEL
}  // namespace PELMORA
