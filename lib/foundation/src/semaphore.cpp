/*
 * Wraps the platform's kernel mutexes, semaphores and events around one handle per object. Named
 * objects get kGlobalPrefix in front of their names. Each Create and Open closes any handle
 * already held. MutexAutoLock creates and waits on its mutex in the constructor, then releases and
 * closes it in the destructor.
 */
#include "foundation/semaphore.h"

namespace SEMAPHORE {

namespace {

std::string KernelName(const std::string& name) { return kGlobalPrefix + name; }

}  // namespace

void KernelObject::Close() {
    if (handle_) PLATFORM::CloseHandle(handle_);
    handle_ = nullptr;
}

// A default Mutex already holds an unnamed handle; a later Create closes it first.
Mutex::Mutex() { Create(std::string(), true); }

bool Mutex::Create(const std::string& name, bool allowExisting) {
    Close();
    if (name.empty()) {
        handle_ = PLATFORM::CreateMutex(std::string(), false);
        return handle_ != nullptr;
    }
    handle_ = PLATFORM::CreateMutex(KernelName(name), false, !allowExisting);
    // Refused (exists, access denied) or failed: no handle, and false.
    return handle_ != nullptr;
}

uint32_t Mutex::Lock(uint32_t milliseconds) {
    // Without a handle this reports WAIT_ABANDONED, so callers that test for WAIT_OBJECT_0 treat
    // the mutex as not locked.
    if (!handle_) return PLATFORM::WAIT_ABANDONED;
    return PLATFORM::WaitForSingleObject(handle_, milliseconds);
}

void Mutex::Unlock() {
    if (handle_) PLATFORM::ReleaseMutex(handle_);
}

MutexAutoLock::MutexAutoLock(const std::string& name, const std::string& suffix) {
    Create(name + suffix, true);
    if (!handle_) return;
    uint32_t result = Lock(PLATFORM::INFINITE);
    // 128 after a dead owner: the mutex was released again, so the next wait can take it.
    if (result == PLATFORM::WAIT_ABANDONED) result = Lock(PLATFORM::INFINITE);
    // locked_ is set only when the wait succeeded, so the destructor releases only a mutex this
    // object holds.
    locked_ = result == PLATFORM::WAIT_OBJECT_0;
}

MutexAutoLock::~MutexAutoLock() {
    if (locked_) Unlock();
    Close();
}

bool Semaphore::Create(const std::string& name) {
    Close();
    // The initial count is 0, so waiters block until the semaphore is released.
    handle_ = PLATFORM::CreateSemaphore(name.empty() ? std::string() : KernelName(name), 0,
                                        PLATFORM::kDefaultSemaphoreMaximum);
    return handle_ != nullptr;
}

bool Semaphore::Open(const std::string& name) {
    // An empty name returns false before Close, so a handle already held stays open.
    if (name.empty()) return false;
    Close();
    handle_ = PLATFORM::OpenSemaphore(KernelName(name));
    return handle_ != nullptr;
}

bool EventSemaphore::Create(const std::string& name) {
    Close();
    handle_ = PLATFORM::CreateEvent(name.empty() ? std::string() : KernelName(name), false);
    return handle_ != nullptr;
}

bool EventSemaphore::Open(const std::string& name) {
    Close();
    // Here the held handle is closed even when the name is empty.
    if (name.empty()) return false;
    handle_ = PLATFORM::OpenEvent(KernelName(name));
    return handle_ != nullptr;
}

}  // namespace SEMAPHORE
