// Helper process of the unique-name tests: prints COUNT unique names, one a line.
#include <cstdlib>
#include <iostream>

#include "foundation/plfile.h"

int main(int argc, char** argv) {
    int count = argc > 1 ? std::atoi(argv[1]) : 1;
    for (int i = 0; i < count; ++i) std::cout << CONFIG::PLFile::UniqueName("") << "\n";
    std::cout << "done" << std::endl;
    return 0;
}
