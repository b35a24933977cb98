#pragma once
// The driver harness with one check more: every task of a case released its profile's queue
// once, and no queue was released for a task that was not written.
#include <map>
#include <string>
#include <vector>

#include "driver_harness.h"

namespace STAYTEST {

using ROOMTEST::DriverCase;
using ROOMTEST::MSG_UPDATE;

class StayHarness : public ROOMTEST::DriverHarness {
protected:
    void Check(PELMORA::HOSTEL::PBXLinkBase& driver, const DriverCase& c) {
        RunCase(driver, c);
        std::map<std::string, int> expected;
        for (const std::string& task : c.tasks) ++expected[TaskProfile(task)];
        for (const char* queue : {"p1", "p2", "pacm", "pmitel"}) {
            SCOPED_TRACE(std::string(c.name) + ": queue " + queue);
            EXPECT_EQ(Signals(queue), expected[queue]);
        }
    }
    void CheckAll(PELMORA::HOSTEL::PBXLinkBase& driver, const std::vector<DriverCase>& cases) {
        for (const DriverCase& c : cases) Check(driver, c);
    }
    // True when no trace line so far holds the text.
    bool NotTraced(const std::string& text) { return TraceNow().find(text) == std::string::npos; }

private:
    // The profile a task text names: its "taskref=", else the case's profile.
    std::string TaskProfile(const std::string& task) const {
        const std::string key = " taskref=";
        const std::size_t at = task.find(key);
        if (at == std::string::npos) return profile;
        const std::size_t from = at + key.size();
        return task.substr(from, task.find(' ', from) - from);
    }
};

}  // namespace STAYTEST
