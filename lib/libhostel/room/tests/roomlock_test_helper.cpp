// Helper process of the room lock tests: a second run on the same hotel. Takes the lock of the
// room named on its command line, answers "held", "busy" or "failed: <why>", and keeps it until
// a line (or the end) arrives on standard input; then answers "released" and ends.
//   roomlock_test_helper ROOM
//   roomlock_test_helper --full FOLDER ROOM
// With --full, FOLDER (the kernel object folder) is first made a file system of one page that is
// full, in a mount namespace of the helper's own; "no mount" when the system does not allow it.
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cstring>
#include <iostream>
#include <string>

#include "libhostel/roomlock.h"

namespace {

bool MountFullFolder(const std::string& folder) {
    if (unshare(CLONE_NEWNS) != 0) return false;
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return false;
    if (mount("roomlock-full", folder.c_str(), "tmpfs", 0, "size=4k,mode=0770") != 0) return false;
    const int fd = open((folder + "/fill").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    char page[4096];
    std::memset(page, 'x', sizeof page);
    while (write(fd, page, sizeof page) > 0) {
    }
    close(fd);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    std::string room;
    if (argc == 2) {
        room = argv[1];
    } else if (argc == 4 && std::string(argv[1]) == "--full") {
        if (!MountFullFolder(argv[2])) {
            std::cout << "no mount" << std::endl;
            return 0;
        }
        room = argv[3];
    } else {
        return 2;
    }
    {
        PELMORA::HOSTEL::RoomStepLock lock(room);
        switch (lock.state()) {
            case PELMORA::HOSTEL::RoomLockState::Held: std::cout << "held" << std::endl; break;
            case PELMORA::HOSTEL::RoomLockState::Busy: std::cout << "busy" << std::endl; break;
            case PELMORA::HOSTEL::RoomLockState::Failed: std::cout << "failed: " << lock.why() << std::endl; break;
        }
        std::string line;
        std::getline(std::cin, line);
    }
    std::cout << "released" << std::endl;
    return 0;
}
