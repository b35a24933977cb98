// Trace lines of the commands: each names the method the line belongs to (the kinds of a
// check-in and the steps of a check-out are part of their run), and request text cannot start a
// line of its own.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "dbaccess/mongodbaccess.h"
#include "foundation/tagmessage.h"
#include "libhostel/checkin.h"
#include "libhostel/checkout.h"
#include "libhostel/update.h"
#include "testsupport/hotel_testbed.h"

namespace {

using namespace PELMORA::HOSTEL;
using TESTSUPPORT::HotelTestbed;

constexpr int32_t kModule = 1077;
// A carriage return and line feed followed by text shaped like a trace message. Appended to
// request fields, it must come out escaped as \x0D\x0A inside the same line, as the expected texts
// show.
constexpr char kForged[] = "\r\nFAKE: all rooms checked out";

// The whole trace line that holds the text; empty when none does.
std::string LineWith(const std::string& trace, const std::string& text) {
    // Only the first occurrence is used, cut from just after the newline before it (or the start)
    // to the next newline (or the end). For trace "a\nxBy\nz" and text "B", at is 3, begin 1 and
    // end 5, giving substr(2, 3) = "xBy".
    const std::size_t at = trace.find(text);
    if (at == std::string::npos) return std::string();
    const std::size_t begin = trace.rfind('\n', at);
    const std::size_t end = trace.find('\n', at);
    return trace.substr(begin == std::string::npos ? 0 : begin + 1,
                        end == std::string::npos ? std::string::npos : end - (begin == std::string::npos ? 0 : begin + 1));
}

class TraceLines : public ::testing::Test {
protected:
    // An empty guest leaves the guest id tag unset, and share sets the share tag to 1, as the
    // add-guest case needs.
    PLUTIL::TagMessage CheckIn(const std::string& room, const std::string& guest, bool share = false) {
        PLUTIL::TagMessage request(MSG_CHECK_IN);
        request.SetString(TAG_ROOM, room);
        if (!guest.empty()) request.SetString(TAG_GUEST_ID, guest);
        request.SetString(TAG_LAST_NAME, "Dunn");
        request.SetInt(TAG_SOURCE, SOURCE_PMS);
        if (share) request.SetInt(TAG_SHARE, 1);
        return request;
    }
    // A bare request carrying only the room and the PMS source; each case adds its own tags.
    PLUTIL::TagMessage Request(int32_t type, const std::string& room) {
        PLUTIL::TagMessage request(type);
        request.SetString(TAG_ROOM, room);
        request.SetInt(TAG_SOURCE, SOURCE_PMS);
        return request;
    }
    // A fresh command of type C runs once with kModule and the server (0 unless given), and only
    // its success flag is kept.
    template <typename C>
    bool Run(PLUTIL::TagMessage request, int32_t server = 0) {
        C command;
        return command.run(request, kModule, server).success;
    }
    // Writes the fields straight into the room's mailbox document in the corvel database, setting
    // room state without running a command.
    void SetRoom(const std::string& room, const std::string& set) {
        DBACCESS::MongoConnection raw(bed.mongo().address());
        raw.Update("corvel", "mailbox", *HotelTestbed::document(R"({"_id": ")" + room + R"("})"),
                   *HotelTestbed::document(R"({"$set": )" + set + "}"), false, false);
    }

    HotelTestbed bed;
};

TEST_F(TraceLines, EachLineNamesItsMethodAndRequestTextStaysOnIt) {
    // Room 2201 (server 2) keeps guests one by one; server 1 takes the PMS's own DIDs.
    bed.removeAll("hostel", R"({"_id": "2"})");
    // Server 2's hostel document is replaced by one holding only a PMS link, which the 2201 cases
    // and the server 2 guest update run against.
    bed.insert("hostel", R"({"_id": "2", "pmslink": {"pms": 146}})");
    const std::string checkIn = "PELMORA::HOSTEL::CommandCheckIn::run(";
    const std::string fullCheckIn = "PELMORA::HOSTEL::CommandCheckIn::fullCheckIn_(";
    const std::string checkOut = "PELMORA::HOSTEL::CommandCheckOut::run(";
    const std::string update = "PELMORA::HOSTEL::CommandUpdate::UpdateFromPMS(";
    struct Case {
        const char* name;
        std::function<bool()> run;
        std::string text;    // a text of the line
        std::string method;  // the line's method, as it starts the line's message
    };
    // Cases run in order and build on each other. The duplicate needs 1203 checked in by the first
    // case, and "its DIDs" runs nothing but looks for a line that check-in left. The missed
    // check-out finds 2201 occupied by the add-guest case.
    const std::vector<Case> cases = {
        {"full check-in", [&] { return Run<CommandCheckIn>(CheckIn("1203", "")); },
         "Perform full check-in of room [1203]", checkIn},
        {"its DIDs", [] { return true; }, "] assigned to room [1203]", fullCheckIn},
        {"duplicate", [&] { return Run<CommandCheckIn>(CheckIn("1203", "")); }, "Duplicate check-in for room [1203]",
         checkIn},
        {"add guest",
         [&] {
             // Marks 2201 occupied with a sponsor, so the shared check-in that follows adds guest
             // 4003 to it.
             SetRoom("2201", R"({"room.occupied": true, "sponsor": "9001"})");
             return Run<CommandCheckIn>(CheckIn("2201", "4003", true));
         },
         "Adding guest [4003] to room [2201]", checkIn},
        {"missed check-out", [&] { return Run<CommandCheckIn>(CheckIn("2201", "4008")); },
         "Missed checkout! Clear room 2201 and perform full checkin of guest [4008]", checkIn},
        {"check-out of every guest", [&] { return Run<CommandCheckOut>(Request(MSG_CHECK_OUT, "2201")); },
         "CheckOut for room 2201, no guest ID specified", checkOut},
        {"DIDs of a check-out",
         [&] {
             bed.removeAll("hostel", R"({"_id": "1"})");
             // Server 1 gets a PMS link with the override flag on, taking the check-out of 1203 to
             // the DID de-assignment whose failure line is expected.
             bed.insert("hostel", R"({"_id": "1", "pmslink": {"pms": 101, "override": {"enableoperadid": true}}})");
             PLUTIL::TagMessage request = Request(MSG_CHECK_OUT, "1203");
             request.SetString(TAG_DIDS, "5559999");
             request.SetString(TAG_DID_LIST_3, "0");
             return Run<CommandCheckOut>(request);
         },
         "Failed de-assigning DID [5559999] from room [1203].", checkOut},
        {"guest id of a guest update",
         [&] {
             PLUTIL::TagMessage request = Request(MSG_GUEST_UPDATE, "2201");
             // The guest id carries the forged line break; the update must still succeed and trace
             // it escaped.
             request.SetString(TAG_GUEST_ID, std::string("4010") + kForged);
             return Run<CommandUpdate>(request, 2);
         },
         "Guest update [4010\\x0D\\x0AFAKE: all rooms checked out in room 2201] finished.", update},
        {"DIDs of a PMS update",
         [&] {
             PLUTIL::TagMessage request = Request(2035, "1201");
             request.SetString(TAG_DIDS, std::string("5550100") + kForged + ";5550101");
             request.SetString(TAG_DID_LIST_3, "1;1");
             return Run<CommandUpdate>(request, 1);
         },
         "DID [5550100\\x0D\\x0AFAKE: all rooms checked out] assignment to room [1201]", update},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(c.run());
        // The trace is fetched by the expected text, then narrowed to the one line that holds it.
        const std::string line = LineWith(bed.traceWith(c.text), c.text);
        ASSERT_FALSE(line.empty()) << "no line with " << c.text;
        EXPECT_NE(line.find(c.method), std::string::npos) << line;
        // If the method is missing, find gives npos and this also fails, but the check above names
        // the cause.
        EXPECT_LT(line.find(c.method), line.find(c.text)) << line;
    }
    // A forged text written raw would leave "FAKE" right after a newline, so one search of the
    // whole trace covers every case.
    EXPECT_EQ(bed.traceNow().find("\nFAKE"), std::string::npos) << "request text started a line of its own";
}

}  // namespace
