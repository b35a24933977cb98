/*
 * Names and takes a lock per room, named after the database address, the database name and the
 * room number, so runs on the same database and room exclude each other while other databases or
 * rooms do not. The constructor tries once without waiting and records Held, Busy or a reason
 * text; the destructor releases only a held lock.
 */
#include "libhostel/roomlock.h"

#include "dbaccess/mongodbaccess.h"

namespace PELMORA {
namespace HOSTEL {

std::string RoomStepLockName(const std::string& roomNumber) {
    return "Global\\corvel-room " + DBACCESS::MongoDBAddress() + "/" + DBACCESS::DatabaseName() + "/" + roomNumber;
}

RoomStepLock::RoomStepLock(const std::string& roomNumber) {
    handle_ = PLATFORM::CreateMutex(RoomStepLockName(roomNumber), false);
    if (!handle_) {
        why_ = PLATFORM::KernelErrorText();
        if (why_.empty()) why_ = "the lock cannot be made";
        return;
    }
    // A zero timeout: a lock another run holds is reported Busy at once, never waited for.
    uint32_t wait = PLATFORM::WaitForSingleObject(handle_, 0);
    // A holder that died left it abandoned: it was made consistent and released, so try once more.
    if (wait == PLATFORM::WAIT_ABANDONED) wait = PLATFORM::WaitForSingleObject(handle_, 0);
    if (wait == PLATFORM::WAIT_OBJECT_0) {
        state_ = RoomLockState::Held;
    } else if (wait == PLATFORM::WAIT_TIMEOUT) {
        state_ = RoomLockState::Busy;
    } else {
        why_ = PLATFORM::KernelErrorText();
        if (why_.empty()) why_ = "the wait failed";
    }
}

RoomStepLock::~RoomStepLock() {
    if (!handle_) return;
    if (held()) PLATFORM::ReleaseMutex(handle_);
    PLATFORM::CloseHandle(handle_);
}

}  // namespace HOSTEL
}  // namespace PELMORA
