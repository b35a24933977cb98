#pragma once
// The KTSI, ACM, Mitel, Karel BCS, Matrix and Alcatel OXO tables through the driver harness.
#include "driver_harness.h"

namespace ROOMTEST {

class DriverTable : public DriverHarness {};

}  // namespace ROOMTEST
