#pragma once
// Driver tables through the harness, with the queue signals checked: after each case every
// profile's queue has been released once per task written for that profile.
#include <map>
#include <string>
#include <vector>

#include "driver_harness.h"

namespace ROOMTEST {

class DriverTable : public DriverHarness {
protected:
    void RunTable(PELMORA::HOSTEL::PBXLinkBase& driver, const std::vector<DriverCase>& cases) {
        for (const DriverCase& c : cases) {
            RunCase(driver, c);
            SCOPED_TRACE(c.name);
            std::map<std::string, int> written;
            for (const std::string& task : c.tasks) {
                const std::size_t at = task.find(" taskref=");
                ++written[at == std::string::npos ? profile : task.substr(at + 9, task.find(' ', at + 1) - at - 9)];
            }
            for (const char* queue : {"p1", "p2", "pacm", "pmitel"}) EXPECT_EQ(Signals(queue), written[queue]) << queue;
        }
    }
};

}  // namespace ROOMTEST
