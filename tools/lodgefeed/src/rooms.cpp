// Operations that write records directly: room creation and inventory postings.
#include <Poco/String.h>

#include <cstdint>
#include <exception>
#include <iterator>
#include <map>
#include <string>
#include <unordered_map>

#include "dbaccess/isiitems.h"
#include "dbaccess/plmailbox.h"
#include "dbaccess/pltenant.h"
#include "dbaccess/randomguest.h"
#include "foundation/tracelog.h"
#include "draws.h"
#include "lodgefeed.h"
#include "platform/crt.h"
#include "runstate.h"

namespace LODGEFEED {

namespace {

// Mailbox numbers are digits only and at most this long.
constexpr std::size_t kMaxRoomDigits = 20;

bool AllDigits(const std::string& text) { return text.find_first_not_of("0123456789") == std::string::npos; }

// The staff tenant has no rooms and no number.
bool IsStaff(const std::string& tenantName) { return Poco::icompare(tenantName, "Staff") == 0; }

// The tenant, floor and room parts of one number.
struct RoomParts {
    int32_t tenant;
    int32_t floor;
    int32_t room;
};

std::string PartsText(const RoomParts& p) {
    return "tenant " + std::to_string(p.tenant) + " floor " + std::to_string(p.floor) + " room " +
           std::to_string(p.room);
}

// The first number, in the order of making, that an earlier one already made: both named in
// text. The prefix is the same for all, so only the rest is compared.
bool FirstCollision(const std::string& prefix, int32_t tenants, int32_t floors, int32_t lowest, int32_t bound,
                    std::string& text) {
    std::unordered_map<std::string, RoomParts> made;
    for (int32_t t = 1; t <= tenants; ++t)
        for (int32_t f = 1; f <= floors; ++f)
            for (int32_t r = lowest; r < bound; ++r) {
                const RoomParts parts{t, f, r};
                const std::string rest = std::to_string(t) + std::to_string(f) + std::to_string(r);
                const auto placed = made.emplace(rest, parts);
                if (placed.second) continue;
                text = PartsText(placed.first->second) + " and " + PartsText(parts) + " both make " + prefix + rest;
                return true;
            }
    return false;
}

}  // namespace

void CreateRooms(const OptionMap& options) {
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
    if (tenants.empty() && !CheckDatabase()) return;
    PrintLine("Creating rooms if they don't exists.");

    // A room number is a mailbox number: digits only, so that every room is the mailbox it names.
    if (!AllDigits(prefix)) {
        PrintLine("The prefix must be digits only: " + Shown(prefix) + "; no rooms are made.");
        return;
    }
    if (floors < 1 || bound <= lowest) return;
    if (lowest < 0) {
        PrintLine("The lowest room number must not be negative: " + std::to_string(lowest) + "; no rooms are made.");
        return;
    }
    std::size_t numbered = 0;  // the tenants that get rooms
    for (const auto& tenant : tenants)
        if (!IsStaff(tenant.second)) ++numbered;
    const std::string longest =
        prefix + std::to_string(numbered) + std::to_string(floors) + std::to_string(bound - 1);
    if (longest.size() > kMaxRoomDigits) {
        PrintLine("Room numbers would be longer than 20 digits (" + longest + "); no rooms are made.");
        return;
    }

    // Numbers without padding can repeat (floor 1 room 10 and floor 11 room 0): make none then.
    std::string collision;
    if (FirstCollision(prefix, static_cast<int32_t>(numbered), floors, lowest, bound, collision)) {
        PrintLine("Room numbers would collide: " + collision + "; no rooms are made.");
        return;
    }

    int32_t t = 1;
    for (const auto& tenant : tenants) {
        if (IsStaff(tenant.second)) continue;
        for (int32_t f = 1; f <= floors; ++f) {
            for (int32_t r = lowest; r < bound; ++r) {
                const std::string number = prefix + std::to_string(t) + std::to_string(f) + std::to_string(r);
                DBACCESS::PLMailbox mailbox;
                const RoomRead read = ReadRoom(number, mailbox);
                if (read == RoomRead::Failed) {
                    // Writing now could replace a mailbox that exists but could not be read.
                    if (DatabaseLost()) return;
                    continue;
                }
                if (mailbox.type.value != DBACCESS::MAILBOX_TYPE_NOT_SET) {
                    PrintLine("Found " + Shown(number));
                    continue;
                }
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
                    if (!CheckDatabase()) return;
                    RoomFailed(Shown(error));
                }
            }
        }
        ++t;
    }
}

void PostInventoryCharges() {
    GUEST_GENERATOR::RandomGuest names(NameDatabaseFolder());
    CheckNameDatabase(names);
    for (const std::string& room : ListRooms()) {
        if (DatabaseLost()) return;
        DBACCESS::PLMailbox mailbox;
        if (ReadRoom(room, mailbox) == RoomRead::Failed && DatabaseLost()) return;
        if (!IsRoom(mailbox) || !IsOccupied(mailbox) || Draw() % 11 != 5) continue;
        PostRoomInventory(room, names.GetFullName());
    }
    Print("\r\n");
}

void PostRoomInventory(const std::string& room, const std::string& guest) {
    DBACCESS::ISIItemList items;
    bool failed = false;
    try {
        items = DBACCESS::ListISIItems("isi-item");
    } catch (const std::exception& e) {
        LogDBError(PL_FUNC, __LINE__, DBACCESS::ExceptionText(e));
        failed = true;
    }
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
        if (postId.empty()) {
            if (!CheckDatabase()) return;
            RoomFailed("Could not post item " + Shown(itemId) + " for room " + Shown(room));
            continue;
        }
        PrintLine("Posting " + std::to_string(quantity) + " items for room " + Shown(room) + " as " + Shown(guest));
    }
}

}  // namespace LODGEFEED
