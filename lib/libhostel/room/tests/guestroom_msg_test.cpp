// The room's message-waiting notification and message counts against a message-server peer of
// the test's own: which requests go out, in which order, with which fields, and what each reply
// makes of the result.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "driver_harness.h"
#include "libhostel/guestroom.h"
#include "libhostel/msgserver.h"
#include "testsupport/msgserver_peer.h"

using namespace PELMORA::HOSTEL;
using TESTSUPPORT::MsgServerReply;
using Mode = TESTSUPPORT::MsgServerReply::Mode;

namespace {

// The fixture is RoomDb plus one shared message-server peer. Tests that script `peer` depend on
// `SetUp` pointing the fixture's registry at it, so the rooms they build send their requests
// there.
class RoomMessages : public ROOMTEST::RoomDb {
protected:
    // Made after the database stand-in has started: a listening socket open while the server
    // process is spawned would be inherited by it and outlive stopListening.
    std::unique_ptr<TESTSUPPORT::MsgServerPeer> peer;

    // `RoomDb::SetUp` must run before the peer is made; after that the registry is pointed at the
    // new peer. `SendMWISequences` later repoints the same registry at a peer of its own for each
    // case.
    void SetUp() override {
        RoomDb::SetUp();
        peer = std::make_unique<TESTSUPPORT::MsgServerPeer>();
        peer->pointRegistry(registry);
    }
};

// A reply that carries the given name as text at offset 490, with a terminating zero byte
// appended.
MsgServerReply Template(const char* name) {
    MsgServerReply r;
    r.texts = {{490, std::string(name) + '\0'}};
    return r;
}
// An empty reply. In the sequences it makes the room send a second code-29 request before giving
// up on a template.
MsgServerReply NoTemplate() { return MsgServerReply(); }
// A reply that carries only a result code. In the cases a nonzero code makes `sendMWI` false and
// `messageCountsGet` answer 4.
MsgServerReply Result(int32_t result) {
    MsgServerReply r;
    r.result = result;
    return r;
}
// A 128-byte payload with ints at offsets 4, 8 and 52. `Counts(5, 2, 7)` comes back from
// `messageCountsGet` as 3, 2 and 7.
MsgServerReply Counts(int32_t fresh, int32_t urgent, int32_t third = 0) {
    MsgServerReply r;
    r.payload = MsgServerReply::Ints(128, {{4, fresh}, {8, urgent}, {52, third}});
    return r;
}
// A 432-byte payload with one int at offset 68. `SendMWIFillsEachRequest` shows 4711 given here
// come back in the code-30 request at offset 40.
MsgServerReply TemplateRecord(int32_t value68) {
    MsgServerReply r;
    r.payload = MsgServerReply::Ints(432, {{68, value68}});
    return r;
}
// A reply whose delivery fails in the given mode. Every case that uses it expects the request it
// answers to fail.
MsgServerReply Failing(Mode mode) {
    MsgServerReply r;
    r.mode = mode;
    r.splitAt = 100;
    return r;
}

// Each case scripts its replies in order and checks `sendMWI`'s result and the codes of the
// requests that went out. Turning the lamp off puts a code-14 request between the template and the
// code-6 request, and stops there with false when any new or urgent messages wait.
TEST_F(RoomMessages, SendMWISequences) {
    struct Case {
        const char* name;
        bool on;
        std::vector<MsgServerReply> replies;
        bool result;
        std::vector<int32_t> codes;
    };
    const std::vector<Case> cases = {
        {"on", true, {Template("all"), TemplateRecord(77), Result(0)}, true, {29, 6, 30}},
        {"off, first template", false, {Template("retr"), Counts(0, 0), TemplateRecord(5), Result(0)}, true,
         {29, 14, 6, 30}},
        {"off, second template", false, {NoTemplate(), Template("listen"), Counts(0, 0), TemplateRecord(5), Result(0)},
         true, {29, 29, 14, 6, 30}},
        {"off, new messages wait", false, {Template("retr"), Counts(2, 0)}, false, {29, 14}},
        {"off, urgent messages wait", false, {Template("retr"), Counts(0, 1)}, false, {29, 14}},
        {"off, no template", false, {NoTemplate(), NoTemplate(), Counts(0, 0)}, false, {29, 29, 14}},
        {"on, no template", true, {NoTemplate()}, false, {29}},
        {"template not readable", true, {Template("all"), Result(3)}, false, {29, 6}},
        {"template read cut short", true, {Template("all"), Failing(Mode::Short)}, false, {29, 6}},
        {"schedule refused", true, {Template("all"), TemplateRecord(1), Result(9)}, false, {29, 6, 30}},
        // The counts cannot be read: whether messages wait is unknown, so the lamp stays.
        {"off, counts not answered", false, {Template("retr"), Failing(Mode::Close)}, false, {29, 14}},
        {"off, counts refused", false, {Template("retr"), Result(2)}, false, {29, 14}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a fresh peer, so requests from earlier cases are never counted; pointing
        // the registry at it replaces the fixture's peer.
        TESTSUPPORT::MsgServerPeer own;
        own.pointRegistry(registry);
        for (const auto& r : c.replies) own.script(r);
        GuestRoom room("7101", kLogId, 0, false);
        EXPECT_EQ(room.sendMWI(c.on), c.result);
        std::vector<int32_t> codes;
        for (const auto& r : own.requests()) codes.push_back(r.Code());
        EXPECT_EQ(codes, c.codes);
    }
}

// The first template request asks for "retrieve new messages". After the empty reply, the second
// asks for "listen to new messages", and the template name found there is carried by both later
// requests.
TEST_F(RoomMessages, SendMWIFillsEachRequest) {
    peer->script(NoTemplate());
    peer->script(Template("listen-tmpl"));
    peer->script(Counts(0, 0));
    peer->script(TemplateRecord(4711));
    peer->script(Result(0));
    GuestRoom room("7101", kLogId, 0, false);
    ASSERT_TRUE(room.sendMWI(false));
    const auto r = peer->requests();
    ASSERT_EQ(r.size(), 5u);

    EXPECT_EQ(r[0].TextAt(236, 254), "7101");
    EXPECT_EQ(r[0].TextAt(108, 64), "retrieve new messages");
    EXPECT_EQ(r[1].TextAt(108, 64), "listen to new messages");
    EXPECT_EQ(r[1].Int32At(32), 254);
    EXPECT_EQ(r[1].Int32At(44), 1);

    EXPECT_EQ(r[2].TextAt(236, 254), "7101");

    EXPECT_EQ(r[3].Code(), 6);
    EXPECT_EQ(r[3].Int64At(8), 3);
    EXPECT_EQ(r[3].TextAt(236, 254), "listen-tmpl");
    EXPECT_TRUE(r[3].ZeroAt(490, 254));

    EXPECT_EQ(r[4].Code(), 30);
    EXPECT_EQ(r[4].Int32At(8), 8);
    EXPECT_EQ(r[4].Int32At(12), 0);
    EXPECT_EQ(r[4].TextAt(236, 254), "7101");
    EXPECT_EQ(r[4].TextAt(490, 254), "listen-tmpl");
    EXPECT_EQ(r[4].Int32At(40), 4711);
    EXPECT_EQ(r[4].TextAt(744, 254), "ForceMWI");
    EXPECT_EQ(r[4].Int64At(1252), 0) << "no time value";
    EXPECT_TRUE(r[4].payload.empty());
}

// On an answered counts request the outputs are set and the result is 0.
TEST_F(RoomMessages, MessageCounts) {
    GuestRoom room("7101", kLogId, 0, false);
    int32_t a = -9, b = -9, c = -9;

    peer->script(Counts(5, 2, 7));
    EXPECT_EQ(room.messageCountsGet(a, b, c), 0);
    EXPECT_EQ(a, 3);
    EXPECT_EQ(b, 2);
    EXPECT_EQ(c, 7);
    EXPECT_EQ(peer->requests().back().Code(), 14);
    EXPECT_EQ(peer->requests().back().TextAt(236, 254), "7101");

    // An answer without counts reads as none.
    peer->script(Result(0));
    EXPECT_EQ(room.messageCountsGet(a, b, c), 0);
    EXPECT_EQ(a, 0);
    EXPECT_EQ(b, 0);
    EXPECT_EQ(c, 0);

    // A refusal or no answer: 4, outputs untouched.
    a = b = c = -9;
    peer->script(Result(1));
    EXPECT_EQ(room.messageCountsGet(a, b, c), 4);
    peer->script(Failing(Mode::Reset));
    EXPECT_EQ(room.messageCountsGet(a, b, c), 4);
    // With no listener at all the result is still 4.
    peer->stopListening();
    EXPECT_EQ(room.messageCountsGet(a, b, c), 4);
    EXPECT_EQ(a, -9);
    EXPECT_EQ(b, -9);
    EXPECT_EQ(c, -9);
}

}  // namespace
