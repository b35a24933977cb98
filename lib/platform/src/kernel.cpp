// Kernel objects: mutex, semaphore and manual-reset event, named (a shared file mapping) or unnamed.
//
// Layout of an object: header, a robust pthread mutex and the state. For a mutex object the robust
// mutex (recursive) is the mutex itself, so a dead owner thread or process is reported by the
// system. For a semaphore or an event it guards the state, and waiters sleep on a 32-bit wake
// sequence with futex: a process-shared condition variable cannot be used here, because a waiter
// that dies inside its wait leaves the variable in a state where later signallers block forever.
#include "kernel_internal.h"

#include <fcntl.h>
#include <linux/futex.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

namespace PLATFORM {

namespace {

constexpr uint32_t kMagic = 0x4B4C5643;   // "CVLK"
constexpr uint16_t kVersion = 1;
constexpr uint32_t kHandleMagic = 0x48444C45;

enum class ObjectType : uint16_t { Mutex = 1, Semaphore = 2, Event = 3 };

struct SharedObject {
    uint32_t magic;      // written last, when the object is ready
    uint16_t type;
    uint16_t version;
    uint32_t size;       // sizeof(SharedObject): refuses a layout of another build
    uint32_t reserved;
    pthread_mutex_t lock;
    // Mutex: the owner as seen by this layer (the pthread mutex keeps its own).
    int32_t ownerPid;
    int32_t ownerTid;
    uint32_t recursion;
    // Semaphore.
    int32_t count;
    int32_t maximum;
    // Event.
    uint32_t signalled;
    uint32_t pulses;     // bumped by every set and pulse: a waiter that saw it change was released
    // Wake sequence of semaphore and event waiters (futex word).
    uint32_t wakeSeq;
};

struct Entry {
    SharedObject* object = nullptr;
    ObjectType type = ObjectType::Mutex;
    bool named = false;
    int fd = -1;      // named: the object file; its shared flock keeps the object alive
    int dirFd = -1;   // named: the folder, to remove the file with the last holder
    std::string fileName;
    dev_t dev = 0;
    ino_t ino = 0;
    int handles = 0;  // guarded by the registry lock
};

}  // namespace

struct KernelHandle {
    uint32_t magic = kHandleMagic;
    Entry* entry = nullptr;
};

namespace {

// Objects of this process. Never destroyed: handles may be closed by static destructors.
struct Registry {
    std::mutex lock;
    std::map<std::pair<dev_t, ino_t>, Entry*> named;
    std::vector<Entry*> keptUnnamed;   // no handle left, still owned by a thread of this process
};

Registry& TheRegistry() {
    static Registry* registry = new Registry;
    return *registry;
}

int32_t MyTid() {
    static thread_local int32_t tid = static_cast<int32_t>(syscall(SYS_gettid));
    return tid;
}

int32_t MyPid() { return static_cast<int32_t>(getpid()); }

template <typename T>
T Load(const T& value) { return __atomic_load_n(&value, __ATOMIC_ACQUIRE); }
template <typename T>
void Store(T& target, T value) { __atomic_store_n(&target, value, __ATOMIC_RELEASE); }

void SetStatus(KernelStatus* out, KernelStatus value) {
    if (out) *out = value;
}

bool InitObject(SharedObject* o, ObjectType type, bool shared, int32_t initialCount, int32_t maximum,
                bool initialState) {
    std::memset(static_cast<void*>(o), 0, sizeof(*o));
    pthread_mutexattr_t attr;
    if (pthread_mutexattr_init(&attr) != 0) return false;
    bool ok = pthread_mutexattr_setpshared(&attr, shared ? PTHREAD_PROCESS_SHARED
                                                         : PTHREAD_PROCESS_PRIVATE) == 0 &&
              pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST) == 0 &&
              pthread_mutexattr_settype(&attr, type == ObjectType::Mutex ? PTHREAD_MUTEX_RECURSIVE
                                                                         : PTHREAD_MUTEX_NORMAL) == 0 &&
              pthread_mutex_init(&o->lock, &attr) == 0;
    pthread_mutexattr_destroy(&attr);
    if (!ok) return false;
    o->type = static_cast<uint16_t>(type);
    o->version = kVersion;
    o->size = sizeof(SharedObject);
    o->count = initialCount;
    o->maximum = maximum;
    o->signalled = initialState ? 1 : 0;
    Store(o->magic, kMagic);
    return true;
}

bool Compatible(const SharedObject* o, ObjectType type) {
    return Load(o->magic) == kMagic && o->version == kVersion && o->size == sizeof(SharedObject) &&
           o->type == static_cast<uint16_t>(type);
}

timespec DeadlineAfter(uint32_t milliseconds) {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    ts.tv_sec += milliseconds / 1000;
    ts.tv_nsec += static_cast<long>(milliseconds % 1000) * 1000000L;
    if (ts.tv_nsec >= 1000000000L) {
        ts.tv_sec += 1;
        ts.tv_nsec -= 1000000000L;
    }
    return ts;
}

// Waits while *word == expected, until woken or the absolute monotonic deadline (nullptr: none).
// False only when the deadline passed.
bool FutexWait(uint32_t* word, uint32_t expected, const timespec* deadline) {
    long rc = syscall(SYS_futex, word, FUTEX_WAIT_BITSET, expected, deadline, nullptr,
                      FUTEX_BITSET_MATCH_ANY);
    return !(rc == -1 && errno == ETIMEDOUT);
}

void FutexWakeAll(uint32_t* word) {
    syscall(SYS_futex, word, FUTEX_WAKE, INT_MAX, nullptr, nullptr, 0);
}

// Takes the state lock of a semaphore or event; a holder that died is forgiven (the state is
// changed by single stores only).
bool LockState(SharedObject* o) {
    int rc = pthread_mutex_lock(&o->lock);
    if (rc == EOWNERDEAD) rc = pthread_mutex_consistent(&o->lock);
    return rc == 0;
}

void UnlockState(SharedObject* o) { pthread_mutex_unlock(&o->lock); }

void BumpAndWake(SharedObject* o) {
    __atomic_add_fetch(&o->wakeSeq, 1u, __ATOMIC_RELEASE);
}

// True while a live thread of this process owns the mutex: its memory must then stay mapped, since
// the thread's robust list points into it.
bool OwnedHere(const Entry* e) {
    if (e->type != ObjectType::Mutex) return false;
    if (Load(e->object->ownerPid) != MyPid()) return false;
    int32_t tid = Load(e->object->ownerTid);
    if (tid == 0) return false;
    return !(syscall(SYS_tgkill, MyPid(), tid, 0) == -1 && errno == ESRCH);
}

void FreeEntry(Entry* e) {
    if (!e->named) {
        pthread_mutex_destroy(&e->object->lock);
        e->object->~SharedObject();
        ::operator delete(static_cast<void*>(e->object), std::align_val_t(alignof(SharedObject)));
        delete e;
        return;
    }
    munmap(e->object, sizeof(SharedObject));
    // Remove the file when this was the last holder: under the guard, nobody opens it meanwhile.
    int guard = kernel::LockGuard(e->dirFd);
    if (guard >= 0) {
        if (flock(e->fd, LOCK_EX | LOCK_NB) == 0) {
            struct stat sb;
            if (fstatat(e->dirFd, e->fileName.c_str(), &sb, AT_SYMLINK_NOFOLLOW) == 0 &&
                sb.st_dev == e->dev && sb.st_ino == e->ino)
                unlinkat(e->dirFd, e->fileName.c_str(), 0);
        }
        close(e->fd);
        close(guard);
    } else {
        close(e->fd);
    }
    close(e->dirFd);
    delete e;
}

// Frees the objects kept for an owner thread that has released them or ended. Registry lock held.
void Sweep(Registry& reg) {
    for (auto it = reg.named.begin(); it != reg.named.end();) {
        Entry* e = it->second;
        if (e->handles == 0 && !OwnedHere(e)) {
            it = reg.named.erase(it);
            FreeEntry(e);
        } else {
            ++it;
        }
    }
    for (size_t i = 0; i < reg.keptUnnamed.size();) {
        Entry* e = reg.keptUnnamed[i];
        if (!OwnedHere(e)) {
            reg.keptUnnamed.erase(reg.keptUnnamed.begin() + static_cast<long>(i));
            FreeEntry(e);
        } else {
            ++i;
        }
    }
}

HANDLE NewHandle(Entry* e) {
    KernelHandle* h = new KernelHandle;
    h->entry = e;
    ++e->handles;
    return h;
}

Entry* Resolve(HANDLE h) {
    if (!h || h->magic != kHandleMagic) return nullptr;
    return h->entry;
}

HANDLE CreateUnnamed(ObjectType type, int32_t initialCount, int32_t maximum, bool initialState,
                     KernelStatus* status) {
    void* memory = ::operator new(sizeof(SharedObject), std::align_val_t(alignof(SharedObject)),
                                  std::nothrow);
    if (!memory) {
        SetStatus(status, KernelStatus::Failed);
        kernel::SetErrorText("out of memory");
        return nullptr;
    }
    SharedObject* o = new (memory) SharedObject;
    if (!InitObject(o, type, false, initialCount, maximum, initialState)) {
        ::operator delete(memory, std::align_val_t(alignof(SharedObject)));
        SetStatus(status, KernelStatus::Failed);
        kernel::SetErrorText("the object cannot be set up");
        return nullptr;
    }
    Entry* e = new Entry;
    e->object = o;
    e->type = type;
    Registry& reg = TheRegistry();
    std::lock_guard<std::mutex> lock(reg.lock);
    SetStatus(status, KernelStatus::Created);
    return NewHandle(e);
}

KernelStatus ErrnoStatus(int error) {
    if (error == EACCES || error == EPERM || error == ELOOP) return KernelStatus::AccessDenied;
    if (error == ENOENT) return KernelStatus::NotFound;
    return KernelStatus::Failed;
}

const char* const kWrongType = "the name belongs to an object of another type";
const char* const kExists = "the object exists already";

// A fault of the guard or object file ("the object file", "cannot be opened") with the system's
// reason.
std::string FileFault(const char* file, const char* what, int error) {
    return kernel::WithReason(std::string(file) + " in the kernel object folder " + KernelObjectDir() + " " + what,
                              error);
}

// Creates (mayCreate) or opens a named object. Returns the entry with one more handle, or nullptr.
HANDLE CreateOrOpenNamed(const std::string& name, ObjectType type, bool mayCreate, bool mustNotExist,
                         int32_t initialCount, int32_t maximum, bool initialState, bool& created,
                         KernelStatus* status) {
    created = false;
    Registry& reg = TheRegistry();
    std::lock_guard<std::mutex> lock(reg.lock);
    Sweep(reg);

    KernelStatus st = KernelStatus::Failed;
    int dirFd = kernel::OpenObjectDir(st);
    if (dirFd < 0) {
        SetStatus(status, st);
        return nullptr;
    }
    int guard = kernel::LockGuard(dirFd);
    if (guard < 0) {
        const int error = errno;
        SetStatus(status, (error == EACCES || error == EPERM) ? KernelStatus::AccessDenied
                                                              : KernelStatus::Failed);
        kernel::SetErrorText(FileFault("the guard file", "cannot be taken", error));
        close(dirFd);
        return nullptr;
    }
    const std::string fileName = KernelObjectFileName(name);
    auto fail = [&](KernelStatus why, int fd, const std::string& text) -> HANDLE {
        if (fd >= 0) close(fd);
        close(guard);
        close(dirFd);
        SetStatus(status, why);
        kernel::SetErrorText(text);
        return nullptr;
    };
    const char* const objectFile = "the object file";

    int fd = openat(dirFd, fileName.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT && mayCreate) {
        fd = openat(dirFd, fileName.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0660);
        if (fd >= 0) fchmod(fd, 0660);   // group members may wait and signal, whatever the umask
    }
    if (fd < 0) {
        const int error = errno;
        if (error == ENOENT) return fail(KernelStatus::NotFound, -1, "no such object");
        return fail(ErrnoStatus(error), -1, FileFault(objectFile, "cannot be opened", error));
    }
    struct stat sb;
    if (fstat(fd, &sb) != 0 || !S_ISREG(sb.st_mode) || sb.st_nlink != 1)
        return fail(KernelStatus::AccessDenied, fd,
                    std::string(objectFile) + " in the kernel object folder " + KernelObjectDir() +
                        " is not a plain file");

    // Already open in this process: share the mapping (one per object and process).
    auto found = reg.named.find({sb.st_dev, sb.st_ino});
    if (found != reg.named.end()) {
        Entry* e = found->second;
        if (e->type != type) return fail(KernelStatus::WrongType, fd, kWrongType);
        if (mustNotExist) return fail(KernelStatus::AlreadyExists, fd, kExists);
        close(fd);
        close(guard);
        close(dirFd);
        SetStatus(status, KernelStatus::Opened);
        return NewHandle(e);
    }

    void* mapping = MAP_FAILED;
    KernelStatus result;
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
        // No live holder: whatever the file holds is stale.
        if (!mayCreate) {
            unlinkat(dirFd, fileName.c_str(), 0);
            return fail(KernelStatus::NotFound, fd, "no such object");
        }
        // The file's space is taken now: a full folder is an error here, not a fault on first
        // touch of the mapping.
        if (ftruncate(fd, sizeof(SharedObject)) != 0)
            return fail(KernelStatus::Failed, fd, FileFault(objectFile, "cannot be sized", errno));
        if (const int error = posix_fallocate(fd, 0, sizeof(SharedObject)))
            return fail(KernelStatus::Failed, fd, FileFault(objectFile, "cannot be sized", error));
        mapping = mmap(nullptr, sizeof(SharedObject), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (mapping == MAP_FAILED)
            return fail(KernelStatus::Failed, fd, FileFault(objectFile, "cannot be mapped", errno));
        if (!InitObject(static_cast<SharedObject*>(mapping), type, true, initialCount, maximum,
                        initialState)) {
            munmap(mapping, sizeof(SharedObject));
            return fail(KernelStatus::Failed, fd, "the object cannot be set up");
        }
        if (!kernel::FlockRetry(fd, LOCK_SH)) {
            const int error = errno;
            munmap(mapping, sizeof(SharedObject));
            return fail(KernelStatus::Failed, fd, FileFault(objectFile, "cannot be locked", error));
        }
        result = KernelStatus::Created;
        created = true;
    } else {
        if (mustNotExist) return fail(KernelStatus::AlreadyExists, fd, kExists);
        if (!kernel::FlockRetry(fd, LOCK_SH))
            return fail(KernelStatus::Failed, fd, FileFault(objectFile, "cannot be locked", errno));
        if (sb.st_size != static_cast<off_t>(sizeof(SharedObject)))
            return fail(KernelStatus::WrongType, fd, kWrongType);
        mapping = mmap(nullptr, sizeof(SharedObject), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (mapping == MAP_FAILED)
            return fail(KernelStatus::Failed, fd, FileFault(objectFile, "cannot be mapped", errno));
        if (!Compatible(static_cast<SharedObject*>(mapping), type)) {
            munmap(mapping, sizeof(SharedObject));
            return fail(KernelStatus::WrongType, fd, kWrongType);
        }
        result = KernelStatus::Opened;
    }
    close(guard);

    Entry* e = new Entry;
    e->object = static_cast<SharedObject*>(mapping);
    e->type = type;
    e->named = true;
    e->fd = fd;
    e->dirFd = dirFd;
    e->fileName = fileName;
    e->dev = sb.st_dev;
    e->ino = sb.st_ino;
    reg.named[{sb.st_dev, sb.st_ino}] = e;
    SetStatus(status, result);
    return NewHandle(e);
}

HANDLE Create(const std::string& name, ObjectType type, bool mustNotExist, int32_t initialCount,
              int32_t maximum, bool initialState, bool& created, KernelStatus* status) {
    created = false;
    kernel::SetErrorText(std::string());
    if (name.empty()) {
        created = true;
        return CreateUnnamed(type, initialCount, maximum, initialState, status);
    }
    return CreateOrOpenNamed(name, type, true, mustNotExist, initialCount, maximum, initialState,
                             created, status);
}

HANDLE Open(const std::string& name, ObjectType type, KernelStatus* status) {
    kernel::SetErrorText(std::string());
    if (name.empty()) {
        SetStatus(status, KernelStatus::NotFound);
        kernel::SetErrorText("no such object");
        return nullptr;
    }
    bool created = false;
    return CreateOrOpenNamed(name, type, false, false, 0, 0, false, created, status);
}

uint32_t WaitMutex(SharedObject* o, uint32_t milliseconds) {
    int rc;
    if (milliseconds == INFINITE) {
        rc = pthread_mutex_lock(&o->lock);
    } else if (milliseconds == 0) {
        rc = pthread_mutex_trylock(&o->lock);
    } else {
        timespec deadline = DeadlineAfter(milliseconds);
        rc = pthread_mutex_clocklock(&o->lock, CLOCK_MONOTONIC, &deadline);
    }
    if (rc == 0) {
        if (o->recursion == 0) {
            Store(o->ownerPid, MyPid());
            Store(o->ownerTid, MyTid());
        }
        ++o->recursion;
        return WAIT_OBJECT_0;
    }
    if (rc == EOWNERDEAD) {
        // Granted after a dead owner: make it consistent and hand it back at once, so it is
        // never left owned by a caller that takes 128 for a failure.
        Store(o->ownerPid, 0);
        Store(o->ownerTid, 0);
        o->recursion = 0;
        pthread_mutex_consistent(&o->lock);
        pthread_mutex_unlock(&o->lock);
        kernel::SetErrorText("its owner ended without releasing it");
        return WAIT_ABANDONED;
    }
    if (rc == EBUSY || rc == ETIMEDOUT) return WAIT_TIMEOUT;
    kernel::SetErrorText(kernel::WithReason("the wait failed", rc));
    return WAIT_ABANDONED;
}

uint32_t WaitSemaphore(SharedObject* o, uint32_t milliseconds) {
    timespec deadline = DeadlineAfter(milliseconds == INFINITE ? 0 : milliseconds);
    for (;;) {
        if (!LockState(o)) return WAIT_ABANDONED;
        if (o->count > 0) {
            --o->count;
            UnlockState(o);
            return WAIT_OBJECT_0;
        }
        uint32_t seq = Load(o->wakeSeq);
        UnlockState(o);
        if (milliseconds == 0) return WAIT_TIMEOUT;
        if (!FutexWait(&o->wakeSeq, seq, milliseconds == INFINITE ? nullptr : &deadline)) {
            if (!LockState(o)) return WAIT_ABANDONED;
            bool got = o->count > 0;
            if (got) --o->count;
            UnlockState(o);
            return got ? WAIT_OBJECT_0 : WAIT_TIMEOUT;
        }
    }
}

// Waits until the event is set or was set or pulsed since *mark (the pulse count when the wait
// starts, when mark is null); a given mark is moved to the count seen at the end.
uint32_t WaitEvent(SharedObject* o, uint32_t milliseconds, uint32_t* mark = nullptr) {
    timespec deadline = DeadlineAfter(milliseconds == INFINITE ? 0 : milliseconds);
    if (!LockState(o)) return WAIT_ABANDONED;
    const uint32_t pulses = mark ? *mark : o->pulses;
    auto end = [&](uint32_t result) {
        if (mark) *mark = o->pulses;
        UnlockState(o);
        return result;
    };
    for (;;) {
        if (o->signalled || o->pulses != pulses) return end(WAIT_OBJECT_0);
        uint32_t seq = Load(o->wakeSeq);
        if (milliseconds == 0) return end(WAIT_TIMEOUT);
        UnlockState(o);
        bool inTime = FutexWait(&o->wakeSeq, seq, milliseconds == INFINITE ? nullptr : &deadline);
        if (!LockState(o)) return WAIT_ABANDONED;
        if (!inTime) return end(o->signalled || o->pulses != pulses ? WAIT_OBJECT_0 : WAIT_TIMEOUT);
    }
}

template <typename Change>
bool ChangeEvent(HANDLE handle, Change change) {
    Entry* e = Resolve(handle);
    if (!e || e->type != ObjectType::Event) return false;
    SharedObject* o = e->object;
    if (!LockState(o)) return false;
    bool wake = change(o);
    if (wake) BumpAndWake(o);
    UnlockState(o);
    if (wake) FutexWakeAll(&o->wakeSeq);
    return true;
}

}  // namespace

HANDLE CreateMutex(const std::string& name, bool initialOwner, bool mustNotExist, KernelStatus* status) {
    bool created = false;
    HANDLE h = Create(name, ObjectType::Mutex, mustNotExist, 0, 0, false, created, status);
    if (h && created && initialOwner) WaitMutex(h->entry->object, INFINITE);
    return h;
}

HANDLE CreateSemaphore(const std::string& name, int32_t initialCount, int32_t maximumCount,
                       bool mustNotExist, KernelStatus* status) {
    if (maximumCount <= 0 || initialCount < 0 || initialCount > maximumCount) {
        SetStatus(status, KernelStatus::Failed);
        kernel::SetErrorText("the counts of the semaphore do not fit");
        return nullptr;
    }
    bool created = false;
    return Create(name, ObjectType::Semaphore, mustNotExist, initialCount, maximumCount, false, created,
                  status);
}

HANDLE CreateEvent(const std::string& name, bool initialState, bool mustNotExist, KernelStatus* status) {
    bool created = false;
    return Create(name, ObjectType::Event, mustNotExist, 0, 0, initialState, created, status);
}

HANDLE OpenMutex(const std::string& name, KernelStatus* status) {
    return Open(name, ObjectType::Mutex, status);
}

HANDLE OpenSemaphore(const std::string& name, KernelStatus* status) {
    return Open(name, ObjectType::Semaphore, status);
}

HANDLE OpenEvent(const std::string& name, KernelStatus* status) {
    return Open(name, ObjectType::Event, status);
}

namespace {

// Gives a 128 that said nothing of its own a text.
uint32_t Waited(uint32_t result) {
    if (result == WAIT_ABANDONED && kernel::ErrorText().empty()) kernel::SetErrorText("the wait failed");
    return result;
}

}  // namespace

uint32_t WaitForSingleObject(HANDLE handle, uint32_t milliseconds) {
    kernel::SetErrorText(std::string());
    Entry* e = Resolve(handle);
    if (!e) {
        kernel::SetErrorText("no such handle");
        return WAIT_ABANDONED;
    }
    switch (e->type) {
        case ObjectType::Mutex: return Waited(WaitMutex(e->object, milliseconds));
        case ObjectType::Semaphore: return Waited(WaitSemaphore(e->object, milliseconds));
        case ObjectType::Event: return Waited(WaitEvent(e->object, milliseconds));
    }
    return Waited(WAIT_ABANDONED);
}

uint32_t EventMark(HANDLE handle) {
    Entry* e = Resolve(handle);
    if (!e || e->type != ObjectType::Event) return 0;
    SharedObject* o = e->object;
    if (!LockState(o)) return 0;
    const uint32_t mark = o->pulses;
    UnlockState(o);
    return mark;
}

uint32_t WaitForEventSince(HANDLE handle, uint32_t milliseconds, uint32_t& mark) {
    kernel::SetErrorText(std::string());
    Entry* e = Resolve(handle);
    if (!e || e->type != ObjectType::Event) {
        kernel::SetErrorText("no such event");
        return WAIT_ABANDONED;
    }
    return Waited(WaitEvent(e->object, milliseconds, &mark));
}

bool ReleaseMutex(HANDLE handle) {
    Entry* e = Resolve(handle);
    if (!e || e->type != ObjectType::Mutex) return false;
    SharedObject* o = e->object;
    // Only the owner thread may release; the fields equal the caller only while it owns the mutex.
    if (Load(o->ownerPid) != MyPid() || Load(o->ownerTid) != MyTid() || o->recursion == 0)
        return false;
    if (--o->recursion == 0) {
        Store(o->ownerTid, 0);
        Store(o->ownerPid, 0);
    }
    return pthread_mutex_unlock(&o->lock) == 0;
}

bool ReleaseSemaphore(HANDLE handle, int32_t count, int32_t* previousCount) {
    Entry* e = Resolve(handle);
    if (!e || e->type != ObjectType::Semaphore || count <= 0) return false;
    SharedObject* o = e->object;
    if (!LockState(o)) return false;
    if (count > o->maximum - o->count) {
        UnlockState(o);
        return false;
    }
    if (previousCount) *previousCount = o->count;
    o->count += count;
    BumpAndWake(o);
    UnlockState(o);
    FutexWakeAll(&o->wakeSeq);
    return true;
}

bool SetEvent(HANDLE handle) {
    return ChangeEvent(handle, [](SharedObject* o) {
        // Releases the threads waiting now even when a reset follows before they run.
        ++o->pulses;
        o->signalled = 1;
        return true;
    });
}

bool ResetEvent(HANDLE handle) {
    return ChangeEvent(handle, [](SharedObject* o) {
        o->signalled = 0;
        return false;
    });
}

bool PulseEvent(HANDLE handle) {
    return ChangeEvent(handle, [](SharedObject* o) {
        ++o->pulses;
        o->signalled = 0;
        return true;
    });
}

bool CloseHandle(HANDLE handle) {
    Entry* e = Resolve(handle);
    if (!e) return false;
    handle->magic = 0;
    delete handle;
    Registry& reg = TheRegistry();
    std::lock_guard<std::mutex> lock(reg.lock);
    if (--e->handles == 0) {
        if (!e->named) {
            if (OwnedHere(e)) reg.keptUnnamed.push_back(e);
            else FreeEntry(e);
        }
        // Named entries stay listed so a later open in this process finds them; Sweep frees them.
    }
    Sweep(reg);
    return true;
}

}  // namespace PLATFORM
