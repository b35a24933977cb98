// The hotel of the PBX type tests and its table of operations.
#include "pbxtype_ops.h"

#include <fstream>
#include <iterator>
#include <set>
#include <stdexcept>
#include <tuple>

#include <gtest/gtest.h>

#include "dbaccess/mongodbaccess.h"
#include "dbaccess/reportmbactivity.h"
#include "foundation/tagmessage.h"
#include "foundation/tagtextmessage.h"
#include "libhostel/checkin.h"
#include "libhostel/checkout.h"
#include "libhostel/move.h"
#include "libhostel/msgserver.h"
#include "libhostel/update.h"
#include "libhostel/wakeup.h"
#include "desk_request.h"

namespace PBXTYPETEST {

using namespace PELMORA::HOSTEL;
using TESTSUPPORT::HotelInvariants;

// Prints the label and then the numeric type in parentheses, e.g. {"OXEWithGpin", 119, true}
// prints as "OXEWithGpin (119)"; the gpin flag is not printed, so the two 119 rows differ only by
// label.
std::ostream& operator<<(std::ostream& out, const Pbx& pbx) { return out << pbx.label << " (" << pbx.type << ")"; }

// Each row gives a label, a PBX type code and an optional gpin flag that defaults to off. Type 119
// is listed twice, once with gpin and once without, so both modes are covered. Every type here
// also has a row in kStayTasks, so StayTasksOf never throws for these entries.
const std::vector<Pbx> kPbxTypes = {
    {"NoLink", 0},      {"ACM", 100},        {"Aeonix", 101},      {"Base", 102},        {"Nortel", 104},
    {"KTSI", 108},      {"Mitel", 111},      {"NEAX", 112},        {"Nortel118", 118},   {"OXEWithGpin", 119, true},
    {"OXENoGpin", 119}, {"OXO", 120},        {"NEAX121", 121},     {"KXNS", 123},        {"Toshiba", 124},
    {"Hitachi", 125},   {"OfficeServ", 126}, {"SCM", 127},         {"Grandstream", 130}, {"Matrix", 133},
    {"KarelBCS", 134},  {"Yeastar", 136},    {"YeastarFIAS", 137}, {"Unlisted", 105},
};

// True only for type 119 with gpin set, which is the "OXEWithGpin" row alone; the hand-overs below
// use it and its negation to pick a per-guest check-out or a per-room one.
bool GuestsOneByOne(const Pbx& pbx) { return pbx.type == 119 && pbx.gpin; }
// Holds for type 133 ("Matrix") and for the case GuestsOneByOne accepts. It is used as the
// predicate field of the guest-specific check-in and check-out hand-overs.
bool SendsGuests(const Pbx& pbx) { return pbx.type == 133 || GuestsOneByOne(pbx); }

// Decides per PBX type whether a hand-over is turned down; every type without a case accepts all.
// Example: ACM (100) given UpdateOf("1201", true, Ask::UpdateNamed) has update true and vacant
// true, so it returns true.
bool Declines(const Pbx& pbx, const HandOver& h) {
    // Counts both Update and UpdateNamed as updates, but only the ACM case uses this flag; case
    // 137 tests for plain Update alone.
    const bool update = h.ask == Ask::Update || h.ask == Ask::UpdateNamed;
    switch (pbx.type) {
        case 100: return update && h.vacant;  // updates of vacant rooms are skipped
        // Only the gpin-less 119 row declines, and only moves; OXEWithGpin declines nothing.
        case 119: return h.ask == Ask::Move && !pbx.gpin;
        // Only the CheckInCodeUnknown hand-overs, the ones raised for room 2201 on the server
        // without phone codes, are declined by type 136.
        case 136: return h.ask == Ask::CheckInCodeUnknown;
        case 137: return h.ask == Ask::Update;
        default: return false;
    }
}

// True when at least one document in the collection matches the JSON filter text.
bool Has(HotelTestbed& bed, const std::string& collection, const std::string& filter) {
    return !bed.stored(collection, filter).empty();
}

// Joins the "action" field of every taskspbxlink document, in the order stored() returns them,
// with single spaces; e.g. tasks with actions 10 and 5 give "10 5", the form kStayTasks compares
// against. With no tasks the result is "".
std::string Actions(HotelTestbed& bed) {
    std::string text;
    for (const auto& task : bed.stored("taskspbxlink"))
        text += (text.empty() ? "" : " ") + HotelTestbed::fieldText(task, "action");
    return text;
}

namespace {

std::string Field(HotelTestbed& bed, const std::string& collection, const std::string& filter,
                  const std::string& path) {
    const auto docs = bed.stored(collection, filter);
    return docs.empty() ? "<none>" : HotelTestbed::fieldText(docs.front(), path);
}

// Rooms live in the "mailbox" collection with the room number as a string _id.
std::string RoomField(HotelTestbed& bed, const std::string& room, const std::string& path) {
    return Field(bed, "mailbox", R"({"_id": ")" + room + R"("})", path);
}

// Writes straight into the "corvel" database through its own raw connection, bypassing the
// commands under test. The id is always matched as a string _id and set must be a JSON object:
// Set(bed, "mailbox", "1202", R"({"room.occupied": true})") sends filter {"_id": "1202"} and
// update {"$set": {"room.occupied": true}}.
void Set(HotelTestbed& bed, const std::string& collection, const std::string& id, const std::string& set) {
    DBACCESS::MongoConnection raw(bed.mongo().address());
    raw.Update("corvel", collection, *HotelTestbed::document(R"({"_id": ")" + id + R"("})"),
               *HotelTestbed::document(R"({"$set": )" + set + "}"), false, false);
}

// What a check found not stored: "" when every check holds.
class Missing {
public:
    // Adds what to the report only when holds is false, separating entries with "; "; two failures
    // give "a; b". Returning *this lets the checks chain, and every check in a chain runs.
    Missing& check(bool holds, const std::string& what) {
        if (!holds) text_ += (text_.empty() ? "" : "; ") + what;
        return *this;
    }
    Missing& field(HotelTestbed& bed, const std::string& room, const std::string& path, const std::string& want) {
        const std::string got = RoomField(bed, room, path);
        return check(got == want, room + " " + path + " " + got + ", not " + want);
    }
    // Booleans are compared through their text form, so want maps to "true" or "false".
    Missing& occupied(HotelTestbed& bed, const std::string& room, bool want) {
        return field(bed, room, "room.occupied", want ? "true" : "false");
    }
    // A successful report of the activity for the room.
    Missing& report(HotelTestbed& bed, const std::string& room, int32_t activity) {
        // Only checks that a matching document with result 0 exists. The order of report checks in
        // a chain is therefore not tested, and one stored report satisfies any number of identical
        // checks.
        return check(
            Has(bed, "reportmbactivity",
                R"({"mailbox": ")" + room + R"(", "activity": )" + std::to_string(activity) + R"(, "result": 0})"),
            "successful report " + std::to_string(activity) + " of " + room);
    }
    Missing& guestIn(HotelTestbed& bed, const std::string& guest, const std::string& room) {
        const std::string got = Field(bed, "guest", R"({"_id": ")" + guest + R"("})", "mailbox");
        return check(got == room, "guest " + guest + " in " + got + ", not " + room);
    }
    // An empty room means the DID document must still exist with an empty holder. The brackets
    // make that empty value visible in the failure text.
    Missing& didOf(HotelTestbed& bed, const std::string& did, const std::string& room) {
        const std::string got = Field(bed, "guestdid", R"({"_id": ")" + did + R"("})", "mailbox");
        return check(got == room, "DID " + did + " held by [" + got + "], not [" + room + "]");
    }
    // Re-reads the invariants from the database on every call, so the check sees the state after
    // the run. A group that is absent counts as not holding the room; a failure reads "1202 still
    // in group 7001" or "1203 not in group 7002".
    Missing& member(HotelTestbed& bed, const std::string& group, const std::string& room, bool want) {
        const HotelInvariants now = HotelInvariants::Read(bed.mongo().address());
        const auto it = now.groups.find(group);
        const bool in = it != now.groups.end() && it->second.count(room) != 0;
        return check(in == want, room + (want ? " not" : " still") + " in group " + group);
    }
    // This conversion lets the stored lambdas return a Missing chain where a std::string is
    // declared.
    operator std::string() const { return text_; }

private:
    // The failures gathered so far, in check order; it stays empty while every check holds.
    std::string text_;
};

// Tasks of a PMS check-in of vacant room 1201 and of a check-out of 1202 on server 1: check-in
// code "2" is a phone code, check-out code "3" is none (so the base restriction posts nothing
// on check-out); the check-in gives the room a DID of the pool, the check-out hands it back.
struct StayTasks {
    // PBX type code the row belongs to; it is looked up by StayTasksOf.
    int32_t type;
    // The expected Actions() text after the PMS check-in of 1201: space-separated task actions,
    // with "" meaning no task.
    const char* checkIn;
    // The expected Actions() text after the check-out of 1202, in the same form as checkIn.
    const char* checkOut;
};
// Holds one row per type code, so both 119 rows of kPbxTypes share the row {119, "10", "11"}. Type
// 0 expects no tasks at all.
const std::vector<StayTasks> kStayTasks = {
    {0, "", ""},
    {100, "10 5", "11"},
    {101, "10 5", "11 13 5"},
    {102, "5 14", "4 1"},
    {104, "10 4 14 1 5", "11 4 1"},
    {108, "10 1 5", "11 4"},
    {111, "10 5", "11 4"},
    {112, "10 5", "11 13"},
    {118, "10 4 14 1 5", "11 4 1"},
    {119, "10", "11"},
    {120, "10", "11"},
    {121, "10 5", "11 13"},
    {123, "10 5 1", "11 4 1"},
    {124, "10 1 5", "11 4 1"},
    {125, "10 1 5", "11 4 1"},
    {126, "10 1", "11 1"},
    {127, "10 1 22", "11 4 1 22"},
    {130, "10 5", "11"},
    {133, "10 5", "11"},
    {134, "10 5", "11 5"},
    {136, "10", "11"},
    {137, "10", "11"},
    {105, "5 14", "4 1"},
};

// Linear search by type. A type added to kPbxTypes without a row here throws logic_error from the
// check-in and check-out rows, which are the only ones that ask.
const StayTasks& StayTasksOf(int32_t type) {
    for (const StayTasks& t : kStayTasks)
        if (t.type == type) return t;
    throw std::logic_error("no tasks listed for PBX type " + std::to_string(type));
}

// Builds a fresh command for each call, so no state carries over between runs. PMS requests below
// pass server 1 or 2, while desk and test-app requests keep the default 0.
template <typename C>
CommandResponse RunCommand(PLUTIL::TagMessage request, int32_t server = 0) {
    C command;
    return command.run(request, kModule, server);
}

// A shorthand that keeps the request construction in one place for every operation below.
PLUTIL::TagMessage Request(int32_t type, const std::string& room, int32_t source) {
    return COMMANDTEST::DeskRequest(type, room, source);
}

// Adds a guest id only when one is given. The fixed departure "20300110" is the value the check-in
// rows later expect in room.departuredate.
PLUTIL::TagMessage PmsCheckIn(const std::string& room, const std::string& guest = std::string()) {
    PLUTIL::TagMessage request = Request(MSG_CHECK_IN, room, SOURCE_PMS);
    if (!guest.empty()) request.SetString(TAG_GUEST_ID, guest);
    // The check-in rows compare the room's stored departure date with this exact text.
    request.SetString(TAG_DEPARTURE, "20300110");
    return request;
}

// "Check in All" of the programs: type 0, names when given.
PLUTIL::TagTextMessage CheckInAll(const std::string& room, bool names) {
    // A text message of type 0 instead of a typed PBX message. The names Ann Smith are only set
    // when asked, which is why only the "with names" row expects last_display "Smith".
    PLUTIL::TagTextMessage request(0);
    request.SetString(TAG_ROOM, room);
    request.SetString(TAG_USER, "RoomSeed");
    if (names) {
        request.SetString(TAG_FIRST_NAME, "Ann");
        request.SetString(TAG_LAST_NAME, "Smith");
    }
    // Unlike the PMS requests, this one is sent without a server and so runs with the default 0.
    request.SetInt(TAG_SOURCE, SOURCE_TESTAPP);
    request.SetString(TAG_ARRIVAL, "20300105");
    request.SetString(TAG_DEPARTURE, "20300110");
    return request;
}

// Set and cancel share a fixed date and time, so the cancel in "wake-up cancel" matches the call
// its setup created.
PLUTIL::TagMessage Wakeup(int32_t type, const std::string& room) {
    PLUTIL::TagMessage request = Request(type, room, SOURCE_TESTAPP);
    request.SetString(TAG_DATE, "20991231");
    request.SetString(TAG_TIME, "0800");
    return request;
}

// Rooms of hospitality server 1 keep guests one by one, and hold none yet.
void GuestLevel(HotelTestbed& bed) {
    // Call this before Guest: the removeAll here wipes every guest, so guests inserted earlier
    // would be lost.
    Set(bed, "hostel", "1", R"({"pmslink.pms": 146})");
    bed.removeAll("guest");
}

// Inserts a guest named "G<id>" / "Guest<id>" and marks the room occupied; with sponsor the room's
// sponsor becomes the id. Example: id 9002 yields last_display "Guest9002", the name the sponsor
// check-out row expects on 1202.
void Guest(HotelTestbed& bed, const std::string& id, const std::string& room, bool sponsor) {
    bed.insert("guest", R"({"_id": ")" + id + R"(", "mailbox": ")" + room +
                            R"(", "group": "", "language": 101, "vip": false, "arrivaldate": "20300301",)"
                            R"( "departuredate": "20300309", "name": {"first_display": "G)" +
                            id + R"(", "last_display": "Guest)" + id + R"(", "title": ""}})");
    // The guest insert does not touch the room, so occupancy is set on the mailbox document
    // separately.
    Set(bed, "mailbox", room, R"({"room.occupied": true})");
    if (sponsor) Set(bed, "mailbox", room, R"({"sponsor": ")" + id + R"("})");
}

// Guest 9001 (the sponsor) and 9002 in 1202, on a guest-level server.
void TwoGuests(HotelTestbed& bed) {
    // GuestLevel must come first, because its removeAll would otherwise erase the two guests.
    GuestLevel(bed);
    Guest(bed, "9001", "1202", true);
    Guest(bed, "9002", "1202", false);
}

// A room-status message from the PMS; the update rows below add the tag under test to it.
PLUTIL::TagMessage PmsUpdate(const std::string& room) { return Request(MSG_ROOM_STATUS, room, SOURCE_PMS); }

// A PMS update of one value of room 1202 (occupied) or 1201 (vacant).
Operation PmsUpdateOf(const char* name, const std::string& room, std::function<void(PLUTIL::TagMessage&)> fill,
                      std::function<std::string(HotelTestbed&)> stored, std::vector<HandOver> handOvers) {
    // Starts with no setup and an empty run, then fills run below. The other fields are moved in
    // because the arguments are taken by value.
    Operation op{name, nullptr, nullptr, std::move(stored), std::move(handOvers)};
    // room and fill are captured by value because the lambda is kept in the static table long
    // after this call returns; every such update runs on server 1.
    op.run = [room, fill](HotelTestbed&) {
        PLUTIL::TagMessage request = PmsUpdate(room);
        fill(request);
        return RunCommand<CommandUpdate>(request, 1);
    };
    return op;
}

// Builds the hand-over for an update of a room, with the matching "Unable to send update" text.
// posts defaults to false, and only the PMS name update sets it.
HandOver UpdateOf(const std::string& room, bool vacant, Ask ask = Ask::Update, bool posts = false) {
    return {ask, room, vacant, "Unable to send update for room " + room + " to PBX link.", posts};
}

}  // namespace

// The table is built once, on the first call, by the immediately invoked lambda (a function-local
// static), and the same vector is returned after that. Each row holds a name, an optional setup
// (nullptr for none), the run, a stored check that returns "" when all holds, and the expected
// hand-overs. The check-in and check-out rows also carry "OK" and a per-type task function.
const std::vector<Operation>& Operations() {
    static const std::vector<Operation> table = [] {
        std::vector<Operation> ops;
        // Check-in kinds.
        ops.push_back({"PMS check-in of a vacant room",
                       nullptr,
                       [](HotelTestbed&) { return RunCommand<CommandCheckIn>(PmsCheckIn("1201"), 1); },
                       [](HotelTestbed& bed) -> std::string {
                           // Checks the room is occupied, has the request's departure date and has
                           // a successful check-in report.
                           return Missing()
                               .occupied(bed, "1201", true)
                               .field(bed, "1201", "room.departuredate", "20300110")
                               .report(bed, "1201", DBACCESS::MBACTIVITY_CHECKIN);
                       },
                       {{Ask::CheckIn, "1201", false, "Unable to send checkin for room 1201 to PBX link.", true}},
                       "OK",
                       [](int32_t type) { return StayTasksOf(type).checkIn; }});
        // Group 7002 lists 1203 without a member type: the room is listed, and stays so.
        ops.push_back({"PMS check-in into a group listing the room without a member type",
                       [](HotelTestbed& bed) {
                           // Replaces the whole members array of group 7002, leaving 1203's entry
                           // without a type field.
                           Set(bed, "group", "7002",
                               R"({"members": [{"definition": "1202", "type": 0}, {"definition": "1203"}]})");
                       },
                       [](HotelTestbed&) {
                           PLUTIL::TagMessage request = PmsCheckIn("1203");
                           // Names group 7002 in the check-in, the group whose entry for 1203 has
                           // no member type.
                           request.SetString(TAG_GROUP, "7002");
                           return RunCommand<CommandCheckIn>(request, 1);
                       },
                       [](HotelTestbed& bed) -> std::string {
                           // The member check proves that 1203 is still listed in 7002 after the
                           // check-in.
                           return Missing()
                               .occupied(bed, "1203", true)
                               .member(bed, "7002", "1203", true)
                               .report(bed, "1203", DBACCESS::MBACTIVITY_CHECKIN);
                       },
                       {{Ask::CheckIn, "1203", false, "Unable to send checkin for room 1203 to PBX link.", true}},
                       "OK",
                       [](int32_t type) { return StayTasksOf(type).checkIn; }});
        // A named check-in is handed over as a named update (UpdateNamed) with posts set, not as
        // Ask::CheckIn.
        ops.push_back({"check-in with names",
                       nullptr,
                       [](HotelTestbed&) { return RunCommand<CommandCheckIn>(CheckInAll("1203", true)); },
                       [](HotelTestbed& bed) -> std::string {
                           return Missing()
                               .occupied(bed, "1203", true)
                               .field(bed, "1203", "name.last_display", "Smith")
                               .report(bed, "1203", DBACCESS::MBACTIVITY_CHECKIN);
                       },
                       {{Ask::UpdateNamed, "1203", false, "Unable to send checkin for room 1203 to PBX link.", true}}});
        // Without names the hand-over is a plain Update with posts left false. Type 137 therefore
        // declines it, while it accepts the named variant.
        ops.push_back({"check-in without names",
                       nullptr,
                       [](HotelTestbed&) { return RunCommand<CommandCheckIn>(CheckInAll("1203", false)); },
                       [](HotelTestbed& bed) -> std::string {
                           return Missing()
                               .occupied(bed, "1203", true)
                               .field(bed, "1203", "room.departuredate", "20300110")
                               .report(bed, "1203", DBACCESS::MBACTIVITY_CHECKIN);
                       },
                       {{Ask::Update, "1203", false, "Unable to send checkin for room 1203 to PBX link."}}});
        // Room 1202 is already occupied by a guest named Lind in the seeded hotel. The second
        // check-in must keep that name and is handed over as an update rather than a check-in.
        ops.push_back({"duplicate check-in",
                       nullptr,
                       [](HotelTestbed&) { return RunCommand<CommandCheckIn>(PmsCheckIn("1202"), 1); },
                       [](HotelTestbed& bed) -> std::string {
                           return Missing()
                               .occupied(bed, "1202", true)
                               .field(bed, "1202", "room.departuredate", "20300110")
                               .field(bed, "1202", "name.last_display", "Lind")
                               .report(bed, "1202", DBACCESS::MBACTIVITY_CHECKIN);
                       },
                       {UpdateOf("1202", false)}});
        ops.push_back(
            {"activation",
             nullptr,
             [](HotelTestbed&) {
                 // Built directly rather than through Request: the room arrives as the destination
                 // tag, with a state code, and it goes to the check-in command on server 0.
                 PLUTIL::TagMessage request(MSG_ACTIVATE);
                 request.SetString(TAG_DESTINATION, "1203");
                 request.SetString(TAG_STATE_CODE, "A7");
                 return RunCommand<CommandCheckIn>(request);
             },
             [](HotelTestbed& bed) -> std::string {
                 return Missing().occupied(bed, "1203", true).report(bed, "1203", DBACCESS::MBACTIVITY_CHECKIN);
             },
             {{Ask::Update, "1203", false, "Unable to send checkin for room 1203 to PBX link."}}});
        // Server 2 has no phone codes: its check-in code "2" is none of them.
        ops.push_back(
            {"PMS check-in, check-in code not a phone code",
             nullptr,
             [](HotelTestbed&) { return RunCommand<CommandCheckIn>(PmsCheckIn("2201"), 2); },
             [](HotelTestbed& bed) -> std::string {
                 return Missing().occupied(bed, "2201", true).report(bed, "2201", DBACCESS::MBACTIVITY_CHECKIN);
             },
             {{Ask::CheckInCodeUnknown, "2201", false, "Unable to send checkin for room 2201 to PBX link.", true}}});
        {
            // Kept as a named local inside its own block so the long hand-over list can be set up
            // before the push.
            Operation op{"guest added to an occupied room",
                         [](HotelTestbed& bed) {
                             GuestLevel(bed);
                             Guest(bed, "9001", "1202", true);
                         },
                         [](HotelTestbed&) {
                             // A second guest, 4003, shares the already occupied 1202 (TAG_SHARE
                             // 1) instead of replacing sponsor 9001.
                             PLUTIL::TagMessage request = PmsCheckIn("1202", "4003");
                             request.SetString(TAG_LAST_NAME, "Ek");
                             request.SetInt(TAG_SHARE, 1);
                             return RunCommand<CommandCheckIn>(request, 1);
                         },
                         [](HotelTestbed& bed) -> std::string {
                             // Both guests must end up recorded in 1202 and the room must stay
                             // occupied.
                             return Missing()
                                 .guestIn(bed, "4003", "1202")
                                 .guestIn(bed, "9001", "1202")
                                 .occupied(bed, "1202", true)
                                 .report(bed, "1202", DBACCESS::MBACTIVITY_CHECKIN);
                         },
                         {{Ask::CheckIn, "1202", false,
                           "Unable to send checkin for room 1202 (guest 4003) to PBX link.", true, SendsGuests}}};
            ops.push_back(op);
        }
        {
            // Kind 11: guest 9001 is recorded in 1202; 1201 holds guest 9004. The check-in checks 1201
            // out and moves 9001 there from 1202, which is then left empty and checked out.
            Operation op{"guest checked in to another guest's room",
                         [](HotelTestbed& bed) {
                             GuestLevel(bed);
                             Guest(bed, "9001", "1202", true);
                             Guest(bed, "9004", "1201", true);
                         },
                         [](HotelTestbed&) { return RunCommand<CommandCheckIn>(PmsCheckIn("1201", "9001"), 1); },
                         [](HotelTestbed& bed) -> std::string {
                             // The four reports are checked as existence only, so the order of
                             // check-out, move and check-out is not tested here.
                             return Missing()
                                 .guestIn(bed, "9001", "1201")
                                 .check(!Has(bed, "guest", R"({"_id": "9004"})"), "guest 9004 removed")
                                 .occupied(bed, "1201", true)
                                 .occupied(bed, "1202", false)
                                 .report(bed, "1201", DBACCESS::MBACTIVITY_CHECKOUT)
                                 .report(bed, "1202", kActivityMove)
                                 .report(bed, "1201", kActivityMove)
                                 .report(bed, "1202", DBACCESS::MBACTIVITY_CHECKOUT);
                         },
                         {{Ask::CheckOut, "1201", false, "Unable to send checkout for guest 9004 to PBX link.", true,
                           GuestsOneByOne},
                          {Ask::CheckOut, "1201", false, "Unable to send checkout for room 1201 to PBX link.", true,
                           [](const Pbx& p) { return !GuestsOneByOne(p); }},
                          {Ask::Move, "1202", false, "Unable to send move message (from 1202 to 1201) to PBX link."},
                          {Ask::CheckInMove, "1201", false, "Unable to send checkin for room 1201 to PBX link."},
                          {Ask::UpdateNamed, "1201", false, ""},
                          {Ask::CheckOutMove, "1202", false, "Unable to send checkout for room 1202 to PBX link."}}};
            ops.push_back(op);
        }
        // Check-out.
        ops.push_back(
            {"check-out",
             nullptr,
             [](HotelTestbed&) { return RunCommand<CommandCheckOut>(Request(MSG_CHECK_OUT, "1202", SOURCE_TESTAPP)); },
             [](HotelTestbed& bed) -> std::string {
                 // Check-out must clear the sponsor, free DID 5550101 and drop 1202 from both
                 // groups the PbxHotel constructor put it in.
                 return Missing()
                     .occupied(bed, "1202", false)
                     .field(bed, "1202", "sponsor", "")
                     .didOf(bed, "5550101", "")
                     .member(bed, "7001", "1202", false)
                     .member(bed, "7002", "1202", false)
                     .report(bed, "1202", DBACCESS::MBACTIVITY_CHECKOUT);
             },
             {{Ask::CheckOut, "1202", false, "Unable to send checkout for room 1202 to PBX link.", true}},
             "OK",
             [](int32_t type) { return StayTasksOf(type).checkOut; }});
        // TwoGuests leaves 9002 behind, so the room stays occupied, and 9002 becomes sponsor and
        // gives the room its name "Guest9002".
        ops.push_back(
            {"check-out of the sponsor, a guest stays",
             TwoGuests,
             [](HotelTestbed&) {
                 PLUTIL::TagMessage request = Request(MSG_CHECK_OUT, "1202", SOURCE_PMS);
                 request.SetString(TAG_GUEST_ID, "9001");
                 return RunCommand<CommandCheckOut>(request, 1);
             },
             [](HotelTestbed& bed) -> std::string {
                 return Missing()
                     .check(!Has(bed, "guest", R"({"_id": "9001"})"), "guest 9001 removed")
                     .guestIn(bed, "9002", "1202")
                     .occupied(bed, "1202", true)
                     .field(bed, "1202", "sponsor", "9002")
                     .field(bed, "1202", "name.last_display", "Guest9002")
                     .report(bed, "1202", DBACCESS::MBACTIVITY_CHECKOUT);
             },
             {{Ask::CheckOut, "1202", false, "Unable to send checkout for guest 9001 to PBX link.", true, SendsGuests},
              {Ask::UpdateNamed, "1202", false, "Unable to send name change for guest 9001 in room 1202 to PBX link.",
               true}}});
        // Only the sponsor is in the room, so checking it out empties 1202 and must release its
        // DID as a full check-out does.
        ops.push_back({"check-out of the last guest",
                       [](HotelTestbed& bed) {
                           GuestLevel(bed);
                           Guest(bed, "9001", "1202", true);
                       },
                       [](HotelTestbed&) {
                           PLUTIL::TagMessage request = Request(MSG_CHECK_OUT, "1202", SOURCE_PMS);
                           request.SetString(TAG_GUEST_ID, "9001");
                           return RunCommand<CommandCheckOut>(request, 1);
                       },
                       [](HotelTestbed& bed) -> std::string {
                           return Missing()
                               .check(!Has(bed, "guest", R"({"_id": "9001"})"), "guest 9001 removed")
                               .occupied(bed, "1202", false)
                               .didOf(bed, "5550101", "")
                               .report(bed, "1202", DBACCESS::MBACTIVITY_CHECKOUT);
                       },
                       {{Ask::CheckOut, "1202", false, "Unable to send checkout for guest 9001 to PBX link.", true,
                         GuestsOneByOne},
                        {Ask::CheckOut, "1202", false, "Unable to send checkout for room 1202 to PBX link.", true,
                         [](const Pbx& p) { return !GuestsOneByOne(p); }}}});
        // A purge-only check-out resets the room name to "Room 1202" and files a purge report. It
        // has no hand-overs at all.
        ops.push_back({"purge",
                       nullptr,
                       [](HotelTestbed&) {
                           PLUTIL::TagMessage request = Request(MSG_CHECK_OUT, "1202", SOURCE_PMS);
                           request.SetInt(TAG_PURGE_ONLY, 1);
                           return RunCommand<CommandCheckOut>(request, 1);
                       },
                       [](HotelTestbed& bed) -> std::string {
                           return Missing()
                               .occupied(bed, "1202", false)
                               .field(bed, "1202", "name.first_display", "Room 1202")
                               .report(bed, "1202", kActivityPurge);
                       },
                       {}});
        // Updates from the PMS. A language or a group alone is no change the drivers hear of.
        ops.push_back(PmsUpdateOf(
            "PMS update: name", "1202",
            [](PLUTIL::TagMessage& r) {
                r.SetString(TAG_FIRST_NAME, "Bea");
                r.SetString(TAG_LAST_NAME, "Holm");
            },
            [](HotelTestbed& bed) -> std::string {
                return Missing()
                    .field(bed, "1202", "name.last_display", "Holm")
                    .report(bed, "1202", DBACCESS::MBACTIVITY_UPDATE);
            },
            {UpdateOf("1202", false, Ask::UpdateNamed, true)}));
        // For vacant 1201 the hand-over is marked vacant, so ACM (type 100) declines it through
        // Declines.
        ops.push_back(PmsUpdateOf(
            "PMS update: name of a vacant room", "1201",
            [](PLUTIL::TagMessage& r) {
                r.SetString(TAG_FIRST_NAME, "Bea");
                r.SetString(TAG_LAST_NAME, "Holm");
            },
            [](HotelTestbed& bed) -> std::string {
                return Missing()
                    .field(bed, "1201", "name.last_display", "Holm")
                    .report(bed, "1201", DBACCESS::MBACTIVITY_UPDATE);
            },
            {UpdateOf("1201", true, Ask::UpdateNamed)}));
        ops.push_back(PmsUpdateOf(
            "PMS update: VIP", "1202", [](PLUTIL::TagMessage& r) { r.SetInt(TAG_VIP, 1); },
            [](HotelTestbed& bed) -> std::string {
                return Missing()
                    .field(bed, "1202", "room.vip", "true")
                    .report(bed, "1202", DBACCESS::MBACTIVITY_UPDATE);
            },
            {UpdateOf("1202", false)}));
        ops.push_back(PmsUpdateOf(
            "PMS update: language", "1202", [](PLUTIL::TagMessage& r) { r.SetString(TAG_LANGUAGE, "FR"); },
            [](HotelTestbed& bed) -> std::string {
                return Missing().field(bed, "1202", "language", "102").report(bed, "1202", DBACCESS::MBACTIVITY_UPDATE);
            },
            {}));
        // The maid status from the PMS reaches neither room kind's hand-overs, unlike the same
        // update from another source further down.
        ops.push_back(PmsUpdateOf(
            "PMS update: maid status, occupied room", "1202",
            [](PLUTIL::TagMessage& r) { r.SetUInt(TAG_MAID_STATUS, 3); },
            [](HotelTestbed& bed) -> std::string {
                return Missing()
                    .field(bed, "1202", "room.status", "3")
                    .report(bed, "1202", DBACCESS::MBACTIVITY_UPDATE);
            },
            {}));
        ops.push_back(PmsUpdateOf(
            "PMS update: maid status, vacant room", "1201",
            [](PLUTIL::TagMessage& r) { r.SetUInt(TAG_MAID_STATUS, 3); },
            [](HotelTestbed& bed) -> std::string {
                return Missing()
                    .field(bed, "1201", "room.status", "3")
                    .report(bed, "1201", DBACCESS::MBACTIVITY_UPDATE);
            },
            {}));
        // Do-not-disturb is stored as callblocking true and is handed over as a named update, not
        // a plain one.
        ops.push_back(PmsUpdateOf(
            "PMS update: do-not-disturb", "1202", [](PLUTIL::TagMessage& r) { r.SetUInt(TAG_DND, 1); },
            [](HotelTestbed& bed) -> std::string {
                return Missing()
                    .field(bed, "1202", "callblocking", "true")
                    .report(bed, "1202", DBACCESS::MBACTIVITY_UPDATE);
            },
            {UpdateOf("1202", false, Ask::UpdateNamed)}));
        ops.push_back(PmsUpdateOf(
            "PMS update: text count", "1202", [](PLUTIL::TagMessage& r) { r.SetUInt(TAG_TEXT_COUNT, 2); },
            [](HotelTestbed& bed) -> std::string {
                return Missing()
                    .field(bed, "1202", "room.textcount", "2")
                    .report(bed, "1202", DBACCESS::MBACTIVITY_UPDATE);
            },
            {UpdateOf("1202", false)}));
        // Joining group 7003 must show up in the invariants, yet it raises no hand-over.
        ops.push_back(PmsUpdateOf(
            "PMS update: group", "1202", [](PLUTIL::TagMessage& r) { r.SetString(TAG_GROUP, "7003"); },
            [](HotelTestbed& bed) -> std::string {
                return Missing().member(bed, "7003", "1202", true).report(bed, "1202", DBACCESS::MBACTIVITY_UPDATE);
            },
            {}));
        // PMS code "1" is phone code "1" of server 1.
        ops.push_back(PmsUpdateOf(
            "PMS update: class of service", "1202", [](PLUTIL::TagMessage& r) { r.SetString(TAG_COS, "1"); },
            [](HotelTestbed& bed) -> std::string { return Missing().report(bed, "1202", DBACCESS::MBACTIVITY_UPDATE); },
            {UpdateOf("1202", false)}));
        // The pool gives the first free DID whatever is asked for. Its notice (type 2035, 4051 = 1)
        // is an update with neither name nor do-not-disturb.
        ops.push_back(PmsUpdateOf(
            "PMS update: DID", "1202", [](PLUTIL::TagMessage& r) { r.SetString(TAG_DIDS, "5550102"); },
            [](HotelTestbed& bed) -> std::string {
                // The request asked for 5550102, but the check expects 1202 to hold 5550100.
                return Missing().didOf(bed, "5550100", "1202").report(bed, "1202", DBACCESS::MBACTIVITY_UPDATE);
            },
            {UpdateOf("1202", false)}));
        // Updates from another source: the maid status goes to the drivers, then the DID notice
        // of the DID the room is given (or keeps).
        for (const auto& [name, room, vacant] : std::vector<std::tuple<const char*, std::string, bool>>{
                 {"update from another source: maid status, occupied room", "1202", false},
                 {"update from another source: maid status, vacant room", "1201", true}}) {
            // The run and the stored check start empty and are assigned below.
            Operation op{name, nullptr, nullptr, nullptr, {UpdateOf(room, vacant)}};
            // The init-capture copies the binding; a structured binding cannot be captured
            // directly before C++20.
            op.run = [room = room](HotelTestbed&) {
                PLUTIL::TagMessage request = Request(MSG_ROOM_STATUS, room, SOURCE_TESTAPP);
                request.SetUInt(TAG_MAID_STATUS, 3);
                // Sent without a server, so it runs on server 0, unlike the PMS updates.
                return RunCommand<CommandUpdate>(request);
            };
            op.stored = [room = room](HotelTestbed& bed) -> std::string {
                return Missing().field(bed, room, "room.status", "3").report(bed, room, DBACCESS::MBACTIVITY_UPDATE);
            };
            ops.push_back(op);
        }
        // A maid status that comes from the PBX itself is stored and reported but produces no
        // hand-over.
        ops.push_back({"update from the PBX: maid status",
                       nullptr,
                       [](HotelTestbed&) {
                           PLUTIL::TagMessage request = Request(MSG_ROOM_STATUS, "1202", SOURCE_PBXPHONE);
                           request.SetUInt(TAG_MAID_STATUS, 3);
                           return RunCommand<CommandUpdate>(request);
                       },
                       [](HotelTestbed& bed) -> std::string {
                           return Missing()
                               .field(bed, "1202", "room.status", "3")
                               .report(bed, "1202", DBACCESS::MBACTIVITY_UPDATE);
                       },
                       {}});
        // Moves.
        const auto guestMove = [](bool dids) {
            // One factory gives both move runs. With dids the request also names the old DID, the
            // new one and tag 4113.
            return [dids](HotelTestbed&) {
                PLUTIL::TagMessage request = Request(MSG_MOVE, "1202", SOURCE_PMS);
                request.SetString(TAG_DESTINATION, "1203");
                request.SetString(TAG_GUEST_ID, "9001");
                if (dids) {
                    request.SetString(TAG_PREVIOUS_DIDS, "5550101");
                    request.SetString(TAG_PREVIOUS_DID_STATUS, "0");
                    request.SetString(TAG_DIDS, "5550102");
                    request.SetString(4113, "1");
                }
                return RunCommand<CommandMove>(request, 1);
            };
        };
        // Returns the Missing chain rather than a string, so the DID row can append its didOf
        // checks.
        const auto guestMoved = [](HotelTestbed& bed) {
            return Missing()
                .guestIn(bed, "9001", "1203")
                .guestIn(bed, "9002", "1202")
                .occupied(bed, "1203", true)
                .occupied(bed, "1202", true)
                .report(bed, "1202", kActivityMove)
                .report(bed, "1203", kActivityMove);
        };
        // The move, the check-in at the destination and the named update there, shared by both
        // guest-move rows.
        const std::vector<HandOver> guestMoveHandOvers = {
            {Ask::Move, "1202", false, "Unable to send move message (from 1202 to 1203) to PBX link."},
            {Ask::CheckInMove, "1203", false, "Unable to send checkin for room 1203 to PBX link."},
            {Ask::UpdateNamed, "1203", false, ""}};
        ops.push_back({"guest move to a vacant room", TwoGuests, guestMove(false),
                       [guestMoved](HotelTestbed& bed) -> std::string { return guestMoved(bed); }, guestMoveHandOvers});
        {
            Operation op{"guest move with DIDs",
                         [](HotelTestbed& bed) {
                             TwoGuests(bed);
                             // Turns on the DID override in the hostel settings for server 1
                             // before the move.
                             Set(bed, "hostel", "1", R"({"pmslink.override.enableoperadid": true})");
                         },
                         guestMove(true),
                         [guestMoved](HotelTestbed& bed) -> std::string {
                             // The old DID must be released and the requested 5550102 assigned to
                             // the destination.
                             return guestMoved(bed).didOf(bed, "5550101", "").didOf(bed, "5550102", "1203");
                         },
                         {{Ask::Update, "1202", false, "Unable to DID  re-assignment (from 1202) to PBX link."},
                          {Ask::Update, "1203", true, "Unable to send DID assignment (to 1203) to PBX link."}}};
            // The two DID updates come first and the shared move hand-overs are appended after
            // them.
            op.handOvers.insert(op.handOvers.end(), guestMoveHandOvers.begin(), guestMoveHandOvers.end());
            ops.push_back(op);
        }
        // A whole-room move from the test app, on server 0: the name Lind and membership of group
        // 7001 follow the guest to 1203, and 1202 is left vacant.
        ops.push_back({"room move",
                       nullptr,
                       [](HotelTestbed&) {
                           PLUTIL::TagMessage request = Request(MSG_MOVE, "1202", SOURCE_TESTAPP);
                           request.SetString(TAG_DESTINATION, "1203");
                           return RunCommand<CommandMove>(request);
                       },
                       [](HotelTestbed& bed) -> std::string {
                           return Missing()
                               .occupied(bed, "1203", true)
                               .field(bed, "1203", "name.last_display", "Lind")
                               .occupied(bed, "1202", false)
                               .member(bed, "7001", "1203", true)
                               .report(bed, "1202", kActivityMove)
                               .report(bed, "1203", kActivityMove)
                               .report(bed, "1203", DBACCESS::MBACTIVITY_CHECKIN)
                               .report(bed, "1202", DBACCESS::MBACTIVITY_CHECKOUT);
                       },
                       {{Ask::Move, "1202", false, "Unable to send move message (from 1202 to 1203) to PBX link."},
                        {Ask::CheckInMove, "1203", false, "Unable to send checkin for room 1203 to PBX link."},
                        {Ask::UpdateNamed, "1203", false, ""},
                        {Ask::CheckOutMove, "1202", false, "Unable to send checkout for room 1202 to PBX link."}}});
        // The annex's check-in code is no phone code of its server.
        ops.push_back({"room move to a room whose check-in code is no phone code",
                       nullptr,
                       [](HotelTestbed&) {
                           // The destination is 2201, the room on the server without phone codes.
                           PLUTIL::TagMessage request = Request(MSG_MOVE, "1202", SOURCE_TESTAPP);
                           request.SetString(TAG_DESTINATION, "2201");
                           return RunCommand<CommandMove>(request);
                       },
                       [](HotelTestbed& bed) -> std::string {
                           return Missing()
                               .occupied(bed, "2201", true)
                               .field(bed, "2201", "name.last_display", "Lind")
                               .occupied(bed, "1202", false)
                               .report(bed, "2201", DBACCESS::MBACTIVITY_CHECKIN)
                               .report(bed, "1202", DBACCESS::MBACTIVITY_CHECKOUT);
                       },
                       {{Ask::Move, "1202", false, "Unable to send move message (from 1202 to 2201) to PBX link."},
                        {Ask::CheckInCodeUnknown, "2201", false, "Unable to send checkin for room 2201 to PBX link."},
                        {Ask::UpdateNamed, "2201", false, ""},
                        {Ask::CheckOutMove, "1202", false, "Unable to send checkout for room 1202 to PBX link."}}});
        // Wake-up calls: no hand-over.
        ops.push_back({"wake-up set",
                       nullptr,
                       [](HotelTestbed&) { return RunCommand<CommandWakeup>(Wakeup(MSG_WAKEUP_SET, "1202")); },
                       [](HotelTestbed& bed) -> std::string {
                           // Needs a stored wakeupcall for 1202 plus a set report.
                           return Missing()
                               .check(Has(bed, "wakeupcall", R"({"mailbox": "1202"})"), "wake-up call")
                               .report(bed, "1202", DBACCESS::MBACTIVITY_WAKEUP_SET);
                       },
                       {}});
        ops.push_back(
            {"wake-up cancel",
             [](HotelTestbed&) { ASSERT_TRUE(RunCommand<CommandWakeup>(Wakeup(MSG_WAKEUP_SET, "1202")).success); },
             [](HotelTestbed&) { return RunCommand<CommandWakeup>(Wakeup(MSG_WAKEUP_CANCEL, "1202")); },
             [](HotelTestbed& bed) -> std::string {
                 // The cancel must remove the call and file a cancel report.
                 return Missing()
                     .check(!Has(bed, "wakeupcall", R"({"mailbox": "1202"})"), "wake-up call gone")
                     .report(bed, "1202", DBACCESS::MBACTIVITY_WAKEUP_CANCEL);
             },
             {}});
        // The finished table is moved into the static once; later calls reuse it.
        return ops;
    }();
    return table;
}

// Seeds the testbed for one PBX type, then snapshots the database and the phone-state file.
// Seeding: groups, a DID, both PBX profiles, and a message-server reply. restore() returns to this
// seeded state, not to the bare bed.
PbxHotel::PbxHotel(const Pbx& pbx, const HotelTestbed::Options& options)
    : bed_(std::make_unique<HotelTestbed>(options)) {
    HotelTestbed& bed = *bed_;
    // Groups 7001 and 7002 list 1202, which holds DID 5550101.
    bed.insert("group", R"({"_id": "7001", "type": 6, "members": [{"definition": "1201", "type": 0},)"
                        R"( {"definition": "1202", "type": 0}, {"definition": "2201", "type": 0}]})");
    bed.insert("group", R"({"_id": "7002", "type": 6, "members": [{"definition": "1202", "type": 0},)"
                        R"( {"definition": "1203", "type": 0}]})");
    // Records the groups on the room too, matching the member lists inserted above.
    Set(bed, "mailbox", "1202", R"({"room.groupid": ["7001", "7002"]})");
    // Gives DID 5550101 to 1202; check-out rows expect it to be emptied.
    Set(bed, "guestdid", "5550101", R"({"mailbox": "1202"})");
    // Both profiles get the same type and gpin flag, so every server in the bed acts as the PBX
    // under test.
    for (const char* profile : {"pbx1", "pbx2"})
        Set(bed, "profile", profile,
            R"({"pbxid": )" + std::to_string(pbx.type) + R"(, "pbxlink.override.gpinenabled": )" +
                (pbx.gpin ? "true" : "false") + "}");
    // The message server names the event of every wake-up call it schedules.
    TESTSUPPORT::MsgServerReply reply;
    // The std::string(1, '\0') is needed to append a NUL byte, because building a string from a
    // char literal stops at its first NUL.
    reply.texts = {{MSGSERVER::kText2Offset, std::string("EVT1") + std::string(1, '\0')}};
    // Any create-event request to the message server gets this reply.
    bed.msgServer().answer(MSGSERVER::kCreateTemplateEvent, reply);
    // The phone state of the extensions, as the test bed made it.
    std::ifstream in(bed.dataFile("DATABASE/PHONSTAT.INI"), std::ios::binary);
    // istreambuf_iterator copies every byte, newlines and NULs included, unformatted.
    phones_.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    // Taken last, after all seeding, so a restore brings back the groups, DID and profiles set
    // above.
    hotel_ = std::make_unique<TESTSUPPORT::DatabaseSnapshot>(TESTSUPPORT::DatabaseSnapshot::Take(bed.mongo().address()));
}

// Resets the database first, then the phone-state file, the two pieces of state the constructor
// saved.
void PbxHotel::restore() {
    hotel_->restore(bed_->mongo().address());
    restorePhones();
}

// Writes the bytes read in the constructor back to the testbed's phone-state file.
void PbxHotel::restorePhones() { bed_->data().write("DATABASE/PHONSTAT.INI", phones_); }

}  // namespace PBXTYPETEST
