#pragma once
// Logging a caught failure of the database client where a lookup has no error channel.
#include <exception>
#include <string>

#include <Poco/Exception.h>

#include "foundation/mask.h"
#include "foundation/tracelog.h"

namespace DBACCESS {
namespace configlog {

// "function(line) DBError: text" with the exception's display text, secrets masked.
inline void Failure(const char* function, int line, const std::exception& e) {
    const auto* p = dynamic_cast<const Poco::Exception*>(&e);
    LogDBError(function, line, PLUTIL::MaskSecrets(p ? p->displayText() : std::string(e.what())));
}

}  // namespace configlog
}  // namespace DBACCESS
