#pragma once
// The NEAX, Yeastar, Samsung OfficeServ, Panasonic KX-NS and Grandstream tests' harness: the driver
// harness, and a check that a text was never traced.
#include <string>

#include "driver_harness.h"

namespace STAYTEST {

using ROOMTEST::DriverCase;
using ROOMTEST::MSG_UPDATE;

class StayHarness : public ROOMTEST::DriverHarness {
protected:
    // True when no trace line so far holds the text.
    bool NotTraced(const std::string& text) { return TraceNow().find(text) == std::string::npos; }
};

}  // namespace STAYTEST
