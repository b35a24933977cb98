/*
 * Copy assignment for a command's outcome: success flag, result code, description, result text and
 * reply are copied field by field.
 */
#include "libhostel/commandresponse.h"

namespace PELMORA {
namespace HOSTEL {

CommandResponse& CommandResponse::operator=(const CommandResponse& other) {
    if (this == &other) return *this;
    success = other.success;
    resultCode = other.resultCode;
    description = other.description;
    resultText = other.resultText;
    reply = other.reply;
    return *this;
}

}  // namespace HOSTEL
}  // namespace PELMORA
