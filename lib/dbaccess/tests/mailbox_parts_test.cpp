// The mailbox's sub-records and lists without a server: positions, arrays, name forms, TessMail
// settings, name conversion patterns and the default password setting.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "dbaccess/pladdress.h"
#include "dbaccess/plmailbox.h"
#include "dbaccess/plname.h"
#include "dbaccess/pltemplate.h"
#include "dbaccess/pltenant.h"
#include "dbaccess/positions.h"
#include "dbaccess/tessmailconfig.h"
#include "mailbox_testutil.h"

using namespace DBACCESS;
using MAILBOXTEST::Doc;

namespace {

// Doc parses whole documents only, so the array is wrapped under key "a" and taken back out.
Poco::MongoDB::Array::Ptr ArrayOf(const std::string& json) {
    return Doc("{\"a\": " + json + "}")->get<Poco::MongoDB::Array::Ptr>("a");
}

template <class Map>
std::vector<int32_t> Keys(const Map& m) {
    std::vector<int32_t> keys;
    for (const auto& e : m) keys.push_back(e.first);
    return keys;
}

// The "pos" values of the written array, element "0", "1", ... in turn.
std::vector<int32_t> WrittenPositions(const Poco::MongoDB::Array::Ptr& a) {
    std::vector<int32_t> out;
    for (std::size_t i = 0; i < a->size(); ++i)
        out.push_back(a->Document::get<Poco::MongoDB::Document::Ptr>(std::to_string(i))->get<Poco::Int32>("pos"));
    return out;
}

// LowestFreePosition reads only the keys, so every value is 0.
std::map<int32_t, int> MapOfKeys(const std::vector<int32_t>& keys) {
    std::map<int32_t, int> m;
    for (int32_t k : keys) m[k] = 0;
    return m;
}

}  // namespace

// The result is the smallest non-negative key missing from the map. {0, 1, 5} gives 2, {1, 2}
// gives 0 and an empty map gives 0.
TEST(MailboxPositions, LowestFreePositionWalk) {
    struct Case {
        std::vector<int32_t> keys;
        int32_t expected;
    };
    for (const Case& c : std::vector<Case>{{{}, 0}, {{0, 1, 2}, 3}, {{0, 2}, 1}, {{1, 2}, 0}, {{0, 1, 5}, 2}})
        EXPECT_EQ(LowestFreePosition(MapOfKeys(c.keys)), c.expected);
}

// Add takes the lowest free position, so the address added after erasing 1 lands at 1. A list
// holds at most 30 addresses, and the 31st Add returns false without growing it.
TEST(MailboxAddressIndex, AddTakesLowestFreePositionUpToCapacity) {
    PLAddressIndex list;
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(list.Add(PLAddress("70" + std::to_string(i))));
    EXPECT_EQ(Keys(list.entries), (std::vector<int32_t>{0, 1, 2}));
    EXPECT_EQ(list.entries.at(2).pos.value, 2);
    EXPECT_EQ(list.entries.at(2).definition.value, "702");

    list.entries.erase(1);
    EXPECT_TRUE(list.Add(PLAddress("711")));
    EXPECT_EQ(list.entries.at(1).definition.value, "711");

    while (list.entries.size() < 30) ASSERT_TRUE(list.Add(PLAddress("9")));
    EXPECT_FALSE(list.Add(PLAddress("31st")));
    EXPECT_EQ(list.entries.size(), 30u);
}

// Loaded positions 4 and 7 are kept and marked readOnly, and the new address takes 0. ToArray
// numbers its elements "0", "1", "2" but writes each entry's own pos. It lowers "WALL" to "wall"
// and drops keys it does not know.
TEST(MailboxAddressIndex, StoredPositionsAreKeptAndGapsClosedOnWrite) {
    PLAddressIndex list;
    list.FromArray(ArrayOf(R"([{"definition": "7101", "pos": 4, "extra_data": "WALL"},
                                {"definition": "7102", "pos": 7, "unknown": "x"}])"));
    EXPECT_EQ(Keys(list.entries), (std::vector<int32_t>{4, 7}));
    EXPECT_TRUE(list.entries.at(4).pos.readOnly);

    // A new address goes to the lowest free position; the loaded ones keep theirs.
    EXPECT_TRUE(list.Add(PLAddress("7103")));
    EXPECT_EQ(Keys(list.entries), (std::vector<int32_t>{0, 4, 7}));

    Poco::MongoDB::Array::Ptr written = list.ToArray();
    EXPECT_EQ(WrittenPositions(written), (std::vector<int32_t>{0, 4, 7}));
    auto second = written->Document::get<Poco::MongoDB::Document::Ptr>("1");
    EXPECT_EQ(second->get<std::string>("extra_data"), "wall");
    EXPECT_EQ(second->get<std::string>("definition"), "7101");
    EXPECT_FALSE(written->Document::get<Poco::MongoDB::Document::Ptr>("2")->exists("unknown"));
}

// A stored pos of -1 stays a key in memory but is left out of the written array.
TEST(MailboxAddressIndex, NegativePositionIsHeldButNotWritten) {
    PLAddressIndex list;
    list.FromArray(ArrayOf(R"([{"definition": "1", "pos": -1}, {"definition": "2", "pos": 0}])"));
    EXPECT_EQ(Keys(list.entries), (std::vector<int32_t>{-1, 0}));
    EXPECT_EQ(WrittenPositions(list.ToArray()), (std::vector<int32_t>{0}));
}

// An address array element that is not a document throws out of FromArray. The template list
// instead skips such an element.
TEST(MailboxAddressIndex, ElementThatIsNoDocumentReachesTheCaller) {
    PLAddressIndex list;
    EXPECT_ANY_THROW(list.FromArray(ArrayOf(R"(["7101"])")));
}

// Filepaths are lowered, and "c:/vs/a.evt" loses its forward slashes. A position assigned on load
// is not readOnly. Neither the -1 entry nor the entry with an empty filepath at 9 is written,
// leaving positions 0, 2 and 5.
TEST(MailboxTemplateIndex, StoredArrayRoundTrip) {
    PLTemplateIndex list;
    list.FromArray(ArrayOf(R"([{"filepath": "C:\\VS\\B.evt", "pos": 5, "extra": 1},
                                {"filepath": "c:/vs/a.evt", "pos": 2, "disabled": true},
                                {"filepath": "c:\\dup.evt", "pos": 2},
                                "not a document",
                                {"filepath": "c:\\nopos.evt"},
                                {"filepath": "c:\\minus.evt", "pos": -1},
                                {"filepath": "", "pos": 9}])"));
    // Two stored elements with one position keep the first; the element without a position
    // takes the first free one; -1 stays a key of its own.
    EXPECT_EQ(Keys(list.entries), (std::vector<int32_t>{-1, 0, 2, 5, 9}));
    EXPECT_EQ(list.entries.at(5).filepath.value, "c:\\vs\\b.evt");
    EXPECT_EQ(list.entries.at(2).filepath.value, "c:vsa.evt");
    EXPECT_TRUE(list.entries.at(2).disabled.value);
    EXPECT_EQ(list.entries.at(0).filepath.value, "c:\\nopos.evt");
    EXPECT_FALSE(list.entries.at(0).pos.readOnly);

    Poco::MongoDB::Array::Ptr written = list.ToArray();
    EXPECT_EQ(WrittenPositions(written), (std::vector<int32_t>{0, 2, 5}));
    auto last = written->Document::get<Poco::MongoDB::Document::Ptr>("2");
    EXPECT_FALSE(last->exists("extra"));
    EXPECT_EQ(last->get<std::string>("filepath"), "c:\\vs\\b.evt");
}

// A template list holds at most 20 entries, and the same template may fill all of them.
TEST(MailboxTemplateIndex, FullListRefusesAdd) {
    PLTemplateIndex list;
    PLTemplate t;
    t.filepath = "c:\\x.evt";
    for (int i = 0; i < 20; ++i) ASSERT_TRUE(list.Add(t));
    EXPECT_FALSE(list.Add(t));
    EXPECT_EQ(list.entries.size(), 20u);
}

// Add uses the item's own pos, so an item left at a negative pos is refused. AddNext picks the
// next free slot up to 10 items. On a full list, Add refuses a free position (12) but replaces the
// item at a taken one (3) without changing the size.
TEST(MailboxItemIndex, AddAtOwnPositionAndAddNext) {
    PLItemIndex list;
    PLItem item;
    item.data = "inbox";
    EXPECT_FALSE(list.Add(item)) << "a negative position is refused";
    for (int i = 0; i < 10; ++i) ASSERT_TRUE(list.AddNext(item));
    EXPECT_FALSE(list.AddNext(item));

    PLItem at12;
    at12.data = "x";
    at12.pos.Set(12);
    EXPECT_FALSE(list.Add(at12)) << "a free position of a full list is refused";

    PLItem at3;
    at3.data = "replacement";
    at3.description = "third";
    at3.pos.Set(3);
    EXPECT_TRUE(list.Add(at3));
    EXPECT_EQ(list.entries.size(), 10u);
    EXPECT_EQ(list.entries.at(3).data.value, "replacement");
    EXPECT_EQ(list.entries.at(3).description.value, "third");
}

// An item with empty data and an empty description is not written, but a description alone is
// enough. Unknown keys such as "spare" are dropped.
TEST(MailboxItemIndex, EmptyItemsAreNotWritten) {
    PLItemIndex list;
    list.FromArray(ArrayOf(R"([{"data": "", "description": "", "pos": 0},
                                {"data": "", "description": "only a description", "pos": 1},
                                {"data": "welcome", "pos": 2, "spare": "dropped"}])"));
    EXPECT_EQ(list.entries.size(), 3u);
    Poco::MongoDB::Array::Ptr written = list.ToArray();
    EXPECT_EQ(WrittenPositions(written), (std::vector<int32_t>{1, 2}));
    EXPECT_FALSE(written->Document::get<Poco::MongoDB::Document::Ptr>("1")->exists("spare"));
}

// The DTMF forms map the first three characters to phone keypad digits and drop anything that is
// not a letter. "Anna" gives 266, "O'Neil" gives 66 and "1st" gives 78. FirstLast and LastFirst
// fall back to the one name present.
TEST(MailboxName, DerivedFormsAreWrittenFromDisplayNames) {
    struct Case {
        std::string first, last, firstDtmf, lcFirst, lastDtmf, lcLast, firstLast, lastFirst;
    };
    for (const Case& c : std::vector<Case>{
             {"Anna", "Berg", "266", "anna", "237", "berg", "Anna Berg", "Berg, Anna"},
             {"Al", "", "25", "al", "", "", "Al", "Al"},
             {"", "O'Neil", "", "", "66", "o'neil", "O'Neil", "O'Neil"},
             {"J.R.", "1st", "57", "j.r.", "78", "1st", "J.R. 1st", "1st, J.R."},
             {"", "", "", "", "", "", "", ""}}) {
        PLName name;
        name.Init();
        name.first_display = c.first;
        name.last_display = c.last;
        name.first_dtmf = "999";  // held values of the derived forms are never written
        name.lc_first = "stale";
        Poco::MongoDB::Document::Ptr d = name.ToDocument();
        SCOPED_TRACE(c.first + "/" + c.last);
        EXPECT_EQ(d->get<std::string>("first_dtmf"), c.firstDtmf);
        EXPECT_EQ(d->get<std::string>("lc_first"), c.lcFirst);
        EXPECT_EQ(d->get<std::string>("last_dtmf"), c.lastDtmf);
        EXPECT_EQ(d->get<std::string>("lc_last"), c.lcLast);
        EXPECT_EQ(name.FirstLast(), c.firstLast);
        EXPECT_EQ(name.LastFirst(), c.lastFirst);
    }
}

TEST(MailboxName, FieldOrderAndLimits) {
    PLName name;
    name.Init();
    name.first_display = std::string(30, 'a');
    name.title = std::string(35, 't');
    name.lc_last = "BERG";
    EXPECT_EQ(name.first_display.value.size(), 24u);
    EXPECT_EQ(name.title.value.size(), 29u);
    EXPECT_EQ(name.lc_last.value, "berg");
    Poco::MongoDB::Document::Ptr d = name.ToDocument();
    std::vector<std::string> names;
    d->elementNames(names);
    EXPECT_EQ(names, (std::vector<std::string>{"first_display", "first_dtmf", "lc_first", "last_display", "last_dtmf",
                                               "lc_last", "title"}));
}

// The room id is cut to 59 characters. checkedindate keeps only the digits of what it is given.
TEST(MailboxRoom, RoomIdIsCutTo59) {
    PLRoom room;
    room.Init();
    room.roomid = std::string(60, '1');
    EXPECT_EQ(room.roomid.value.size(), 59u);
    room.checkedindate = "2026-12-10 14:00";
    EXPECT_EQ(room.checkedindate.value, "202612101400");
}

// Stored values pass through the setting rules. popdelay 10, popport 70000 or "pop", and
// smtpretries 0 are refused, keeping the defaults, while a numeric string like "995" is parsed.
// enabled reads "on", "true" and 1 as set. smtpservername loses its quote and control byte, and
// sendername is cut to 60. The "smtpretrydelay" key does not reach the smtpretrydealy field; only
// "smtpretrydealy" sets it.
TEST(TessMailSettings, DefaultsAndStoredValues) {
    TessMailConfig defaults;
    EXPECT_EQ(defaults.configId, "tessmail");
    EXPECT_EQ(defaults.collection, "config");
    EXPECT_EQ(defaults.popdelay.value, 60);
    EXPECT_EQ(defaults.popport.value, 110);
    EXPECT_EQ(defaults.smtpdelay.value, 0);
    EXPECT_EQ(defaults.smtpretries.value, 1);
    EXPECT_EQ(defaults.smtpretrydealy.value, 5);
    EXPECT_EQ(defaults.smtpport.value, 25);
    EXPECT_FALSE(defaults.enabled.value);

    struct Case {
        std::string json;
        std::function<std::string(const TessMailConfig&)> field;
        std::string expected;
    };
    auto num = [](int32_t v) { return std::to_string(v); };
    std::vector<Case> cases = {
        {R"({"popdelay": 10})", [&](const TessMailConfig& t) { return num(t.popdelay.value); }, "60"},
        {R"({"popdelay": 300})", [&](const TessMailConfig& t) { return num(t.popdelay.value); }, "300"},
        {R"({"popport": 70000})", [&](const TessMailConfig& t) { return num(t.popport.value); }, "110"},
        {R"({"popport": "995"})", [&](const TessMailConfig& t) { return num(t.popport.value); }, "995"},
        {R"({"popport": "pop"})", [&](const TessMailConfig& t) { return num(t.popport.value); }, "110"},
        {R"({"smtpretries": 0})", [&](const TessMailConfig& t) { return num(t.smtpretries.value); }, "1"},
        {R"({"smtpdelay": 0})", [&](const TessMailConfig& t) { return num(t.smtpdelay.value); }, "0"},
        {R"({"smtpdelay": 45})", [&](const TessMailConfig& t) { return num(t.smtpdelay.value); }, "45"},
        {R"({"smtpretrydelay": 9})", [&](const TessMailConfig& t) { return num(t.smtpretrydealy.value); }, "5"},
        {R"({"smtpretrydealy": 9})", [&](const TessMailConfig& t) { return num(t.smtpretrydealy.value); }, "9"},
        {R"({"enabled": "on"})", [](const TessMailConfig& t) { return t.enabled.ToString(); }, "1"},
        {R"({"enabled": "true"})", [](const TessMailConfig& t) { return t.enabled.ToString(); }, "1"},
        {R"({"enabled": 1})", [](const TessMailConfig& t) { return t.enabled.ToString(); }, "1"},
        {R"({"enabled": "off"})", [](const TessMailConfig& t) { return t.enabled.ToString(); }, "0"},
        {R"({"enabled": ""})", [](const TessMailConfig& t) { return t.enabled.ToString(); }, "0"},
        {R"({"enabled": 0})", [](const TessMailConfig& t) { return t.enabled.ToString(); }, "0"},
        {"{\"smtpservername\": \"mail\\\"x\\u0007.example\"}",
         [](const TessMailConfig& t) { return t.smtpservername.value; }, "mailx.example"},
        {"{\"sendername\": \"" + std::string(70, 'n') + "\"}",
         [](const TessMailConfig& t) { return std::to_string(t.sendername.value.size()); }, "60"},
        {R"({"_id": "tessmail2"})", [](const TessMailConfig& t) { return t.configId; }, "tessmail2"},
    };
    for (const Case& c : cases) {
        TessMailConfig t;
        t.FlattenDocument(Doc(c.json), std::string());
        EXPECT_EQ(c.field(t), c.expected) << c.json;
    }

    // Once the delay holds 45, a stored 0 is refused.
    TessMailConfig t;
    t.FlattenDocument(Doc(R"({"smtpdelay": 45})"), std::string());
    t.FlattenDocument(Doc(R"({"smtpdelay": 0})"), std::string());
    EXPECT_EQ(t.smtpdelay.value, 45);
    // A key that is not a setting stays with the record; Init restores the defaults.
    t.FlattenDocument(Doc(R"({"smtpretrydelay": 9})"), std::string());
    EXPECT_EQ(t.keptFields.count("smtpretrydelay"), 1u);
    t.Init();
    EXPECT_EQ(t.smtpdelay.value, 0);
}

// FlattenDocument cuts single to 120 characters and vip to 10, so "VIP-GUEST-GOLD" keeps
// "VIP-GUEST-", and unknown keys stay in keptFields. SetVariable replaces an earlier value for the
// same name. Init empties the variables and restores the default patterns.
TEST(TenantNameConversion, DefaultsLimitsAndVariables) {
    PLNameConversion nc;
    EXPECT_EQ(nc.group.value, "G ${lastfirst}");
    EXPECT_EQ(nc.infirst.value, "${first}");
    EXPECT_EQ(nc.outdescription.value, "${description}");
    EXPECT_EQ(nc.single.value, "${vip} ${lastfirst}");
    EXPECT_EQ(nc.vip.value, "");

    nc.FlattenDocument(Doc("{\"single\": \"" + std::string(130, 's') + "\", \"vip\": \"VIP-GUEST-GOLD\", \"x\": \"1\"}"),
                       std::string());
    EXPECT_EQ(nc.single.value.size(), 120u);
    EXPECT_EQ(nc.vip.value, "VIP-GUEST-");
    EXPECT_EQ(nc.keptFields.count("x"), 1u);

    nc.SetVariable("first", "Anna");
    nc.SetVariable("first", "Ben");
    EXPECT_EQ(nc.variables.at("first"), "Ben");
    nc.Init();
    EXPECT_TRUE(nc.variables.empty());
    EXPECT_EQ(nc.single.value, "${vip} ${lastfirst}");
}

// The password default follows the DefaultMailboxPassword setting when a mailbox is built and
// again on Init. Assigning a password keeps only its digits, so "12ab34" becomes "1234".
TEST(MailboxDefaultPassword, ComesFromTheSetting) {
    {
        TESTSUPPORT::TempRegistry registry;
        EXPECT_EQ(DefaultMailboxPassword(), "4786");
        EXPECT_EQ(PLMailbox().password.value, "4786");
        registry.setStandIn("DefaultMailboxPassword", "90210");
        EXPECT_EQ(DefaultMailboxPassword(), "90210");
        PLMailbox m;
        EXPECT_EQ(m.password.value, "90210");
        m.password = "12ab34";
        EXPECT_EQ(m.password.value, "1234");
        m.Init();
        EXPECT_EQ(m.password.value, "90210");
    }
}
