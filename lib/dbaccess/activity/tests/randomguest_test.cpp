/*
 * Checks RandomGuest, which draws first and last names from the first_names and last_names tables
 * of guestgen.sdb in a given folder. The fixture builds that SQLite file through Poco::Data in a
 * temporary folder, with chosen row ids and optionally without a table. The tests cover how the
 * database path is formed and that draws come from the tables' row ids. They also check that a
 * missing, damaged or incomplete file yields empty names and a reason from Unreadable, without any
 * file being created.
 */
#include "dbaccess/randomguest.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <Poco/Data/SQLite/Connector.h>
#include <Poco/Data/Session.h>

#include "testsupport/tempdir.h"

using GUEST_GENERATOR::RandomGuest;
using Rows = std::vector<std::optional<std::string>>;  // nullopt: a NULL name

namespace {

class RandomGuestTest : public ::testing::Test {
protected:
    // The SQLite connector must be registered before a Session can open with Connector::KEY, and
    // it is removed again after each test.
    void SetUp() override { Poco::Data::SQLite::Connector::registerConnector(); }
    void TearDown() override { Poco::Data::SQLite::Connector::unregisterConnector(); }

    // guestgen.sdb in the folder; a table given as nullopt is not created.
    void MakeDatabase(const std::optional<Rows>& first, const std::optional<Rows>& last) {
        // Opening the session creates guestgen.sdb in the temporary folder when it is not there
        // yet.
        Poco::Data::Session s(Poco::Data::SQLite::Connector::KEY, dir.file("guestgen.sdb"));
        Fill(s, "first_names", first);
        Fill(s, "last_names", last);
    }
    // Rows are stored with the row ids 1..n, leaving out the row id skip (0: none).
    static void Fill(Poco::Data::Session& s, const std::string& table, const std::optional<Rows>& rows,
                     int skip = 0) {
        using namespace Poco::Data::Keywords;
        // A nullopt table is skipped entirely, so a database can lack that table.
        if (!rows) return;
        s << "CREATE TABLE " + table + " (name TEXT)", now;
        int rowid = 1;
        for (std::size_t i = 0; i < rows->size(); ++i, ++rowid) {
            // With skip 2 and two rows, the first row takes id 1 and the second moves from 2 to 3,
            // leaving a gap that a draw can hit.
            if (rowid == skip) ++rowid;
            // A nullopt row is stored as SQL NULL, and any other as a single-quoted literal.
            const std::string value = (*rows)[i] ? "'" + *(*rows)[i] + "'" : "NULL";
            s << "INSERT INTO " + table + " (rowid, name) VALUES (" + std::to_string(rowid) + ", " + value + ")", now;
        }
    }
    // The folder in the code's own path form.
    std::string Folder() const { return "C:" + dir.path(); }

    TESTSUPPORT::TempDir dir{"guestgen"};
};

}  // namespace

TEST(RandomGuestPath, FolderGetsOneBackslashAndAnEmptyFolderIsTheCurrentOne) {
    struct Case {
        const char* folder;
        const char* path;
    };
    const Case cases[] = {{"C:\\names", "C:\\names\\guestgen.sdb"},
                          {"C:\\names\\", "C:\\names\\guestgen.sdb"},
                          {"", ".\\guestgen.sdb"}};
    for (const auto& c : cases) {
        RandomGuest g(c.folder);
        EXPECT_EQ(g.databasePath, c.path) << c.folder;
        EXPECT_EQ(g.folder.back(), '\\');
    }
}

// With one row per table every draw lands on that row, and the full name joins first and last with
// one space.
TEST_F(RandomGuestTest, OneRowTablesAlwaysGiveThatRow) {
    MakeDatabase(Rows{"Ada"}, Rows{"Moreno"});
    RandomGuest g(Folder());
    for (int i = 0; i < 5; ++i) EXPECT_EQ(g.GetFullName(), "Ada Moreno");
}

// Empty tables give empty names, so the full name is only the separating space.
TEST_F(RandomGuestTest, EmptyTablesGiveEmptyNames) {
    MakeDatabase(Rows{}, Rows{});
    RandomGuest g(Folder() + "\\");
    EXPECT_EQ(g.GetFirstName(), "");
    EXPECT_EQ(g.GetFullName(), " ");
}

TEST_F(RandomGuestTest, DrawsComeFromTheTableByRowId) {
    {
        Poco::Data::Session s(Poco::Data::SQLite::Connector::KEY, dir.file("guestgen.sdb"));
        Fill(s, "first_names", Rows{"Ann", "Bo", "Cy"});
        Fill(s, "last_names", Rows{"Ito", "Lund"}, 2);  // row ids 1 and 3: a draw of 2 finds nothing
    }
    // A fixed std::rand seed keeps the 200 draws the same from run to run.
    std::srand(7);
    RandomGuest g(Folder());
    std::set<std::string> first, last;
    for (int i = 0; i < 200; ++i) {
        first.insert(g.GetFirstName());
        last.insert(g.GetLastName());
    }
    EXPECT_EQ(first, (std::set<std::string>{"Ann", "Bo", "Cy"}));
    // Lund, at row id 3, never comes out, while an empty name does. Draws pick row ids from 1 to
    // the row count, 2 here, and id 2 has no row.
    EXPECT_EQ(last, (std::set<std::string>{"Ito", ""}));
}

// A missing file, a NULL name, a missing table and a plain text file all give empty names, and
// asking about a missing file does not create it.
TEST_F(RandomGuestTest, UnreadableDatabasesGiveEmptyNamesAndCreateNothing) {
    {
        RandomGuest g(Folder());
        EXPECT_EQ(g.GetFullName(), " ");  // no file
        struct stat st;
        EXPECT_NE(stat(dir.file("guestgen.sdb").c_str(), &st), 0);
    }
    MakeDatabase(Rows{std::nullopt}, std::nullopt);  // a NULL name; no "last_names" table
    RandomGuest g(Folder());
    EXPECT_EQ(g.GetFirstName(), "");
    EXPECT_EQ(g.GetLastName(), "");

    TESTSUPPORT::TempDir other("guestgen-bad");
    other.write("guestgen.sdb", "not a database file, just text");
    RandomGuest bad("C:" + other.path());
    EXPECT_EQ(bad.GetFullName(), " ");
}

// What a program says once about a file it cannot draw names from; the lookups stay as they are.
TEST_F(RandomGuestTest, UnreadableSaysWhyNoNamesCanBeDrawn) {
    enum class Form { Missing, RandomBytes, Empty, FirstNamesOnly, TablesWithoutRows, Tables };
    struct Case {
        const char* name;
        Form form;
        const char* why;
    };
    const Case cases[] = {
        {"missing", Form::Missing, "not found"},
        {"random bytes", Form::RandomBytes, "not an SQLite database"},
        {"empty", Form::Empty, "no table first_names"},
        {"first names only", Form::FirstNamesOnly, "no table last_names"},
        {"both tables, no rows", Form::TablesWithoutRows, ""},
        {"both tables", Form::Tables, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case removes the file left by the previous case, so the Missing case really has no
        // file.
        std::remove(dir.file("guestgen.sdb").c_str());
        std::string bytes;
        switch (c.form) {
            case Form::Missing: break;
            case Form::RandomBytes:
                // The 4096 bytes come from a fixed formula, so the content is the same on every
                // run.
                for (int i = 0; i < 4096; ++i) bytes += static_cast<char>((i * 7919 + 13) % 251);
                dir.write("guestgen.sdb", bytes);
                break;
            case Form::Empty: dir.write("guestgen.sdb", ""); break;
            case Form::FirstNamesOnly: MakeDatabase(Rows{"Ada"}, std::nullopt); break;
            case Form::TablesWithoutRows: MakeDatabase(Rows{}, Rows{}); break;
            case Form::Tables: MakeDatabase(Rows{"Ada"}, Rows{"Moreno"}); break;
        }
        RandomGuest g(Folder());
        EXPECT_EQ(g.Unreadable(), c.why);
        // Asking creates no file where there was none.
        struct stat st;
        // The file exists afterwards only in the cases that wrote it, so Unreadable created none.
        EXPECT_EQ(stat(dir.file("guestgen.sdb").c_str(), &st) == 0, c.form != Form::Missing);
    }
}
