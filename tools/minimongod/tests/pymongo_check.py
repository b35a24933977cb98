"""The core cases of minimongod checked through pymongo, a driver this project did not write.

Run by CTest with the system interpreter: /usr/bin/python3 pymongo_check.py PATH/TO/minimongod
Exit 77 (skipped) when pymongo cannot be imported.
"""
import datetime
import signal
import subprocess
import sys

try:
    import bson
    import pymongo
    from bson.codec_options import CodecOptions
    from bson.decimal128 import Decimal128
    from bson.int64 import Int64
    from bson.raw_bson import RawBSONDocument
    from bson.regex import Regex
    from bson.timestamp import Timestamp
    from pymongo import ReturnDocument
    from pymongo.errors import BulkWriteError, DuplicateKeyError, OperationFailure, WriteConcernError, WriteError
except ImportError as e:  # pragma: no cover
    print("skipped: pymongo is not importable under %s (%s); install python3-pymongo" % (sys.executable, e))
    sys.exit(77)

failures = []


def check(name, got, want):
    if got != want:
        failures.append("%s: got %r, want %r" % (name, got, want))


def raises(name, code, fn):
    try:
        fn()
    except (OperationFailure, WriteError) as e:
        check(name + " code", e.code, code)
        return e
    failures.append("%s: no error raised" % name)
    return None


def ids(cursor):
    return [d["_id"] for d in cursor]


def run(port):
    client = pymongo.MongoClient("127.0.0.1", port, directConnection=True, serverSelectionTimeoutMS=5000)
    admin = client.admin
    hello = admin.command("isMaster")
    check("maxWireVersion", hello["maxWireVersion"], 13)
    check("ping", admin.command("ping")["ok"], 1.0)

    db = client.corvel
    c = db.c

    # Inserts: ObjectId first, duplicates refused with E11000.
    res = c.insert_one({"a": 1, "b": "x"})
    doc = c.find_one({"_id": res.inserted_id})
    check("objectid first", list(doc.keys()), ["_id", "a", "b"])
    check("objectid type", isinstance(doc["_id"], bson.ObjectId), True)
    c.delete_many({})
    try:
        c.insert_many([{"_id": 1}, {"_id": 2}, {"_id": 1}, {"_id": 3}])
        failures.append("duplicate insert: no error")
    except BulkWriteError as e:
        check("dup nInserted", e.details["nInserted"], 2)
        check("dup code", e.details["writeErrors"][0]["code"], 11000)
        check("dup index", e.details["writeErrors"][0]["index"], 2)
    raises("dup insert_one", 11000, lambda: c.insert_one({"_id": 2}))
    c.drop()

    # Query semantics.
    c.insert_many([
        {"_id": 1, "v": "7"}, {"_id": 2, "v": 7}, {"_id": 3, "v": 7.0}, {"_id": 4, "v": Int64(7)},
        {"_id": 5, "v": 8}, {"_id": 6},
        {"_id": 7, "room": {"no": "101"}, "items": [{"code": "A", "qty": 1}, {"code": "B", "qty": 5}], "tags": ["x", "y"]},
        {"_id": 8, "room": {"no": "102"}, "items": [{"code": "A", "qty": 3}], "tags": ["y"]},
    ])
    check("string strict", ids(c.find({"v": "7"})), [1])
    check("numbers across types", ids(c.find({"v": 7})), [2, 3, 4])
    check("gt keeps to numbers", ids(c.find({"v": {"$gt": 6}})), [2, 3, 4, 5])
    check("in", ids(c.find({"v": {"$in": ["7", 8]}})), [1, 5])
    check("ne", ids(c.find({"v": {"$ne": 7}, "_id": {"$lte": 6}})), [1, 5, 6])
    check("exists false", ids(c.find({"v": {"$exists": False}, "room": {"$exists": False}})), [6])
    check("null matches missing", ids(c.find({"v": None})), [6, 7, 8])
    check("dotted", ids(c.find({"room.no": "101"})), [7])
    check("through array", ids(c.find({"items.code": "A"})), [7, 8])
    check("array element", ids(c.find({"tags": "x"})), [7])
    check("elemMatch", ids(c.find({"items": {"$elemMatch": {"code": "A", "qty": {"$gt": 2}}}})), [8])
    check("or", ids(c.find({"$or": [{"v": "7"}, {"tags": "y"}]})), [1, 7, 8])
    raises("unknown operator", 2, lambda: list(c.find({"v": {"$bogus": 1}})))

    # Sort, projection, skip, limit, batches.
    check("sort desc", ids(c.find({"v": {"$exists": True}}).sort([("v", -1), ("_id", 1)])), [1, 5, 2, 3, 4])
    check("skip limit", ids(c.find().sort("_id", 1).skip(2).limit(3)), [3, 4, 5])
    proj = c.find_one({"_id": 7}, {"room.no": 1, "items.code": 1, "_id": 0})
    check("projection nested", proj, {"room": {"no": "101"}, "items": [{"code": "A"}, {"code": "B"}]})
    c.drop()
    c.insert_many([{"_id": i, "n": i % 7} for i in range(300)])
    check("batches", ids(c.find().batch_size(10)), list(range(300)))
    check("sorted batches", [d["n"] for d in c.find({}, {"n": 1}).sort("n", 1).batch_size(7)][:3], [0, 0, 0])
    check("count", db.command("count", "c", query={"n": 3})["n"], 43)
    check("distinct", c.distinct("n"), list(range(7)))
    c.drop()

    # Updates.
    c.insert_one({"_id": 1, "a": 1, "b": 2})
    r = c.update_one({"_id": 1}, {"$set": {"z": 0, "a": "new", "c.d": 5}})
    check("set modified", (r.matched_count, r.modified_count), (1, 1))
    check("set order", list(c.find_one({"_id": 1}).keys()), ["_id", "a", "b", "c", "z"])
    r = c.update_one({"_id": 1}, {"$set": {"a": "new"}})
    check("same value", r.modified_count, 0)
    raises("set through scalar", 28, lambda: c.update_one({"_id": 1}, {"$set": {"b.x": 1}}))
    raises("change _id", 66, lambda: c.update_one({"_id": 1}, {"$set": {"_id": 9}}))
    c.update_one({"_id": 1}, {"$inc": {"b": 1, "n": 2}, "$unset": {"c": ""}})
    check("inc unset", c.find_one({"_id": 1}), {"_id": 1, "a": "new", "b": 3, "z": 0, "n": 2})
    r = c.update_one({"k": "m1", "room.no": "5"}, {"$set": {"x": 1}}, upsert=True)
    up = c.find_one({"_id": r.upserted_id})
    check("upsert doc", list(up.keys()), ["_id", "k", "room", "x"])
    check("upsert oid", isinstance(r.upserted_id, bson.ObjectId), True)
    r = c.replace_one({"_id": 50}, {"r": True}, upsert=True)
    check("replace upsert", (r.upserted_id, c.find_one({"_id": 50})), (50, {"_id": 50, "r": True}))
    r = c.update_many({}, {"$set": {"all": 1}})
    check("update many", (r.matched_count, r.modified_count), (3, 3))
    raises("dollar field", 52, lambda: c.replace_one({"_id": 50}, {"y": {"$x": 1}}))
    check("delete one", c.delete_one({"all": 1}).deleted_count, 1)
    check("delete many", c.delete_many({}).deleted_count, 2)

    # A lease: a free take (equalities only, upsert) inserts it or collides on _id; a take-over
    # (no upsert) takes one whose expires + 1 s has passed on the server's clock; a renewal
    # extends it. Taking and taking over in one upsert with $expr is refused, as MongoDB does.
    pool = db.grouppool

    def lease_set(owner):
        return [{"$set": {"owner": owner, "taken": "$$NOW", "renewed": "$$NOW",
                          "expires": {"$add": ["$$NOW", Int64(10000)]}}}]

    def free_take(owner):
        return pool.find_one_and_update({"_id": "t1", "owner": owner}, lease_set(owner), projection={"expires": 1},
                                        upsert=True, return_document=ReturnDocument.AFTER)

    def take_over(owner):
        expired = {"_id": "t1", "expires": {"$type": "date"},
                   "$expr": {"$gte": ["$$NOW", {"$add": ["$expires", Int64(1000)]}]}}
        return pool.find_one_and_update(expired, lease_set(owner), projection={"expires": 1},
                                        return_document=ReturnDocument.AFTER)

    in_one = {"_id": "t1", "expires": {"$type": "date"}, "$expr": {"$gte": ["$$NOW", "$expires"]}}
    e = raises("upsert with $expr", 224, lambda: pool.find_one_and_update(in_one, lease_set("u1"), upsert=True))
    if e is not None:
        check("upsert with $expr message", e.details.get("errmsg"),
              "$expr is not allowed in the query predicate for an upsert")
    check("upsert with $expr stored nothing", list(pool.find()), [])
    check("take-over of nothing", (take_over("u1"), list(pool.find())), (None, []))

    got = free_take("u1")
    stored = pool.find_one({"_id": "t1"})
    check("lease value", sorted(got.keys()), ["_id", "expires"])
    check("lease stored", list(stored.keys()), ["_id", "owner", "taken", "renewed", "expires"])
    check("lease times", (stored["renewed"] - stored["taken"], stored["expires"] - stored["taken"]),
          (datetime.timedelta(0), datetime.timedelta(seconds=10)))
    try:
        free_take("u2")
        failures.append("held lease: no error")
    except DuplicateKeyError as e:
        check("held lease code", e.code, 11000)
        check("held lease message", "E11000 duplicate key error collection: corvel.grouppool index: _id_" in str(e), True)
    check("held lease kept", pool.find_one({"_id": "t1"}), stored)
    check("held lease not taken over", take_over("u2"), None)
    pool.update_one({"_id": "t1"}, {"$set": {"expires": datetime.datetime.utcnow() - datetime.timedelta(seconds=2)}})
    expired = pool.find_one({"_id": "t1"})
    raises("expired upsert with $expr", 224, lambda: pool.find_one_and_update(in_one, lease_set("u2"), upsert=True))
    check("refused upsert kept the lease", pool.find_one({"_id": "t1"}), expired)
    check("lease taken over", (take_over("u2") is not None, pool.find_one({"_id": "t1"})["owner"]), (True, "u2"))
    renew = [{"$set": {"renewed": "$$NOW", "expires": {"$add": ["$$NOW", Int64(10000)]}}}]
    check("renewal by owner", pool.find_one_and_update({"_id": "t1", "owner": "u2"}, renew, projection={"expires": 1},
                                                       return_document=ReturnDocument.AFTER) is not None, True)
    check("renewal by other", pool.find_one_and_update({"_id": "t1", "owner": "u1"}, renew), None)

    # update_one: $expr with upsert refused (the store unchanged), without upsert applied.
    before = pool.find_one({"_id": "t1"})
    is_u2 = {"_id": "t1", "$expr": {"$eq": ["$owner", "u2"]}}
    raises("update_one upsert with $expr", 224, lambda: pool.update_one(is_u2, {"$set": {"x": 1}}, upsert=True))
    check("update_one refused kept the lease", pool.find_one({"_id": "t1"}), before)
    r = pool.update_one(is_u2, {"$set": {"x": 1}})
    check("update_one with $expr", (r.matched_count, r.modified_count, pool.find_one({"_id": "t1"})["x"]), (1, 1, 1))
    pool.drop()

    # Guarded writes fenced by $$NOW, $currentDate, a pipeline update and refused expressions.
    c.insert_one({"_id": "900", "owner": "a", "m": [1, 2]})
    soon = datetime.datetime.utcnow() + datetime.timedelta(seconds=1)
    gone = datetime.datetime.utcnow() - datetime.timedelta(seconds=1)
    r = c.update_one({"_id": "900", "owner": "a", "$expr": {"$lt": ["$$NOW", gone]}}, {"$pull": {"m": 1}})
    check("fence passed", r.matched_count, 0)
    r = c.update_one({"_id": "900", "owner": "a", "$expr": {"$lt": ["$$NOW", soon]}},
                     {"$pull": {"m": 1}, "$currentDate": {"at": True, "ts": {"$type": "timestamp"}}})
    check("fence ahead", (r.matched_count, r.modified_count), (1, 1))
    doc = c.find_one({"_id": "900"})
    check("current date", (isinstance(doc["at"], datetime.datetime), isinstance(doc["ts"], Timestamp)), (True, True))
    check("date type filter", ids(c.find({"at": {"$type": "date"}, "ts": {"$type": 17}})), ["900"])
    c.update_one({"_id": "900"}, [{"$set": {"n": {"$cond": [{"$eq": [{"$type": "$m"}, "array"]}, "list", "other"]},
                                            "when": {"$subtract": ["$at", 1000]}}}, {"$unset": ["ts", "owner"]}])
    doc = c.find_one({"_id": "900"})
    check("pipeline update", (doc["n"], doc["at"] - doc["when"], "owner" in doc),
          ("list", datetime.timedelta(seconds=1), False))
    raises("unknown expression", 168, lambda: c.find_one({"$expr": {"$frob": 1}}))
    raises("add of a string", 16554, lambda: c.update_one({"$expr": {"$add": ["$n", 1]}}, {"$set": {"x": 1}}))
    raises("stage in update", 72, lambda: c.update_one({}, [{"$group": {"_id": None}}]))
    r = c.update_one({"_id": "p1", "k": 5}, [{"$set": {"x": {"$add": ["$k", 1]}}}], upsert=True)
    check("pipeline upsert", (r.upserted_id, c.find_one({"_id": "p1"})), ("p1", {"_id": "p1", "k": 5, "x": 6}))
    check("guarded delete", c.delete_one({"_id": "p1", "$expr": {"$lt": ["$$NOW", soon]}}).deleted_count, 1)
    c.delete_many({})

    # Every BSON type comes back byte for byte.
    raw_coll = db.get_collection("raw", codec_options=CodecOptions(document_class=RawBSONDocument))
    original = bson.BSON.encode({
        "_id": bson.ObjectId("5f0000000000000000000001"), "d": 1.5, "s": "t", "o": {"z": 1, "a": 2},
        "a": [1, "x", None], "b": bson.Binary(b"\x01\x02", 4), "t": True,
        "dt": datetime.datetime(2020, 1, 2, 3, 4, 5, 6000), "n": None, "r": Regex("^a.*", "i"),
        "i": 3, "ts": Timestamp(5, 6), "l": Int64(9000000000), "dec": Decimal128("1.10"),
    })
    raw_coll.insert_one(RawBSONDocument(original))
    check("bson types", raw_coll.find_one().raw, original)

    # Other commands.
    check("collections", sorted(db.list_collection_names()), ["c", "raw"])
    check("databases", "corvel" in client.list_database_names(), True)
    raises("unknown command", 59, lambda: db.command("frobnicate"))
    db.drop_collection("raw")
    check("dropped", db.list_collection_names(), ["c"])

    # Fail point on findAndModify.
    admin.command("configureFailPoint", "failCommand", mode={"times": 1},
                  data={"failCommands": ["findAndModify"], "errorCode": 2})
    raises("fail point findAndModify", 2, lambda: c.find_one_and_delete({}))
    check("after fail point findAndModify", c.find_one_and_delete({"_id": "none"}), None)

    # Fail point: the next insert fails, the one after goes through.
    admin.command("configureFailPoint", "failCommand", mode={"times": 1},
                  data={"failCommands": ["insert"], "errorCode": 2})
    raises("fail point", 2, lambda: c.insert_one({"_id": "f"}))
    c.insert_one({"_id": "g"})
    check("after fail point", ids(c.find()), ["g"])
    # skip: two inserts go through, then every one fails until the point is turned off.
    admin.command("configureFailPoint", "failCommand", mode={"skip": 2},
                  data={"failCommands": ["insert"], "errorCode": 2})
    c.insert_one({"_id": "h"})
    c.insert_one({"_id": "i"})
    raises("skip fail point", 2, lambda: c.insert_one({"_id": "j"}))
    raises("skip fail point again", 2, lambda: c.insert_one({"_id": "k"}))
    off = admin.command("configureFailPoint", "failCommand", mode="off")
    check("skip fail point count", off.get("count"), 4)
    c.insert_one({"_id": "l"})
    check("after skip fail point", ids(c.find()), ["g", "h", "i", "l"])
    # writeConcernError: the write is applied and the driver reports the error it carries.
    admin.command("configureFailPoint", "failCommand", mode={"times": 1},
                  data={"failCommands": ["findAndModify"],
                        "writeConcernError": {"code": 91, "errmsg": "Replication is being shut down"}})
    try:
        c.find_one_and_update({"_id": "m"}, {"$set": {"v": 1}}, upsert=True)
        failures.append("writeConcernError: no error")
    except WriteConcernError as e:
        check("writeConcernError", (e.code, e.details), (91, {"code": 91, "errmsg": "Replication is being shut down"}))
    check("writeConcernError write applied", c.find_one({"_id": "m"}), {"_id": "m", "v": 1})
    check("writeConcernError once", c.find_one_and_update({"_id": "m"}, {"$set": {"v": 2}}), {"_id": "m", "v": 1})
    client.drop_database("corvel")
    check("drop database", "corvel" in client.list_database_names(), False)
    client.close()


def main():
    if len(sys.argv) != 2:
        print("usage: pymongo_check.py MINIMONGOD")
        return 2
    signal.alarm(90)  # never hang
    proc = subprocess.Popen([sys.argv[1], "--bind", "127.0.0.1", "--port", "0"], stdout=subprocess.PIPE,
                            stderr=subprocess.STDOUT, text=True)
    try:
        line = proc.stdout.readline()
        marker = "listening on 127.0.0.1:"
        if marker not in line:
            print("minimongod did not start: " + line + proc.stdout.read())
            return 1
        run(int(line.split(marker)[1]))
    finally:
        proc.send_signal(signal.SIGTERM)
        try:
            code = proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            proc.kill()
            code = proc.wait()
        if code != 0:
            failures.append("server exit status %d" % code)
    if failures:
        print("\n".join(failures))
        return 1
    print("pymongo %s: all checks passed" % pymongo.version)
    return 0


if __name__ == "__main__":
    sys.exit(main())
