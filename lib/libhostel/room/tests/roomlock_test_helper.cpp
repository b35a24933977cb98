// Helper process of the room lock tests: a second run on the same hotel. Takes the lock of the
// room named on its command line, answers "held" or "busy", and keeps it until a line (or the
// end) arrives on standard input; then answers "released" and ends.
#include <iostream>
#include <string>

#include "libhostel/roomlock.h"

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    {
        PELMORA::HOSTEL::RoomStepLock lock(argv[1]);
        std::cout << (lock.held() ? "held" : "busy") << std::endl;
        std::string line;
        std::getline(std::cin, line);
    }
    std::cout << "released" << std::endl;
    return 0;
}
