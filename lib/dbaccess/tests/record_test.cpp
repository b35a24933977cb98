// The record base through a small record against the stand-in server: ids, kept fields of every
// BSON type, embedded documents, the common read and write, single-field updates, deletes,
// counts, new ids and the JSON import. What a write did is read back from the server.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <sstream>

#include <Poco/MongoDB/ObjectId.h>

#include "dbaccess/bsonconvert.h"
#include "dbtest_util.h"
#include "foundation/tracelog.h"
#include "testsupport/trace_files.h"

namespace {

using namespace DBACCESS;
using dbtest::FieldOf;
using dbtest::TestRecord;

class Record : public dbtest::ServerTest {};

// One expected kept field: key is the key in keptFields, type the BSON type code it must carry and
// text what GetValue must return for it, empty where the type has no text form.
struct Kept {
    const char* key;
    int type;
    const char* text;
};

// Every kept field of the every-type document as the record base offers it.
const std::vector<Kept> kEveryTypeKept = {
    {"d", 1, "3.14159"},   {"s", 2, "text"},     {"doc.x", 16, "5"},   {"inner.c", 18, "7"},
    {"bin", 5, ""},        {"undef", 6, ""},     {"oid", 7, "0123456789abcdef01234567"},
    {"b", 8, "1"},         {"dt", 9, "1700000000123"},                 {"nul", 10, ""},
    {"re", 11, ""},        {"dbp", 12, ""},      {"code", 13, ""},     {"sym", 14, ""},
    {"cws", 15, ""},       {"i32", 16, "-42"},   {"ts", 17, ""},       {"i64", 18, "-5000000000"},
    {"dec", 19, ""},       {"mink", 255, ""},    {"maxk", 127, ""},
};
// Top-level member names of dbtest::kEveryTypeMembers, used to compare a stored document member by
// member before and after a write; "doc" and "arr" appear here whole, while kEveryTypeKept lists
// only the leaves under doc.
const std::vector<std::string> kEveryTypeTop = {"d",   "s",   "doc", "arr", "bin", "undef", "oid",
                                                "b",   "dt",  "nul", "re",  "dbp", "code",  "sym",
                                                "cws", "i32", "ts",  "i64", "dec", "mink",  "maxk"};

// Builds the every-type test document with a string _id and a declared "name" of "before", so a
// read fills both the declared field and the kept fields.
std::string EveryType(const std::string& id) {
    return R"({"_id": ")" + id + R"(", "name": "before", )" + dbtest::kEveryTypeMembers + "}";
}

// A string _id gives idKind 2, and an ObjectId _id gives idKind 1 with id set to its 24-digit hex
// text.
TEST_F(Record, StringAndObjectIds) {
    raw_->Insert("testrec", R"({"_id": "s1", "name": "a"})");
    raw_->Insert("testrec", R"({"_id": {"$oid": "65aa00000000000000000001"}, "name": "b"})");
    TestRecord byString;
    // Seeded with "stale" to show that a successful read clears the error text.
    std::string error = "stale";
    ASSERT_EQ(byString.Read("s1", error), DB_OK);
    EXPECT_EQ(error, "");
    EXPECT_EQ(byString.idKind, 2);
    EXPECT_EQ(byString.id, "s1");
    EXPECT_TRUE(byString.HasId());
    EXPECT_EQ(byString.name.value, "a");

    TestRecord byOid;
    Poco::MongoDB::Document filter;
    // The ObjectId filter needs ReadOne, because Read takes a plain text id.
    filter.add("_id", Poco::MongoDB::ObjectId::Ptr(new Poco::MongoDB::ObjectId("65aa00000000000000000001")));
    ASSERT_EQ(byOid.ReadOne(filter, error, PL_FUNC, __LINE__), DB_OK);
    EXPECT_EQ(byOid.idKind, 1);
    EXPECT_EQ(byOid.id, "65aa00000000000000000001");
    // The ObjectId _id is also kept as a field of type 7 whose text equals the record id.
    ASSERT_EQ(byOid.keptFields.count("_id"), 1u);
    EXPECT_EQ(byOid.keptFields["_id"].bsonType, 7);
    EXPECT_EQ(byOid.keptFields["_id"].GetValue(), byOid.id);

    // A read of an id that is not there clears what the previous read left.
    EXPECT_EQ(byString.Read("missing", error), DB_NOT_FOUND);
    EXPECT_EQ(error, "");
    EXPECT_FALSE(byString.HasId());
    // An empty id is answered with DB_NO_CONNECTION rather than DB_NOT_FOUND.
    EXPECT_EQ(byString.Read("", error), DB_NO_CONNECTION);
}

// Every BSON type in the test document must survive a read with its type code and text, and no
// field may be marked modified straight after a read.
TEST_F(Record, KeptFieldsOfEveryTypeHaveTheirTypeAndText) {
    raw_->Insert("testrec", EveryType("all"));
    TestRecord r;
    std::string error;
    ASSERT_EQ(r.Read("all", error), DB_OK) << error;
    EXPECT_EQ(r.name.value, "before");
    // The "oid" member is an ObjectId too, but only "_id" sets the id, so idKind stays 2 for the
    // string _id.
    EXPECT_EQ(r.id, "all") << "the ObjectId under another name does not become the id";
    EXPECT_EQ(r.idKind, 2);
    for (const auto& k : kEveryTypeKept) {
        auto it = r.keptFields.find(k.key);
        ASSERT_NE(it, r.keptFields.end()) << k.key;
        EXPECT_EQ(it->second.bsonType, k.type) << k.key;
        EXPECT_EQ(it->second.GetValue(), k.text) << k.key;
        EXPECT_FALSE(it->second.IsModified()) << k.key;
    }
    ASSERT_EQ(r.keptFields.count("arr"), 1u);
    EXPECT_EQ(r.keptFields["arr"].bsonType, 4);
    // An array's text is compact JSON that keeps mixed element types, null and embedded documents.
    EXPECT_EQ(r.keptFields["arr"].GetValue(), R"([1,"two",null,{"k":"v"}])");
    // The kept key holds only the parent and leaf names ("inner.c"), while FullPath gives the
    // whole path from the top ("doc.inner.c").
    EXPECT_EQ(r.keptFields["inner.c"].FullPath(), "doc.inner.c");
    EXPECT_EQ(r.keptFields.count("name"), 0u) << "declared fields are not kept";

    // Reading again (with the base reset between) gives the same kept fields.
    std::map<std::string, std::string> first;
    // Snapshot of every kept value so a second read into the same record can be compared with the
    // first.
    for (const auto& k : r.keptFields) first[k.first] = k.second.GetValue();
    ASSERT_EQ(r.Read("all", error), DB_OK);
    std::map<std::string, std::string> second;
    for (const auto& k : r.keptFields) second[k.first] = k.second.GetValue();
    EXPECT_EQ(first, second);
}

// A read by id takes the fields straight from the reply; it must fill a record exactly as reading
// the converted document does, dates beyond the range of a timestamp and arrays in slots included.
TEST_F(Record, ReadByIdFillsTheRecordAsTheConvertedDocumentDoes) {
    // The "before" date of -1001 ms shows that dates before the epoch come back as plain signed
    // millisecond text, like "far" at the other end.
    const std::string json = R"({"_id": "cmp", "name": "n", "count": 7, "flag": true, "tags": ["a", "b"],
        "codes": [1, 2], "updated": "20260101120000000", "far": {"$date": {"$numberLong": "9000000000000000000"}},
        "before": {"$date": {"$numberLong": "-1001"}}, "small": {"$numberDouble": "0.1"},
        "info": {"s": "x", "n": {"$numberLong": "-3"}}, )" +
                             std::string(dbtest::kEveryTypeMembers) + "}";
    raw_->Insert("testrec", json);
    TestRecord straight;
    std::string error;
    ASSERT_EQ(straight.Read("cmp", error), DB_OK) << error;

    TestRecord converted;
    // Second route to the same data: fetch the stored document as JSON, convert it with
    // BsonToDocument and hand it to FromDocument; Init runs first so that route also starts from a
    // reset record.
    dbtest::Json stored(raw_->FindOne("testrec", R"({"_id": "cmp"})"));
    converted.Init();
    converted.FromDocument({BsonToDocument(stored.get())});

    EXPECT_EQ(straight.id, converted.id);
    EXPECT_EQ(straight.idKind, converted.idKind);
    EXPECT_EQ(straight.name.value, converted.name.value);
    EXPECT_EQ(straight.count.value, converted.count.value);
    EXPECT_EQ(straight.flag.value, converted.flag.value);
    EXPECT_EQ(straight.tags.values, converted.tags.values);
    EXPECT_EQ(straight.codes.values, converted.codes.values);
    EXPECT_EQ(straight.updated.value, converted.updated.value);
    EXPECT_EQ(straight.info.keptFields.size(), converted.info.keptFields.size());
    ASSERT_EQ(straight.keptFields.size(), converted.keptFields.size());
    for (const auto& k : converted.keptFields) {
        auto it = straight.keptFields.find(k.first);
        ASSERT_NE(it, straight.keptFields.end()) << k.first;
        EXPECT_EQ(it->second.bsonType, k.second.bsonType) << k.first;
        EXPECT_EQ(it->second.GetValue(), k.second.GetValue()) << k.first;
        EXPECT_EQ(it->second.path, k.second.path) << k.first;
        EXPECT_EQ(it->second.IsModified(), k.second.IsModified()) << k.first;
        // Each kept field must also hold its original BSON element, since writes send that element
        // back when the value is unchanged; comparing its toString checks that both routes keep
        // the same element.
        ASSERT_FALSE(it->second.original.isNull()) << k.first;
        EXPECT_EQ(it->second.original->toString(), k.second.original->toString()) << k.first;
    }
    EXPECT_EQ(straight.keptFields["far"].GetValue(), "9000000000000000000");
    EXPECT_EQ(straight.keptFields["before"].GetValue(), "-1001");
}

// Changing only the declared name and writing must leave every other top-level member
// byte-for-byte as before, so the kept originals are written back unchanged.
TEST_F(Record, WriteLeavesEveryKeptFieldUnchangedOnTheServer) {
    raw_->Insert("testrec", EveryType("all"));
    const std::string before = raw_->FindOne("testrec", R"({"_id": "all"})");
    TestRecord r;
    std::string error;
    ASSERT_EQ(r.Read("all", error), DB_OK);
    r.name = "after";
    ASSERT_EQ(r.Write(error), DB_OK) << error;
    const std::string after = raw_->FindOne("testrec", R"({"_id": "all"})");
    for (const auto& name : kEveryTypeTop) EXPECT_EQ(FieldOf(after, name), FieldOf(before, name)) << name;
    EXPECT_EQ(FieldOf(after, "name"), R"({ "v" : "after" })");
}

TEST_F(Record, SubDocumentOfEveryTypeIsWrittenBackAsItWasRead) {
    // Here the every-type members sit one level down under "info", which the record reads into its
    // info sub-record.
    raw_->Insert("testrec", R"({"_id": "sub", "info": {)" + std::string(dbtest::kEveryTypeMembers) + "}}");
    const std::string before = raw_->FindOne("testrec", R"({"_id": "sub"})");
    TestRecord r;
    std::string error;
    ASSERT_EQ(r.Read("sub", error), DB_OK) << error;
    ASSERT_EQ(r.Write(error), DB_OK) << error;
    const std::string after = raw_->FindOne("testrec", R"({"_id": "sub"})");
    EXPECT_EQ(FieldOf(after, "info"), FieldOf(before, "info"));

    // Changed and added fields: a changed string, a changed int, a dotted new name; the rest as read.
    ASSERT_EQ(r.Read("sub", error), DB_OK);
    // SetValue on the sub-record uses the same kept keys as the top level, so "doc.x" names x
    // inside info.doc.
    r.info.SetValue("s", "changed");
    r.info.SetValue("doc.x", "6");  // the kept key of x inside doc
    // A dotted name that was not read creates nested members on write: info.added.deep.
    r.info.SetValue("added.deep", "new");
    ASSERT_EQ(r.Write(error), DB_OK) << error;
    const std::string changed = raw_->FindOne("testrec", R"({"_id": "sub"})");
    EXPECT_EQ(FieldOf(changed, "info.s"), R"({ "v" : "changed" })");
    // The changed x keeps its int32 type: the text "6" is stored as $numberInt, not as a string.
    EXPECT_EQ(FieldOf(changed, "info.doc.x"), R"({ "v" : { "$numberInt" : "6" } })");
    EXPECT_EQ(FieldOf(changed, "info.added.deep"), R"({ "v" : "new" })");
    for (const auto& name : kEveryTypeTop) {
        // "s" and "doc" are skipped because they changed; the untouched members of doc are checked
        // on their own below.
        if (name != "s" && name != "doc") {
            EXPECT_EQ(FieldOf(changed, "info." + name), FieldOf(before, "info." + name)) << name;
        }
    }
    EXPECT_EQ(FieldOf(changed, "info.doc.inner"), FieldOf(before, "info.doc.inner"));
    EXPECT_EQ(FieldOf(changed, "info.doc.e"), FieldOf(before, "info.doc.e"));
}

TEST_F(Record, EmbeddedDocumentsAreKeptUnderDottedKeysAndWrittenByTheirPath) {
    // Two levels of nesting: the kept keys become "a.x", "b.c" and "b.id", while the write must
    // still use the full path a.b.c.
    raw_->Insert("testrec", R"({"_id": "emb", "a": {"x": 1, "b": {"c": 2, "id": {"$oid": "65aa00000000000000000009"}}}})");
    TestRecord r;
    std::string error;
    ASSERT_EQ(r.Read("emb", error), DB_OK);
    ASSERT_EQ(r.keptFields.count("a.x"), 1u);
    ASSERT_EQ(r.keptFields.count("b.c"), 1u);
    EXPECT_EQ(r.keptFields["b.c"].GetValue(), "2");
    EXPECT_EQ(r.keptFields["b.id"].GetValue(), "65aa00000000000000000009") << "an ObjectId renders its own value";
    EXPECT_EQ(r.id, "emb") << "only the top-level _id sets the id";
    EXPECT_EQ(r.idKind, 2);

    r.SetValue("b.c", "3");
    // Setting the same new value twice still counts as one change; the comparison is with the
    // value as read, so the record stays modified.
    r.SetValue("b.c", "3");
    EXPECT_TRUE(r.IsModified());
    ASSERT_EQ(r.Write(error), DB_OK) << error;
    const std::string after = raw_->FindOne("testrec", R"({"_id": "emb"})");
    EXPECT_EQ(FieldOf(after, "a.b.c"), R"({ "v" : { "$numberInt" : "3" } })");
    EXPECT_EQ(FieldOf(after, "a.x"), R"({ "v" : { "$numberInt" : "1" } })");
    // The short kept key "b.c" must not be taken as a top-level path on write.
    EXPECT_EQ(FieldOf(after, "b"), "") << "no top-level b appears";
}

// SetValue marks a field only when the text differs from the current one; new keys become strings,
// and keys beginning with $ are refused.
TEST_F(Record, SetValueMarksOnlyRealChanges) {
    raw_->Insert("testrec", R"({"_id": "sv", "k": "v", "when": {"$date": {"$numberLong": "-1000"}}})");
    TestRecord r;
    std::string error;
    ASSERT_EQ(r.Read("sv", error), DB_OK);
    // A date before the epoch is rendered as signed milliseconds, here -1000.
    EXPECT_EQ(r.keptFields["when"].GetValue(), "-1000");
    r.SetValue("k", "v");
    EXPECT_FALSE(r.IsModified());
    r.SetValue("new", "text");
    EXPECT_TRUE(r.keptFields["new"].IsModified());
    EXPECT_EQ(r.keptFields["new"].bsonType, 2);
    // The date field takes millisecond text and is written back as a $date of 5000, keeping its
    // type.
    r.SetValue("when", "5000");
    r.SetValue("$bad", "x");
    // A name beginning with $ is refused outright and leaves no entry in keptFields.
    EXPECT_EQ(r.keptFields.count("$bad"), 0u);
    ASSERT_EQ(r.Write(error), DB_OK) << error;
    const std::string after = raw_->FindOne("testrec", R"({"_id": "sv"})");
    EXPECT_EQ(FieldOf(after, "new"), R"({ "v" : "text" })");
    EXPECT_EQ(FieldOf(after, "when"), R"({ "v" : { "$date" : { "$numberLong" : "5000" } } })");
}

// Writing a fresh record with only an id set inserts it with every declared field stored under its
// own BSON type.
TEST_F(Record, WriteStoresDeclaredFieldsAsTheirTypes) {
    TestRecord r;
    r.id = "w1";
    r.name = "Name\twith tab";
    r.count.Set(7);
    r.flag.Set(true);
    r.tags.Add("t2");
    r.tags.Add("t1");
    r.codes.Add(3);
    std::string error;
    ASSERT_EQ(r.Write(error), DB_OK) << error;
    const std::string doc = raw_->FindOne("testrec", R"({"_id": "w1"})");
    // The tab in the name is dropped on write, so the server holds "Namewith tab".
    EXPECT_EQ(FieldOf(doc, "name"), R"({ "v" : "Namewith tab" })");
    EXPECT_EQ(FieldOf(doc, "count"), R"({ "v" : { "$numberInt" : "7" } })");
    EXPECT_EQ(FieldOf(doc, "flag"), R"({ "v" : true })");
    // Tags are stored in the order of the set, t1 before t2, not in the order they were added.
    EXPECT_EQ(FieldOf(doc, "tags"), R"({ "v" : [ "t1", "t2" ] })");
    EXPECT_EQ(FieldOf(doc, "codes"), R"({ "v" : [ { "$numberInt" : "3" } ] })");
    // Write fills updated with a 17-character text and stores that same text on the server.
    EXPECT_EQ(r.updated.value.size(), 17u);
    EXPECT_EQ(FieldOf(doc, "updated"), R"({ "v" : ")" + r.updated.value + R"(" })");
    EXPECT_TRUE(r.count.modified) << "no write clears a modified flag";

    // A second record reads what the first wrote.
    TestRecord back;
    ASSERT_EQ(back.Read("w1", error), DB_OK);
    EXPECT_EQ(back.tags.values, r.tags.values);
    EXPECT_EQ(back.codes.values, r.codes.values);
    EXPECT_EQ(back.count.value, 7);
    // A record that has only read a value reports it unmodified, unlike the writer, which keeps
    // its flag after the write.
    EXPECT_FALSE(back.count.modified);
}

TEST_F(Record, ServerRefusalsAndLostConnections) {
    raw_->Insert("testrec", R"({"_id": "f1", "name": "x"})");
    TestRecord r;
    std::string error;
    ASSERT_EQ(r.Read("f1", error), DB_OK);

    // Server fail point: the next single update command fails with error code 91, and later ones
    // succeed.
    raw_->Command("admin", R"({"configureFailPoint": "failCommand", "mode": {"times": 1},
                               "data": {"failCommands": ["update"], "errorCode": 91}})");
    EXPECT_EQ(r.Write(error), DB_WRITE_FAILED);
    EXPECT_NE(error.find("failCommand"), std::string::npos) << error;
    // The error text returned by a failing call is also kept in lastError.
    EXPECT_EQ(r.lastError, error);
    // The fail point was set for one time only, so the next write succeeds without any reset.
    EXPECT_EQ(r.Write(error), DB_OK) << error;

    // One closed connection during a read is retried by the driver and goes unnoticed.
    raw_->CloseConnectionOn("find", 1);
    EXPECT_EQ(r.Read("f1", error), DB_OK) << error;
    raw_->FailPointOff();

    // A closed connection: the read fails with the driver's text; the connection is given up and
    // the next operation of the same record works.
    raw_->CloseConnectionOn("find", 2);  // the driver retries a read once
    // Two closes outlast the driver's single retry, and the read reports DB_NOT_FOUND with the
    // driver's text in error.
    EXPECT_EQ(r.Read("f1", error), DB_NOT_FOUND);
    raw_->FailPointOff();
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(r.lastError, error);
    // The record keeps its connection object but marks it broken; the next read replaces or
    // repairs it, so IsBroken turns false again.
    ASSERT_TRUE(r.connection);
    EXPECT_TRUE(r.connection->IsBroken());
    EXPECT_EQ(r.Read("f1", error), DB_OK) << error;
    EXPECT_FALSE(r.connection->IsBroken());

    // Unlike the read above, one closed connection is enough to fail an update.
    raw_->CloseConnectionOn("update", 1);
    EXPECT_EQ(r.Write(error), DB_WRITE_FAILED);
    raw_->FailPointOff();
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(r.Write(error), DB_OK) << error;
}

// Copy construction and copy assignment take the data but no connection; a copy starts with an
// empty lastError, and an assigned record keeps its own.
TEST_F(Record, CopiesHoldNoConnection) {
    raw_->Insert("testrec", R"({"_id": "c1", "k": 1})");
    TestRecord r;
    std::string error;
    ASSERT_EQ(r.Read("c1", error), DB_OK);
    r.lastError = "old";
    TestRecord copy(r);
    EXPECT_FALSE(copy.connection);
    EXPECT_EQ(copy.lastError, "");
    EXPECT_EQ(copy.id, "c1");
    EXPECT_EQ(copy.keptFields.count("k"), 1u);
    TestRecord assigned;
    assigned.lastError = "mine";
    assigned = r;
    EXPECT_EQ(assigned.lastError, "mine");
    EXPECT_FALSE(assigned.connection);
    // Self-assignment must leave the record intact.
    assigned = assigned;
    EXPECT_EQ(assigned.id, "c1");
}

TEST_F(Record, UpdateFieldSetsOneTypedKey) {
    TestRecord r;
    // UpdateField takes the value as bool, int32, C string or std::string and stores it with the
    // matching BSON type in one update of that single key.
    EXPECT_TRUE(r.UpdateField("u1", "flag", true));
    EXPECT_TRUE(r.UpdateField("u1", "count", int32_t(5)));
    EXPECT_TRUE(r.UpdateField("u1", "name", "a\"b"));
    // A dotted name sets a nested member room.status, and text that looks like a query operator is
    // stored as a plain string.
    EXPECT_TRUE(r.UpdateField("u1", "room.status", std::string("{\"$gt\": 1}")));
    const std::string doc = raw_->FindOne("testrec", R"({"_id": "u1"})");
    EXPECT_EQ(FieldOf(doc, "flag"), R"({ "v" : true })");
    EXPECT_EQ(FieldOf(doc, "count"), R"({ "v" : { "$numberInt" : "5" } })");
    EXPECT_EQ(FieldOf(doc, "name"), R"({ "v" : "a\"b" })");
    EXPECT_EQ(FieldOf(doc, "room.status"), R"({ "v" : "{\"$gt\": 1}" })");
    // Refused names: empty, beginning with $, and one with an embedded NUL; each call returns
    // false.
    for (const std::string& bad : {std::string(), std::string("$set"), std::string("a\0b", 3)})
        EXPECT_FALSE(r.UpdateField("u1", bad, true));
    EXPECT_FALSE(r.UpdateField("", "flag", true));
    // The stored member names show that none of the refused calls added anything.
    EXPECT_EQ(dbtest::NamesOf(raw_->FindOne("testrec", R"({"_id": "u1"})")),
              (std::vector<std::string>{"_id", "flag", "count", "name", "room"}));
}

TEST_F(Record, DeletesReportWhatTheServerSaid) {
    raw_->Insert("testrec", R"({"_id": "d1"})");
    raw_->Insert("testrec", R"({"_id": {"$oid": "65aa00000000000000000002"}})");
    TestRecord r;
    std::string error = "stale";
    // Deleting an id that matches nothing is still DB_OK and clears the error text.
    EXPECT_EQ(r.DeleteById("nothing", error), DB_OK);
    EXPECT_EQ(error, "");
    EXPECT_EQ(r.DeleteById("d1", error), DB_OK);
    EXPECT_EQ(raw_->FindOne("testrec", R"({"_id": "d1"})"), "");

    // The next two delete commands fail with code 2, so the following two delete calls fail at the
    // server.
    raw_->Command("admin", R"({"configureFailPoint": "failCommand", "mode": {"times": 2},
                               "data": {"failCommands": ["delete"], "errorCode": 2}})");
    EXPECT_EQ(r.DeleteById("x", error), DB_WRITE_FAILED);
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(r.DeleteByObjectId("65aa00000000000000000002", error), DB_WRITE_FAILED);
    // The fail point is used up by now, so this failure comes from the text not being a valid
    // ObjectId.
    EXPECT_EQ(r.DeleteByObjectId("not-an-object-id", error), DB_WRITE_FAILED);
    // Upper-case hex digits are accepted for an ObjectId; the delete removes the last document,
    // which leaves the collection empty.
    EXPECT_EQ(r.DeleteByObjectId("65AA00000000000000000002", error), DB_OK) << error;
    EXPECT_EQ(raw_->CountAll("testrec"), 0);
}

TEST_F(Record, CountMatchesNumbersOfAnyWidth) {
    raw_->InsertMany("testrec", {R"({"n": {"$numberInt": "1"}})", R"({"n": {"$numberLong": "1"}})",
                                 R"({"n": {"$numberInt": "2"}})", R"({"n": "1"})"});
    TestRecord r;
    // Numeric matching ignores width: the int32 1 and the int64 1 both count, while the string "1"
    // and the int32 2 do not, so the count is 2.
    EXPECT_EQ(r.Count("n", 1), 2);
    EXPECT_EQ(r.Count("n", 3), 0);
    // A field name beginning with $ is refused: the count is 0 and lastError is set.
    EXPECT_EQ(r.Count("$where", 1), 0);
    EXPECT_FALSE(r.lastError.empty());
}

TEST(RecordIds, CreateUniqueIdGivesNewUuidTexts) {
    const auto start = std::chrono::steady_clock::now();
    const std::string a = MongoDBBase::CreateUniqueId();
    const std::string b = MongoDBBase::CreateUniqueId();
    // Together the two calls take at least 200 ms of steady clock time.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(200));
    EXPECT_EQ(a.size(), 36u);
    EXPECT_NE(a, b);
    // The id is UUID text of 36 characters: lower-case hex digits and dashes, with a dash at index
    // 8.
    EXPECT_EQ(a.find_first_not_of("0123456789abcdef-"), std::string::npos);
    EXPECT_EQ(a[8], '-');
}

TEST_F(Record, WriteRecordInsertsWithANewObjectIdThenUpdates) {
    TestRecord r;
    Poco::MongoDB::Document fields;
    fields.add("state", std::string("new"));
    std::string error;
    // With no id yet, WriteRecord inserts the fields under a new ObjectId and stores that id in
    // the record as 24 hex digits with idKind 1.
    ASSERT_EQ(r.WriteRecord(fields, error, PL_FUNC, __LINE__), DB_OK) << error;
    EXPECT_EQ(r.idKind, 1);
    ASSERT_EQ(r.id.size(), 24u);
    Poco::MongoDB::Document changed;
    changed.add("state", std::string("done"));
    // The second call has an id, so it updates the same document instead of inserting a new one;
    // the collection still holds one document.
    ASSERT_EQ(r.WriteRecord(changed, error, PL_FUNC, __LINE__), DB_OK) << error;
    EXPECT_EQ(raw_->CountAll("testrec"), 1);
    EXPECT_EQ(FieldOf(raw_->FindOne("testrec", R"({"_id": {"$oid": ")" + r.id + R"("}})"), "state"),
              R"({ "v" : "done" })");
}

// --- import --------------------------------------------------------------------------------

struct ImportCase {
    // Label printed when a case fails.
    const char* what;
    // Id passed to ImportDocument; empty means none is given.
    std::string callerId;
    std::string json;
    // Expected return code of the import.
    int result;
    std::string id;  // expected record id after the import ("-" = unchanged)
};

// ImportDocument rules: the text must be a JSON object whose configdetail object names exactly
// this record's collection, with matching case; a caller id overrides the _id inside configdetail,
// a top-level _id is never used, and null members or integers beyond 32 bits refuse the whole
// import.
TEST(RecordImport, Table) {
    const std::vector<ImportCase> cases = {
        {"empty text", "", "", DB_INVALID, "-"},
        {"syntax error", "", "{", DB_INVALID, "-"},
        {"not an object", "", "[1]", DB_INVALID, "-"},
        {"no configdetail", "", R"({"name": "x"})", DB_INVALID, "-"},
        {"configdetail not an object", "", R"({"configdetail": 5})", DB_INVALID, "-"},
        {"another collection", "", R"({"configdetail": {"collection": "mailbox"}})", DB_INVALID, "-"},
        {"collection differs in case", "", R"({"configdetail": {"collection": "TESTREC"}})", DB_INVALID, "-"},
        {"own collection, its id", "", R"({"_id": "top", "configdetail": {"collection": "testrec", "_id": "X"}})",
         DB_OK, "X"},
        {"caller id wins", "Y", R"({"_id": "top", "configdetail": {"collection": "testrec", "_id": "X"}})", DB_OK,
         "Y"},
        {"top-level id never survives", "", R"({"_id": "top", "configdetail": {"collection": "testrec"}})", DB_OK,
         "-"},
        {"null member is refused", "Z", R"({"configdetail": {"collection": "testrec"}, "bad": null})", DB_INVALID,
         "-"},
        {"number beyond 32 bits is refused", "Z",
         R"({"configdetail": {"collection": "testrec"}, "big": 3000000000})", DB_INVALID, "-"},
    };
    for (const auto& c : cases) {
        TestRecord r;
        // Preset to "-" so the cases that must leave the id alone can be told apart from those
        // that set it.
        r.id = "-";
        EXPECT_EQ(r.ImportDocument(c.callerId, c.json), c.result) << c.what;
        EXPECT_EQ(r.id, c.id) << c.what;
    }
}

// Notes the order in which the slots are offered the members.
class OrderRecord : public MongoDBBase {
public:
    OrderRecord() : MongoDBBase("testrec") {}
    std::vector<std::string> seen;
    bool SetField(const std::string& name, const std::string& text) override {
        seen.push_back(name);
        return MongoDBBase::SetField(name, text);
    }
    bool SetArray(const std::string& name, Poco::MongoDB::Array::Ptr a) override {
        seen.push_back(name);
        return MongoDBBase::SetArray(name, a);
    }
    bool SetDocument(const std::string& name, Poco::MongoDB::Document::Ptr d) override {
        seen.push_back(name);
        return MongoDBBase::SetDocument(name, d);
    }
};

TEST(RecordImport, MembersComeInKeyOrderWithTheirTypes) {
    // Members are written out of key order and mix declared fields, kept scalars, a fraction, a
    // nested object, and an array holding unsupported elements and a nested array.
    const std::string json = R"({"zeta": 7, "count": 9, "alpha": 1.5, "list": ["a", 2.5, "b", null, 3, true,
        {"k": "v", "n": 1, "deep": {"x": 1}, "arr": [1]}, [1, "x"]], "configdetail": {"collection": "testrec"},
        "name": "imported", "sub": {"b": true}, "tags": ["t"], "Upper": "u"})";
    TestRecord r;
    ASSERT_EQ(r.ImportDocument("imp", json), DB_OK) << r.lastError;
    EXPECT_EQ(r.id, "imp");
    EXPECT_EQ(r.name.value, "imported");
    EXPECT_EQ(r.count.value, 9);
    EXPECT_EQ(r.tags.values, (std::set<std::string>{"t"}));
    EXPECT_EQ(r.keptFields.count("alpha"), 0u) << "fractions are left out";
    EXPECT_EQ(r.keptFields["zeta"].bsonType, 16);
    EXPECT_EQ(r.keptFields["zeta"].GetValue(), "7");
    EXPECT_EQ(r.keptFields["sub.b"].bsonType, 8);

    // The kept array holds only the elements the import supports: the fraction 2.5 and the null
    // are dropped, as are the nested "deep" and "arr" inside the object, while the nested array
    // [1, "x"] stays.
    const DocumentField& list = r.keptFields["list"];
    ASSERT_EQ(list.bsonType, 4);
    Poco::MongoDB::Document holder;
    holder.addElement(list.original);
    BsonDoc out(holder);
    EXPECT_EQ(dbtest::Canonical(out.get()),
              R"({ "list" : [ "a", "b", { "$numberInt" : "3" }, true, )"
              R"({ "k" : "v", "n" : { "$numberInt" : "1" } }, [ { "$numberInt" : "1" }, "x" ] ] })");
    std::vector<std::string> names;
    // Surviving elements keep their original indices as names, so the dropped ones leave gaps.
    for (const auto& e : Elements(*holder.get<Poco::MongoDB::Array::Ptr>("list"))) names.push_back(e->name());
    EXPECT_EQ(names, (std::vector<std::string>{"0", "2", "4", "5", "6", "7"}));

    OrderRecord order;
    ASSERT_EQ(order.ImportDocument("", json), DB_OK);
        // Arrays not taken are offered to SetField as text too.
    EXPECT_EQ(order.seen, (std::vector<std::string>{"Upper", "count", "list", "list", "name", "sub", "b", "tags",
                                                    "tags", "zeta"}));
}

// --- server down ---------------------------------------------------------------------------

TEST(RecordServerDown, ReadGivesMinus50AndOneErrorLine) {
    // The trace writer needs a registry whose data location is a temporary directory holding a
    // TRACELOGS subdirectory.
    TESTSUPPORT::TempRegistry registry;
    TESTSUPPORT::TempDir data("dbdata");
    registry.setDataLocation(data.path());
    registry.setStandIn("KernelObjectDir", data.file("kobj"));
    ASSERT_EQ(::mkdir(data.file("TRACELOGS").c_str(), 0770), 0);
    {
        // A server is started and stopped again, so the connect attempt meets a refused
        // connection.
        TESTSUPPORT::MiniMongod server;
        server.stop();
    }
    // The log is opened under module 4711, so the connect error can be written as a trace line.
    PLUTIL::Logs().OpenLog(false, 4711, "DBTEST");
    PLUTIL::LogsControl::SetDefaultModule(4711);

    TestRecord r;
    std::string error = "stale";
    // With no server the read returns DB_NO_CONNECTION and leaves both error and lastError empty;
    // the refusal text goes to access.connectError instead, and no connection is kept.
    EXPECT_EQ(r.Read("any", error), DB_NO_CONNECTION);
    EXPECT_EQ(error, "");
    EXPECT_EQ(r.lastError, "");
    EXPECT_NE(r.access.connectError.find("Connection refused"), std::string::npos) << r.access.connectError;
    EXPECT_FALSE(r.connection);

    // The trace line arrives through the log thread.
    const std::string trace = TESTSUPPORT::WaitForTrace(data.path(), r.access.connectError);
    std::istringstream lines(trace);
    std::string line;
    int errors = 0;
    while (std::getline(lines, line))
        if (line.find(" 00000003 ") != std::string::npos) {
            ++errors;
            EXPECT_NE(line.find(r.access.connectError), std::string::npos) << line;
        }
    EXPECT_EQ(errors, 1) << trace;
}

}  // namespace
