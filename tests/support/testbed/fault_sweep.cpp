// Fault sweeps: the failCommand fail point, even samples and the hotel's invariants.
#include "testsupport/fault_sweep.h"

#include <algorithm>
#include <list>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <utility>

#include <Poco/MongoDB/Array.h>
#include <Poco/MongoDB/Element.h>

#include "dbaccess/mongodbaccess.h"
#include "mailbox_testutil.h"
#include "testsupport/doc_fields.h"

namespace TESTSUPPORT {

namespace {

// Far more commands than any operation makes: the fail point counts and fails none.
constexpr int64_t kCountOnly = 1000000000;

// Servers whose connection is kept: a process meets a few test beds at a time.
constexpr std::size_t kKeptConnections = 8;

// One connection per server address for the process, so that a sweep of thousands of positions
// leaves no thousands of closed sockets behind. use runs under the lock; a kept connection that
// was lost (the server at that address restarted or went) is made anew and use runs once more.
template <typename Use>
auto WithConnection(const std::string& address, Use use) -> decltype(use(std::declval<DBACCESS::MongoConnection&>())) {
    // Serialises every call in the process, and use runs while it is held, so a use that called
    // WithConnection again would lock this non-recursive mutex twice on one thread.
    static std::mutex lock;
    // Never destroyed: the driver's clean-up may run before static objects go.
    static auto* kept = new std::list<std::unique_ptr<DBACCESS::MongoConnection>>();
    std::lock_guard<std::mutex> guard(lock);
    // The list is ordered from most to least recently used, and the push_front/pop_back pair below
    // keeps it at no more than kKeptConnections entries.
    auto it = kept->begin();
    while (it != kept->end() && (*it)->Address() != address) ++it;
    // A kept connection that is broken is not reused: it is erased, and a fresh one takes its
    // place at the front.
    const bool reused = it != kept->end() && !(*it)->IsBroken();
    if (it != kept->end()) {
        // Moving the hit to the front leaves the connection unused longest at the back. For
        // example, with eight kept and a ninth address arriving, pop_back closes that one.
        if (reused) kept->splice(kept->begin(), *kept, it);
        else kept->erase(it);
    }
    if (!reused) {
        kept->push_front(std::make_unique<DBACCESS::MongoConnection>(address));
        if (kept->size() > kKeptConnections) kept->pop_back();
        // A newly made connection gets no second try, so an IOException from its use reaches the
        // caller.
        return use(*kept->front());
    }
    try {
        return use(*kept->front());
    } catch (const Poco::IOException&) {
        // Only an IOException that left the connection broken leads to a retry on a new
        // connection, so use can run twice. Any other exception, or an IOException on a connection
        // still usable, goes to the caller.
        if (!kept->front()->IsBroken()) throw;
    }
    // The replacement keeps the front slot, so the order of the list is unchanged.
    kept->front() = std::make_unique<DBACCESS::MongoConnection>(address);
    return use(*kept->front());
}

std::string CommandList() {
    std::string list;
    // Quotes each name and joins them with ", ". For find and getMore the result is ["find",
    // "getMore"], a JSON array for the fail point's failCommands.
    for (const std::string& name : FaultInjector::AllCommands()) list += (list.empty() ? "\"" : ", \"") + name + "\"";
    return "[" + list + "]";
}

std::vector<Poco::MongoDB::Document::Ptr> All(DBACCESS::MongoConnection& c, const std::string& database,
                                              const std::string& collection) {
    std::vector<Poco::MongoDB::Document::Ptr> docs;
    // The empty document is a filter that matches every document, and each one is appended in the
    // order the server returns it.
    c.Find(database, collection, Poco::MongoDB::Document(), DBACCESS::FindOptions(),
           [&](const Poco::MongoDB::Document::Ptr& d) { docs.push_back(d); });
    return docs;
}

std::set<std::string> MemberDefinitions(Poco::MongoDB::Document::Ptr group) {
    std::set<std::string> members;
    // A group with no members field, or one that is not an array, gives an empty set, the same as
    // an empty array.
    if (!group->exists("members")) return members;
    auto array = dynamic_cast<const Poco::MongoDB::ConcreteElement<Poco::MongoDB::Array::Ptr>*>(
        group->get("members").get());
    if (!array || array->value().isNull()) return members;
    Poco::MongoDB::Array::Ptr list = array->value();
    for (std::size_t i = 0; i < list->size(); ++i) {
        auto member = dynamic_cast<const Poco::MongoDB::ConcreteElement<Poco::MongoDB::Document::Ptr>*>(
            list->get(static_cast<int>(i)).get());
        // Array elements that are not subdocuments are skipped. Members that lack a definition all
        // yield the same FieldText text for a missing field, so the set holds them as one entry.
        if (member) members.insert(FieldText(member->value(), "definition"));
    }
    return members;
}

}  // namespace

const char* FaultKindName(FaultKind kind) {
    // Any kind other than ServerError is named "connection closed".
    return kind == FaultKind::ServerError ? "server error" : "connection closed";
}

const std::vector<std::string>& FaultInjector::AllCommands() {
    static const std::vector<std::string> names = {"find",     "getMore",       "insert",      "update",
                                                   "delete",   "findAndModify", "count",       "distinct",
                                                   "killCursors", "listCollections", "drop"};
    return names;
}

std::vector<std::string> FaultInjector::CountedCommands(const std::string& requestLog) {
    std::istringstream lines(requestLog);
    const std::vector<std::string>& counted = AllCommands();
    std::vector<std::string> commands;
    for (std::string line; std::getline(lines, line);) {
        // A line such as "[7] getMore corvel.mailbox -> ok" gives what = "getMore corvel.mailbox".
        // Its first word, getMore, is matched against AllCommands.
        const std::size_t open = line.find("] ");
        const std::size_t arrow = line.find(" -> ");
        // Lines without both markers are skipped, and so are lines where the arrow comes before "]
        // ", which keeps the substr length below from going negative.
        if (open == std::string::npos || arrow == std::string::npos || arrow < open) continue;
        const std::string what = line.substr(open + 2, arrow - open - 2);
        // When what has no space, find returns npos and the whole text is matched.
        if (std::find(counted.begin(), counted.end(), what.substr(0, what.find(' '))) != counted.end())
            commands.push_back(what);
    }
    return commands;
}

FaultInjector::FaultInjector(const std::string& address, int errorCode) : address_(address), errorCode_(errorCode) {
    // Reaches the server now, as callers expect of a new injector.
    WithConnection(address_, [](DBACCESS::MongoConnection&) {});
}

// off talks to the server and can throw. The exception is swallowed because one leaving a
// destructor would end the program.
FaultInjector::~FaultInjector() {
    try {
        off();
    } catch (...) {
        // the server is gone already
    }
}

int64_t FaultInjector::configure(const std::string& mode, const std::string& data) {
    // mode is inserted as raw JSON: either an object such as {"skip": 2, "times": 1}, or the
    // quoted string "off".
    std::string json = R"({"configureFailPoint": "failCommand", "mode": )" + mode;
    // off passes empty data, so no "data" field is sent then.
    if (!data.empty()) json += R"(, "data": )" + data;
    json += "}";
    // A refusal throws (the driver reports a reply without "ok": 1 as an error).
    Poco::MongoDB::Document::Ptr reply = WithConnection(
        address_, [&](DBACCESS::MongoConnection& c) { return c.Command("admin", *MAILBOXTEST::Doc(json)); });
    const std::string count = FieldText(reply, "count");
    // A reply without count reads as 0, and stoll throws if the field is not numeric.
    return count == "<missing>" ? 0 : std::stoll(count);
}

std::string FaultInjector::data(FaultKind kind) const {
    // Both kinds list every AllCommands name, so the fail point matches, and counts, just those
    // commands.
    if (kind == FaultKind::CloseConnection) return R"({"failCommands": )" + CommandList() + R"(, "closeConnection": true})";
    return R"({"failCommands": )" + CommandList() + R"(, "errorCode": )" + std::to_string(errorCode_) + "}";
}

void FaultInjector::startCounting() {
    // With a skip this large and no times, every matching command is skipped and counted but none
    // fails. The count comes back from stopCounting's off.
    configure(R"({"skip": )" + std::to_string(kCountOnly) + "}", data(FaultKind::ServerError));
}

int64_t FaultInjector::stopCounting() { return off(); }

void FaultInjector::arm(FaultKind kind, int64_t n) {
    if (n < 1) throw std::invalid_argument("the failing command is counted from 1");
    // A closed connection stays closed for every later command; a server error fails the one.
    const std::string skip = R"({"skip": )" + std::to_string(n - 1);
    configure(skip + (kind == FaultKind::ServerError ? R"(, "times": 1})" : "}"), data(kind));
}

void FaultInjector::armFrom(FaultKind kind, int64_t n) {
    if (n < 1) throw std::invalid_argument("the failing command is counted from 1");
    // The same skip as arm but without times for either kind, so every command from the n-th on
    // fails.
    configure(R"({"skip": )" + std::to_string(n - 1) + "}", data(kind));
}

int64_t FaultInjector::off() { return configure(R"("off")", ""); }

std::vector<int64_t> SampleEvenly(int64_t total, int64_t most) {
    std::vector<int64_t> picks;
    if (total < 1) return picks;
    // When most is below 2, only 1 is returned, even if total is larger. Otherwise, when total <=
    // most, every value from 1 to total is returned.
    if (most < 2 || total <= most) {
        for (int64_t n = 1; n <= total && (most >= 2 || n == 1); ++n) picks.push_back(n);
        return picks;
    }
    // most values at steps of (total-1)/(most-1), rounded; distinct because the step exceeds 1.
    for (int64_t i = 0; i < most; ++i) picks.push_back(1 + (i * (total - 1) + (most - 1) / 2) / (most - 1));
    return picks;
}

namespace {

std::vector<std::string> CollectionNames(DBACCESS::MongoConnection& c, const std::string& database) {
    std::vector<std::string> names;
    // Only the names in the cursor's firstBatch are read.
    Poco::MongoDB::Document::Ptr reply = c.Command(database, *MAILBOXTEST::Doc(R"({"listCollections": 1, "nameOnly": true})"));
    Poco::MongoDB::Document::Ptr cursor = reply->get<Poco::MongoDB::Document::Ptr>("cursor");
    Poco::MongoDB::Array::Ptr batch = cursor->get<Poco::MongoDB::Array::Ptr>("firstBatch");
    for (std::size_t i = 0; i < batch->size(); ++i)
        names.push_back(FieldText(batch->get<Poco::MongoDB::Document::Ptr>(static_cast<int>(i)), "name"));
    return names;
}

}  // namespace

DatabaseSnapshot DatabaseSnapshot::Take(const std::string& address, const std::string& database) {
    return WithConnection(address, [&](DBACCESS::MongoConnection& c) {
        DatabaseSnapshot s;
        s.database_ = database;
        // Keeps the document pointers per collection name. The map orders them, so restore inserts
        // collection by collection in name order.
        for (const std::string& name : CollectionNames(c, database)) s.collections_[name] = All(c, database, name);
        return s;
    });
}

void DatabaseSnapshot::restore(const std::string& address) const {
    WithConnection(address, [&](DBACCESS::MongoConnection& c) {
        // Also drops collections created after Take, so afterwards only the snapshot's collections
        // remain. A collection that was empty at Take gets no insert, so it is not created again.
        for (const std::string& name : CollectionNames(c, database_)) {
            Poco::MongoDB::Document drop;
            drop.add("drop", name);
            c.Command(database_, drop);
        }
        for (const auto& [name, docs] : collections_) {
            for (const auto& doc : docs) {
                const DBACCESS::WriteResult r = c.Insert(database_, name, *doc);
                // The first failed insert throws, which leaves the collections before it restored
                // and the rest missing or partly filled.
                if (!r.error.empty()) throw std::runtime_error("cannot restore " + name + ": " + r.error);
            }
        }
    });
}

namespace {

// The mailbox activity of a check-in, and a report's result of success.
constexpr char kCheckInActivity[] = "21";
constexpr char kResultOk[] = "0";

}  // namespace

HotelInvariants HotelInvariants::Read(const std::string& address, const std::string& database) {
    return WithConnection(address, [&](DBACCESS::MongoConnection& c) {
        HotelInvariants s;
        for (const auto& group : All(c, database, "group")) s.groups[FieldText(group, "_id")] = MemberDefinitions(group);
        for (const auto& mailbox : All(c, database, "mailbox")) {
            // Only mailboxes whose type text is "5" count as rooms, and rooms and stays share the
            // mailbox _id as key.
            if (FieldText(mailbox, "type") != "5") continue;
            const std::string id = FieldText(mailbox, "_id");
            s.rooms[id] = Mailbox{FieldText(mailbox, "number"), FieldText(mailbox, "tenantid"), FieldText(mailbox, "type")};
            // A room is occupied only when the field's text is exactly "true".
            s.stays[id] = Stay{FieldText(mailbox, "room.occupied") == "true", FieldText(mailbox, "room.checkedindate")};
        }
        std::set<std::string> pbxProfiles;
        for (const auto& profile : All(c, database, "profile")) {
            const std::string type = FieldText(profile, "pbxid");
            // Profiles with no pbxid, or a pbxid of "0", have no PBX. A tenant counts as a PBX
            // tenant when its profileid names one of the others.
            if (type != "<missing>" && type != "0") pbxProfiles.insert(FieldText(profile, "_id"));
        }
        for (const auto& tenant : All(c, database, "tenant"))
            if (pbxProfiles.count(FieldText(tenant, "profileid"))) s.pbxTenants.insert(FieldText(tenant, "_id"));
        // operator[] starts a missing room at 0. Tasks that lack a mailbox field are counted under
        // FieldText's missing text.
        for (const auto& task : All(c, database, "taskspbxlink")) ++s.tasks[FieldText(task, "mailbox")];
        for (const auto& report : All(c, database, "reportmbactivity"))
            if (FieldText(report, "activity") == kCheckInActivity && FieldText(report, "result") == kResultOk)
                ++s.checkIns[FieldText(report, "mailbox")];
        for (const auto& did : All(c, database, "guestdid")) {
            const std::string room = FieldText(did, "mailbox");
            // A DID without a mailbox is stored as "", which violations and the header read as
            // free.
            s.dids[FieldText(did, "_id")] = room == "<missing>" ? "" : room;
        }
        return s;
    });
}

std::string HotelInvariants::violations(const HotelInvariants& after, const Allowed& allowed) const {
    std::string out;
    for (const auto& [id, members] : groups) {
        const auto now = after.groups.find(id);
        for (const std::string& member : members) {
            if (now != after.groups.end() && now->second.count(member)) continue;
            // A removal is allowed either for that exact group or by an entry whose group is "",
            // which allows it in any group.
            if (allowed.removals.count({id, member}) || allowed.removals.count({"", member})) continue;
            out += "group " + id + (now == after.groups.end() ? " is gone with" : " lost") + " member " + member + "\n";
        }
    }
    // Only rooms present before are checked, so rooms that appear only after the run are never
    // reported.
    for (const auto& [id, mailbox] : rooms) {
        const auto now = after.rooms.find(id);
        if (now == after.rooms.end())
            out += "room mailbox " + id + " is gone or no longer a room\n";
        else if (!(now->second == mailbox))
            out += "room mailbox " + id + " was " + mailbox.number + "/" + mailbox.tenant + "/" + mailbox.type +
                   ", is " + now->second.number + "/" + now->second.tenant + "/" + now->second.type + "\n";
    }
    // Checks the bindings present after the run. DIDs that are free now, or that still name the
    // same room as before, pass; DIDs freed or removed are not reported.
    for (const auto& [did, room] : after.dids) {
        if (room.empty()) continue;
        const auto was = dids.find(did);
        if (was != dids.end() && was->second == room) continue;
        // bindDid("1201") stores (1201, ""), which admits any DID newly naming room 1201. A named
        // DID admits only itself.
        if (allowed.binds.count({room, did}) || allowed.binds.count({room, ""})) continue;
        out += "DID " + did + " names room " + room + " that the run did not bind it to\n";
    }
    return out;
}

std::string HotelInvariants::unfinished(const HotelInvariants& after) const {
    auto count = [](const std::map<std::string, std::size_t>& counts, const std::string& room) {
        const auto it = counts.find(room);
        // A room with no entry counts as 0, which keeps lookups from adding entries to the const
        // maps.
        return it == counts.end() ? std::size_t{0} : it->second;
    };
    std::string out;
    for (const auto& [id, stay] : after.stays) {
        if (!stay.occupied) continue;
        const auto was = stays.find(id);
        // A room already occupied before, with the same checkedindate stamp, is not a new check-in
        // and is skipped.
        if (was != stays.end() && was->second.occupied && was->second.checkedIn == stay.checkedIn) continue;
        const auto room = after.rooms.find(id);
        // Both checks below apply only to rooms whose tenant has a PBX profile; other rooms are
        // never reported.
        if (room == after.rooms.end() || !after.pbxTenants.count(room->second.tenant)) continue;
        // The count must rise strictly. For example, one task before and one after reports the
        // room, even if the single task is a different one.
        if (count(after.tasks, id) <= count(tasks, id)) out += "room " + id + " was checked in without a PBX link task\n";
        if (count(after.checkIns, id) <= count(checkIns, id))
            out += "room " + id + " was checked in without its check-in report\n";
    }
    return out;
}

}  // namespace TESTSUPPORT
