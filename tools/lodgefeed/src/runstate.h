#pragma once
// What the operations share within one run: the console, the random draws, the room list and
// room reads, and the state of the database and of the product's peers.
#include <cstdint>
#include <string>
#include <vector>

namespace DBACCESS {
class PLMailbox;
}

namespace LODGEFEED {

// Console output, flushed at once. Print writes the text as it is; PrintLine adds a line end.
void Print(const std::string& text);
void PrintLine(const std::string& text);
// A line of its own, starting a new line when the console stands inside one.
void PrintMessage(const std::string& text);
// Outside text (names, error texts) for the console: control bytes become "\xNN".
std::string Shown(const std::string& text);

// One draw of the process's random generator.
int Draw();

// The number of every room mailbox (type 5), in the order of the room list. Empty when there are
// none or when the database failed (then checked: see DatabaseLost).
std::vector<std::string> ListRooms();

enum class RoomRead { Read, Missing, Failed };
// Reads a mailbox by number. Failed: the database did not answer the read (checked, see
// DatabaseLost); the mailbox then keeps its defaults, type -1.
RoomRead ReadRoom(const std::string& number, DBACCESS::PLMailbox& mailbox);
bool IsRoom(const DBACCESS::PLMailbox& mailbox);      // type 5
bool IsOccupied(const DBACCESS::PLMailbox& mailbox);  // the room's "occupied" flag

// Database state of the run. CheckDatabase asks whether the database still answers (after a
// failure of a read, write or command); when it does not, the run is marked lost and one message
// says so. Once lost, the run stays lost and nothing is asked again.
bool CheckDatabase();
bool DatabaseLost();
// The database address the records use ("host:port").
std::string DatabaseAddress();

// One line for each peer of the product that does not answer (the message server, the
// hospitality servers of the tenants), so a run without them says once what is missing.
void ReportAbsentPeers();

// Forgets the state of an earlier run (tests run several in one process).
void ResetRunState();

}  // namespace LODGEFEED
