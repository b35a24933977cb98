#pragma once
// Kernel objects (mutex, semaphore, manual-reset event) with the Windows semantics, shared between
// processes by name.
//
// A named object is one small file in the kernel object folder ([Stand-in] "KernelObjectDir",
// default /dev/shm/corvel), named by percent-encoding the kernel name, so no name can act as a
// path. The file is mapped shared; it holds a header, a process-shared robust mutex, a condition
// on the monotonic clock and the object's state. Every open handle holds a shared flock on the
// file: the object lives while any process holds it open, and the next create after the last
// holder closed or died starts it anew. An empty name makes an unnamed object on private memory
// with the same behaviour.
#include <cstdint>
#include <string>

namespace PLATFORM {

struct KernelHandle;
using HANDLE = KernelHandle*;   // nullptr: no handle

constexpr uint32_t INFINITE = 0xFFFFFFFFu;
// Results of WaitForSingleObject.
constexpr uint32_t WAIT_OBJECT_0 = 0;
constexpr uint32_t WAIT_ABANDONED = 128;   // also: no object, or the wait failed
constexpr uint32_t WAIT_TIMEOUT = 258;

// Semaphore maximum used when a caller gives none.
constexpr int32_t kDefaultSemaphoreMaximum = 200;

enum class KernelStatus {
    Created,        // a new object was made (or a stale one started anew)
    Opened,         // an existing object with a live holder was opened
    AlreadyExists,  // "must not exist" and a live holder exists: no handle
    NotFound,       // open of a name that no live process holds: no handle
    WrongType,      // the name belongs to an object of another type or layout: no handle
    AccessDenied,   // the folder or the object file may not be opened: no handle
    BadDirectory,   // the folder is a symlink, is writable by others, or cannot be made
    Failed          // any other failure: no handle
};

// Creates the object, or opens it when a live holder exists (status Opened). With mustNotExist an
// existing object is not opened (status AlreadyExists, nullptr). initialOwner takes the mutex when
// this call made it. status may be nullptr.
HANDLE CreateMutex(const std::string& name, bool initialOwner, bool mustNotExist = false,
                   KernelStatus* status = nullptr);
HANDLE CreateSemaphore(const std::string& name, int32_t initialCount,
                       int32_t maximumCount = kDefaultSemaphoreMaximum, bool mustNotExist = false,
                       KernelStatus* status = nullptr);
HANDLE CreateEvent(const std::string& name, bool initialState, bool mustNotExist = false,
                   KernelStatus* status = nullptr);   // always manual reset

// Opens an existing named object of that type; nullptr when none is held by a live process.
HANDLE OpenMutex(const std::string& name, KernelStatus* status = nullptr);
HANDLE OpenSemaphore(const std::string& name, KernelStatus* status = nullptr);
HANDLE OpenEvent(const std::string& name, KernelStatus* status = nullptr);

// Why the calling thread's last create or open gave no handle, or its last wait answered 128, in
// a few words as strerror gives them (naming the folder when the folder is the cause); empty after
// one that gave a handle or did not answer 128.
std::string KernelErrorText();

// 0 (signalled / acquired), 258 (time-out) or 128 (no handle, abandoned, failure). INFINITE waits
// without limit. A mutex left by a dead owner thread is made consistent and released again before
// 128 is returned, so it is never left owned. A mutex is recursive for its owner thread.
uint32_t WaitForSingleObject(HANDLE handle, uint32_t milliseconds);

// An event's count of sets and pulses so far (0 for a handle that is no event).
uint32_t EventMark(HANDLE handle);
// As WaitForSingleObject on an event, but also 0 at once when the event was set or pulsed since
// mark; mark then moves to the count seen. A caller that waits in steps misses no pulse that
// comes between two of its waits.
uint32_t WaitForEventSince(HANDLE handle, uint32_t milliseconds, uint32_t& mark);

// False (and nothing changes) when the calling thread does not own the mutex.
bool ReleaseMutex(HANDLE handle);
// Adds count (> 0); false and nothing changes when the count would pass the maximum.
bool ReleaseSemaphore(HANDLE handle, int32_t count, int32_t* previousCount = nullptr);
bool SetEvent(HANDLE handle);
bool ResetEvent(HANDLE handle);
// Wakes the threads waiting now; the event does not stay set.
bool PulseEvent(HANDLE handle);

// Closes the handle. A mutex still owned by one of this process's threads is kept in memory until
// that thread releases it or ends (then other processes see it abandoned).
bool CloseHandle(HANDLE handle);

// The folder in use for named objects (native path).
std::string KernelObjectDir();
// File name of a named object in that folder: every byte outside [A-Za-z0-9_-] percent-encoded;
// long names become a prefix, "." and the SHA-256 of the name in hex.
std::string KernelObjectFileName(const std::string& name);

}  // namespace PLATFORM
