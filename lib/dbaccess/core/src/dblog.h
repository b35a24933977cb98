#pragma once
// The database layer's trace lines (through the foundation trace log), in one place.
#include <string>

namespace DBACCESS {
namespace dblog {

// One level-3 line under the process default module holding the text.
void Error(const std::string& text);
// "%s(%d) DBError: %s" at level 3 under the process default module.
void DBError(const char* function, int line, const std::string& text);

}  // namespace dblog
}  // namespace DBACCESS
