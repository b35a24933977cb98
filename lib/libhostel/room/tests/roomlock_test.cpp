// The per-room step lock: one holder per room at a time, between two threads of one process and
// between two processes; rooms are independent; a lock comes free when its holder lets it go or
// dies.
#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <string>
#include <thread>

#include "kernel_spawn.h"
#include "libhostel/roomlock.h"
#include "testsupport/registry_fixture.h"
#include "testsupport/tempdir.h"

using PELMORA::HOSTEL::RoomStepLock;

namespace {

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

}  // namespace
