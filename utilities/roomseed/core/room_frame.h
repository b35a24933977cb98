#pragma once
// What the per-room operations share: the progress loop with its failure tally, the room read,
// the tenant maid-code cache and the random picks.
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dbaccess/mongodbbase.h"
#include "dbaccess/plmailbox.h"
#include "dbaccess/randomguest.h"
#include "operation_host.h"

namespace ROOMSEED {

// Outside text for a status or report line: control bytes as \xNN.
std::string Printable(const std::string& text);

// An error text as the user sees it (report lines, trace lines): secrets masked, control bytes
// as \xNN. The exception form takes the database client's or a command's text.
std::string ShownError(const std::string& text);
std::string ShownError(const std::exception& e);

// The format with "%s" and "%d" filled in order with the texts.
std::string Fill(const std::string& format, const std::vector<std::string>& values);

// One operation's progress window and the rooms that failed in it. A room counts once however
// often it fails; the first reason is kept. Finish closes the window and, when rooms failed,
// tells the host in one line how many and why.
class RoomLoop {
public:
    // unit: what one step is ("room", "wake-up call").
    RoomLoop(OperationHost& host, const std::string& caption, const std::string& unit = "room");
    ~RoomLoop();
    RoomLoop(const RoomLoop&) = delete;
    RoomLoop& operator=(const RoomLoop&) = delete;

    // Shows the window with the range 0 .. count.
    void Start(int32_t count);
    // Steps and pumps the window; false when Cancel was pressed (the flag is cleared).
    bool Next();
    void Status(const std::string& line);
    // The current room failed.
    void Fail(const std::string& why);
    // A room outside the steps failed (a second pass over rooms already stepped).
    void FailUnstepped(const std::string& why);
    // The current room failed with an exception of the database client or a command.
    void Fail(const std::exception& e, const char* function, int32_t line);
    // Closes the window and reports the failed rooms; Cancelled when a Next returned false.
    RunEnd Finish();

private:
    OperationHost& host_;
    std::string caption_;
    std::string unit_;
    std::unique_ptr<Progress> progress_;
    bool cancelled_ = false;
    bool roomFailed_ = false;
    int32_t failures_ = 0;
    std::string firstError_;
};

// What one record read came to, from the record's own outcome (lastRead): read runs the read (its
// result code is not looked at). A read that throws is Failed (logged). error holds why a read failed
// (the record's text, else unreadable). Never throws.
DBACCESS::ReadOutcome ReadRecord(DBACCESS::MongoDBBase& record, const std::function<void(std::string&)>& read,
                                 const std::string& unreadable, std::string& error);

enum class RoomState { Room, NotRoom, Failed };

// Reads a room mailbox. Room: a mailbox of type 5; NotRoom: none or another type; Failed: the
// database could not answer, or the stored mailbox cannot be decoded (error holds why). Never
// throws.
RoomState ReadRoom(const std::string& number, DBACCESS::PLMailbox& mailbox, std::string& error);
// A room of the room list, read as ReadRoom reads it; one its number finds no more (stored under
// a number that is no text, or gone meanwhile) is Failed too, with why.
RoomState ReadListedRoom(const std::string& number, DBACCESS::PLMailbox& mailbox, std::string& error);
// Reads the listed room for the loop's current room as ReadListedRoom does; a room it fails
// counts as failed in the loop, with why.
RoomState StepRoom(RoomLoop& loop, const std::string& room, DBACCESS::PLMailbox& mailbox);

// The rooms of the "mailbox" collection. A list the database failed is empty, and error says why
// (empty otherwise). Never throws.
std::vector<std::string> ListRooms(std::string& error);

// Runs a room's step while holding the room's step lock (which another run, or roomseed's own
// other operation, may hold: then the room is passed over with a status line naming it, and is
// not counted as failed; a lock that cannot be made fails the room with the reason). The step
// reads the room itself, after the lock is taken. False when the room was passed over.
bool WithRoomLocked(RoomLoop& loop, const std::string& room, const std::function<void()>& step);

// The frame of the per-room operations: progress window, room list, the name generator when
// asked for, prepare once the window shows, then one step per room (under the room's step lock)
// until the list ends or Cancel is pressed. A step or prepare that throws fails the room
// (prepare: the run); a room list that cannot be read is reported after the window closes.
using RoomStep = std::function<void(RoomLoop&, const std::string&, GUEST_GENERATOR::RandomGuest*)>;
using RoomPrepare = std::function<void(RoomLoop&, GUEST_GENERATOR::RandomGuest*)>;
RunEnd RunOverRooms(OperationHost& host, const std::string& caption, bool withGenerator, const RoomStep& step,
                    const RoomPrepare& prepare = {});

// The language ids of the "language" collection in their order.
std::vector<int32_t> ListLanguageIds();

// The usable maid codes of the last tenant asked for (0 .. 9 with a display text; with
// requireEnabled also enabled), rebuilt when the tenant changes. When the tenant's or its
// server's record could not be read, failure says why, no codes are given and none are kept.
class MaidCodeCache {
public:
    explicit MaidCodeCache(bool requireEnabled) : requireEnabled_(requireEnabled) {}
    const std::vector<int32_t>& CodesFor(const std::string& tenantId, std::string& failure);

private:
    bool requireEnabled_;
    bool valid_ = false;
    std::string tenant_;
    std::vector<int32_t> codes_;
};

// The only entry of a one-entry list, else the entry at rand() % size. The list is not empty.
template <class T>
const T& PickOne(const std::vector<T>& list) {
    return list.size() == 1 ? list.front() : list[static_cast<std::size_t>(std::rand()) % list.size()];
}

// A random maid status for the room through SendMaidStatus; false when the tenant has no usable
// code. beforeSend, when set, gets the drawn code before it is sent. failure is set when the
// codes could not be read or the update failed.
bool SetRandomMaidStatus(const std::string& room, const std::string& tenantId, MaidCodeCache& cache,
                         const std::function<void(int32_t)>& beforeSend, std::string& failure);

}  // namespace ROOMSEED
