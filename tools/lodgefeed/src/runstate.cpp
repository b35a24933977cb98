// The room list and room reads of the operations, and the state of the database and of the
// product's peers within one run.
#include <exception>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "dbaccess/mailboxlookups.h"
#include "dbaccess/mongodbaccess.h"
#include "dbaccess/mongodbbase.h"
#include "dbaccess/plmailbox.h"
#include "dbaccess/pltenant.h"
#include "dbaccess/randomguest.h"
#include "foundation/peerprobe.h"
#include "foundation/plfunc.h"
#include "foundation/tracelog.h"
#include "libhostel/command.h"
#include "libhostel/ipcsclient.h"
#include "libhostel/msgserver.h"
#include "libhostel/roomlock.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/settings.h"
#include "runstate.h"

namespace LODGEFEED {

namespace {

// How long a peer may take to accept a connection before it counts as absent.
constexpr int kPeerConnectMs = 2000;

bool g_lost = false;
bool g_failed = false;
bool g_namesTold = false;
std::string g_roomInProgress;
bool g_roomStarted = false;  // some room was taken for its step in this run
std::set<std::string> g_undecodableNamed;  // rooms named as undecodable in this run

using PLUTIL::PeerReach;

const char* ReachText(PeerReach r) {
    switch (r) {
        case PeerReach::Answers: return "answers";
        case PeerReach::Refused: return "is not listening";
        case PeerReach::TimedOut: return "gives no answer within 2 s";
        case PeerReach::Unresolved: return "has an address that cannot be used";
    }
    return "";
}


}  // namespace

std::string DatabaseAddress() { return DBACCESS::MongoDBAddress(); }

bool DatabaseLost() { return g_lost; }

bool CheckDatabase() {
    if (g_lost) return false;
    std::string reason;
    try {
        DBACCESS::MongoConnection probe(DatabaseAddress());
        return true;
    } catch (const std::exception& e) {
        reason = DBACCESS::ExceptionText(e);
    }
    g_lost = true;
    TraceLogF(PLUTIL::kDefaultModule, PLUTIL::kTraceError, "%s(%d) Database %s cannot be reached: %s", PL_FUNC,
              __LINE__, DatabaseAddress().c_str(), reason.c_str());
    const std::string lead = "The database at " + Shown(DatabaseAddress()) + " cannot be reached (" + Shown(reason) +
                             "). Stopped here: ";
    // Only the room under way is known to be touched: a database that lost the writes it had
    // acknowledged last (a crash before it saved them) may also have lost parts of rooms before it.
    const std::string lostWrites = "the README says how to check them); run again to do the rest.";
    if (!g_roomStarted)
        PrintMessage(lead + "no room was changed by this run; run again to do them.");
    else if (g_roomInProgress.empty())
        PrintMessage(lead + "if the database lost its last writes, the rooms done just before may be incomplete (" +
                     lostWrites);
    else
        PrintMessage(lead + "room " + Shown(g_roomInProgress) +
                     " was under way and may be incomplete (check it out and in again); if the database lost its "
                     "last writes, rooms done just before it may be incomplete too (" + lostWrites);
    return false;
}

RoomInProgress::RoomInProgress(const std::string& room) : previous_(g_roomInProgress) { g_roomInProgress = room; }

RoomInProgress::~RoomInProgress() { g_roomInProgress = previous_; }

std::string OddRoomNumber(const std::string& room) {
    // Long numbers are shown by their start and length: a line names the room, not its 5,000 digits.
    constexpr std::size_t kShownDigits = 24;
    const std::string shown = room.size() <= kShownDigits + 3
                                  ? Shown(room)
                                  : Shown(room.substr(0, kShownDigits)) + "... (" + std::to_string(room.size()) +
                                        " characters)";
    if (room.empty()) return "A room with an empty number was passed over.";
    if (room.find_first_not_of("0123456789") != std::string::npos)
        return "Room " + shown + " was passed over: a room number is digits only.";
    if (room.size() > DBACCESS::kMaxMailboxDigits)
        return "Room " + shown + " was passed over: a room number has at most " +
               std::to_string(DBACCESS::kMaxMailboxDigits) + " digits.";
    return std::string();
}

RoomStep::RoomStep(const std::string& room) : inProgress_(room) {
    const std::string odd = OddRoomNumber(room);
    if (!odd.empty()) {
        RoomFailed(odd);
        return;
    }
    lock_ = std::make_unique<PELMORA::HOSTEL::RoomStepLock>(room);
    switch (lock_->state()) {
        case PELMORA::HOSTEL::RoomLockState::Held:
            taken_ = true;
            // Only a room taken may have been changed by this run.
            g_roomStarted = true;
            break;
        case PELMORA::HOSTEL::RoomLockState::Busy:
            PrintMessage("Room " + Shown(room) + " is being changed by another run: passed over.");
            break;
        case PELMORA::HOSTEL::RoomLockState::Failed:
            RoomFailed("Room " + Shown(room) + " was passed over: its lock against other runs cannot be made (" +
                       Shown(lock_->why()) + ").");
            break;
    }
}

RoomStep::~RoomStep() = default;

PELMORA::HOSTEL::CommandResponse RunCommand(PELMORA::HOSTEL::Command& command, PLUTIL::TagMessage& request,
                                            int32_t moduleId, const std::string& what) {
    PELMORA::HOSTEL::CommandResponse response;
    try {
        response = command.run(request, moduleId, 0);
    } catch (const std::exception& e) {
        response = PELMORA::HOSTEL::CommandResponse();
        response.resultText = DBACCESS::ExceptionText(e);
        LogDBError(PL_FUNC, __LINE__, response.resultText);
    }
    ReportSilentPeers();
    // Also after a success: a command may report success with some of its writes lost, and a
    // database that went away meanwhile leaves the room named as possibly incomplete.
    const bool answers = CheckDatabase();
    if (!response.success && answers && !what.empty()) RoomFailed(what + " failed: " + Shown(response.resultText));
    return response;
}

void RoomFailed(const std::string& text) {
    g_failed = true;
    PrintMessage(text);
}

bool RunFailed() { return g_failed; }

void CheckNameDatabase(const GUEST_GENERATOR::RandomGuest& names) {
    if (g_namesTold) return;
    const std::string problem = names.Unreadable();
    if (problem.empty()) return;
    g_namesTold = true;
    PrintMessage("The name database at " + Shown(PLATFORM::NativePath(names.databasePath)) + " could not be read (" +
                 Shown(problem) + "): the names drawn from it stay empty.");
}

void ResetRunState() {
    g_lost = false;
    g_failed = false;
    g_namesTold = false;
    g_roomInProgress.clear();
    g_roomStarted = false;
    g_undecodableNamed.clear();
    // A peer that kept silent once is left out for the rest of the run.
    PLUTIL::SkipSilentPeers(false);
    PLUTIL::SkipSilentPeers(true);
}

namespace {

// Names a room that is stored but cannot be read as a mailbox, once in a run.
void UndecodableRoom(const std::string& number) {
    if (g_undecodableNamed.insert(number).second)
        RoomFailed("Could not read room " + Shown(number) + "; left as it is.");
}

}  // namespace

std::vector<std::string> ListRooms() {
    DBACCESS::MailboxNumberSet numbers;
    std::string error;
    if (DBACCESS::ReadGuestMailboxes("mailbox", numbers, &error) == DBACCESS::ReadOutcome::Failed) {
        LogDBError(PL_FUNC, __LINE__, error);
        // A database that does not answer is named once; one that answers failed the list.
        if (CheckDatabase()) RoomFailed("Could not list the rooms; none was changed.");
    }
    return std::vector<std::string>(numbers.begin(), numbers.end());
}

RoomRead ReadRoom(const std::string& number, DBACCESS::PLMailbox& mailbox, bool nameUndecodable) {
    std::string error;
    try {
        mailbox.Read(number, error);
    } catch (const std::exception& e) {
        error = DBACCESS::ExceptionText(e);
        LogDBError(PL_FUNC, __LINE__, error);
        mailbox.Init();
        mailbox.lastRead = DBACCESS::ReadOutcome::Failed;
    }
    if (mailbox.lastRead == DBACCESS::ReadOutcome::Found) return RoomRead::Read;
    if (mailbox.lastRead == DBACCESS::ReadOutcome::Missing && mailbox.undecodable) {
        // The stored mailbox is there, but nothing can be done to it without its contents.
        if (nameUndecodable) UndecodableRoom(number);
        return RoomRead::Undecodable;
    }
    if (mailbox.lastRead == DBACCESS::ReadOutcome::Missing) return RoomRead::Missing;
    // Acting on a room that could not be read could replace what it holds.
    if (CheckDatabase()) RoomFailed("Could not read room " + Shown(number) + "; left as it is.");
    return RoomRead::Failed;
}

RoomRead ReadListedRoom(const std::string& number, DBACCESS::PLMailbox& mailbox) {
    const RoomRead read = ReadRoom(number, mailbox);
    if (read != RoomRead::Missing) return read;
    // The list has it as a room mailbox: one its number does not find is not done, and says so.
    UndecodableRoom(number);
    mailbox.Init();
    return RoomRead::Undecodable;
}

bool IsRoom(const DBACCESS::PLMailbox& mailbox) { return mailbox.type.value == DBACCESS::MAILBOX_TYPE_ROOM; }

bool IsOccupied(const DBACCESS::PLMailbox& mailbox) { return mailbox.room.occupied.value; }

void ReportAbsentPeers() {
    std::string host;
    int port = 0;
    const std::string messageServer = MSGSERVER::ServerAddress();
    PeerReach reach = PLUTIL::SplitHostPort(messageServer, host, port) ? PLUTIL::ProbePeer(host, port, kPeerConnectMs)
                                                                        : PeerReach::Unresolved;
    if (reach != PeerReach::Answers)
        PrintLine("Message server " + Shown(messageServer) + " " + ReachText(reach) +
                  ": welcome prompts, message purges and wake-up calls that need it fail.");

    std::set<int32_t> servers;
    std::map<std::string, std::string> tenants;
    std::string error;
    if (DBACCESS::ReadTenants("tenant", tenants, &error) == DBACCESS::ReadOutcome::Failed)
        LogDBError(PL_FUNC, __LINE__, error);
    for (const auto& tenant : tenants) {
        int32_t server = 1;
        // A tenant that could not be read names no server: server 1 is not probed for it.
        if (DBACCESS::ReadPmsIdOfTenant(tenant.first, server) == DBACCESS::ReadOutcome::Failed) continue;
        servers.insert(server);
    }
    host = PLATFORM::StandInSetting("HostelHost", "127.0.0.1");
    for (int32_t server : servers) {
        if (server <= 0) continue;
        port = PELMORA::HostelPort(server);
        reach = PLUTIL::ProbePeer(host, port, kPeerConnectMs);
        if (reach != PeerReach::Answers)
            PrintLine("Hospitality server " + std::to_string(server) + " at " + Shown(host) + ":" +
                      std::to_string(port) + " " + ReachText(reach) + ": its notices are left out.");
    }
}

void ReportSilentPeers() {
    for (const PLUTIL::SilentPeer& silent : PLUTIL::TakeSilentPeers()) {
        std::string who = "Message server " + Shown(silent.peer);
        std::string host;
        int port = 0;
        if (silent.peer != MSGSERVER::ServerAddress() &&
            PLUTIL::SplitHostPort(silent.peer, host, port))
            who = "Hospitality server " + std::to_string(port - PELMORA::HostelPort(0)) + " at " + Shown(silent.peer);
        PrintMessage(who + " does not answer: " + Shown(silent.reason) + "; it is left out for the rest of this run.");
    }
}

}  // namespace LODGEFEED
