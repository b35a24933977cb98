// The per-room step lock: one holder per room at a time, between two threads of one process and
// between two processes; rooms are independent; a lock comes free when its holder lets it go or
// dies. A lock that cannot be made is told from a busy one, with the reason.
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <dirent.h>

#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "kernel_spawn.h"
#include "libhostel/roomlock.h"
#include "testsupport/registry_fixture.h"
#include "testsupport/tempdir.h"

using PELMORA::HOSTEL::RoomLockState;
using PELMORA::HOSTEL::RoomStepLock;

namespace {

struct Outcome {
    RoomLockState state;
    bool held;
    std::string why;
};

Outcome TakeLock(const std::string& room) {
    const RoomStepLock lock(room);
    return {lock.state(), lock.held(), lock.why()};
}

// Takes the room's lock on a thread of its own that does not pass over file modes: the thread
// drops CAP_DAC_OVERRIDE and CAP_DAC_READ_SEARCH from its effective set (capabilities belong to
// a thread), so a folder's mode refuses it even when the tests run as root.
Outcome TakeLockKeepingFileModes(const std::string& room) {
    return std::async(std::launch::async, [room] {
               __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
               __user_cap_data_struct caps[_LINUX_CAPABILITY_U32S_3] = {};
               if (syscall(SYS_capget, &header, caps) != 0) return Outcome{RoomLockState::Held, true, "no capget"};
               caps[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
               if (syscall(SYS_capset, &header, caps) != 0) return Outcome{RoomLockState::Held, true, "no capset"};
               return TakeLock(room);
           })
        .get();
}

bool EmptyFolder(const std::string& folder) {
    DIR* dir = opendir(folder.c_str());
    if (!dir) return false;
    bool empty = true;
    while (dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") empty = false;
    }
    closedir(dir);
    return empty;
}

class RoomLockTest : public ::testing::Test {
protected:
    TESTSUPPORT::TempRegistry registry;
    TESTSUPPORT::TempDir data{"roomlock"};

    void SetUp() override {
        registry.setDataLocation(data.path());
        registry.setStandIn("KernelObjectDir", data.file("kobj"));
    }

    // Whether another thread of this process gets the room's lock (it lets it go at once).
    static bool HeldByAnotherThread(const std::string& room) {
        return std::async(std::launch::async, [room] { return RoomStepLock(room).held(); }).get();
    }
};

TEST_F(RoomLockTest, OneHolderPerRoomBetweenThreads) {
    auto first = std::make_unique<RoomStepLock>("7101");
    ASSERT_TRUE(first->held());
    EXPECT_FALSE(HeldByAnotherThread("7101")) << "two threads held one room";
    EXPECT_TRUE(HeldByAnotherThread("7102")) << "another room is independent";
    EXPECT_TRUE(first->held());
    first.reset();
    EXPECT_TRUE(HeldByAnotherThread("7101")) << "the room stayed locked after its holder let it go";
    // The thread that held it can take it again too.
    EXPECT_TRUE(RoomStepLock("7101").held());
}

TEST_F(RoomLockTest, OneHolderPerRoomBetweenProcesses) {
    {
        KERNELTEST::HelperProcess other(ROOMLOCK_TEST_HELPER, {"7101"});
        ASSERT_TRUE(other.Running());
        ASSERT_EQ(other.ReadLine(), "held");
        EXPECT_FALSE(RoomStepLock("7101").held()) << "two processes held one room";
        EXPECT_TRUE(RoomStepLock("7102").held());
        {
            // While this process holds a room, the other cannot take it.
            RoomStepLock mine("7103");
            ASSERT_TRUE(mine.held());
            KERNELTEST::HelperProcess third(ROOMLOCK_TEST_HELPER, {"7103"});
            EXPECT_EQ(third.ReadLine(), "busy");
            third.Send("");
            EXPECT_EQ(third.ReadLine(), "released");
            EXPECT_EQ(third.WaitExit(), 0);
        }
        other.Send("");
        EXPECT_EQ(other.ReadLine(), "released");
        EXPECT_EQ(other.WaitExit(), 0);
    }
    EXPECT_TRUE(RoomStepLock("7101").held()) << "the room stayed locked after the other process let it go";

    // A holder that dies leaves the room free for the next run.
    KERNELTEST::HelperProcess dying(ROOMLOCK_TEST_HELPER, {"7101"});
    ASSERT_EQ(dying.ReadLine(), "held");
    EXPECT_FALSE(RoomStepLock("7101").held());
    dying.Kill();
    EXPECT_TRUE(RoomStepLock("7101").held()) << "a dead holder kept the room";
    EXPECT_TRUE(HeldByAnotherThread("7101"));
}

// A kernel object folder that is refused or cannot be used fails the lock with the reason (it is
// not taken for a room another run holds), makes nothing, and a sound folder serves again.
TEST_F(RoomLockTest, AFolderThatCannotServeFailsTheLockWithTheReason) {
    struct Case {
        const char* name;
        std::string folder;        // in the test's data folder
        std::function<void(const std::string& folder)> setUp;
        bool keepFileModes;        // taken by a thread that does not pass over file modes
        std::string why;           // the reason
        std::string staysEmpty;    // a folder where nothing may be made ("" none)
    };
    std::ofstream(data.file("plain")) << "not a folder\n";
    const auto makeFolder = [](mode_t mode) {
        return [mode](const std::string& folder) {
            ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
            ASSERT_EQ(chmod(folder.c_str(), mode), 0);
        };
    };
    const auto named = [this](const std::string& folder) { return "the kernel object folder " + data.file(folder); };
    const std::vector<Case> cases = {
        {"world-writable folder", "open", makeFolder(0777), false, named("open") + " is writable by others", "open"},
        {"folder below a plain file", "plain/kobj", {}, false,
         named("plain/kobj") + " cannot be opened: Not a directory", ""},
        {"folder below a missing one", "missing/kobj", {}, false,
         named("missing/kobj") + " cannot be made: No such file or directory", ""},
        {"symbolic link to a folder", "link",
         [this](const std::string& folder) {
             ASSERT_EQ(mkdir(data.file("real").c_str(), 0770), 0);
             ASSERT_EQ(symlink(data.file("real").c_str(), folder.c_str()), 0);
         },
         false, named("link") + " is a symbolic link", "real"},
        // Root passes over these modes: the lock is taken by a thread that does not.
        {"read-only folder", "readonly", makeFolder(0555), true,
         "the guard file in " + named("readonly") + " cannot be taken: Permission denied", "readonly"},
        {"folder below a read-only one", "locked/kobj",
         [this](const std::string&) { ASSERT_EQ(mkdir(data.file("locked").c_str(), 0555), 0); }, true,
         named("locked/kobj") + " cannot be made: Permission denied", "locked"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string folder = data.file(c.folder);
        if (c.setUp) c.setUp(folder);
        if (HasFatalFailure()) return;
        registry.setStandIn("KernelObjectDir", folder);

        const Outcome outcome = c.keepFileModes ? TakeLockKeepingFileModes("7101") : TakeLock("7101");
        EXPECT_EQ(outcome.state, RoomLockState::Failed);
        EXPECT_FALSE(outcome.held);
        EXPECT_EQ(outcome.why, c.why);
        if (!c.staysEmpty.empty()) EXPECT_TRUE(EmptyFolder(data.file(c.staysEmpty)));
    }

    // A sound folder serves again, and a room another run holds is busy, with no reason.
    registry.setStandIn("KernelObjectDir", data.file("kobj"));
    const RoomStepLock first("7101");
    ASSERT_TRUE(first.held());
    EXPECT_TRUE(first.why().empty());
    const Outcome second = std::async(std::launch::async, [] { return TakeLock("7101"); }).get();
    EXPECT_EQ(second.state, RoomLockState::Busy);
    EXPECT_TRUE(second.why.empty());
}

// A kernel object folder that is full fails the lock with the system's reason (rather than a
// fault when the object is first touched). A one-page file system is mounted on the folder in a
// mount namespace of the helper's own.
TEST_F(RoomLockTest, AFullFolderFailsTheLockWithTheReason) {
    const std::string folder = data.file("full");
    ASSERT_EQ(mkdir(folder.c_str(), 0770), 0);
    registry.setStandIn("KernelObjectDir", folder);
    KERNELTEST::HelperProcess full(ROOMLOCK_TEST_HELPER, {"--full", folder, "7101"});
    ASSERT_TRUE(full.Running());
    const std::string answer = full.ReadLine();
    if (answer == "no mount") GTEST_SKIP() << "this system gives no mount namespace to mount a full folder in";
    EXPECT_EQ(answer, "failed: the object file in the kernel object folder " + folder +
                          " cannot be sized: No space left on device");
    full.Send("");
    EXPECT_EQ(full.ReadLine(), "released");
    EXPECT_EQ(full.WaitExit(), 0);
}

}  // namespace
