/*
 * Builds the two test packets from option values and posts them. PostRSI and PostISI read the
 * protocol word from their own option, take the local date and time once, build the packet text
 * with BuildRoomStatusPacket or BuildInventoryPacket, and hand it to Post with a user agent. JSON
 * packets are built as Poco objects and stringified with an indent of 2. Every other protocol
 * builds an XmlNode tree held by scoped XmlRef handles and writes it after an XML declaration.
 * ReadValues gathers the shared option values with their defaults, so both packets use the same
 * room, user and item values.
 */
#include "test_posts.h"

#include "console_out.h"
#include "platform/crt.h"
#include "post_sender.h"

#include <Poco/DateTimeFormatter.h>
#include <Poco/Exception.h>
#include <Poco/JSON/Object.h>
#include <Poco/LocalDateTime.h>

#include <exception>
#include <sstream>

namespace {

// Packet values with their defaults; an empty option value keeps the default.
struct PacketValues {
    std::string room;
    int userId;
    std::string fname;
    std::string lname;
    std::string description;
    int code;
    int item;
    int count;
    int category;
};

// An option that is missing, or present but empty, yields def. Any other text goes to
// PLATFORM::Atoi and never falls back to def.
int OptionInt(const OptionMap& options, const char* key, int def)
{
    const std::string* value = FindOption(options, key);
    return (value != nullptr && !value->empty()) ? PLATFORM::Atoi(*value) : def;
}

// The description is not read from the options. Each builder passes its own fixed text: "Coffee"
// for room status and "clean" for inventory.
PacketValues ReadValues(const OptionMap& options, const char* description)
{
    PacketValues v;
    v.room = OptionText(options, "ROOM", "7101");
    v.userId = OptionInt(options, "ID", 1000);
    v.fname = OptionText(options, "FNAME", "Olvan");
    v.lname = OptionText(options, "LNAME", "Krewitt");
    v.description = description;
    v.code = OptionInt(options, "CODE", 1);
    v.item = OptionInt(options, "ITEM", 100);
    v.count = OptionInt(options, "COUNT", 1);
    v.category = OptionInt(options, "CATEGORY", 10);
    return v;
}

// The user object nested under "user" in both JSON packets. The id is a number and both names are
// strings.
Poco::JSON::Object::Ptr JsonUser(const PacketValues& v)
{
    Poco::JSON::Object::Ptr user = new Poco::JSON::Object;
    user->set("fname", v.fname);
    user->set("id", v.userId);
    user->set("lname", v.lname);
    return user;
}

// Wraps room as {outerKey: {"room": room}} and stringifies the result with an indent of 2. A
// failure here propagates to the caller's catch.
std::string JsonPacket(const char* outerKey, const Poco::JSON::Object::Ptr& room)
{
    Poco::JSON::Object::Ptr inner = new Poco::JSON::Object;
    inner->set("room", room);
    Poco::JSON::Object outer;
    outer.set(outerKey, inner);
    std::ostringstream text;
    outer.stringify(text, 2);
    return text.str();
}

// The local XmlRef objects release only their own handles. The user, fname and lname nodes stay
// alive because their parents still hold them.
void AddUser(XmlNode::Handle room, const PacketValues& v)
{
    XmlRef user(XmlNode::AddChild(room, "user"));
    SetXmlAttribute(user.get(), "id", v.userId);
    XmlRef fname(XmlNode::AddChild(user.get(), "fname"));
    XmlNode::AddText(fname.get(), v.fname.c_str());
    XmlRef lname(XmlNode::AddChild(user.get(), "lname"));
    XmlNode::AddText(lname.get(), v.lname.c_str());
}

// The room element's leading attributes, common to both packets.
void AddRoomHead(XmlNode::Handle room, const PacketValues& v, const std::string& date, const std::string& time)
{
    SetXmlAttribute(room, "number", v.room);
    SetXmlAttribute(room, "date", date);
    SetXmlAttribute(room, "time", time);
    SetXmlAttribute(room, "description", "test room");
    SetXmlAttribute(room, "attempt", "1");
}

// The declaration line and the final line both end in CRLF. For the jazz form (0), an extra
// "</xml>" text follows the serialized tree. XML (3) gets the tree alone.
std::string XmlPacket(XmlNode::Handle outer, int protocol)
{
    std::string text = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\r\n";
    text += XmlNode::ToString(outer);
    if (protocol == kProtocolJazz)
        text += "</xml>";
    text += "\r\n";
    return text;
}

// For kind "RSI", the result is the product prefix, the probe version text, a space, then
// "RSI/201".
std::string UserAgent(const char* kind) { return "Pelmora/" + ProbeVersionText() + " " + kind + "/" + "201"; }

// Both strings come from one LocalDateTime, so the date and the time cannot straddle midnight.
std::pair<std::string, std::string> Now()
{
    const Poco::LocalDateTime now;
    return {Poco::DateTimeFormatter::format(now, "%Y%m%d"), Poco::DateTimeFormatter::format(now, "%H:%M:%S")};
}

// Poco exceptions report displayText. Any other std::exception reports what().
std::string DisplayText(const std::exception& e)
{
    const auto* pe = dynamic_cast<const Poco::Exception*>(&e);
    return pe != nullptr ? pe->displayText() : std::string(e.what());
}

}  // namespace

// Only ASCII A-Z is lowered, so "JSON" and "Json" both give 1. The comparison is exact, so " json"
// with a leading space falls through to the jazz form 0.
int ProtocolOf(const std::string& word)
{
    std::string lower;
    for (char c : word)
        lower += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    if (lower == "json")
        return kProtocolJson;
    if (lower == "xml")
        return kProtocolXml;
    return kProtocolJazz;
}

void SetXmlAttribute(XmlNode::Handle node, const char* name, const std::string& value)
{
    XmlNode::AddAttribute(node, name, value.c_str());
}

void SetXmlAttribute(XmlNode::Handle node, const char* name, int value)
{
    XmlNode::AddAttribute(node, name, std::to_string(value).c_str());
}

// Only JSON takes the try branch. On failure it prints a PostRSI(674) line and returns an empty
// packet, which PostRSI still hands to Post. The jazz and XML protocols both build the XML tree.
std::string BuildRoomStatusPacket(const OptionMap& options, int protocol, const std::string& date,
                                  const std::string& time)
{
    const PacketValues v = ReadValues(options, "Coffee");
    if (protocol == kProtocolJson) {
        try {
            Poco::JSON::Object::Ptr room = new Poco::JSON::Object;
            room->set("attempt", 1);
            room->set("code", v.code);
            room->set("date", date);
            room->set("description", v.description);
            room->set("room", v.room);
            room->set("time", time);
            room->set("user", JsonUser(v));
            return JsonPacket("room_status", room);
        } catch (const std::exception& e) {
            PrintLine("PostRSI(674) Error: " + DisplayText(e));
            return std::string();
        }
    }

    // The room element is created unattached and filled first, then moved under outer. The code
    // appears twice: as the room's status attribute and in the status child.
    XmlRef outer(XmlNode::Create("room_status"));
    XmlRef room(XmlNode::Create("room"));
    AddRoomHead(room.get(), v, date, time);
    SetXmlAttribute(room.get(), "status", v.code);
    SetXmlAttribute(room.get(), "sequence", "1");
    XmlRef status(XmlNode::AddChild(room.get(), "status"));
    SetXmlAttribute(status.get(), "code", v.code);
    SetXmlAttribute(status.get(), "description", v.description);
    AddUser(room.get(), v);
    // AddChildNode empties room's handle and returns a new one held by attached, so room's XmlRef
    // releases nothing. The packet text is built before attached and outer release the tree at
    // scope end.
    XmlRef attached(XmlNode::AddChildNode(outer.get(), room.handle()));
    return XmlPacket(outer.get(), protocol);
}

// Same shape as the room-status builder. The JSON room carries the item id, the count and a fixed
// price of "1.00". The XML item child also carries the category as catid, which the JSON form
// leaves out.
std::string BuildInventoryPacket(const OptionMap& options, int protocol, const std::string& date,
                                 const std::string& time)
{
    const PacketValues v = ReadValues(options, "clean");
    if (protocol == kProtocolJson) {
        try {
            Poco::JSON::Object::Ptr room = new Poco::JSON::Object;
            room->set("attempt", 1);
            room->set("date", date);
            room->set("description", v.description);
            room->set("id", v.item);
            room->set("price", "1.00");
            room->set("quantity", v.count);
            room->set("room", v.room);
            room->set("time", time);
            room->set("user", JsonUser(v));
            return JsonPacket("inventory", room);
        } catch (const std::exception& e) {
            PrintLine("PostISI(911) Error: " + DisplayText(e));
            return std::string();
        }
    }

    XmlRef outer(XmlNode::Create("inventory"));
    XmlRef room(XmlNode::Create("room"));
    AddRoomHead(room.get(), v, date, time);
    SetXmlAttribute(room.get(), "sequence", "1");
    AddUser(room.get(), v);
    XmlRef item(XmlNode::AddChild(room.get(), "item"));
    SetXmlAttribute(item.get(), "id", v.item);
    SetXmlAttribute(item.get(), "quantity", v.count);
    SetXmlAttribute(item.get(), "description", v.description);
    SetXmlAttribute(item.get(), "price", "1.00");
    SetXmlAttribute(item.get(), "catid", v.category);
    XmlRef attached(XmlNode::AddChildNode(outer.get(), room.handle()));
    return XmlPacket(outer.get(), protocol);
}

// The value of the RSI option is the protocol word, so an empty or unknown word selects the jazz
// form.
void PostRSI(const OptionMap& options)
{
    const int protocol = ProtocolOf(OptionText(options, "RSI", ""));
    const auto now = Now();
    const std::string packet = BuildRoomStatusPacket(options, protocol, now.first, now.second);
    Post(options, protocol, UserAgent("RSI"), packet);
}

void PostISI(const OptionMap& options)
{
    const int protocol = ProtocolOf(OptionText(options, "ISI", ""));
    const auto now = Now();
    const std::string packet = BuildInventoryPacket(options, protocol, now.first, now.second);
    Post(options, protocol, UserAgent("ISI"), packet);
}
