#include "dblog.h"

#include "foundation/mask.h"
#include "foundation/tracelog.h"

namespace DBACCESS {
namespace dblog {

// Error texts may quote stored values: secrets in them are masked before they are logged.
void Error(const std::string& text) { PLUTIL::TraceLog(PLUTIL::kDefaultModule, 3, PLUTIL::MaskSecrets(text)); }

void DBError(const char* function, int line, const std::string& text) {
    PLUTIL::LogDBError(function ? function : "", line, PLUTIL::MaskSecrets(text));
}

}  // namespace dblog
}  // namespace DBACCESS
