#pragma once
// What the operations share within one run: the console, the random draws, the room list and
// room reads, and the state of the database and of the product's peers.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace DBACCESS {
class PLMailbox;
}
namespace GUEST_GENERATOR {
class RandomGuest;
}
namespace PLUTIL {
class TagMessage;
}
namespace PELMORA {
namespace HOSTEL {
class Command;
class CommandResponse;
class RoomStepLock;
}  // namespace HOSTEL
}  // namespace PELMORA

namespace LODGEFEED {

// Console output, flushed at once. Print writes the text as it is; PrintLine adds a line end.
void Print(const std::string& text);
void PrintLine(const std::string& text);
// A line of its own, starting a new line when the console stands inside one.
void PrintMessage(const std::string& text);
// Outside text (names, error texts) for the console: control bytes become "\xNN".
std::string Shown(const std::string& text);

// One draw of the process's random generator.
int Draw();

// The number of every room mailbox (type 5), in the order of the room list. Empty when there are
// none or when the database failed (then checked: see DatabaseLost; a list that failed while the
// database still answers is a failure of the run, see RoomFailed).
std::vector<std::string> ListRooms();

enum class RoomRead { Read, Missing, Undecodable, Failed };
// Reads a mailbox by number. Undecodable: a mailbox of that number is stored but cannot be decoded
// (it is there all the same: never written over); unless nameUndecodable is false the room is
// named as left as it is (see RoomFailed), once in a run. Failed: the database did not answer the read (checked,
// see DatabaseLost; while it still answers, the room is named as left as it is). Unless Read, the
// mailbox keeps its defaults, type -1.
RoomRead ReadRoom(const std::string& number, DBACCESS::PLMailbox& mailbox, bool nameUndecodable = true);
// A room of the room list, read as ReadRoom reads it; one that reads as missing all the same (its
// number finds it no more: stored under a number that is no text, or gone meanwhile) is
// named as left as it is too, once in a run, and is Undecodable (the mailbox keeps its defaults).
RoomRead ReadListedRoom(const std::string& number, DBACCESS::PLMailbox& mailbox);
bool IsRoom(const DBACCESS::PLMailbox& mailbox);      // type 5
bool IsOccupied(const DBACCESS::PLMailbox& mailbox);  // the room's "occupied" flag

// Database state of the run. CheckDatabase asks whether the database still answers (after a
// failure of a read, write or command); when it does not, the run is marked lost and one message
// says so, naming the room whose command was under way (it may be incomplete). Once lost, the
// run stays lost and nothing is asked again.
bool CheckDatabase();
bool DatabaseLost();

// The room a command is changing, named by CheckDatabase when the database goes away meanwhile.
// Set for the time of one room's commands (RoomInProgress's life); the room named before comes
// back afterwards.
class RoomInProgress {
public:
    explicit RoomInProgress(const std::string& room);
    ~RoomInProgress();
    RoomInProgress(const RoomInProgress&) = delete;
    RoomInProgress& operator=(const RoomInProgress&) = delete;

private:
    std::string previous_;
};

// Why the commands cannot take the text as a room number: they work on its digits, at most 20,
// so a longer number or one with other characters would change another room. Empty when it can
// be taken.
std::string OddRoomNumber(const std::string& room);

// One room's step: everything the run does to the room happens while it lives. It takes the
// room's step lock, so that another run (lodgefeed or roomseed) on the same hotel does not work
// on the room at the same time, and names the room as under way. taken() is false when the room
// is passed over: another run holds it (a line says so; the run does not fail for it), or its
// number is odd or its lock cannot be made (a line names it, with the reason, and the run fails).
// Read the room after taking it: another run may have changed it meanwhile. Steps nest (the lock is recursive for its holder).
class RoomStep {
public:
    explicit RoomStep(const std::string& room);
    ~RoomStep();
    RoomStep(const RoomStep&) = delete;
    RoomStep& operator=(const RoomStep&) = delete;
    bool taken() const { return taken_; }

private:
    RoomInProgress inProgress_;
    std::unique_ptr<PELMORA::HOSTEL::RoomStepLock> lock_;
    bool taken_ = false;
};

// Runs one command with server number 0. An exception counts as a failed command (logged).
// Afterwards it asks whether the database still answers; a failure while it does names the room
// with what = "Check-in of room 1201" (then "... failed: <reply text>", see RoomFailed); an
// empty what leaves a failure unsaid.
PELMORA::HOSTEL::CommandResponse RunCommand(PELMORA::HOSTEL::Command& command, PLUTIL::TagMessage& request,
                                            int32_t moduleId, const std::string& what);

// A room that was not changed as the run meant to while the database answered: one line says so
// ("<text>"), and the run ends with exit code 1 (RunFailed).
void RoomFailed(const std::string& text);
bool RunFailed();

// Says once in a run that the name database is missing or cannot be read, where it was looked
// for and why.
void CheckNameDatabase(const GUEST_GENERATOR::RandomGuest& names);
// The database address the records use ("host:port").
std::string DatabaseAddress();

// One line for each peer of the product that does not answer (the message server, the
// hospitality servers of the tenants), so a run without them says once what is missing.
void ReportAbsentPeers();
// Names each peer that gave no answer in time since the last call; the commands leave such a
// peer out for the rest of the run (Run turns that on), as they do an absent one.
void ReportSilentPeers();

// Forgets the state of an earlier run (tests run several in one process).
void ResetRunState();

}  // namespace LODGEFEED
