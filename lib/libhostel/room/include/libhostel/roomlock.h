#pragma once
// The lock a program's per-room step holds while it changes one room, so that two runs on one
// hotel (two lodgefeed runs, lodgefeed and roomseed) never work on the same room at once. It is
// a named mutex of the kernel-object layer, named after the database and the room. The
// hospitality commands never take it themselves, so nested commands cannot deadlock on it.
#include <string>

#include "platform/kernel.h"

namespace PELMORA {
namespace HOSTEL {

// The kernel name of a room's lock: the database's address and name and the room number.
std::string RoomStepLockName(const std::string& roomNumber);

enum class RoomLockState {
    Held,    // this step holds the room
    Busy,    // another run (or another step of this one) holds it
    Failed   // the lock cannot be made or waited on: why() says why
};

class RoomStepLock {
public:
    // Tries to take the room's lock without waiting; state() tells how it went.
    explicit RoomStepLock(const std::string& roomNumber);
    ~RoomStepLock();
    RoomStepLock(const RoomStepLock&) = delete;
    RoomStepLock& operator=(const RoomStepLock&) = delete;

    RoomLockState state() const { return state_; }
    // True while this step holds the room.
    bool held() const { return state_ == RoomLockState::Held; }
    // Why the lock cannot be had (Failed), in a few words; empty otherwise.
    const std::string& why() const { return why_; }

private:
    PLATFORM::HANDLE handle_ = nullptr;
    RoomLockState state_ = RoomLockState::Failed;
    std::string why_;
};

}  // namespace HOSTEL
}  // namespace PELMORA
