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

class RoomStepLock {
public:
    // Tries to take the room's lock without waiting; held() tells whether it was taken.
    explicit RoomStepLock(const std::string& roomNumber);
    ~RoomStepLock();
    RoomStepLock(const RoomStepLock&) = delete;
    RoomStepLock& operator=(const RoomStepLock&) = delete;

    // True while this step holds the room; false when another run has it (or the lock could not
    // be made, which is reported the same way: the room is passed over).
    bool held() const { return held_; }

private:
    PLATFORM::HANDLE handle_ = nullptr;
    bool held_ = false;
};

}  // namespace HOSTEL
}  // namespace PELMORA
