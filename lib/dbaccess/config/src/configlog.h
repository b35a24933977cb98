#pragma once
// Logging a caught failure of the database client where a lookup has no error channel.
#include <exception>
#include <string>

#include "dbaccess/mongodbbase.h"
#include "foundation/mask.h"
#include "foundation/tracelog.h"

namespace DBACCESS {
namespace configlog {

// "function(line) DBError: text" with the exception's display text, secrets masked.
inline void Failure(const char* function, int line, const std::exception& e) {
    LogDBError(function, line, PLUTIL::MaskSecrets(ExceptionText(e)));
}

}  // namespace configlog
}  // namespace DBACCESS
