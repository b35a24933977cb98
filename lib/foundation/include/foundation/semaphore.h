#pragma once
// Kernel objects of the foundation: locks between threads and, by name, between processes.
// A named object's kernel name is "Global\" followed by the name; each wrapper owns one handle
// and closes it when destroyed.
#include <cstdint>
#include <string>

#include "platform/kernel.h"

namespace SEMAPHORE {

// Prefix of every named object.
inline constexpr char kGlobalPrefix[] = "Global\\";

// Owns one kernel handle and closes it when destroyed.
class KernelObject {
public:
    KernelObject() = default;
    virtual ~KernelObject() { Close(); }
    KernelObject(const KernelObject&) = delete;
    KernelObject& operator=(const KernelObject&) = delete;

    PLATFORM::HANDLE Handle() const { return handle_; }

protected:
    void Close();

    PLATFORM::HANDLE handle_ = nullptr;
};

class Mutex : public KernelObject {
public:
    // Starts as an unnamed mutex of its own.
    Mutex();

    // Replaces the mutex held: an empty name makes an unnamed one, any other name opens or creates
    // "Global\" + name. With allowExisting false a mutex that exists already is refused. True only
    // when a handle is held afterwards.
    bool Create(const std::string& name, bool allowExisting = true);
    // 0 acquired, 258 time-out, 128 no mutex, failure, or a previous owner that ended without
    // releasing it (the mutex is then released again, not held by the caller).
    virtual uint32_t Lock(uint32_t milliseconds = PLATFORM::INFINITE);
    // Releases the mutex when the calling thread holds it.
    virtual void Unlock();
};

// Holds the named mutex name + suffix from construction to destruction.
class MutexAutoLock : public Mutex {
public:
    explicit MutexAutoLock(const std::string& name, const std::string& suffix = std::string());
    ~MutexAutoLock() override;

    // False when the mutex could not be made or taken: the scope then runs unlocked, and callers
    // that must not run so can check.
    bool IsLocked() const { return locked_; }

private:
    bool locked_ = false;
};

// Counting semaphore: initial count 0, maximum 200.
class Semaphore : public KernelObject {
public:
    // Named when name is not empty ("Global\" + name, an existing one is taken), unnamed otherwise.
    bool Create(const std::string& name);
    // Opens the existing semaphore "Global\" + name; false for an empty name or none.
    // Released by a count and waited on with PLATFORM::ReleaseSemaphore / WaitForSingleObject.
    bool Open(const std::string& name);
};

// Manual-reset event, created not signalled; set, reset, pulsed and waited on with the PLATFORM
// event calls.
class EventSemaphore : public KernelObject {
public:
    // Creates "Global\" + name, or takes the existing one (an empty name: an unnamed event).
    bool Create(const std::string& name);
    // Opens the existing event "Global\" + name.
    bool Open(const std::string& name);
};

}  // namespace SEMAPHORE
