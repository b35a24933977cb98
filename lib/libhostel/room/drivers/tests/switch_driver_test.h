#pragma once
// The switch drivers' tests: the driver harness and the fixture changes they share.
#include <string>
#include <vector>

#include "driver_harness.h"

namespace ROOMTEST {

class SwitchDriverTest : public DriverHarness {
protected:
    // The fixtures' tenant "t1" with its operator reached at 7000.
    void OperatorAt7000() {
        Replace("tenant", "t1",
                R"({"_id": "t1", "name": "Harbour", "pmsid": 1, "profileid": "p1", "oextension": "7000"})");
    }
    // The fixtures' server 1 without check-in and check-out codes.
    void NoStayCodes() {
        Replace("hostel", "1",
                R"({"_id": "1", "checkincode": "", "checkoutcode": "", "callaccttype": 0,
                    "phone": [{"pbxvalue": "2", "pos": 0}, {"pbxvalue": "6", "pos": 1}]})");
    }
    // Server 1 with a check-in code that would forge a section of the phone state file.
    void ForgingCheckInCode() {
        Replace("hostel", "1",
                R"({"_id": "1", "checkincode": "2]\r\n[7102]\r\nCRL=9", "callaccttype": 0,
                    "phone": [{"pbxvalue": "2", "pos": 0}]})");
    }
};

}  // namespace ROOMTEST
