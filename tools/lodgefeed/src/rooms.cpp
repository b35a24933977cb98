// Operations that write records directly: room creation and inventory postings.
#include <Poco/String.h>

#include <cstdint>
#include <exception>
#include <iterator>
#include <map>
#include <string>

#include "dbaccess/isiitems.h"
#include "dbaccess/plmailbox.h"
#include "dbaccess/pltenant.h"
#include "dbaccess/randomguest.h"
#include "foundation/tracelog.h"
#include "draws.h"
#include "roomnumbers.h"
#include "lodgefeed.h"
#include "platform/crt.h"
#include "runstate.h"

namespace LODGEFEED {

namespace {

// An empty string passes, since find_first_not_of then finds nothing.
bool AllDigits(const std::string& text) { return text.find_first_not_of("0123456789") == std::string::npos; }

// The staff tenant has no rooms and no number.
bool IsStaff(const std::string& tenantName) { return Poco::icompare(tenantName, "Staff") == 0; }

std::string PartsText(const RoomParts& p) {
    return "tenant " + std::to_string(p.tenant) + " floor " + std::to_string(p.floor) + " room " +
           std::to_string(p.room);
}

}  // namespace

// Defaults: 3 floors, rooms 100 to 149 (MAX is exclusive), prefix "7". True is also returned when
// the database cannot be reached or the ranges are empty. In those cases nothing is made and the
// run is not refused.
bool CreateRooms(const OptionMap& options) {
    int32_t floors = 3;
    int32_t lowest = 100;
    int32_t bound = 150;
    std::string prefix = "7";
    if (const std::string* v = FindOption(options, "FLOORS")) floors = PLATFORM::Atoi(*v);
    if (const std::string* v = FindOption(options, "MIN")) lowest = PLATFORM::Atoi(*v);
    if (const std::string* v = FindOption(options, "MAX")) bound = PLATFORM::Atoi(*v);
    if (const std::string* v = FindOption(options, "PREFIX")) prefix = *v;

    std::map<std::string, std::string> tenants;
    try {
        tenants = DBACCESS::ListTenants("tenant");
    } catch (const std::exception& e) {
        LogDBError(PL_FUNC, __LINE__, DBACCESS::ExceptionText(e));
    }
    // An empty list from a database that answers goes on and makes no rooms. A database that does
    // not answer has already been named by CheckDatabase.
    if (tenants.empty() && !CheckDatabase()) return true;
    PrintLine("Creating rooms if they don't exists.");

    // A room number is a mailbox number: digits only, so that every room is the mailbox it names.
    if (!AllDigits(prefix)) {
        PrintLine("The prefix must be digits only: " + Shown(prefix) + "; no rooms are made.");
        return false;
    }
    // Floors below 1, or MAX not above MIN, make nothing without a message and are not refused.
    if (floors < 1 || bound <= lowest) return true;
    if (lowest < 0) {
        PrintLine("The lowest room number must not be negative: " + std::to_string(lowest) + "; no rooms are made.");
        return false;
    }
    std::size_t numbered = 0;  // the tenants that get rooms
    for (const auto& tenant : tenants)
        if (!IsStaff(tenant.second)) ++numbered;
    // Each part is widest at its largest value, so this is the longest number. With prefix "7", 2
    // numbered tenants, 3 floors and MAX 150, it is "7"+"2"+"3"+"149" = "723149", 6 digits.
    const std::string longest =
        prefix + std::to_string(numbered) + std::to_string(floors) + std::to_string(bound - 1);
    if (longest.size() > DBACCESS::kMaxMailboxDigits) {
        PrintLine("Room numbers would be longer than " + std::to_string(DBACCESS::kMaxMailboxDigits) + " digits (" +
                  longest + "); no rooms are made.");
        return false;
    }

    // Numbers without padding can repeat (floor 1 room 10 and floor 11 room 0): make none then.
    RoomParts earlier;
    RoomParts later;
    // Checked before any write, so either every room is made or none is. For example, with 11
    // floors and rooms from 0, tenant 1 floor 1 room 10 and floor 11 room 0 both give "1110".
    if (FirstRoomNumberCollision(static_cast<int32_t>(numbered), floors, lowest, bound, earlier, later)) {
        PrintLine("Room numbers would collide: " + PartsText(earlier) + " and " + PartsText(later) + " both make " +
                  prefix + std::to_string(later.tenant) + std::to_string(later.floor) + std::to_string(later.room) +
                  "; no rooms are made.");
        return false;
    }

    // t counts only non-staff tenants in map order, matching numbered and the ordinals the
    // collision check used.
    int32_t t = 1;
    for (const auto& tenant : tenants) {
        if (IsStaff(tenant.second)) continue;
        for (int32_t f = 1; f <= floors; ++f) {
            for (int32_t r = lowest; r < bound; ++r) {
                const std::string number = prefix + std::to_string(t) + std::to_string(f) + std::to_string(r);
                // A room held by another run, or one with an odd number, is passed over.
                const RoomStep step(number);
                if (!step.taken()) continue;
                DBACCESS::PLMailbox mailbox;
                // False keeps an undecodable mailbox from being named as failed here. It is
                // reported as found below instead.
                const RoomRead read = ReadRoom(number, mailbox, false);
                if (read == RoomRead::Failed) {
                    // Writing now could replace a mailbox that exists but could not be read.
                    if (DatabaseLost()) return true;
                    // A failed read ends the whole operation when the database is gone. Otherwise
                    // only this room is skipped.
                    continue;
                }
                // A stored mailbox that cannot be decoded is there all the same: never written over.
                if (mailbox.type.value != DBACCESS::MAILBOX_TYPE_NOT_SET || read == RoomRead::Undecodable) {
                    PrintLine("Found " + Shown(number));
                    continue;
                }
                // Filled either by Write or from an exception. Any text means the room was not
                // made.
                std::string error;
                try {
                    mailbox.CreateFromTemplate(number, "guest.mbx.json");
                    mailbox.name.first_display = std::string("Room");
                    mailbox.tenantid = tenant.first;
                    PrintLine("Creating: " + Shown(number) + " in tenant " + Shown(tenant.second));
                    mailbox.description = std::string();
                    mailbox.Write(error);
                } catch (const std::exception& e) {
                    error = DBACCESS::ExceptionText(e);
                    LogDBError(PL_FUNC, __LINE__, error);
                }
                if (!error.empty()) {
                    // If the database is gone, the remaining rooms are left undone. Otherwise this
                    // room is named as failed and creation goes on.
                    if (!CheckDatabase()) return true;
                    RoomFailed(Shown(error));
                }
            }
        }
        ++t;
    }
    return true;
}

// Draw() runs only for occupied room mailboxes, because of short-circuiting. Each of those rooms
// is charged when r mod 11 is 5, so other rooms take no draw.
void PostInventoryCharges() {
    GUEST_GENERATOR::RandomGuest names(NameDatabaseFolder());
    // A name database that cannot be read is named once per run, and the drawn guest names stay
    // empty.
    CheckNameDatabase(names);
    for (const std::string& room : ListRooms()) {
        if (DatabaseLost()) return;
        const RoomStep step(room);
        if (!step.taken()) continue;
        DBACCESS::PLMailbox mailbox;
        // On a failed read with the database still answering, and on an undecodable one, the
        // mailbox is reset, so IsRoom fails and the room is skipped.
        if (ReadListedRoom(room, mailbox) == RoomRead::Failed && DatabaseLost()) return;
        if (!IsRoom(mailbox) || !IsOccupied(mailbox) || Draw() % 11 != 5) continue;
        PostRoomInventory(room, names.GetFullName());
    }
    Print("\r\n");
}

// The item list is read again on each call. Picks are drawn over n + 1 positions, and position n
// posts nothing. With 4 items, a pick at 4 is skipped.
void PostRoomInventory(const std::string& room, const std::string& guest) {
    const RoomStep step(room);
    if (!step.taken()) return;
    DBACCESS::ISIItemList items;
    bool failed = false;
    try {
        items = DBACCESS::ListISIItems("isi-item");
    } catch (const std::exception& e) {
        LogDBError(PL_FUNC, __LINE__, DBACCESS::ExceptionText(e));
        failed = true;
    }
    // An empty list that read without error posts nothing silently. Only a listing that threw,
    // with the database answering, is named as failed.
    if (items.empty()) {
        if (CheckDatabase() && failed)
            RoomFailed("Could not list the inventory items; nothing posted for room " + Shown(room));
        return;
    }
    const uint32_t n = static_cast<uint32_t>(items.size());
    for (const InventoryPick& pick : DrawInventoryPicks(n)) {
        if (pick.index == n) continue;
        const int32_t quantity = pick.quantity;
        const uint32_t i = pick.index;
        const std::string& itemId = std::next(items.begin(), i)->first;
        std::string postId;
        try {
            postId = DBACCESS::PostISIItem(room, itemId, quantity, guest);
        } catch (const std::exception& e) {
            LogDBError(PL_FUNC, __LINE__, DBACCESS::ExceptionText(e));
        }
        // An empty post id means the post failed. A lost database stops the remaining picks of
        // this room.
        if (postId.empty()) {
            if (!CheckDatabase()) return;
            RoomFailed("Could not post item " + Shown(itemId) + " for room " + Shown(room));
            continue;
        }
        PrintLine("Posting " + std::to_string(quantity) + " items for room " + Shown(room) + " as " + Shown(guest));
    }
}

}  // namespace LODGEFEED
