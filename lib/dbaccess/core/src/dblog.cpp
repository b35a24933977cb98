#include "dblog.h"

#include <cstdio>

namespace DBACCESS {
namespace dblog {

// Until the trace log is available the lines go to standard error.
void Error(const std::string& text) {
    if (!text.empty()) std::fprintf(stderr, "%s\n", text.c_str());
}

void DBError(const char* function, int line, const std::string& text) {
    std::fprintf(stderr, "%s(%d) DBError: %s\n", function ? function : "", line, text.c_str());
}

}  // namespace dblog
}  // namespace DBACCESS
