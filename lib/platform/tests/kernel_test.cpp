/*
 * Tests the platform's kernel objects (mutexes, semaphores and events used through handles)
 * together with the file names that named objects get in the object folder. The fixture points the
 * registry entry KernelObjectDir at a fresh folder for each test, so tests never share objects or
 * leftover files. In-process cases run twice, once unnamed and once named, through the
 * value-parameterized suite. Cross-process cases start the helper program through
 * KERNELTEST::HelperProcess. They send it one command per line and read one answer per line, where
 * a wait answers "waiting" and then the numeric result: 0, 258 or 128, the Win32 values of
 * WAIT_OBJECT_0, WAIT_TIMEOUT and WAIT_ABANDONED.
 */
#include "platform/kernel.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "kernel_spawn.h"
#include "testsupport/registry_fixture.h"

using namespace PLATFORM;
using Clock = std::chrono::steady_clock;

namespace {

// Uses the steady clock, so a wall-clock change during a test cannot skew the bounds. Whole
// milliseconds are truncated, which is why lower bounds below leave about 10 ms of slack.
long long MillisSince(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// A folder that is missing or cannot be opened yields an empty set rather than an error. The tests
// that expect an empty folder rely on this.
std::set<std::string> ListFolder(const std::string& dir) {
    std::set<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d)) {
            std::string n = e->d_name;
            if (n != "." && n != "..") names.insert(n);
        }
        closedir(d);
    }
    return names;
}

// Gives a waiter that announced itself time to reach its sleep.
void LetWaiterSettle() { std::this_thread::sleep_for(std::chrono::milliseconds(200)); }

// Every test puts its objects into a folder of its own.
class KernelTest : public ::testing::Test {
protected:
    // The folder is only named here, not created. The library must make it on first use, which
    // FolderIsMadeForTheGroupOnly checks, and RefusesASymlinkedOrWorldWritableFolder puts a
    // symlink in its place before any object exists.
    void SetUp() override {
        objectDir_ = registry_.dir().file("kobj");
        registry_.setStandIn("KernelObjectDir", objectDir_);
    }

    // Built with the library's own KernelObjectFileName, so the test follows whatever encoding the
    // library uses rather than repeating it.
    std::string ObjectFile(const std::string& name) const {
        return objectDir_ + "/" + KernelObjectFileName(name);
    }

    TESTSUPPORT::TempRegistry registry_;
    std::string objectDir_;
};

// Runs each in-process case on an unnamed and on a named object.
class KernelObjectTest : public KernelTest, public ::testing::WithParamInterface<const char*> {
protected:
    // An empty name creates an unnamed object that has no file; "Global\\obj" creates one backed
    // by a file in the object folder.
    std::string Name() const { return GetParam(); }
};

// The generator gives the two cases readable names. gtest accepts only letters, digits and
// underscores in test names, so the backslash in the named case could not be used directly.
INSTANTIATE_TEST_SUITE_P(UnnamedAndNamed, KernelObjectTest, ::testing::Values("", "Global\\obj"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return std::string(*info.param ? "Named" : "Unnamed");
                         });

}  // namespace

// Letters, digits, '_' and '-' pass through unchanged; every other byte becomes '%' plus two
// uppercase hex digits. For example, ".." becomes "%2E%2E", so no name can refer to the parent
// folder, and "/" can never create a subfolder.
TEST(KernelNames, EveryNameBecomesOnePlainComponent) {
    struct Case {
        const char* name;
        const char* file;
    } cases[] = {
        {"Global\\UNIQUEFILENAME", "Global%5CUNIQUEFILENAME"},
        {"..", "%2E%2E"},
        {"../x", "%2E%2E%2Fx"},
        {"/", "%2F"},
        {"room 101_a-Z9", "room%20101_a-Z9"},
        {"\xC3\xA9\n", "%C3%A9%0A"},
    };
    // The original name is streamed after the check, so a failure shows which case broke.
    for (const Case& c : cases) EXPECT_EQ(KernelObjectFileName(c.name), c.file) << c.name;
}

// The 300-byte name and the 200 slashes, which escape to 600 bytes, are too long for a single file
// name. Each must shrink to at most 255 bytes: a prefix, a '.', and a 64-character digest.
TEST(KernelNames, LongNamesBecomePrefixAndDigest) {
    std::string a(300, 'a'), b = a + "b", slashes(200, '/');
    std::string fa = KernelObjectFileName(a), fb = KernelObjectFileName(b), fs = KernelObjectFileName(slashes);
    // The two names differ only at byte 301, far past any prefix, so only the digest can keep them
    // apart.
    EXPECT_NE(fa, fb);
    for (const std::string& f : {fa, fb, fs}) {
        EXPECT_LE(f.size(), 255u);
        // The first '.' is the separator, because a '.' in the prefix would have been escaped as
        // "%2E".
        size_t dot = f.find('.');
        ASSERT_NE(dot, std::string::npos) << f;
        EXPECT_EQ(f.size() - dot - 1, 64u) << f;
        EXPECT_EQ(f.find('/'), std::string::npos);
        // The prefix never ends inside an escape.
        for (size_t i = 0; i < dot; ++i) {
            if (f[i] == '%') {
                // A '%' at position i has its two hex digits at i+1 and i+2. Both must come before
                // the dot, so i+2 <= dot-1.
                EXPECT_LE(i + 2, dot - 1) << f;
            }
        }
    }
    // A plain name keeps its first 100 bytes as they are.
    EXPECT_EQ(fa.substr(0, 100), std::string(100, 'a'));
}

TEST_F(KernelTest, NamesWithPathCharactersStayInsideTheFolder) {
    // These seven names all differ, so each must map to a distinct file. The "." case is escaped
    // to "%2E" and is not taken as the folder itself.
    const std::vector<std::string> names{"..", "../escape", "/", "\\", "Global\\..\\..\\x", "a/../../b", "."};
    std::vector<HANDLE> handles;
    for (const std::string& n : names) {
        KernelStatus st = KernelStatus::Failed;
        HANDLE h = CreateMutex(n, false, false, &st);
        ASSERT_NE(h, nullptr) << n;
        EXPECT_EQ(st, KernelStatus::Created) << n;   // each its own object
        handles.push_back(h);
    }
    std::set<std::string> files = ListFolder(objectDir_);
    // One file for each object, plus the ".guard" file the library keeps in the folder.
    EXPECT_EQ(files.size(), names.size() + 1);   // the objects and the guard
    for (const std::string& n : names) EXPECT_EQ(files.count(KernelObjectFileName(n)), 1u) << n;
    // The parent holds only the object folder and the registry file, so no name escaped upwards.
    EXPECT_EQ(ListFolder(registry_.dir().path()), (std::set<std::string>{"kobj", "registry.ini"}));
    for (HANDLE h : handles) EXPECT_TRUE(CloseHandle(h));
    // Closing the last handle of each object removes its file; only the guard remains.
    EXPECT_EQ(ListFolder(objectDir_), std::set<std::string>{".guard"});
}

TEST_F(KernelTest, FolderIsMadeForTheGroupOnly) {
    // A umask of 027 would take group write away. The expected modes 0770 and 0660 show that the
    // library sets modes explicitly. The umask is process-wide, so it is restored right after the
    // create.
    mode_t old = umask(027);
    HANDLE h = CreateMutex("Global\\m", false);
    umask(old);
    ASSERT_NE(h, nullptr);
    struct stat sb;
    ASSERT_EQ(stat(objectDir_.c_str(), &sb), 0);
    EXPECT_EQ(sb.st_mode & 07777, 0770u);
    ASSERT_EQ(stat(ObjectFile("Global\\m").c_str(), &sb), 0);
    EXPECT_EQ(sb.st_mode & 07777, 0660u);
    CloseHandle(h);
}

TEST_F(KernelTest, RefusesASymlinkedOrWorldWritableFolder) {
    // The link target is itself a valid 0770 folder, so the only reason to refuse is that the
    // object folder is a symbolic link.
    std::string real = registry_.dir().file("real");
    ASSERT_EQ(mkdir(real.c_str(), 0770), 0);
    ASSERT_EQ(symlink(real.c_str(), objectDir_.c_str()), 0);
    KernelStatus st = KernelStatus::Created;
    EXPECT_EQ(CreateEvent("Global\\e", false, false, &st), nullptr);
    EXPECT_EQ(st, KernelStatus::BadDirectory);
    EXPECT_EQ(KernelErrorText(), "the kernel object folder " + objectDir_ + " is a symbolic link");
    // Nothing may have been created through the link.
    EXPECT_TRUE(ListFolder(real).empty());

    ASSERT_EQ(unlink(objectDir_.c_str()), 0);
    // mkdir is subject to the umask, so the world-writable mode is applied afterwards with chmod.
    ASSERT_EQ(mkdir(objectDir_.c_str(), 0700), 0);
    ASSERT_EQ(chmod(objectDir_.c_str(), 0777), 0);
    st = KernelStatus::Created;
    // Both creating and opening check the folder, so both are refused with BadDirectory.
    EXPECT_EQ(CreateSemaphore("Global\\s", 0, 10, false, &st), nullptr);
    EXPECT_EQ(st, KernelStatus::BadDirectory);
    EXPECT_EQ(OpenSemaphore("Global\\s", &st), nullptr);
    EXPECT_EQ(st, KernelStatus::BadDirectory);
    EXPECT_EQ(KernelErrorText(), "the kernel object folder " + objectDir_ + " is writable by others");

    // A create that gives a handle leaves no text behind.
    ASSERT_EQ(chmod(objectDir_.c_str(), 0770), 0);
    // With the mode back at 0770 the same create succeeds, and the earlier error text is cleared.
    HANDLE h = CreateSemaphore("Global\\s", 0, 10, false, &st);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(KernelErrorText(), "");
    CloseHandle(h);
}

TEST_F(KernelTest, NameOfAnotherTypeOrOfNoObject) {
    HANDLE m = CreateMutex("Global\\x", false);
    ASSERT_NE(m, nullptr);
    KernelStatus st = KernelStatus::Created;
    // The name already belongs to a mutex, so asking for an event or a semaphore under it reports
    // WrongType instead of creating a second object.
    EXPECT_EQ(CreateEvent("Global\\x", false, false, &st), nullptr);
    EXPECT_EQ(st, KernelStatus::WrongType);
    EXPECT_EQ(KernelErrorText(), "the name belongs to an object of another type");
    EXPECT_EQ(OpenSemaphore("Global\\x", &st), nullptr);
    EXPECT_EQ(st, KernelStatus::WrongType);
    // The third argument asks for a new object only, so an existing mutex of the right type gives
    // AlreadyExists. Without it, the create opens the existing one and reports Opened.
    EXPECT_EQ(CreateMutex("Global\\x", false, true, &st), nullptr);
    EXPECT_EQ(st, KernelStatus::AlreadyExists);
    HANDLE again = CreateMutex("Global\\x", false, false, &st);
    EXPECT_NE(again, nullptr);
    EXPECT_EQ(st, KernelStatus::Opened);
    EXPECT_EQ(OpenMutex("Global\\none", &st), nullptr);
    EXPECT_EQ(st, KernelStatus::NotFound);
    // An empty name has no object to open; the status is not checked here.
    EXPECT_EQ(OpenMutex("", &st), nullptr);
    CloseHandle(again);
    CloseHandle(m);
}

TEST_F(KernelTest, NoHandleAnswersAtOnce) {
    auto start = Clock::now();
    // A null handle returns WAIT_ABANDONED at once, even with INFINITE. The one-second bound
    // catches a wait that blocks instead.
    EXPECT_EQ(WaitForSingleObject(nullptr, INFINITE), WAIT_ABANDONED);
    EXPECT_LT(MillisSince(start), 1000);
    EXPECT_FALSE(ReleaseMutex(nullptr));
    EXPECT_FALSE(ReleaseSemaphore(nullptr, 1));
    EXPECT_FALSE(SetEvent(nullptr));
    EXPECT_FALSE(PulseEvent(nullptr));
    EXPECT_FALSE(CloseHandle(nullptr));
}

TEST_P(KernelObjectTest, MutexIsRecursiveForItsOwnerOnly) {
    HANDLE h = CreateMutex(Name(), false);
    ASSERT_NE(h, nullptr);
    // Each std::async(launch::async) call runs on a new thread, and get() waits for it. The lambda
    // releases the mutex whenever it got it, so the probe leaves the owner state as it was.
    auto otherWait = [h](uint32_t ms) { return std::async(std::launch::async, [=] {
        uint32_t r = WaitForSingleObject(h, ms);
        if (r == WAIT_OBJECT_0) ReleaseMutex(h);
        return r;
    }).get(); };
    auto otherRelease = [h] { return std::async(std::launch::async, [=] { return ReleaseMutex(h); }).get(); };

    // The same thread takes the mutex twice without blocking, so it must release it twice.
    EXPECT_EQ(WaitForSingleObject(h, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(h, 0), WAIT_OBJECT_0);
    EXPECT_EQ(otherWait(0), WAIT_TIMEOUT);
    EXPECT_FALSE(otherRelease());               // not the owner: nothing changes
    EXPECT_TRUE(ReleaseMutex(h));
    EXPECT_EQ(otherWait(0), WAIT_TIMEOUT);      // still held once
    EXPECT_TRUE(ReleaseMutex(h));
    // A third release fails: the two takes have been matched.
    EXPECT_FALSE(ReleaseMutex(h));
    EXPECT_EQ(otherWait(0), WAIT_OBJECT_0);
    CloseHandle(h);
}

TEST_P(KernelObjectTest, MutexTimedWaitRunsOutWhileHeldByAnotherThread) {
    HANDLE h = CreateMutex(Name(), false);
    ASSERT_NE(h, nullptr);
    // The locked promise makes sure the holder owns the mutex before timing starts. The done
    // promise keeps it owning until the timed wait is over.
    std::promise<void> locked, done;
    std::thread holder([&] {
        WaitForSingleObject(h, INFINITE);
        locked.set_value();
        done.get_future().wait();
        ReleaseMutex(h);
    });
    locked.get_future().wait();
    auto start = Clock::now();
    EXPECT_EQ(WaitForSingleObject(h, 300), WAIT_TIMEOUT);
    long long took = MillisSince(start);
    // 300 ms requested; 290 allows for truncation in MillisSince.
    EXPECT_GE(took, 290);
    EXPECT_LT(took, 5000);
    done.set_value();
    holder.join();
    start = Clock::now();
    EXPECT_EQ(WaitForSingleObject(h, 1000), WAIT_OBJECT_0);
    // Once the holder has released, the wait must succeed quickly rather than sit out the 1000 ms.
    EXPECT_LT(MillisSince(start), 500);
    ReleaseMutex(h);
    CloseHandle(h);
}

TEST_P(KernelObjectTest, MutexOfAnEndedThreadIsReportedAbandonedAndReleased) {
    HANDLE h = CreateMutex(Name(), false);
    ASSERT_NE(h, nullptr);
    std::thread([h] { WaitForSingleObject(h, INFINITE); }).join();   // ends owning it
    // The ending thread never released the mutex, so the next wait reports it abandoned.
    EXPECT_EQ(WaitForSingleObject(h, 2000), WAIT_ABANDONED);
    // Not left owned by the caller that saw 128: another thread takes it at once.
    uint32_t other = std::async(std::launch::async, [h] {
        uint32_t r = WaitForSingleObject(h, 0);
        if (r == WAIT_OBJECT_0) ReleaseMutex(h);
        return r;
    }).get();
    EXPECT_EQ(other, WAIT_OBJECT_0);
    // The main thread does not own the mutex after the abandoned result, so its release fails. It
    // must take the mutex with a new wait first.
    EXPECT_FALSE(ReleaseMutex(h));
    EXPECT_EQ(WaitForSingleObject(h, 0), WAIT_OBJECT_0);
    EXPECT_TRUE(ReleaseMutex(h));
    CloseHandle(h);
}

TEST_P(KernelObjectTest, SemaphoreCountsUpToItsMaximum) {
    HANDLE h = CreateSemaphore(Name(), 0, 3);
    ASSERT_NE(h, nullptr);
    int32_t previous = -1;
    // The count goes from 0 to 2, so previous is 0.
    EXPECT_TRUE(ReleaseSemaphore(h, 2, &previous));
    EXPECT_EQ(previous, 0);
    EXPECT_FALSE(ReleaseSemaphore(h, 2, &previous));   // would pass 3: nothing changes
    EXPECT_FALSE(ReleaseSemaphore(h, 0));
    EXPECT_FALSE(ReleaseSemaphore(h, -1));
    // The count goes from 2 to 3, exactly the maximum; one more release is refused.
    EXPECT_TRUE(ReleaseSemaphore(h, 1, &previous));
    EXPECT_EQ(previous, 2);
    EXPECT_FALSE(ReleaseSemaphore(h, 1));
    // Each zero-time wait takes one of the three units. A fourth then has to wait out its 100 ms.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(WaitForSingleObject(h, 0), WAIT_OBJECT_0);
    auto start = Clock::now();
    EXPECT_EQ(WaitForSingleObject(h, 100), WAIT_TIMEOUT);
    EXPECT_GE(MillisSince(start), 90);
    CloseHandle(h);

    // For the named case this reuses the name just closed. The object ended with its last handle,
    // so the create starts again with count 0.
    HANDLE d = CreateSemaphore(Name(), 0);   // maximum 200 when none is given
    ASSERT_NE(d, nullptr);
    EXPECT_TRUE(ReleaseSemaphore(d, 200));
    EXPECT_FALSE(ReleaseSemaphore(d, 1));
    CloseHandle(d);
    // An initial count of 5 is above the maximum of 4, so the create is refused.
    EXPECT_EQ(CreateSemaphore(Name(), 5, 4), nullptr);
}

TEST_P(KernelObjectTest, SemaphoreReleaseWakesAWaiter) {
    HANDLE h = CreateSemaphore(Name(), 0, 10);
    ASSERT_NE(h, nullptr);
    auto waiter = std::async(std::launch::async, [h] { return WaitForSingleObject(h, 10000); });
    LetWaiterSettle();
    EXPECT_TRUE(ReleaseSemaphore(h, 1));
    EXPECT_EQ(waiter.get(), WAIT_OBJECT_0);
    // The waiter took the only unit, so none is left.
    EXPECT_EQ(WaitForSingleObject(h, 0), WAIT_TIMEOUT);
    CloseHandle(h);
}

TEST_P(KernelObjectTest, EventStaysSetUntilResetAndPulseWakesOnlyCurrentWaiters) {
    HANDLE h = CreateEvent(Name(), false);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(WaitForSingleObject(h, 0), WAIT_TIMEOUT);
    EXPECT_TRUE(SetEvent(h));
    EXPECT_EQ(WaitForSingleObject(h, 0), WAIT_OBJECT_0);
    // The event stays set across waits until ResetEvent; a wait does not clear it.
    EXPECT_EQ(WaitForSingleObject(h, 0), WAIT_OBJECT_0);   // manual reset
    EXPECT_TRUE(ResetEvent(h));
    EXPECT_EQ(WaitForSingleObject(h, 0), WAIT_TIMEOUT);

    std::vector<std::future<uint32_t>> waiters;
    for (int i = 0; i < 3; ++i)
        waiters.push_back(std::async(std::launch::async, [h] { return WaitForSingleObject(h, 10000); }));
    // The waiters need time to block first, because a pulse only wakes threads already waiting.
    LetWaiterSettle();
    EXPECT_TRUE(PulseEvent(h));
    for (auto& w : waiters) EXPECT_EQ(w.get(), WAIT_OBJECT_0);
    auto start = Clock::now();
    EXPECT_EQ(WaitForSingleObject(h, 100), WAIT_TIMEOUT);   // the pulse did not stay
    EXPECT_GE(MillisSince(start), 90);
    CloseHandle(h);
}

TEST_P(KernelObjectTest, AWaitSinceAMarkSeesAPulseThatCameBetweenTwoWaits) {
    HANDLE h = CreateEvent(Name(), false);
    ASSERT_NE(h, nullptr);
    // The mark records the event's state at this point. WaitForEventSince succeeds if the event
    // was signalled after the mark and advances the mark, which is passed by reference.
    uint32_t mark = EventMark(h);
    EXPECT_EQ(WaitForEventSince(h, 0, mark), WAIT_TIMEOUT);
    EXPECT_TRUE(PulseEvent(h));                                 // nobody waits right now
    EXPECT_EQ(WaitForSingleObject(h, 0), WAIT_TIMEOUT);         // a plain wait has missed it
    EXPECT_EQ(WaitForEventSince(h, 0, mark), WAIT_OBJECT_0);    // the marked wait has not
    EXPECT_EQ(WaitForEventSince(h, 0, mark), WAIT_TIMEOUT);     // the mark moved on
    // A pulse while the marked wait blocks still wakes it.
    auto waiter = std::async(std::launch::async, [h, &mark] { return WaitForEventSince(h, 10000, mark); });
    LetWaiterSettle();
    EXPECT_TRUE(PulseEvent(h));
    EXPECT_EQ(waiter.get(), WAIT_OBJECT_0);
    uint32_t none = 0;
    EXPECT_EQ(WaitForEventSince(nullptr, 0, none), WAIT_ABANDONED);
    CloseHandle(h);
}

TEST_P(KernelObjectTest, SetReleasesTheWaitersOfThatMomentEvenWhenResetAtOnce) {
    HANDLE h = CreateEvent(Name(), false);
    ASSERT_NE(h, nullptr);
    std::vector<std::future<uint32_t>> waiters;
    for (int i = 0; i < 3; ++i)
        waiters.push_back(std::async(std::launch::async, [h] { return WaitForSingleObject(h, 2000); }));
    LetWaiterSettle();
    EXPECT_TRUE(SetEvent(h));
    // The reset comes right after the set, so the waiters can only succeed if the set released
    // them as it happened.
    EXPECT_TRUE(ResetEvent(h));
    for (auto& w : waiters) EXPECT_EQ(w.get(), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(h, 0), WAIT_TIMEOUT);   // a wait begun after the reset is not
    CloseHandle(h);
}

// ---- Across processes -------------------------------------------------------------------------

TEST_F(KernelTest, CreateNewFailsAgainstALiveHolderAndSharingWorks) {
    const std::string name = "Global\\UNIQUEFILENAME";
    // KERNEL_TEST_HELPER is used as the path of the helper program.
    KERNELTEST::HelperProcess other(KERNEL_TEST_HELPER);
    ASSERT_TRUE(other.Running());
    // "Created 1" means the helper made the mutex and holds a handle to it.
    ASSERT_EQ(other.Ask("create-mutex " + name), "Created 1");

    KernelStatus st = KernelStatus::Created;
    EXPECT_EQ(CreateMutex(name, false, true, &st), nullptr);
    EXPECT_EQ(st, KernelStatus::AlreadyExists);
    HANDLE h = CreateMutex(name, false, false, &st);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(st, KernelStatus::Opened);

    // Ask returns the first line, "waiting"; ReadLine then reads the wait's result, where 0 means
    // the helper now owns the mutex.
    ASSERT_EQ(other.Ask("wait 0"), "waiting");
    ASSERT_EQ(other.ReadLine(), "0");
    auto start = Clock::now();
    EXPECT_EQ(WaitForSingleObject(h, 500), WAIT_TIMEOUT);
    EXPECT_GE(MillisSince(start), 490);
    // Ownership belongs to the helper process, so a release from this process fails.
    EXPECT_FALSE(ReleaseMutex(h));                 // held by the other process
    EXPECT_EQ(other.Ask("release-mutex"), "1");
    EXPECT_EQ(WaitForSingleObject(h, 0), WAIT_OBJECT_0);
    ASSERT_EQ(other.Ask("wait 100"), "waiting");
    // The helper now waits while this process owns the mutex: 258 means it timed out.
    EXPECT_EQ(other.ReadLine(), "258");
    EXPECT_TRUE(ReleaseMutex(h));
    CloseHandle(h);
}

TEST_F(KernelTest, OwnerProcessDyingAbandonsTheMutexOnce) {
    const std::string name = "Global\\trace.ltt";
    HANDLE h = CreateMutex(name, false);
    ASSERT_NE(h, nullptr);
    KERNELTEST::HelperProcess owner(KERNEL_TEST_HELPER);
    // The mutex was created here, so the helper only opens it.
    ASSERT_EQ(owner.Ask("open-mutex " + name), "Opened 1");
    ASSERT_EQ(owner.Ask("wait 0"), "waiting");
    ASSERT_EQ(owner.ReadLine(), "0");

    // A waiter already blocked when the owner dies.
    auto waiter = std::async(std::launch::async, [h] { return WaitForSingleObject(h, 10000); });
    LetWaiterSettle();
    auto start = Clock::now();
    // Kill sends SIGKILL, so the helper never releases the mutex; the blocked waiter must learn of
    // this within 5 seconds.
    owner.Kill();
    EXPECT_EQ(waiter.get(), WAIT_ABANDONED);
    EXPECT_LT(MillisSince(start), 5000);

    // Released again before 128 came back: usable by anyone, here by another process.
    KERNELTEST::HelperProcess next(KERNEL_TEST_HELPER);
    ASSERT_EQ(next.Ask("open-mutex " + name), "Opened 1");
    ASSERT_EQ(next.Ask("wait 1000"), "waiting");
    EXPECT_EQ(next.ReadLine(), "0");
    // The helper's "exit" leaves without closing or answering, so the pipe reaches end of file.
    // The mutex it took is left owned by a dead process.
    EXPECT_EQ(next.Ask("exit"), "<eof>");   // ends holding it: the next wait sees it abandoned
    EXPECT_EQ(WaitForSingleObject(h, 5000), WAIT_ABANDONED);
    // The abandoned result did not leave the mutex owned here, so a second wait is needed to own
    // it before releasing.
    EXPECT_EQ(WaitForSingleObject(h, 0), WAIT_OBJECT_0);
    EXPECT_TRUE(ReleaseMutex(h));
    CloseHandle(h);
}

TEST_F(KernelTest, SemaphoreAtItsMaximumRefusesAReleaseFromAnotherProcess) {
    const std::string name = "Global\\isi-task-1";
    KERNELTEST::HelperProcess service(KERNEL_TEST_HELPER);
    // Initial count 0, maximum 2.
    ASSERT_EQ(service.Ask("create-sem " + name + " 0 2"), "Created 1");
    KernelStatus st = KernelStatus::Failed;
    HANDLE h = OpenSemaphore(name, &st);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(st, KernelStatus::Opened);
    // This release fills the semaphore to its maximum of 2. The helper's release of one more is
    // then refused with "0".
    EXPECT_TRUE(ReleaseSemaphore(h, 2));
    EXPECT_EQ(service.Ask("release-sem 1"), "0");
    ASSERT_EQ(service.Ask("wait 0"), "waiting");
    EXPECT_EQ(service.ReadLine(), "0");
    // After the helper took one unit, its release succeeds and reports a previous count of 1.
    EXPECT_EQ(service.Ask("release-sem 1"), "1 1");

    // A waiter in the other process is woken by a release here.
    ASSERT_EQ(service.Ask("wait 0"), "waiting");
    // These two zero-time waits empty the semaphore, so the helper's next wait must block until a
    // release arrives from this process.
    ASSERT_EQ(service.ReadLine(), "0");
    ASSERT_EQ(service.Ask("wait 0"), "waiting");
    ASSERT_EQ(service.ReadLine(), "0");
    ASSERT_EQ(service.Ask("wait 10000"), "waiting");
    LetWaiterSettle();
    EXPECT_TRUE(ReleaseSemaphore(h, 1));
    EXPECT_EQ(service.ReadLine(), "0");
    CloseHandle(h);
}

TEST_F(KernelTest, EventCreatedInAnotherProcessIsTheSameEvent) {
    const std::string name = "Global\\SOCKPROBE_SHUTDOWN";
    KERNELTEST::HelperProcess other(KERNEL_TEST_HELPER);
    ASSERT_EQ(other.Ask("create-event " + name), "Created 1");
    KernelStatus st = KernelStatus::Failed;
    HANDLE h = CreateEvent(name, false, false, &st);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(st, KernelStatus::Opened);
    EXPECT_TRUE(SetEvent(h));
    ASSERT_EQ(other.Ask("wait 0"), "waiting");
    EXPECT_EQ(other.ReadLine(), "0");
    // A reset in the helper clears the state set here, so both sides see one event.
    EXPECT_EQ(other.Ask("reset"), "1");
    EXPECT_EQ(WaitForSingleObject(h, 0), WAIT_TIMEOUT);
    CloseHandle(h);
}

TEST_F(KernelTest, PulseWakesOnlyTheWaitersOfThatMoment) {
    const std::string name = "Global\\ROOMSEEDSERVER_SHUTDOWN";
    HANDLE h = CreateEvent(name, false);
    ASSERT_NE(h, nullptr);
    KERNELTEST::HelperProcess early(KERNEL_TEST_HELPER), late(KERNEL_TEST_HELPER);
    ASSERT_EQ(early.Ask("open-event " + name), "Opened 1");
    ASSERT_EQ(late.Ask("open-event " + name), "Opened 1");
    ASSERT_EQ(early.Ask("wait 10000"), "waiting");
    LetWaiterSettle();
    EXPECT_TRUE(PulseEvent(h));
    EXPECT_EQ(early.ReadLine(), "0");
    // The late helper starts waiting only after the pulse, so its wait runs out: 258.
    ASSERT_EQ(late.Ask("wait 300"), "waiting");
    EXPECT_EQ(late.ReadLine(), "258");
    CloseHandle(h);
}

TEST_F(KernelTest, ObjectEndsWithItsLastHolder) {
    const std::string name = "Global\\taskspbxlink-7";
    KERNELTEST::HelperProcess service(KERNEL_TEST_HELPER);
    ASSERT_EQ(service.Ask("create-sem " + name + " 5 10"), "Created 1");
    HANDLE h = OpenSemaphore(name);
    ASSERT_NE(h, nullptr);
    EXPECT_TRUE(CloseHandle(h));
    // With both handles closed the object ends, and its file is removed as well.
    EXPECT_EQ(service.Ask("close"), "1");
    KernelStatus st = KernelStatus::Created;
    EXPECT_EQ(OpenSemaphore(name, &st), nullptr);
    EXPECT_EQ(st, KernelStatus::NotFound);
    EXPECT_EQ(ListFolder(objectDir_).count(KernelObjectFileName(name)), 0u);

    // A holder that dies leaves its file behind, but no object: the next create starts anew.
    ASSERT_EQ(service.Ask("create-sem " + name + " 5 10"), "Created 1");
    // The killed helper never closes its handle. Its file may stay, but an open must still report
    // NotFound.
    service.Kill();
    EXPECT_EQ(OpenSemaphore(name, &st), nullptr);
    EXPECT_EQ(st, KernelStatus::NotFound);
    ASSERT_EQ(service.Running(), false);
    KERNELTEST::HelperProcess again(KERNEL_TEST_HELPER);
    ASSERT_EQ(again.Ask("create-sem " + name + " 5 10"), "Created 1");
    again.Kill();
    // Asking for a new object succeeds despite the leftover file, and the count starts at 0, not
    // at the dead helper's 5.
    h = CreateSemaphore(name, 0, 10, true, &st);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(st, KernelStatus::Created);
    EXPECT_EQ(WaitForSingleObject(h, 0), WAIT_TIMEOUT);   // the old count is gone
    CloseHandle(h);
}

TEST_F(KernelTest, AWaiterThatDiesDoesNotHoldUpSignallers) {
    const std::string ev = "Global\\activity_thread_stop_1", sem = "Global\\TESSMAIL_SEND_QUEUE";
    HANDLE e = CreateEvent(ev, false);
    HANDLE s = CreateSemaphore(sem, 0, 10);
    ASSERT_NE(e, nullptr);
    ASSERT_NE(s, nullptr);
    // Three rounds show that each dead waiter leaves no lasting trace that blocks later signals.
    for (int round = 0; round < 3; ++round) {
        KERNELTEST::HelperProcess doomed(KERNEL_TEST_HELPER), live(KERNEL_TEST_HELPER);
        ASSERT_EQ(doomed.Ask("open-event " + ev), "Opened 1");
        ASSERT_EQ(doomed.Ask("wait 60000"), "waiting");
        LetWaiterSettle();
        doomed.Kill();
        ASSERT_EQ(live.Ask("open-event " + ev), "Opened 1");
        ASSERT_EQ(live.Ask("wait 10000"), "waiting");
        LetWaiterSettle();
        // The signals run on another thread and the test allows 5 seconds, so a signaller stuck on
        // the dead waiter fails the test instead of hanging the main thread.
        auto signaller = std::async(std::launch::async, [e] { return PulseEvent(e) && SetEvent(e) && ResetEvent(e); });
        ASSERT_EQ(signaller.wait_for(std::chrono::seconds(5)), std::future_status::ready) << round;
        EXPECT_TRUE(signaller.get());
        EXPECT_EQ(live.ReadLine(), "0") << round;

        ASSERT_EQ(doomed.Running(), false);
        KERNELTEST::HelperProcess doomedToo(KERNEL_TEST_HELPER);
        ASSERT_EQ(doomedToo.Ask("open-sem " + sem), "Opened 1");
        ASSERT_EQ(doomedToo.Ask("wait 60000"), "waiting");
        LetWaiterSettle();
        // The semaphore waiter is killed before the release, so the released unit must still be
        // there for this process's zero-time wait.
        doomedToo.Kill();
        EXPECT_TRUE(ReleaseSemaphore(s, 1));
        EXPECT_EQ(WaitForSingleObject(s, 0), WAIT_OBJECT_0) << round;
    }
    CloseHandle(e);
    CloseHandle(s);
}

TEST_F(KernelTest, MutexClosedByItsOwnerStaysOwnedUntilTheOwnerEnds) {
    const std::string name = "Global\\kept";
    KERNELTEST::HelperProcess other(KERNEL_TEST_HELPER);
    ASSERT_EQ(other.Ask("create-mutex " + name), "Created 1");
    std::promise<void> closed, finish;
    std::thread owner([&] {
        HANDLE h = OpenMutex(name);
        WaitForSingleObject(h, INFINITE);
        // Closing a handle does not release ownership. The mutex stays owned until the owning
        // thread ends, so the helper's zero-time wait gets 258.
        CloseHandle(h);   // the thread still owns it
        closed.set_value();
        finish.get_future().wait();
    });
    closed.get_future().wait();
    ASSERT_EQ(other.Ask("wait 0"), "waiting");
    EXPECT_EQ(other.ReadLine(), "258");
    finish.set_value();
    owner.join();
    ASSERT_EQ(other.Ask("wait 5000"), "waiting");
    // The owner thread ended without releasing, so the helper sees 128. Its next zero-time wait
    // then takes the mutex with 0.
    EXPECT_EQ(other.ReadLine(), "128");
    ASSERT_EQ(other.Ask("wait 0"), "waiting");
    EXPECT_EQ(other.ReadLine(), "0");

    // The same for an unnamed one; later calls free what was kept for the ended owner.
    std::thread([] {
        // The unnamed mutex is closed while its thread still owns it, and the thread then ends.
        HANDLE h = CreateMutex("", false);
        WaitForSingleObject(h, INFINITE);
        CloseHandle(h);
    }).join();
    // A new unnamed mutex is a separate object, so this thread can take it and release it at once.
    HANDLE h = CreateMutex("", false);
    EXPECT_EQ(WaitForSingleObject(h, 0), WAIT_OBJECT_0);
    EXPECT_TRUE(ReleaseMutex(h));
    EXPECT_TRUE(CloseHandle(h));
}
