#pragma once
// Display names of hospitality message types and of the result codes of tag 4024.
#include <cstdint>
#include <string>

namespace PLUTIL {

// The name of a message type; "UNKNOWN" for a type without one.
std::string MessageTypeToText(int32_t messageType);
// The text of a result code; "Unknown error" for a code outside the table.
std::string ResultCodeToText(int32_t resultCode);

}  // namespace PLUTIL
