#pragma once
// Fault sweeps against the database stand-in: count an operation's database commands, make the
// N-th one fail (a server error, or the connection closed from then on), and check afterwards
// that the hotel kept what the operation may not take away. Works on a HotelTestbed and on any
// minimongod address ("127.0.0.1:PORT").
//
//   TESTSUPPORT::FaultInjector faults(bed.mongo().address());
//   faults.startCounting();  run();  const int64_t total = faults.stopCounting();
//   const auto start = TESTSUPPORT::DatabaseSnapshot::Take(address);
//   for (int64_t n : TESTSUPPORT::SampleEvenly(total, 40)) {
//       start.restore(address);                      // same start every time
//       auto before = TESTSUPPORT::HotelInvariants::Read(address);
//       faults.arm(TESTSUPPORT::FaultKind::ServerError, n);
//       run();
//       faults.off();                                // before reading the database again
//       HotelInvariants::Allowed allowed;  allowed.removeMember("", "1202");  allowed.bindDid("1201");
//       EXPECT_EQ(before.violations(HotelInvariants::Read(address), allowed), "") << n;
//   }
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <Poco/MongoDB/Document.h>

namespace DBACCESS {
class MongoConnection;
}

namespace TESTSUPPORT {

enum class FaultKind {
    ServerError,      // the N-th command fails with a server error; the rest go through
    CloseConnection,  // the server closes the connection at the N-th command and every later one
};
const char* FaultKindName(FaultKind kind);

// The failCommand fail point of one server, driven over the connection the test bed keeps for that
// address (the fail point never fails configureFailPoint itself, so this connection stays usable).
class FaultInjector {
public:
    // Every command name the records send (find, getMore, insert, update, delete, findAndModify,
    // count, distinct, killCursors, listCollections, drop); handshakes and pings are never counted.
    static const std::vector<std::string>& AllCommands();
    // The commands of a stand-in's request log ("find corvel.mailbox"), in order: those AllCommands
    // names, which the fail point counts.
    static std::vector<std::string> CountedCommands(const std::string& requestLog);

    // errorCode: the server error of ServerError faults; 2 by default, which the driver does not retry
    // (with a retryable code such as 91 it reads once more and the fault goes unseen).
    explicit FaultInjector(const std::string& address, int errorCode = 2);
    ~FaultInjector();
    FaultInjector(const FaultInjector&) = delete;
    FaultInjector& operator=(const FaultInjector&) = delete;

    // Counts, without failing any, the commands that arrive until stopCounting (which turns the
    // fail point off and returns how many came).
    void startCounting();
    int64_t stopCounting();
    // Lets n-1 commands through, then fails the n-th (n >= 1) as kind says.
    void arm(FaultKind kind, int64_t n);
    // Lets n-1 commands through, then fails the n-th and every later one (n >= 1) as kind says,
    // until off.
    void armFrom(FaultKind kind, int64_t n);
    // Turns the fail point off; returns the matching commands seen while it was on.
    int64_t off();

private:
    int64_t configure(const std::string& mode, const std::string& data);
    // The fail point's data for the kind of fault.
    std::string data(FaultKind kind) const;

    std::string address_;
    int errorCode_;
};

// Up to most values from 1 to total, evenly spread, always with 1 and total; all of them when
// total <= most. Empty for total < 1.
std::vector<int64_t> SampleEvenly(int64_t total, int64_t most);

// Every collection of a database as stored, to bring a run back to the same start without a new
// server (far cheaper than a fresh test bed).
class DatabaseSnapshot {
public:
    static DatabaseSnapshot Take(const std::string& address, const std::string& database = "corvel");
    // Drops every collection there is now and stores the saved documents again (the fail point
    // must be off).
    void restore(const std::string& address) const;

private:
    std::string database_;
    std::map<std::string, std::vector<Poco::MongoDB::Document::Ptr>> collections_;
};

// What a faulted run may not lose, read straight from the database: the members of every group,
// the number, tenant and type of every room mailbox (type 5), and the room each DID names.
class HotelInvariants {
public:
    // What the operation under test may legitimately change.
    struct Allowed {
        std::set<std::pair<std::string, std::string>> removals;  // (group or "" for any, member)
        std::set<std::pair<std::string, std::string>> binds;     // (room, DID or "" for any)
        Allowed& removeMember(const std::string& group, const std::string& member) {
            removals.insert({group, member});
            return *this;
        }
        Allowed& bindDid(const std::string& room, const std::string& did = "") {
            binds.insert({room, did});
            return *this;
        }
    };

    struct Mailbox {
        std::string number, tenant, type;
        bool operator==(const Mailbox& o) const {
            return number == o.number && tenant == o.tenant && type == o.type;
        }
    };

    // Reads the collections "group", "mailbox" and "guestdid" of the database (the fail point
    // must be off).
    static HotelInvariants Read(const std::string& address, const std::string& database = "corvel");

    // One line per broken invariant between this (before) and after; empty when all hold:
    // a member gone from a group (or the group gone) unless allowed; a room mailbox gone or with
    // another number, tenant or type; a DID naming a room it did not name before unless allowed.
    std::string violations(const HotelInvariants& after, const Allowed& allowed = Allowed()) const;

    // One line per room that the run checked in (vacant before, or a new check-in stamp) and
    // that is occupied after it without what a check-in stores for it: when its tenant has a PBX
    // profile, a new PBX link task and a new successful check-in report. For the end of a run
    // that answered success (a failed run may leave a room half done).
    std::string unfinished(const HotelInvariants& after) const;

    std::map<std::string, std::set<std::string>> groups;  // group id -> member definitions
    std::map<std::string, Mailbox> rooms;                 // mailbox _id -> room mailbox
    std::map<std::string, std::string> dids;              // DID -> room ("" when free)

    struct Stay {
        bool occupied = false;
        std::string checkedIn;  // "room.checkedindate"
    };
    std::map<std::string, Stay> stays;             // room mailbox _id -> its stay
    std::set<std::string> pbxTenants;              // tenants whose profile has a PBX type
    std::map<std::string, std::size_t> tasks;      // room -> its PBX link tasks
    std::map<std::string, std::size_t> checkIns;   // room -> its successful check-in reports
};

}  // namespace TESTSUPPORT
