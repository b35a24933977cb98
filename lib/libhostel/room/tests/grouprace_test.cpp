// Group runs in processes of their own, on one hotel, released together round after round: three
// grouprun_test_helper processes, each with its own database connection, get one line each, all
// written before any answer is read. Each round has fresh rooms, group ids and pool mailboxes;
// what it left stored is then judged together with what each run answered.
#include <algorithm>
#include <array>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "driver_harness.h"
#include "foundation/helpers.h"
#include "libhostel/roomhelpers.h"
#include "testsupport/program_run.h"

namespace {

using namespace std::chrono_literals;
using TESTSUPPORT::ProgramRun;

constexpr int kRuns = 3;
// How long one run may take to answer one line.
constexpr auto kAnswerLimit = 20s;
// The longest answer line taken.
constexpr std::size_t kAnswerBytes = 256;
// A test stops once that many rounds failed.
constexpr int kFailedRoundsShown = 3;

// One round's line to a run and its answer.
struct RunLine {
    std::string room;
    std::string groupId;  // empty: the room checks out (leaves every group)
    std::string answer;

    static RunLine Leave(const std::string& room) { return RunLine{room, std::string(), std::string()}; }
    static RunLine Join(const std::string& room, const std::string& groupId) {
        return RunLine{room, groupId, std::string()};
    }
    std::string Line() const { return groupId.empty() ? "leave " + room : "join " + room + " " + groupId; }
    // The mailbox of "joined MAILBOX"; empty otherwise.
    std::string Joined() const { return answer.rfind("joined ", 0) == 0 ? answer.substr(7) : std::string(); }
};
using RoundLines = std::array<RunLine, kRuns>;

// A group mailbox as stored, with the members its group lists.
struct GroupMailboxState {
    std::string first;         // name.first_display
    std::string lcFirst;       // name.lc_first
    std::string lastAssigned;  // last_assigned
    std::string directory;
    std::string tenant;
    std::vector<std::string> members;

    bool InPool(const std::string& number) const { return first == "Group " + number; }
    bool Lists(const std::string& room) const {
        return std::find(members.begin(), members.end(), room) != members.end();
    }
    // Given back to the pool of tenant t1 by a check-out ("last_assigned" emptied).
    bool HandedBack(const std::string& number) const {
        return InPool(number) && directory == "true" && tenant == "t1" &&
               (lastAssigned.empty() || lastAssigned == "<missing>");
    }
    // In the pool as the round's ground wrote it.
    bool PooledAsWritten(const std::string& number) const {
        return InPool(number) && lcFirst == "<missing>" && lastAssigned == "<missing>" && directory == "true" &&
               tenant == "t1" && members.empty();
    }
};

// What a round left stored: the group mailboxes (type 6) and the members of every stored group,
// each by number.
struct RoundStore {
    std::map<std::string, GroupMailboxState> mailboxes;
    std::map<std::string, std::vector<std::string>> groups;

    std::set<std::string> GroupsListing(const std::string& room) const {
        std::set<std::string> ids;
        for (const auto& group : groups)
            if (std::find(group.second.begin(), group.second.end(), room) != group.second.end())
                ids.insert(group.first);
        return ids;
    }
};

using Unsound = std::vector<std::string>;  // what a round did wrong, one a line

std::string Text(const std::set<std::string>& ids) {
    std::string text;
    for (const auto& id : ids) text += (text.empty() ? "" : " ") + id;
    return text.empty() ? "none" : text;
}

// The mailbox the group id finds; "<lookup failed>" when the database failed the look-up.
std::string Finds(const std::string& groupId) {
    bool failed = false;
    const std::string number = PELMORA::HOSTEL::FindGroupMailbox(groupId, &failed);
    return failed ? "<lookup failed>" : number;
}

class GroupRaceTest : public ROOMTEST::RoomPeerDb {
protected:
    std::vector<std::unique_ptr<ProgramRun>> runs;

    void SetUp() override {
        RoomPeerDb::SetUp();
        if (HasFatalFailure()) return;
        // A mailbox whose last member checks out goes back to tenant t1's pool.
        Replace("hostel", "1", R"({"_id": "1", "pmslink": {"pms": 146, "override": {"autocreatetenant": "t1"}}})");
        Room("9000");
        ProgramRun::Options options;
        options.writableInput = true;
        options.ownErrors = true;  // the output holds the answers alone
        for (int i = 0; i < kRuns; ++i)
            runs.push_back(std::make_unique<ProgramRun>(GROUPRUN_TEST_HELPER, std::vector<std::string>{}, options));
        for (int i = 0; i < kRuns; ++i) ASSERT_EQ(Answer(i), "ready") << RunName(i) << " did not start";
        // Each run connects to the database before the first round.
        for (int i = 0; i < kRuns; ++i) {
            ASSERT_TRUE(runs[i]->write("leave 9000\n")) << RunName(i);
            ASSERT_EQ(Answer(i), "left") << RunName(i);
        }
    }

    void TearDown() override {
        for (std::size_t i = 0; i < runs.size(); ++i) {
            runs[i]->write("quit\n", 1s);
            EXPECT_EQ(runs[i]->finish(10s), 0)
                << RunName(static_cast<int>(i)) << "'s exit code (256 + the signal that ended it; -1000: killed)";
        }
        runs.clear();
        RoomPeerDb::TearDown();
    }

    static std::string RunName(int i) { return "P" + std::to_string(i + 1); }

    // The run's next answer line; "<...>" when none came.
    std::string Answer(int i) {
        std::string line;
        switch (runs[i]->readLine(line, kAnswerLimit, kAnswerBytes)) {
            case ProgramRun::Line::Read: return line;
            case ProgramRun::Line::TimedOut: return "<no answer within the limit> " + line;
            case ProgramRun::Line::TooLong: return "<a line without an end> " + line;
            case ProgramRun::Line::Ended: break;
        }
        return "<ended> " + line;
    }

    // A vacant room of tenant t1.
    void Room(const std::string& number) {
        Insert("mailbox", R"({"_id": ")" + number + R"(", "type": 5, "tenantid": "t1", "room": {"occupied": false}})");
    }

    // A free pool mailbox, as stored before any run took it.
    void PoolMailbox(const std::string& number) {
        GroupMailbox(number,
                     R"(, "assign_how": 1, "directory": true, "name": {"first_display": "Group )" + number + R"("})");
    }

    // The rooms of a round, a room a run, fresh each round; the group mailboxes, groups and rooms
    // of the round before are gone.
    std::vector<std::string> FreshRooms(int round) {
        for (const std::string& number : roundRooms_) Delete("mailbox", R"({"_id": ")" + number + R"("})");
        Delete("mailbox", R"({"type": 6})");
        DeleteAll("group");
        roundRooms_.clear();
        for (int i = 0; i < kRuns; ++i) {
            roundRooms_.push_back(std::to_string(30000 + kRuns * round + i));
            Room(roundRooms_.back());
        }
        return roundRooms_;
    }

    // Writes each run its line, all of them before any answer is read (which run is written first
    // goes round with the rounds), then reads each run's answer within the limit. False, with the
    // failure added, when a run did not answer: the runs can go on no further.
    bool Release(int round, RoundLines& lines) {
        std::array<bool, kRuns> written{};
        for (int k = 0; k < kRuns; ++k) {
            const int i = (round + k) % kRuns;
            written[i] = runs[i]->write(lines[i].Line() + "\n");
        }
        bool answered = true;
        for (int i = 0; i < kRuns; ++i) {
            lines[i].answer = written[i] ? Answer(i) : "<its line could not be written>";
            if (lines[i].answer.empty() || lines[i].answer.front() != '<') continue;
            answered = false;
            ADD_FAILURE() << "round " << round << ": " << RunName(i) << " (" << lines[i].Line() << ") "
                          << lines[i].answer;
        }
        return answered;
    }

    RoundStore ReadStore() {
        RoundStore store;
        for (const auto& doc : Stored("group")) {
            const std::string id = FieldText(doc, "_id");
            store.groups[id] = Members(id);
        }
        for (const auto& doc : Stored("mailbox", R"({"type": 6})")) {
            const std::string number = FieldText(doc, "_id");
            GroupMailboxState& state = store.mailboxes[number];
            state.first = FieldText(doc, "name.first_display");
            state.lcFirst = FieldText(doc, "name.lc_first");
            state.lastAssigned = FieldText(doc, "last_assigned");
            state.directory = FieldText(doc, "directory");
            state.tenant = FieldText(doc, "tenantid");
            const auto group = store.groups.find(number);
            if (group != store.groups.end()) state.members = group->second;
        }
        return store;
    }

    // The round's runs and what it left stored, for a failure's message.
    static std::string RoundText(int round, const RoundLines& lines, const RoundStore& store, const Unsound& faults) {
        std::ostringstream out;
        out << "round " << round << ":\n";
        for (int i = 0; i < kRuns; ++i)
            out << "  " << RunName(i) << " " << lines[i].Line() << " -> " << lines[i].answer << "\n";
        out << "  stored:\n";
        for (const auto& entry : store.mailboxes) {
            const GroupMailboxState& m = entry.second;
            out << "    mailbox " << entry.first << " \"" << m.first << "\" lc_first=" << m.lcFirst
                << " last_assigned=" << m.lastAssigned << " directory=" << m.directory << " tenant=" << m.tenant
                << " members:";
            for (const auto& room : m.members) out << " " << room;
            if (m.members.empty()) out << " none";
            out << "\n";
        }
        for (const auto& group : store.groups)
            if (store.mailboxes.count(group.first) == 0)
                out << "    group " << group.first << " without a group mailbox\n";
        out << "  unsound:\n";
        for (const auto& fault : faults) out << "    " << fault << "\n";
        return out.str();
    }

    // Runs the rounds: ground(round) writes the round's ground and gives its lines, judge what is
    // unsound in the answers and the stored end. Stops once kFailedRoundsShown rounds failed.
    void RunRounds(int rounds, const std::function<RoundLines(int)>& ground,
                   const std::function<Unsound(const RoundLines&, const RoundStore&)>& judge) {
        int failed = 0;
        int round = 0;
        for (; round < rounds && failed < kFailedRoundsShown; ++round) {
            RoundLines lines = ground(round);
            if (HasFatalFailure() || !Release(round, lines)) return;
            const RoundStore store = ReadStore();
            Unsound faults = judge(lines, store);
            // Each run gives the pool's lease back.
            if (!Stored("grouppool").empty()) faults.push_back("a pool lease is still stored");
            if (faults.empty()) continue;
            ++failed;
            ADD_FAILURE() << RoundText(round, lines, store, faults);
        }
        if (failed > 0) ADD_FAILURE() << failed << " of the " << round << " rounds run were unsound";
    }

private:
    std::vector<std::string> roundRooms_;
};

// Rounds of one pool mailbox whose group "Tour" has its last member, room A: A checks out while
// room B joins "Tour" by name and room C starts the new group "New". Run one after another, the
// mailbox ends in Tour's group with B, or back in the pool and taken by B for "Tour" or by C for
// "New"; a run that finds no mailbox free answers unusable. So each join's answer is what is
// stored (a joined room listed in that mailbox alone, which its group id finds; an unusable one
// listed nowhere, its group id finding nothing), B and C never share a mailbox, and a mailbox
// that lists no room is back in the pool.
TEST_F(GroupRaceTest, ALastMemberLeavingWhileOneRoomJoinsItsPoolGroupAndAnotherStartsANewOne) {
    RunRounds(
        400,
        [&](int round) {
            const std::vector<std::string> rooms = FreshRooms(round);
            const std::string number = std::to_string(60000 + round);
            const std::string tour = "Tour " + std::to_string(round);
            GroupMailbox(number, R"(, "assign_how": 1, "directory": false, "last_assigned": "20260101000000000",
                                    "name": {"first_display": ")" + tour + R"(", "lc_first": ")" +
                                     PLUTIL::ToLower(tour) + R"("})");
            Group(number, {rooms[0]});
            return RoundLines{RunLine::Leave(rooms[0]), RunLine::Join(rooms[1], tour),
                              RunLine::Join(rooms[2], "New " + std::to_string(round))};
        },
        [&](const RoundLines& lines, const RoundStore& store) {
            Unsound faults;
            const RunLine& leaving = lines[0];
            if (leaving.answer != "left")
                faults.push_back("the check-out of " + leaving.room + " answered " + leaving.answer);
            const std::set<std::string> stillIn = store.GroupsListing(leaving.room);
            if (!stillIn.empty()) faults.push_back(leaving.room + " checked out but is listed in " + Text(stillIn));
            for (int i = 1; i < kRuns; ++i) {
                const RunLine& run = lines[i];
                const std::string who = run.room + " (" + run.groupId + ")";
                const std::set<std::string> listed = store.GroupsListing(run.room);
                const std::string finds = Finds(run.groupId);
                const std::string joined = run.Joined();
                if (!joined.empty()) {
                    if (listed != std::set<std::string>{joined})
                        faults.push_back(who + " answered joined " + joined + " but is listed in " + Text(listed));
                    if (finds != joined)
                        faults.push_back(who + " answered joined " + joined + " but its group id finds mailbox [" +
                                         finds + "]");
                } else if (run.answer == "unusable") {
                    if (!listed.empty()) faults.push_back(who + " answered unusable but is listed in " + Text(listed));
                    if (!finds.empty())
                        faults.push_back(who + " answered unusable but its group id finds mailbox " + finds);
                } else {
                    faults.push_back(who + " answered " + run.answer);
                }
            }
            for (const auto& entry : store.mailboxes) {
                const std::string& number = entry.first;
                const GroupMailboxState& m = entry.second;
                if (m.Lists(lines[1].room) && m.Lists(lines[2].room))
                    faults.push_back("mailbox " + number + " lists both " + lines[1].room + " and " + lines[2].room);
                if (m.InPool(number) && !m.members.empty())
                    faults.push_back("mailbox " + number + " is in the pool but lists rooms");
                if (m.members.empty() && !m.HandedBack(number))
                    faults.push_back("mailbox " + number + " lists no room but is not back in the pool");
            }
            return faults;
        });
}

// Rounds of two free pool mailboxes: three runs start the same new group at once, each with a
// room of its own. Run one after another, the first takes a pool mailbox and the others join it by
// name. So every run answers that mailbox, which the group id finds, taken for the group and
// listing the three rooms (and they no other group); the other mailbox is in the pool as it was.
TEST_F(GroupRaceTest, ThreeRunsStartingTheSameNewGroupFromAPoolOfTwo) {
    RunRounds(
        300,
        [&](int round) {
            const std::vector<std::string> rooms = FreshRooms(round);
            PoolMailbox(std::to_string(60000 + 2 * round));
            PoolMailbox(std::to_string(60000 + 2 * round + 1));
            const std::string tour = "Tour " + std::to_string(round);
            return RoundLines{RunLine::Join(rooms[0], tour), RunLine::Join(rooms[1], tour),
                              RunLine::Join(rooms[2], tour)};
        },
        [&](const RoundLines& lines, const RoundStore& store) {
            Unsound faults;
            const std::string& groupId = lines[0].groupId;
            std::vector<std::string> rooms;
            std::set<std::string> answered;
            for (const RunLine& run : lines) {
                rooms.push_back(run.room);
                if (run.Joined().empty())
                    faults.push_back(run.room + " answered " + run.answer);
                else
                    answered.insert(run.Joined());
            }
            std::sort(rooms.begin(), rooms.end());
            if (answered.size() > 1) faults.push_back("the runs answered different mailboxes: " + Text(answered));
            const std::string finds = Finds(groupId);
            // The mailbox the runs answered, else the one the group id finds.
            const std::string taken = answered.size() == 1 ? *answered.begin() : finds;
            if (taken.empty() || finds != taken) faults.push_back(groupId + " finds mailbox [" + finds + "]");
            const auto stored = store.mailboxes.find(taken);
            if (!taken.empty() && stored == store.mailboxes.end()) {
                faults.push_back("mailbox " + taken + " is not a stored group mailbox");
            } else if (!taken.empty()) {
                const GroupMailboxState& m = stored->second;
                std::vector<std::string> members = m.members;
                std::sort(members.begin(), members.end());
                if (members != rooms) faults.push_back("mailbox " + taken + " does not list the three rooms alone");
                if (m.first != groupId || m.directory != "false" || m.tenant != "t1" || m.lastAssigned.empty() ||
                    m.lastAssigned == "<missing>")
                    faults.push_back("mailbox " + taken + " is not taken for " + groupId);
            }
            for (const std::string& room : rooms) {
                const std::set<std::string> listed = store.GroupsListing(room);
                if (listed != std::set<std::string>{taken})
                    faults.push_back(room + " is listed in " + Text(listed) + ", not in " +
                                     (taken.empty() ? "a mailbox" : taken));
            }
            for (const auto& entry : store.mailboxes)
                if (entry.first != taken && !entry.second.PooledAsWritten(entry.first))
                    faults.push_back("mailbox " + entry.first + " is not in the pool as it was");
            return faults;
        });
}

}  // namespace
