// The update command end to end on the hotel test bed: which path a request takes, the switch's
// maid and phone updates into the room, PHONSTAT.INI and the room's hospitality server, the PMS
// and other-source updates with their lamp, do-not-disturb and DID rules, and the guest part.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/tagmessage.h"
#include "libhostel/ipcsclient.h"
#include "libhostel/update.h"
#include "platform/profile.h"
#include "testsupport/hotel_testbed.h"
#include "update_faults.h"

namespace {

using namespace PELMORA::HOSTEL;
using TESTSUPPORT::HotelTestbed;

constexpr int32_t kModule = 1077;

// Every request carries its own three reply types: 2091 for an unknown room, 2092 for failure and
// 2093 for success. The tests read response.reply's message type against these numbers to tell
// which outcome the command chose.
PLUTIL::TagMessage Request(int32_t type, const std::string& room) {
    PLUTIL::TagMessage request(type);
    request.SetString(TAG_ROOM, room);
    request.SetUInt(TAG_REPLY_NOT_FOUND, 2091);
    request.SetUInt(TAG_REPLY_FAILURE, 2092);
    request.SetUInt(TAG_REPLY_SUCCESS, 2093);
    return request;
}

class Update : public ::testing::Test {
protected:
    // Puts the IPCS reply wait back to 30 seconds after each test, so a change made during one
    // test does not carry into the next.
    void TearDown() override { PELMORA::CSDKIPCS::SetReplyWaitSeconds(30); }

    // A new CommandUpdate is built for every call, so no command state carries from one run to the
    // next. The server argument, 0 by default, takes part in choosing the path, as UpdateDispatch
    // shows.
    CommandResponse Run(PLUTIL::TagMessage& request, int32_t server = 0) {
        CommandUpdate command;
        return command.run(request, kModule, server);
    }
    std::string MailboxField(const std::string& room, const std::string& path) {
        const auto docs = bed.stored("mailbox", R"({"_id": ")" + room + R"("})");
        return docs.empty() ? "<none>" : HotelTestbed::fieldText(docs[0], path);
    }
    // Server 1's configuration with a PMS interface type (180: protocol 36) and overrides.
    void SetHostel1(const std::string& pmslink) {
        // The old server 1 document is removed first so the insert cannot clash on _id, and each
        // call replaces the whole configuration.
        bed.removeAll("hostel", R"({"_id": "1"})");
        // pmslink is pasted in as raw JSON, so callers pass an object literal. The language row
        // maps PMS "EN" to languageid 101 and the phone row maps PMS "R2" to PBX "5". The PMS
        // tests below expect exactly these values in their reports (" Lang [101]", " Phone [5]").
        bed.insert("hostel", R"({"_id": "1", "checkincode": "2", "checkoutcode": "3",
            "language": [ { "languageid": 101, "pmsvalue": "EN", "pbxvalue": "1", "displaytext": "English" } ],
            "phone": [ { "pmsvalue": "R2", "pbxvalue": "5", "pos": 0 } ],
            "pmslink": )" + pmslink + "}");
    }
    std::string PhoneState(const std::string& room) {
        return PLATFORM::GetPrivateProfileString(room, "CRL", "<none>", bed.dataFile("DATABASE/PHONSTAT.INI"));
    }

    // gtest builds a new fixture for every test, so each test gets its own bed. Its stores,
    // hospitality-server line logs, message server and event collector are what the assertions
    // read.
    HotelTestbed bed;
};

// Records which path run chose.
class DispatchProbe : public CommandUpdate {
public:
    // Name of the handler that run called. It stays empty until one is called.
    std::string path;
    // All three handlers are overridden, so only run's own choice of path is exercised and nothing
    // reaches a test bed.
    CommandResponse UpdateFromPBX(PLUTIL::TagMessage&) override { return Took("pbx"); }
    CommandResponse UpdateFromPMS(PLUTIL::TagMessage&) override { return Took("pms"); }
    CommandResponse UpdateFromOther(PLUTIL::TagMessage&) override { return Took("other"); }

private:
    // Records the chosen path and returns a response nothing else would produce (success, "via
    // <name>", message type 7). The test can then check that run hands the handler's response back
    // unchanged.
    CommandResponse Took(const char* name) {
        path = name;
        CommandResponse response;
        response.success = true;
        response.description = std::string("via ") + name;
        response.reply.SetMessageType(7);
        return response;
    }
};

TEST(UpdateDispatch, TheSourceAndTheServerChooseThePath) {
    struct Case {
        int32_t source;  // -1: no tag 4081
        int32_t server;
        const char* path;
    };
    // Traced: with no source tag, server 0 goes to "other" and server 2 to "pms". Source 5 goes to
    // pms. Sources 8 and 9 go to pbx, even with server 2. Source 6 with server 2 goes to other, so
    // an explicit source outranks the server. Sources 4 and 10 fall through to other.
    const std::vector<Case> cases = {
        {-1, 0, "other"}, {-1, 2, "pms"}, {5, 0, "pms"},   {8, 0, "pbx"},  {9, 0, "pbx"},
        {9, 2, "pbx"},    {6, 2, "other"}, {4, 0, "other"}, {10, 0, "other"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.source) + "/" + std::to_string(c.server));
        PLUTIL::TagMessage request = Request(2035, "1201");
        // A source of -1 leaves the tag off entirely, which is not the same as sending any value
        // in it.
        if (c.source >= 0) request.SetUInt(TAG_SOURCE, static_cast<uint32_t>(c.source));
        DispatchProbe probe;
        const CommandResponse response = probe.run(request, kModule, c.server);
        EXPECT_EQ(probe.path, c.path);
        EXPECT_TRUE(response.success);
        EXPECT_EQ(response.description, std::string("via ") + c.path);
        EXPECT_EQ(response.reply.GetMessageType(), 7);
    }
}

TEST_F(Update, AnUnknownRoomAnswersNotFoundOnEveryPath) {
    // One source for each path: 5 for pms, 8 for pbx and 6 for other. Each must refuse the unknown
    // room in the same way.
    for (int32_t source : {5, 8, 6}) {
        SCOPED_TRACE(source);
        PLUTIL::TagMessage request = Request(2035, "9999");
        request.SetUInt(TAG_SOURCE, static_cast<uint32_t>(source));
        request.SetUInt(TAG_MAID_STATUS, 3);
        const CommandResponse response = Run(request);
        EXPECT_FALSE(response.success);
        EXPECT_EQ(response.resultText, "Invalid room number");
        EXPECT_EQ(response.reply.GetMessageType(), 2091);
        EXPECT_EQ(response.reply.GetTag(TAG_ROOM).AsString(""), "9999");
        EXPECT_EQ(request.GetTags().count(TAG_HOSTEL_SERVER), 0u);
    }
    // A refused room writes no activity report and never connects to the hospitality server.
    EXPECT_TRUE(bed.stored("reportmbactivity").empty());
    EXPECT_EQ(bed.hostel(1).connections(), 0u);
}

TEST_F(Update, AMaidCodeFromThePhoneReachesTheRoomAndItsHospitalityServer) {
    PLUTIL::TagMessage request = Request(2035, "1203");
    request.SetUInt(TAG_SOURCE, 8);
    request.SetUInt(TAG_MAID_STATUS, 3);
    request.SetString(TAG_MAID_EXTRA, "17");
    request.SetString(TAG_USER, "maid");
    const CommandResponse response = Run(request);

    // The << on the assertion prints resultText when it fails, which is where the command puts its
    // error text.
    ASSERT_TRUE(response.success) << response.resultText;
    EXPECT_EQ(response.description, "Update 1203");
    EXPECT_EQ(response.resultText, "OK");
    EXPECT_EQ(response.reply.GetMessageType(), 2093);
    // The command writes the room's hospitality server back into the request: 1 for room 1203.
    EXPECT_EQ(request.GetTag(TAG_HOSTEL_SERVER).AsUInt(0), 1);
    EXPECT_EQ(MailboxField("1203", "room.status"), "3");

    // The notice may arrive after run returns, so the test waits for it before reading the lines.
    ASSERT_TRUE(bed.hostel(1).waitForLines(1));
    // The notice carries the maid extra 17 under 4045, the room under 4046 and source 8 under
    // 4081. The maid status 3 itself does not appear in the line.
    EXPECT_EQ(bed.hostel(1).lines(), std::vector<std::string>{"?id=2901&4001=2071&4045=17&4046=1203&4081=8\r\n"});
    const auto reports = bed.stored("reportmbactivity");
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(HotelTestbed::fieldText(reports[0], "activity"), "23");
    EXPECT_EQ(HotelTestbed::fieldText(reports[0], "method"), "21");
    EXPECT_EQ(HotelTestbed::fieldText(reports[0], "detail"), " Maid Code [3]");
    EXPECT_EQ(HotelTestbed::fieldText(reports[0], "username"), "maid");
    std::string json;
    // The update event must reach the collector under kModule, and its JSON must carry "event":12.
    ASSERT_TRUE(bed.collector().waitForEvent(kModule, EVENT_UPDATE, json));
    EXPECT_NE(json.find(R"("event":12)"), std::string::npos) << json;
}

TEST_F(Update, TheSwitchsClassOfServiceSettlesDndByPbxTypeAndIsRecorded) {
    struct Case {
        const char* name;
        int32_t pbxType;
        int32_t type;
        const char* cos;
        int32_t dndTag;  // -1: absent
        const char* detail;
        const char* callblocking;
        int32_t noticeDnd;
    };
    // Traced: PBX types 100 and 112 take DND from the class-of-service value ("6" on, "1" off).
    // Type 121 does so only for message type 2028; with 2035 it settles nothing, reports no DND
    // and sends -1. Type 124 ignores cos "1" and takes DND from the tag.
    const std::vector<Case> cases = {
        {"type 100 on", 100, 2035, "6", -1, " DND On", "true", 1},
        {"type 112 off", 112, 2035, "1", -1, " DND Off", "false", 0},
        {"type 121 other message", 121, 2035, "6", -1, "", "false", -1},
        {"type 121 phone message", 121, 2028, "6", -1, " DND On", "true", 1},
        {"type 124 from the tag", 124, 2035, "1", 1, " DND On", "true", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Reports are cleared so that each case finds exactly one of its own.
        bed.removeAll("reportmbactivity");
        PLUTIL::TagMessage request = Request(c.type, "1201");
        request.SetUInt(TAG_SOURCE, 9);
        request.SetInt(TAG_PBX_TYPE, c.pbxType);
        request.SetString(TAG_COS, c.cos);
        if (c.dndTag >= 0) request.SetUInt(TAG_DND, static_cast<uint32_t>(c.dndTag));
        // Hospitality lines pile up across cases, so this case's notice is the one at index
        // before.
        const std::size_t before = bed.hostel(1).lines().size();
        ASSERT_TRUE(Run(request).success);
        // The cos value reaches PHONSTAT.INI in every case, whether or not DND was settled.
        EXPECT_EQ(PhoneState("1201"), c.cos);
        EXPECT_EQ(MailboxField("1201", "callblocking"), c.callblocking);
        const auto reports = bed.stored("reportmbactivity");
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_EQ(HotelTestbed::fieldText(reports[0], "detail"), c.detail);
        ASSERT_TRUE(bed.hostel(1).waitForLines(before + 1));
        const std::string notice = bed.hostel(1).lines().at(before);
        // The notice goes out as message 2028 even when the request was 2035.
        EXPECT_EQ(notice.find("?id=2901&4001=2028&"), 0u) << notice;
        // 4061 carries the settled DND as 1 or 0, or -1 when nothing settled it.
        EXPECT_NE(notice.find("&4061=" + std::to_string(c.noticeDnd) + "&4081=9\r\n"), std::string::npos) << notice;
        PELMORA::HOSTEL::CommandUpdate().run(request, kModule, 0);  // callblocking back for the next case
        // A plain source-9 request with DND 0 and no PBX type puts callblocking back to false. The
        // next case then starts from the same room state.
        PLUTIL::TagMessage reset = Request(2035, "1201");
        reset.SetUInt(TAG_SOURCE, 9);
        reset.SetUInt(TAG_DND, 0);
        ASSERT_TRUE(Run(reset).success);
    }
}

TEST_F(Update, APhoneStateValueCannotForgeASection) {
    PLUTIL::TagMessage request = Request(2028, "1201");
    request.SetUInt(TAG_SOURCE, 9);
    // The value embeds CR LF and a section header. If it were written as is, it would create a
    // [1202] entry.
    request.SetString(TAG_COS, "6\r\n[1202]\r\nCRL=0");
    // The command still answers success, yet the checks below show nothing was written.
    EXPECT_TRUE(Run(request).success);
    // The preset states stay; nothing was written.
    EXPECT_EQ(PhoneState("1201"), "1");
    EXPECT_EQ(PhoneState("1202"), "1");
}

TEST_F(Update, RoomseedsMaidStatusAndTextCountFromOtherSources) {
    // Maid status: stored, the drivers hear of it, the maid notice goes to the room's server.
    PLUTIL::TagMessage maid = Request(2035, "1202");
    // No source tag and server 0, so this takes the other-source path.
    maid.SetUInt(TAG_MAID_STATUS, 4);
    CommandResponse response = Run(maid);
    ASSERT_TRUE(response.success) << response.resultText;
    EXPECT_EQ(MailboxField("1202", "room.status"), "4");
    ASSERT_TRUE(bed.hostel(1).waitForLines(1));
    // There is no 4045 because no maid extra was sent. 4081 carries 1 even though the request had
    // no source tag.
    EXPECT_EQ(bed.hostel(1).lines().at(0), "?id=2901&4001=2071&4046=1202&4081=1\r\n");
    auto reports = bed.stored("reportmbactivity");
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(HotelTestbed::fieldText(reports[0], "method"), "13");
    EXPECT_EQ(HotelTestbed::fieldText(reports[0], "detail"), " Maid Code [4]");

    // Text counts: a count turns the lamp on; 0 asks for the counts and turns it off when none
    // wait; 0 with the counts unknown leaves the lamp alone.
    struct Case {
        const char* name;
        int32_t count;
        bool queryFails;
        // Only the first message-server request of the run is compared against codes[0].
        std::vector<int32_t> codes;  // message-server requests
    };
    const std::vector<Case> cases = {
        {"on", 3, false, {29, 30}},
        {"off", 0, false, {14}},
        {"unknown", 0, true, {14}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t before = bed.msgServer().requests().size();
        if (c.queryFails) {
            // The failing reply is queued for the next message-server request, the count query.
            TESTSUPPORT::MsgServerReply fail;
            fail.result = 5;
            bed.msgServer().script(fail);
        }
        PLUTIL::TagMessage text = Request(2035, "1202");
        text.SetUInt(TAG_TEXT_COUNT, static_cast<uint32_t>(c.count));
        response = Run(text);
        ASSERT_TRUE(response.success);
        // The count is stored in every case, even when the query failed.
        EXPECT_EQ(MailboxField("1202", "room.textcount"), std::to_string(c.count));
        const auto requests = bed.msgServer().requests();
        ASSERT_GE(requests.size(), before + 1);
        EXPECT_EQ(requests.at(before).Code(), c.codes.at(0));
        // Only the unknown case checks the total, because a failed query must not be followed by
        // any lamp request.
        if (c.name == std::string("unknown")) {
            EXPECT_EQ(requests.size(), before + 1);
        }
    }
}

TEST_F(Update, ThePmsSettlesDndByItsProtocolAndAnswersWithTheNames) {
    // Configure server 1 for a protocol-36 PMS so the run below, on server 1, goes through the PMS
    // path.
    SetHostel1(R"({"pms": 180})");  // protocol 36
    PLUTIL::TagMessage request = Request(2035, "1202");
    request.SetString(TAG_COS, "1");
    // TAG_DND says on while cos says "1". The callblocking result below shows which of them this
    // PMS setup follows.
    request.SetUInt(TAG_DND, 1);
    request.SetString(TAG_FIRST_NAME, "Ann");
    request.SetString(TAG_LAST_NAME, "Lee");
    request.SetString(TAG_LANGUAGE, "EN");
    CommandResponse response = Run(request, 1);
    ASSERT_TRUE(response.success) << response.resultText;
    // callblocking ends false even though TAG_DND was 1, so under this protocol the DND tag does
    // not decide.
    EXPECT_EQ(MailboxField("1202", "callblocking"), "false");
    EXPECT_EQ(response.reply.GetTag(TAG_STATE_CODE).AsString(""), "2");
    // The reply repeats the PMS's own names and language code back to it.
    EXPECT_EQ(response.reply.GetTag(TAG_FIRST_NAME).AsString(""), "Ann");
    EXPECT_EQ(response.reply.GetTag(TAG_LANGUAGE).AsString(""), "EN");
    auto reports = bed.stored("reportmbactivity");
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(HotelTestbed::fieldText(reports[0], "method"), "9");
    // The fragments appear in a fixed order: language id, then "last, first" name, then DND.
    EXPECT_EQ(HotelTestbed::fieldText(reports[0], "detail"), " Lang [101] Name [Lee, Ann] DND Off");
    // Nothing goes back to the hospitality server from a PMS update.
    bed.traceNow();
    // Zero connections: a PMS update sends nothing back to the hospitality server.
    EXPECT_EQ(bed.hostel(1).connections(), 0u);

    // The same request from another source: tag 4061 wins.
    request.RemoveTag(TAG_FIRST_NAME);
    request.RemoveTag(TAG_LAST_NAME);
    request.RemoveTag(TAG_LANGUAGE);
    // Source 6 with server 0 goes to the other path, where tag 4061 decides.
    request.SetUInt(TAG_SOURCE, 6);
    response = Run(request);
    ASSERT_TRUE(response.success);
    EXPECT_EQ(MailboxField("1202", "callblocking"), "true");
}

TEST_F(Update, ThePmsTranslatesItsPhoneCodeAndKeepsCustomData) {
    SetHostel1(R"({"pms": 101})");  // protocol 18
    PLUTIL::TagMessage request = Request(2035, "1201");
    // "R2" is a PMS phone value. The phone table in SetHostel1 turns it into "5" for the report.
    request.SetString(TAG_COS, "R2");
    request.SetString(TAG_KEY_STATUS, "K1");
    request.SetString(TAG_DATA_A, "alpha");
    request.SetString(TAG_PASSCODE, "86420");
    const CommandResponse response = Run(request, 1);
    ASSERT_TRUE(response.success);
    EXPECT_EQ(response.reply.GetTags().count(TAG_STATE_CODE), 0u);
    EXPECT_EQ(MailboxField("1201", "room.roominfo.keystatus"), "K1");
    EXPECT_EQ(MailboxField("1201", "room.guestinfo.data_a"), "alpha");
    const auto reports = bed.stored("reportmbactivity");
    ASSERT_EQ(reports.size(), 1u);
    const std::string detail = HotelTestbed::fieldText(reports[0], "detail");
    // The report only notes that the passcode changed, never its value.
    EXPECT_EQ(detail, " Passcode changed Phone [5]");
    // The passcode value must not appear anywhere in the trace either.
    EXPECT_EQ(bed.traceNow().find("86420"), std::string::npos);
}

TEST_F(Update, AnOtherSourceUpdateNeverTakesAnotherRoomsDid) {
    // Room 1201 takes a free DID once and keeps it.
    PLUTIL::TagMessage request = Request(2035, "1201");
    // A maid-status update from the other path is enough to make the room take a DID.
    request.SetUInt(TAG_MAID_STATUS, 2);
    ASSERT_TRUE(Run(request).success);
    auto held = bed.stored("guestdid", R"({"mailbox": "1201"})");
    ASSERT_EQ(held.size(), 1u);
    const std::string did = HotelTestbed::fieldText(held[0], "_id");
    // A second identical run must keep the same DID and take no second one.
    ASSERT_TRUE(Run(request).success);
    held = bed.stored("guestdid", R"({"mailbox": "1201"})");
    ASSERT_EQ(held.size(), 1u);
    EXPECT_EQ(HotelTestbed::fieldText(held[0], "_id"), did);

    // With no free DID left, 1202 takes none of the held ones.
    for (const char* id : {"5550100", "5550101", "5550102", "5550103"})
        if (did != id) {
            // Each of the other three DIDs is replaced by one already held by room 2201, so none
            // is free. Removing first avoids a duplicate _id on insert.
            bed.removeAll("guestdid", std::string(R"({"_id": ")") + id + R"("})");
            bed.insert("guestdid", std::string(R"({"_id": ")") + id +
                                       R"(", "action": 0, "active": true, "updated": "1", "mailbox": "2201"})");
        }
    PLUTIL::TagMessage other = Request(2035, "1202");
    other.SetUInt(TAG_MAID_STATUS, 2);
    ASSERT_TRUE(Run(other).success);
    // 1202 gets nothing; 2201 keeps its three and 1201 its one.
    EXPECT_TRUE(bed.stored("guestdid", R"({"mailbox": "1202"})").empty());
    EXPECT_EQ(bed.stored("guestdid", R"({"mailbox": "2201"})").size(), 3u);
    EXPECT_EQ(bed.stored("guestdid", R"({"mailbox": "1201"})").size(), 1u);
}

TEST_F(Update, ThePmsBindsAndReleasesDidPairs) {
    // The enableoperadid override turns on PMS DID handling on server 1.
    SetHostel1(R"({"pms": 101, "override": {"enableoperadid": true}})");
    bed.removeAll("guestdid", R"({"_id": "5550101"})");
    // 5550101 starts out held by 1201, so its status 0 below has something to release.
    bed.insert("guestdid", R"({"_id": "5550101", "action": 0, "active": true, "updated": "", "mailbox": "1201"})");
    PLUTIL::TagMessage request = Request(2035, "1201");
    // DIDs and statuses pair by position: 5550100 with 1 is bound to the room, and 5550101 with 0
    // is released to an empty mailbox.
    request.SetString(TAG_DIDS, "5550100;5550101");
    request.SetString(TAG_DID_LIST_3, "1;0");
    ASSERT_TRUE(Run(request, 1).success);
    EXPECT_EQ(bed.stored("guestdid", R"({"_id": "5550100", "mailbox": "1201"})").size(), 1u);
    EXPECT_EQ(bed.stored("guestdid", R"({"_id": "5550101", "mailbox": ""})").size(), 1u);

    // Counts that differ change nothing.
    request.SetString(TAG_DIDS, "5550102;5550103");
    // Two DIDs against one status, so nothing changes and 1201 still holds only 5550100.
    request.SetString(TAG_DID_LIST_3, "1");
    ASSERT_TRUE(Run(request, 1).success);
    EXPECT_EQ(bed.stored("guestdid", R"({"mailbox": "1201"})").size(), 1u);
}

// A room whose DID is stored as numbers (its key and its holder) holds it all the same: an
// update from another source gives it no second one, and a PMS update in the reuse mode renews
// that DID and names it by its digits.
TEST_F(Update, ARoomHoldingADidStoredAsNumbersGetsNoSecond) {
    // Both the key and the holder are stored as numbers rather than strings.
    bed.insert("guestdid", R"({"_id": 15550199.0, "updated": "1", "mailbox": {"$numberInt": "1201"}})");
    const struct {
        const char* name;
        int action;
        bool pms;
    } cases[] = {{"another source", 0, false}, {"the PMS in the reuse mode", 3, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        bed.removeAll("config");
        // The guestdid config action picks the DID mode for each case: 0 for the other-source run,
        // 3 for the PMS reuse run.
        bed.insert("config", R"({"_id": "guestdid", "action": )" + std::to_string(c.action) + "}");
        PLUTIL::TagMessage request = Request(2035, "1201");
        CommandResponse response;
        if (c.pms) {
            SetHostel1(R"({"pms": 101})");
            request.SetString(TAG_DIDS, "5550102");
            response = Run(request, 1);
        } else {
            request.SetUInt(TAG_MAID_STATUS, 2);
            response = Run(request);
        }
        ASSERT_TRUE(response.success) << response.resultText;
        // Four DIDs with an empty mailbox remain, so neither path handed the room a free one.
        EXPECT_EQ(bed.stored("guestdid", R"({"mailbox": ""})").size(), 4u);
        // The numeric document keeps its number form for both its key and its holder.
        EXPECT_EQ(bed.stored("guestdid", R"({"_id": 15550199.0, "mailbox": {"$numberInt": "1201"}})").size(), 1u);
    }
    // The trace names the DID by its digits, with no fractional part.
    const std::string line = "DID [15550199] assigned to room [1201]";
    EXPECT_NE(bed.traceWith(line).find(line), std::string::npos);
}

// A DID the PMS releases (status 0) whose release the database failed is tried once more;
// failed again, the update is not stored and answers failure, the DID still the room's.
TEST_F(Update, APmsDidReleaseTheDatabaseFailedIsNoSuccess) {
    SetHostel1(R"({"pms": 101, "override": {"enableoperadid": true}})");
    bed.removeAll("guestdid", R"({"_id": "5550101"})");
    bed.insert("guestdid", R"({"_id": "5550101", "action": 0, "active": true, "updated": "", "mailbox": "1201"})");
    CommandResponse response;
    auto run = [&] {
        PLUTIL::TagMessage request = Request(2035, "1201");
        request.SetString(TAG_DIDS, "5550101");
        request.SetString(TAG_DID_LIST_3, "0");
        response = Run(request, 1);
    };
    // The fault helper works against the bed's database address.
    COMMANDTEST::UpdateFaults faults(bed.mongo().address());
    // The release is the update's last one.
    const int64_t updates = faults.count(run);
    ASSERT_GT(updates, 0);
    // In each run, stored says whether the release finally got stored. One failure is retried and
    // still stored; two failures are not.
    faults.onceThenTwice(updates, run, [&](bool stored) {
        EXPECT_EQ(response.success, stored) << response.resultText;
        EXPECT_EQ(response.resultText, stored ? "OK" : "Database error");
        EXPECT_EQ(response.reply.GetMessageType(), stored ? 2093 : 2092);
        EXPECT_EQ(bed.stored("guestdid", R"({"_id": "5550101", "mailbox": "1201"})").size(), stored ? 0u : 1u);
        // A failed release also means no activity report is written for the room.
        EXPECT_EQ(bed.stored("reportmbactivity", R"({"mailbox": "1201"})").size(), stored ? 1u : 0u);
    });
    const std::string line = "Release of DID 5550101 of room [1201] not stored.";
    EXPECT_NE(bed.traceWith(line).find(line), std::string::npos);
}

TEST_F(Update, TheGuestPartOfARoomLevelRoom) {
    struct Case {
        const char* name;
        int32_t type;
        std::vector<std::pair<int32_t, std::string>> tags;
        const char* detail;
        std::vector<std::pair<std::string, std::string>> fields;
    };
    // 2003 clears the names to a "Room 1203" display and lists the room in the directory. Names
    // leave it out and store the title as "OBW". The unknown language "XX" stores 0 with
    // lang_selected false. VIP "Y" sets room.vip.
    const std::vector<Case> cases = {
        {"clear name", 2003, {}, " Name [Room 1203]",
         {{"name.first_display", "Room 1203"}, {"name.last_display", ""}, {"directory", "true"}}},
        {"names", 2035, {{TAG_FIRST_NAME, "Ann"}, {TAG_LAST_NAME, "Lee"}, {TAG_TITLE, "Club Gold"}},
         " Name [Lee, Ann]", {{"name.title", "OBW"}, {"directory", "false"}}},
        {"unknown language", 2035, {{TAG_LANGUAGE, "XX"}}, " Lang [0]",
         {{"language", "0"}, {"lang_selected", "false"}}},
        {"vip", 2035, {{TAG_VIP, "Y"}}, " VIP Enabled", {{"room.vip", "true"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bed.removeAll("reportmbactivity");
        PLUTIL::TagMessage request = Request(c.type, "1203");
        for (const auto& [tag, text] : c.tags) request.SetString(tag, text);
        // Server 1, where rooms such as 1203 are handled at room level.
        ASSERT_TRUE(Run(request, 1).success);
        const auto reports = bed.stored("reportmbactivity");
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_EQ(HotelTestbed::fieldText(reports[0], "detail"), c.detail);
        for (const auto& [path, value] : c.fields) EXPECT_EQ(MailboxField("1203", path), value) << path;
    }
}

TEST_F(Update, TheGuestPartOfAGuestLevelRoom) {
    // Server 2 keeps guests one by one (room 2201).
    bed.removeAll("hostel", R"({"_id": "2"})");
    // Server 2 with PMS 146. Its language table maps "FR" to 102.
    bed.insert("hostel", R"({"_id": "2", "pmslink": {"pms": 146}, "language": [{"languageid": 102, "pmsvalue": "FR"}]})");
    struct Case {
        const char* name;
        std::vector<std::pair<int32_t, std::string>> tags;
        const char* detail;  // the guest part's fragments within the report's detail
    };
    const std::vector<Case> cases = {
        {"nothing but the guest", {}, " Remove from group VIP Disabled"},
        {"names and language", {{TAG_FIRST_NAME, "Ann"}, {TAG_LAST_NAME, "Lee"}, {TAG_TITLE, "Elite"}, {TAG_LANGUAGE, "FR"}},
         " Remove from group VIP Disabled Lang [102] Name [OBW Lee, Ann]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bed.removeAll("reportmbactivity");
        // Guests are cleared so that each case writes guest 4001 fresh.
        bed.removeAll("guest");
        PLUTIL::TagMessage request = Request(2035, "2201");
        request.SetString(TAG_GUEST_ID, "4001");
        for (const auto& [tag, text] : c.tags) request.SetString(tag, text);
        ASSERT_TRUE(Run(request, 2).success);
        const auto reports = bed.stored("reportmbactivity");
        ASSERT_EQ(reports.size(), 1u);
        // The detail holds other fragments too, so only the guest part is searched for in it.
        EXPECT_NE(HotelTestbed::fieldText(reports[0], "detail").find(c.detail), std::string::npos)
            << HotelTestbed::fieldText(reports[0], "detail");
        // A guest not yet recorded is written under its id.
        const auto guests = bed.stored("guest", R"({"_id": "4001"})");
        ASSERT_EQ(guests.size(), 1u);
        // A new guest is written with vip false.
        EXPECT_EQ(HotelTestbed::fieldText(guests[0], "vip"), "false");
    }
    // The guest became the room's sponsor and its name reached the room.
    EXPECT_EQ(MailboxField("2201", "name.first_display"), "Ann");
    EXPECT_EQ(MailboxField("2201", "name.last_display"), "Lee");
}

}  // namespace
