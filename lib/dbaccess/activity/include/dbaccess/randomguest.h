#pragma once
// Random guest names for the test-data programs, drawn from the SQLite file "guestgen.sdb"
// (tables "first_names" and "last_names", the name in the first column, row ids 1..n).
#include <string>

// One row of "first_names" / "last_names".
struct ModelFirstname {
    std::string name;
};
struct ModelLastname {
    std::string name;
};

namespace GUEST_GENERATOR {

class RandomGuest {
public:
    std::string folder;        // as given, ending with "\"
    std::string databasePath;  // folder + "guestgen.sdb"; ".\guestgen.sdb" for an empty folder

    // Registers the SQLite connector; the database is opened by each lookup.
    explicit RandomGuest(const std::string& folderPath);
    virtual ~RandomGuest();
    RandomGuest(const RandomGuest&) = delete;
    RandomGuest& operator=(const RandomGuest&) = delete;

    // A random row's name (rand()); empty when the file, the table or the row is missing or
    // cannot be read. Nothing is reported.
    std::string GetFirstName();
    std::string GetLastName();
    // First name, a blank, last name.
    std::string GetFullName();

    // Why no names can be drawn, for a program to say once: "not found", "not an SQLite
    // database", or the table that is missing ("no table first_names"); empty when the file opens
    // and holds both tables. The lookups above are not changed by it.
    std::string Unreadable() const;
};

}  // namespace GUEST_GENERATOR
