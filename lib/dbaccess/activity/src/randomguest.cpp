#include "dbaccess/randomguest.h"

#include <cstdlib>
#include <exception>

#include <Poco/Data/SQLite/Connector.h>
#include <Poco/Data/Session.h>
#include <Poco/Data/TypeHandler.h>

#include "platform/files.h"
#include "platform/paths.h"

namespace Poco {
namespace Data {

// A name row: the text of the column at the extraction's position; a null or unreadable column
// gives the default.
template <class Model>
struct NameRowHandler {
    static std::size_t size() { return 1; }
    static void extract(std::size_t pos, Model& obj, const Model& defVal, AbstractExtractor::Ptr pExt) {
        try {
            if (!pExt->extract(pos, obj.name)) obj.name = defVal.name;
        } catch (const Poco::Exception&) {
            obj.name = defVal.name;
        }
    }
    static void prepare(std::size_t, const Model&, AbstractPreparator::Ptr) {}
};

template <>
class TypeHandler<ModelFirstname> : public NameRowHandler<ModelFirstname> {};
template <>
class TypeHandler<ModelLastname> : public NameRowHandler<ModelLastname> {};

}  // namespace Data
}  // namespace Poco

namespace GUEST_GENERATOR {

namespace {

using namespace Poco::Data::Keywords;

constexpr std::size_t kSessionTimeout = 60;

// A random row of the table, read in a session of its own.
template <class Model>
std::string RandomName(const std::string& databasePath, const char* table) {
    Model row;
    try {
        // SQLite would create a missing file: a lookup must not leave one behind.
        if (PLATFORM::FileSize(databasePath) < 0) return std::string();
        const std::string file = PLATFORM::NativePath(databasePath);
        Poco::Data::Session session(Poco::Data::SQLite::Connector::KEY, file, kSessionTimeout);
        if (!session.isConnected()) return std::string();
        unsigned int n = 0;
        session << "SELECT COUNT(*) FROM " << table, into(n), now;
        const unsigned int k = n <= 1 ? 1u : static_cast<unsigned int>(std::rand()) % n + 1;
        session << "SELECT * FROM " << table << " WHERE rowid=" << k, into(row), limit(1), now;
        session.close();
    } catch (const std::exception&) {
        // whatever was read before the failure stands
    }
    return row.name;
}

}  // namespace

RandomGuest::RandomGuest(const std::string& folderPath) : folder(folderPath) {
    if (folder.empty() || folder.back() != '\\') folder += '\\';
    databasePath = (folderPath.empty() ? std::string(".\\") : folder) + "guestgen.sdb";
    Poco::Data::SQLite::Connector::registerConnector();
}

RandomGuest::~RandomGuest() { Poco::Data::SQLite::Connector::unregisterConnector(); }

std::string RandomGuest::GetFirstName() { return RandomName<ModelFirstname>(databasePath, "first_names"); }

std::string RandomGuest::GetLastName() { return RandomName<ModelLastname>(databasePath, "last_names"); }

std::string RandomGuest::Unreadable() const {
    if (PLATFORM::FileSize(databasePath) < 0) return "not found";
    try {
        Poco::Data::Session session(Poco::Data::SQLite::Connector::KEY, PLATFORM::NativePath(databasePath),
                                    kSessionTimeout);
        if (!session.isConnected()) return "not an SQLite database";
        for (const char* table : {"first_names", "last_names"}) {
            unsigned int n = 0;
            try {
                // Bytes that are no SQLite database fail here; an empty file is a database without tables.
                session << "SELECT COUNT(*) FROM sqlite_master WHERE type='table' AND name='" << table << "'",
                    into(n), now;
            } catch (const Poco::Exception&) {
                return "not an SQLite database";
            }
            if (n == 0) return std::string("no table ") + table;
        }
    } catch (const std::exception&) {
        return "not an SQLite database";
    }
    return std::string();
}

std::string RandomGuest::GetFullName() {
    std::string first = GetFirstName();
    return first + " " + GetLastName();
}

}  // namespace GUEST_GENERATOR
