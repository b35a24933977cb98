#include "foundation/semaphore.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <thread>

#include "kernel_spawn.h"
#include "testsupport/registry_fixture.h"

using namespace SEMAPHORE;
using Clock = std::chrono::steady_clock;

namespace {

// Whole milliseconds since start, truncated; used to show a wait returned at once or ran its full
// time.
long long MillisSince(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

class SemaphoreTest : public ::testing::Test {
protected:
    // Points the KernelObjectDir registry setting at a kobj path inside this test's temporary
    // directory, so each test's named objects live in a folder of their own.
    void SetUp() override {
        objectDir_ = registry_.dir().file("kobj");
        registry_.setStandIn("KernelObjectDir", objectDir_);
    }

    // Makes every named object fail: the folder becomes a symlink.
    void BreakFolder() {
        // The symlink is made at objectDir_ itself, so that path must not exist yet; the real
        // folder is only its target.
        std::string real = registry_.dir().file("real");
        ASSERT_EQ(mkdir(real.c_str(), 0770), 0);
        ASSERT_EQ(symlink(real.c_str(), objectDir_.c_str()), 0);
    }

    TESTSUPPORT::TempRegistry registry_;
    std::string objectDir_;
};

}  // namespace

TEST_F(SemaphoreTest, MutexStartsUnnamedAndCreateReportsWhetherAHandleIsHeld) {
    // A default Mutex already holds an unnamed handle that can be taken and released; Create with
    // an empty name keeps a handle and reports true.
    Mutex m;
    EXPECT_NE(m.Handle(), nullptr);
    EXPECT_EQ(m.Lock(0), 0u);
    m.Unlock();
    EXPECT_TRUE(m.Create("", false));
    EXPECT_NE(m.Handle(), nullptr);

    BreakFolder();
    auto start = Clock::now();
    // With the folder broken, a named Create fails, drops the earlier handle, and Lock then
    // answers 128 at once instead of waiting forever.
    EXPECT_FALSE(m.Create("UNIQUEFILENAME", true));   // failed for another reason: false, no handle
    EXPECT_EQ(m.Handle(), nullptr);
    EXPECT_EQ(m.Lock(PLATFORM::INFINITE), 128u);
    EXPECT_LT(MillisSince(start), 1000);
    m.Unlock();   // nothing to release
}

TEST_F(SemaphoreTest, CreateMustNotExistAgainstAnotherProcessAndSharing) {
    KERNELTEST::HelperProcess other(KERNEL_TEST_HELPER);
    ASSERT_EQ(other.Ask("create-mutex Global\\UNIQUEFILENAME"), "Created 1");

    Mutex m;
    // Passing false refuses the mutex another process already made, leaving no handle so Lock
    // gives 128; passing true opens that same mutex.
    EXPECT_FALSE(m.Create("UNIQUEFILENAME", false));
    EXPECT_EQ(m.Handle(), nullptr);
    EXPECT_EQ(m.Lock(0), 128u);

    ASSERT_TRUE(m.Create("UNIQUEFILENAME", true));
    // The helper takes the mutex here, so the wait below must run its full second and give 258,
    // then succeed once the helper releases it.
    ASSERT_EQ(other.Ask("wait 0"), "waiting");
    ASSERT_EQ(other.ReadLine(), "0");
    auto start = Clock::now();
    EXPECT_EQ(m.Lock(1000), 258u);
    EXPECT_GE(MillisSince(start), 990);
    EXPECT_EQ(other.Ask("release-mutex"), "1");
    EXPECT_EQ(m.Lock(1000), 0u);
    m.Unlock();
}

TEST_F(SemaphoreTest, AbandonedMutexGives128AndIsNotLeftOwned) {
    KERNELTEST::HelperProcess owner(KERNEL_TEST_HELPER), next(KERNEL_TEST_HELPER);
    ASSERT_EQ(owner.Ask("create-mutex Global\\UNIQUEFILENAME"), "Created 1");
    ASSERT_EQ(owner.Ask("wait 0"), "waiting");
    ASSERT_EQ(owner.ReadLine(), "0");
    Mutex m;
    // Opened while the owner holds it; the owner then exits without releasing.
    ASSERT_TRUE(m.Create("UNIQUEFILENAME"));
    EXPECT_EQ(owner.Ask("exit"), "<eof>");
    EXPECT_EQ(m.Lock(5000), 128u);
    // A caller that takes 128 for a failure never unlocks: another process must still get it.
    ASSERT_EQ(next.Ask("open-mutex Global\\UNIQUEFILENAME"), "Opened 1");
    ASSERT_EQ(next.Ask("wait 1000"), "waiting");
    EXPECT_EQ(next.ReadLine(), "0");
}

TEST_F(SemaphoreTest, AutoLockHoldsNamePlusSuffixForItsScope) {
    // The name is the two parts joined, so the helper opens Global\\AB.
    auto first = std::make_unique<MutexAutoLock>("A", "B");
    EXPECT_TRUE(first->IsLocked());

    KERNELTEST::HelperProcess other(KERNEL_TEST_HELPER);
    ASSERT_EQ(other.Ask("open-mutex Global\\AB"), "Opened 1");
    ASSERT_EQ(other.Ask("wait 0"), "waiting");
    // 258 shows the helper cannot take it while first is alive.
    EXPECT_EQ(other.ReadLine(), "258");

    std::atomic<bool> secondIn{false};
    // The thread blocks on the same name although it is in this process, so the lock shuts out
    // other threads too; after 300 ms it must still be outside.
    std::thread second([&] {
        MutexAutoLock lock("AB");
        secondIn = lock.IsLocked();
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(secondIn.load());
    // Destroying first releases the mutex; the thread then locks it and releases it again when its
    // lock leaves scope, which the helper's final 0 confirms.
    first.reset();
    second.join();
    EXPECT_TRUE(secondIn.load());
    ASSERT_EQ(other.Ask("wait 0"), "waiting");
    EXPECT_EQ(other.ReadLine(), "0");
}

TEST_F(SemaphoreTest, AutoLockTakesAMutexItsOwnerAbandoned) {
    KERNELTEST::HelperProcess owner(KERNEL_TEST_HELPER), other(KERNEL_TEST_HELPER);
    ASSERT_EQ(owner.Ask("create-mutex Global\\10_"), "Created 1");
    ASSERT_EQ(owner.Ask("wait 0"), "waiting");
    ASSERT_EQ(owner.ReadLine(), "0");
    ASSERT_EQ(other.Ask("open-mutex Global\\10_"), "Opened 1");
    std::promise<void> dying;
    // The killer waits for the promise so its 200 ms delay starts just before the lock below is
    // tried; the owner is then made to exit while still holding.
    std::thread killer([&] {
        dying.get_future().wait();
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        owner.Send("exit");
    });
    dying.set_value();
    {
        MutexAutoLock lock("10", "_");   // waits for the owner, which dies holding it
        // IsLocked is true although the wait ended by abandonment.
        EXPECT_TRUE(lock.IsLocked());
        ASSERT_EQ(other.Ask("wait 0"), "waiting");
        // 258 shows this process now holds the mutex.
        EXPECT_EQ(other.ReadLine(), "258");
    }
    killer.join();
    // After the scope ends the helper can take it, so the abandoned mutex was released.
    ASSERT_EQ(other.Ask("wait 0"), "waiting");
    EXPECT_EQ(other.ReadLine(), "0");
}

TEST_F(SemaphoreTest, AutoLockThatCannotLockSaysSo) {
    BreakFolder();
    // Without a working folder the lock fails rather than blocking, and reports it.
    MutexAutoLock lock("trace", ".ltt");
    EXPECT_FALSE(lock.IsLocked());
    EXPECT_EQ(lock.Handle(), nullptr);
}

TEST_F(SemaphoreTest, SemaphoreOpenOnlyFindsExistingOnes) {
    Semaphore s;
    // Open never creates: an empty or unknown name gives false and no handle.
    EXPECT_FALSE(s.Open(""));
    EXPECT_FALSE(s.Open("isi-task-3"));
    EXPECT_EQ(s.Handle(), nullptr);

    KERNELTEST::HelperProcess service(KERNEL_TEST_HELPER);
    ASSERT_EQ(service.Ask("create-sem Global\\isi-task-3 0 200"), "Created 1");
    ASSERT_TRUE(s.Open("isi-task-3"));
    // Releasing one here lets the helper's wait succeed, so both hold the same semaphore.
    EXPECT_TRUE(PLATFORM::ReleaseSemaphore(s.Handle(), 1));
    ASSERT_EQ(service.Ask("wait 0"), "waiting");
    EXPECT_EQ(service.ReadLine(), "0");
}

TEST_F(SemaphoreTest, SemaphoreCreateGivesCountZeroMaximum200AndRenews) {
    for (const char* name : {"", "TESSMAIL_SEND_QUEUE"}) {
        Semaphore s;
        ASSERT_TRUE(s.Create(name)) << name;
        // A new semaphore starts at count zero; 200 releases fit but one more fails, so its
        // maximum is 200.
        EXPECT_EQ(PLATFORM::WaitForSingleObject(s.Handle(), 0), 258u);
        EXPECT_TRUE(PLATFORM::ReleaseSemaphore(s.Handle(), 200));
        EXPECT_FALSE(PLATFORM::ReleaseSemaphore(s.Handle(), 1)) << name;
        // A second Create leaves one new, working semaphore.
        ASSERT_TRUE(s.Create(name));
        // Back at zero here, so the second Create did not reuse the semaphore that held 200.
        EXPECT_EQ(PLATFORM::WaitForSingleObject(s.Handle(), 0), 258u) << name;
        EXPECT_TRUE(PLATFORM::ReleaseSemaphore(s.Handle(), 1));
        EXPECT_EQ(PLATFORM::WaitForSingleObject(s.Handle(), 0), 0u);
    }
}

TEST_F(SemaphoreTest, EventCreateTakesTheEventOfAnotherProcess) {
    EventSemaphore e;
    EXPECT_FALSE(e.Open("ROOMSEEDSERVER_SHUTDOWN"));
    KERNELTEST::HelperProcess other(KERNEL_TEST_HELPER);
    ASSERT_EQ(other.Ask("create-event Global\\ROOMSEEDSERVER_SHUTDOWN"), "Created 1");
    // Create also opens an event that already exists instead of failing.
    ASSERT_TRUE(e.Create("ROOMSEEDSERVER_SHUTDOWN"));
    EXPECT_EQ(PLATFORM::WaitForSingleObject(e.Handle(), 0), 258u);
    EXPECT_TRUE(PLATFORM::SetEvent(e.Handle()));
    ASSERT_EQ(other.Ask("wait 0"), "waiting");
    EXPECT_EQ(other.ReadLine(), "0");

    EventSemaphore second;
    // The event stays set after the helper's successful wait, so a later opener still sees it
    // signalled.
    ASSERT_TRUE(second.Open("ROOMSEEDSERVER_SHUTDOWN"));
    EXPECT_EQ(PLATFORM::WaitForSingleObject(second.Handle(), 0), 0u);
}
