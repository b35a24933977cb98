// Operations over every room: check out all, check in all, the occupancy randomizer and random
// wake-up calls.
#include <Poco/String.h>

#include <cstdint>
#include <exception>
#include <map>
#include <string>
#include <vector>

#include "dbaccess/installpath.h"
#include "dbaccess/mongodbbase.h"
#include "dbaccess/plhostel.h"
#include "dbaccess/plmailbox.h"
#include "dbaccess/pltenant.h"
#include "dbaccess/randomguest.h"
#include "foundation/helpers.h"
#include "foundation/tagtextmessage.h"
#include "foundation/tracelog.h"
#include "libhostel/wakeup.h"
#include "draws.h"
#include "lodgefeed.h"
#include "runstate.h"

namespace LODGEFEED {

using namespace PELMORA::HOSTEL;

namespace {

// Maid codes are looked up as the numbers 0 to 9.
constexpr int32_t kMaidCodes = 10;

// The names of the groups a randomizer run hands out: 10 to 30 of them.
std::vector<std::string> DrawGroupNames(GUEST_GENERATOR::RandomGuest& names) {
    // Draw() % 21 gives 0 to 20, so the count is 10 to 30; a draw of 45 gives 3, then 13 groups.
    const int count = Draw() % 21 + 10;
    std::vector<std::string> groups;
    for (int i = 0; i < count; ++i) {
        // Each group is one of six kinds: a flight 100 to 105, a surname wedding, family or Corp,
        // a number from 99000 to 99500, or an empty name.
        switch (Draw() % 6) {
            case 0: groups.push_back("Flight " + std::to_string(Draw() % 6 + 100)); break;
            case 1: groups.push_back(names.GetLastName() + " wedding"); break;
            case 2: groups.push_back(names.GetLastName() + " family"); break;
            case 3: groups.push_back(names.GetLastName() + " Corp"); break;
            case 4: groups.push_back(std::to_string(Draw() % 501 + 99000)); break;
            default: groups.emplace_back(); break;
        }
    }
    return groups;
}

// The maid codes (0 to 9) the tenant's hospitality server offers: enabled and with a text.
std::vector<int32_t> MaidCodesOfTenant(const std::string& tenantId) {
    std::vector<int32_t> codes;
    // The default of 1 is never used when the tenant read fails, because that case returns first.
    int32_t server = 1;
    // A tenant that could not be read does not stand for server 1: no codes then.
    if (DBACCESS::ReadPmsIdOfTenant(tenantId, server) == DBACCESS::ReadOutcome::Failed) return codes;
    try {
        DBACCESS::PLHostel configuration;
        std::string error;
        // A nonzero result from ReadServer means no codes.
        if (configuration.ReadServer(server, error) != 0) return codes;
        for (int32_t i = 0; i < kMaidCodes; ++i) {
            const auto it = configuration.maidCodes.entries.find(i);
            if (it == configuration.maidCodes.entries.end()) continue;
            // For example, codes 0 and 4 that are enabled and have non-blank text give {0, 4}. An
            // enabled code whose text is only spaces is left out.
            if (it->second.enabled.value && !Poco::trim(it->second.displaytext.value).empty()) codes.push_back(i);
        }
    } catch (const std::exception& e) {
        // Codes gathered before the exception are still returned.
        LogDBError(PL_FUNC, __LINE__, DBACCESS::ExceptionText(e));
    }
    return codes;
}

std::vector<int32_t> InstalledLanguages() {
    std::vector<int32_t> ids;
    try {
        // The ids are the keys of the language list. After an exception, the ids gathered so far
        // are returned.
        for (const auto& language : DBACCESS::ListLanguages("language")) ids.push_back(language.first);
    } catch (const std::exception& e) {
        LogDBError(PL_FUNC, __LINE__, DBACCESS::ExceptionText(e));
    }
    return ids;
}

}  // namespace

// Rooms are visited in list order, and the loop stops once the database is lost. A room whose
// RoomStep is not taken, or that is not a room mailbox, is passed over.
void CheckOutAllRooms() {
    PrintLine("Checking out all rooms.");
    for (const std::string& room : ListRooms()) {
        if (DatabaseLost()) break;
        const RoomStep step(room);
        if (!step.taken()) continue;
        DBACCESS::PLMailbox mailbox;
        if (ReadListedRoom(room, mailbox) == RoomRead::Failed && DatabaseLost()) break;
        if (!IsRoom(mailbox)) continue;
        if (IsOccupied(mailbox))
            CheckOutRoom(room);
        else
            Print("\rRoom " + Shown(room) + " unoccupied" + std::string(42, ' '));
    }
    Print("\r\n");
}

void CheckInAllRooms() {
    PrintLine("Checking in all rooms.");
    GUEST_GENERATOR::RandomGuest names(NameDatabaseFolder());
    CheckNameDatabase(names);
    for (const std::string& room : ListRooms()) {
        if (DatabaseLost()) break;
        // The names are drawn before the RoomStep check, so a skipped room still uses up one name
        // pair.
        const std::string first = names.GetFirstName();
        const std::string last = names.GetLastName();
        const RoomStep step(room);
        if (!step.taken()) continue;
        DBACCESS::PLMailbox mailbox;
        if (ReadListedRoom(room, mailbox) == RoomRead::Failed && DatabaseLost()) break;
        if (!IsRoom(mailbox)) continue;
        if (IsOccupied(mailbox))
            Print("\rRoom " + Shown(room) + " occupied" + std::string(36, ' '));
        else
            CheckInRoom(room, first, last, false, false, false, true, 0, std::string(), false, 0);
    }
    Print("\r\n");
}

void RandomizeRooms() {
    GUEST_GENERATOR::RandomGuest names(NameDatabaseFolder());
    CheckNameDatabase(names);
    const std::vector<std::string> groups = DrawGroupNames(names);
    const std::vector<int32_t> languages = InstalledLanguages();
    std::string tenantId;
    std::vector<int32_t> maidCodes;

    for (const std::string& room : ListRooms()) {
        if (DatabaseLost()) break;
        const RoomStep step(room);
        if (!step.taken()) continue;
        DBACCESS::PLMailbox mailbox;
        // A room that could not be read would look vacant: it is left as it is.
        const RoomRead read = ReadListedRoom(room, mailbox);
        if (read == RoomRead::Failed || read == RoomRead::Undecodable) {
            if (DatabaseLost()) break;
            continue;
        }
        // Since s is 0 to 2 and occupied is 0 or 1, an occupied room is checked out when s is 1
        // and a vacant room is checked in when s is 0. Each has a 1 in 3 chance, and s == 2 always
        // skips; for example, a vacant room with a draw of 9 gives s = 0, a check-in.
        const int s = Draw() % 3;
        const int occupied = IsOccupied(mailbox) ? 1 : 0;
        if (s != occupied) {
            PrintLine("Skipping " + Shown(room));
        } else if (occupied) {
            PrintLine("Check out " + Shown(room));
            CheckOutRoom(room);
        } else {
            const std::string first = names.GetFirstName();
            const std::string last = names.GetLastName();
            // VIP and do-not-disturb each come up 1 in 31, and arrival 1 in 6.
            const bool vip = Draw() % 31 == 10;
            const bool dnd = Draw() % 31 == 10;
            const bool arrival = Draw() % 6 == 3;
            // The group list always holds 10 to 30 entries, so the modulo never divides by zero.
            const std::string& group = groups[static_cast<std::size_t>(Draw()) % groups.size()];
            const int32_t textCount = Draw() % 3;
            // A language is drawn only when the two low bits equal 2 (1 in 4); otherwise 0 is
            // passed.
            const int32_t language = (Draw() & 3) == 2 ? DrawLanguage(languages) : 0;
            // A check-in that did not succeed sets no maid code.
            if (!CheckInRoom(room, first, last, vip, dnd, false, true, textCount, group, arrival, language)) continue;

            std::string error;
            try {
                // The mailbox is read again for the tenant id as stored after the check-in. If
                // that fails, it is logged and the earlier values remain.
                mailbox.Read(room, error);
            } catch (const std::exception& e) {
                LogDBError(PL_FUNC, __LINE__, DBACCESS::ExceptionText(e));
            }
            PrintLine("Check in " + Shown(room) + " as " + Shown(first) + " " + Shown(last));
            const std::string tenant = Poco::trim(mailbox.tenantid.value);
            // The maid codes are looked up only when the tenant differs from the previous
            // checked-in room's. An empty tenant id on the first check-in matches the empty start
            // value and leaves no codes.
            if (tenant != tenantId) {
                tenantId = tenant;
                maidCodes = MaidCodesOfTenant(tenant);
            }
            // A single code is set without a draw, one of several is drawn, and with no codes none
            // is set.
            if (maidCodes.size() == 1)
                SetMaidCode(room, maidCodes[0]);
            else if (maidCodes.size() > 1)
                SetMaidCode(room, maidCodes[static_cast<std::size_t>(Draw()) % maidCodes.size()]);
        }
    }
    // The alert pass runs only after a randomization during which the database stayed reachable.
    if (DatabaseLost()) return;
    PostEmergencyCalls();
    Print("\r\n");
}

void CreateWakeupCalls(int32_t windowMinutes) {
    GUEST_GENERATOR::RandomGuest names(NameDatabaseFolder());
    CheckNameDatabase(names);
    for (const std::string& room : ListRooms()) {
        if (DatabaseLost()) break;
        const RoomStep step(room);
        if (!step.taken()) continue;
        DBACCESS::PLMailbox mailbox;
        if (ReadListedRoom(room, mailbox) == RoomRead::Failed && DatabaseLost()) break;
        // Only occupied rooms qualify, each with a 1 in 11 chance.
        if (!IsOccupied(mailbox) || Draw() % 11 != 5) continue;

        const PLUTIL::FileTime when = PLUTIL::GetLocalFileTime() + DrawWakeupOffset(windowMinutes);
        // The format yields 12 digits: the first eight are the date, the last four the hour and
        // minute.
        const std::string time = PLUTIL::FormatFileTime(when, "%Y%m%d%H%M");

        PLUTIL::TagTextMessage request(MSG_WAKEUP_SET);
        request.SetString(TAG_ROOM, room);
        // One call in six (draw % 6 == 3) is marked as recurring.
        request.SetInt(TAG_RECURS, Draw() % 6 == 3 ? 1 : 0);
        request.SetString(TAG_USER, names.GetFullName());
        request.SetString(TAG_DATE, time.substr(0, 8));
        // If the formatted text is shorter than nine characters, the time is sent empty instead of
        // reading past its end.
        request.SetString(TAG_TIME, time.size() > 8 ? time.substr(8, 4) : std::string());
        request.SetULong(TAG_SOURCE, 5);
        CommandWakeup wakeup;
        // A call that could not be set (the message server must schedule it) prints nothing.
        if (RunCommand(wakeup, request, kWakeupModule, std::string()).success)
            Print("\rCreated wakeup call for " + Shown(room) + " at " + time + std::string(51, ' '));
    }
    Print("\r\n");
}

}  // namespace LODGEFEED
