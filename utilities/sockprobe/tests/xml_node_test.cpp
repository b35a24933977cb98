/*
 * Unit tests pin down the XML escaping routine, the XmlNode tree writer and the packet builders
 * built on them. A parameterized table feeds each escape case both to XmlEscape directly and
 * through an attribute and a text item, so both paths must agree. The writer tests fix the exact
 * indented output, the measure-then-write contract of Write, moving of child handles and how long
 * a child lives after its parent is released. The packet tests compare whole XML strings byte for
 * byte, parse JSON output with Poco to check keys, values and key order, and check how ProtocolOf
 * maps protocol words.
 */
#include "post_sender.h"
#include "test_posts.h"
#include "xml_node.h"

#include <Poco/JSON/Object.h>
#include <Poco/JSON/Parser.h>
#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

// One row of the escape table: name becomes the test-name suffix and the printed parameter, in is
// the raw text and out the expected escaped text.
struct EscapeCase {
    const char* name;
    std::string in;
    std::string out;
};

// gtest finds this PrintTo overload, so failure messages show the case name rather than the raw
// bytes.
void PrintTo(const EscapeCase& c, std::ostream* os) { *os << c.name; }

class XmlEscapeTable : public ::testing::TestWithParam<EscapeCase> {};

TEST_P(XmlEscapeTable, EscapesAttributeValuesAndTexts)
{
    const EscapeCase& c = GetParam();
    // Six bytes per input byte covers the longest entities, &quot; and &apos;, plus one for the
    // terminator, and the X fill makes a missing terminator visible. Example: AllFive has 10 input
    // bytes, so 61 are reserved and 30 are used.
    std::string dest(c.in.size() * 6 + 1, 'X');
    // The returned count excludes the terminator, which the next checks place at dest[n].
    const std::size_t n = XmlEscape(&dest[0], c.in.c_str());
    EXPECT_EQ(dest.substr(0, n), c.out);
    EXPECT_EQ(dest[n], '\0');
    // A null destination is a measuring pass and must report the same length as the real write.
    EXPECT_EQ(XmlEscape(nullptr, c.in.c_str()), n);

    // The same rules apply in an attribute value and in a text item.
    XmlRef node(XmlNode::Create("n"));
    XmlNode::AddAttribute(node.get(), "a", c.in.c_str());
    XmlNode::AddText(node.get(), c.in.c_str());
    // An empty text item still forces the open and close tag form, as with emptytext below, so the
    // Empty case is not self-closing.
    const std::string expected = c.out.empty() ? "<n a=\"\"></n>\n" : "<n a=\"" + c.out + "\">" + c.out + "</n>\n";
    EXPECT_EQ(XmlNode::ToString(node.get()), expected);
}

// Multi-byte sequences pass through untouched, incomplete or stray high bytes are copied as they
// are, and only the five markup characters are ever replaced.
const EscapeCase kEscapes[] = {
    {"Plain", "Olvan 7101", "Olvan 7101"},
    {"AllFive", "a\"b&c<d>'e", "a&quot;b&amp;c&lt;d&gt;&apos;e"},
    {"Empty", "", ""},
    {"TwoByteSequence", "caf\xc3\xa9", "caf\xc3\xa9"},
    {"ThreeByteSequence", "\xe2\x82\xac<", "\xe2\x82\xac&lt;"},
    {"FourByteSequence", "\xf0\x9f\x98\x80&", "\xf0\x9f\x98\x80&amp;"},
    {"LoneLeadAtEnd", "x\xc3", "x\xc3"},
    {"TruncatedThreeByteAtEnd", "x\xe2\x82", "x\xe2\x82"},
    // A lead byte followed by markup is no sequence: the markup is still escaped.
    {"LeadBeforeMarkup", "\xc3<b>", "\xc3&lt;b&gt;"},
    {"LeadBeforeQuote", "\xe2\x82\"", "\xe2\x82&quot;"},
    {"StrayContinuationAndHighBytes", "\x80&\xf5'\xff", "\x80&amp;\xf5&apos;\xff"},
};

// The lambda names each instance after its row, giving test names such as
// Cases/XmlEscapeTable.EscapesAttributeValuesAndTexts/AllFive.
INSTANTIATE_TEST_SUITE_P(Cases, XmlEscapeTable, ::testing::ValuesIn(kEscapes),
                         [](const ::testing::TestParamInfo<EscapeCase>& info) { return std::string(info.param.name); });

TEST(XmlNodeWriter, WritesElementForms)
{
    XmlRef outer(XmlNode::Create("outer"));
    XmlRef a(XmlNode::AddChild(outer.get(), "a"));
    XmlNode::AddAttribute(a.get(), "code", "1");
    // An attribute with an empty name leaves no trace in the output.
    XmlNode::AddAttribute(a.get(), "", "skipped");
    XmlNode::AddAttribute(a.get(), "description", "Coffee");
    // Once a node holds children or several texts, each item goes on its own indented line; a lone
    // text with no children stays inline, as in fname.
    XmlNode::AddText(outer.get(), "between");
    XmlRef b(XmlNode::AddChild(outer.get(), "fname"));
    XmlNode::AddText(b.get(), "Olvan");
    XmlRef c(XmlNode::AddChild(outer.get(), "two"));
    XmlNode::AddText(c.get(), "first");
    // An empty text between two others yields no line of its own, so two holds just two text
    // lines.
    XmlNode::AddText(c.get(), "");
    XmlNode::AddText(c.get(), "second");
    XmlRef d(XmlNode::AddChild(outer.get(), "emptytext"));
    XmlNode::AddText(d.get(), "");
    XmlNode::AddText(outer.get(), nullptr);  // a missing text adds nothing
    // A null name creates no child and returns null.
    EXPECT_EQ(XmlNode::AddChild(outer.get(), nullptr), nullptr);

    const std::string expected =
        "<outer>\n"
        "\t<a code=\"1\" description=\"Coffee\"/>\n"
        "\tbetween\n"
        "\t<fname>Olvan</fname>\n"
        "\t<two>\n"
        "\t\tfirst\n"
        "\t\tsecond\n"
        "\t</two>\n"
        "\t<emptytext></emptytext>\n"
        "</outer>\n";
    EXPECT_EQ(XmlNode::ToString(outer.get()), expected);

    // A null buffer makes Write only measure; the last argument is the indentation depth.
    const std::size_t measured = XmlNode::Write(outer.get(), nullptr, 0);
    EXPECT_EQ(measured, expected.size());
    // The four trailing '#' bytes are guards that must survive the write.
    std::string buffer(measured + 4, '#');
    EXPECT_EQ(XmlNode::Write(outer.get(), &buffer[0], 0), measured);
    EXPECT_EQ(buffer, expected + "####");  // nothing written past the measured length

    // At a deeper level every line gains the same indentation.
    EXPECT_EQ(XmlNode::Write(a.get(), nullptr, 2), std::string("\t\t<a code=\"1\" description=\"Coffee\"/>\n").size());
    // A null node converts to an empty string.
    EXPECT_EQ(XmlNode::ToString(nullptr), "");
}

TEST(XmlNodeWriter, MovingAChildTakesItFromItsFormerParent)
{
    XmlRef first(XmlNode::Create("first"));
    XmlRef second(XmlNode::Create("second"));
    XmlRef x(XmlNode::AddChild(first.get(), "x"));
    XmlNode::AddText(first.get(), "t");
    XmlRef y(XmlNode::AddChild(first.get(), "y"));

    // AddChildNode takes over x's handle, detaches the node from first and returns it, leaving t
    // and y behind.
    XmlRef moved(XmlNode::AddChildNode(second.get(), x.handle()));
    EXPECT_EQ(x.get(), nullptr);  // the handle was taken over
    EXPECT_EQ(XmlNode::ToString(first.get()), "<first>\n\tt\n\t<y/>\n</first>\n");
    EXPECT_EQ(XmlNode::ToString(second.get()), "<second>\n\t<x/>\n</second>\n");

    // A node cannot become a child of its own descendant.
    XmlNode::Handle self = second.get();
    // The refused move returns the passed handle and leaves both trees as they were.
    XmlNode::Handle back = XmlNode::AddChildNode(moved.get(), self);
    EXPECT_EQ(back, second.get());
    EXPECT_EQ(XmlNode::ToString(moved.get()), "<x/>\n");
}

TEST(XmlNodeWriter, ChildOutlivesReleasedParentWhileHeld)
{
    XmlNode::Handle parent = XmlNode::Create("p");
    // Passing a parent attaches the new node, yet the child survives the parent's release below.
    XmlNode::Handle child = XmlNode::Create("c", parent);
    XmlNode::AddText(child, "kept");
    // Release also clears the caller's handle variable.
    XmlNode::Release(parent);
    EXPECT_EQ(parent, nullptr);
    EXPECT_EQ(XmlNode::ToString(child), "<c>kept</c>\n");
    // The raw handle is not held by an XmlRef, so it is released by hand.
    XmlNode::Release(child);
}

// Empty options make the builders fall back to their defaults.
const OptionMap kNoOptions;

TEST(TestPackets, RoomStatusXmlWithDefaults)
{
    const std::string tree =
        "<room_status>\n"
        "\t<room number=\"7101\" date=\"20240115\" time=\"09:30:05\" description=\"test room\" attempt=\"1\" "
        "status=\"1\" sequence=\"1\">\n"
        "\t\t<status code=\"1\" description=\"Coffee\"/>\n"
        "\t\t<user id=\"1000\">\n"
        "\t\t\t<fname>Olvan</fname>\n"
        "\t\t\t<lname>Krewitt</lname>\n"
        "\t\t</user>\n"
        "\t</room>\n"
        "</room_status>\n";
    // The declaration ends in CRLF while the tree lines end in LF.
    const std::string declaration = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\r\n";
    // The xml protocol appends a bare CRLF after the tree, while jazz appends a closing xml tag
    // before it.
    EXPECT_EQ(BuildRoomStatusPacket(kNoOptions, kProtocolXml, "20240115", "09:30:05"), declaration + tree + "\r\n");
    EXPECT_EQ(BuildRoomStatusPacket(kNoOptions, kProtocolJazz, "20240115", "09:30:05"),
              declaration + tree + "</xml>\r\n");
}

TEST(TestPackets, InventoryXmlTakesOptionsAndEscapes)
{
    // ROOM needs escaping, "abc" for ID comes out as 0, " 3x" for COUNT as 3, an empty FNAME keeps
    // the default, and CODE does not appear in this packet.
    const OptionMap options{{"ROOM", "7&<1"}, {"ID", "abc"}, {"FNAME", ""}, {"ITEM", "42"}, {"COUNT", " 3x"},
                            {"CATEGORY", "-7"}, {"CODE", "9"}};
    const std::string expected =
        "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\r\n"
        "<inventory>\n"
        "\t<room number=\"7&amp;&lt;1\" date=\"20240115\" time=\"09:30:05\" description=\"test room\" attempt=\"1\" "
        "sequence=\"1\">\n"
        "\t\t<user id=\"0\">\n"
        "\t\t\t<fname>Olvan</fname>\n"
        "\t\t\t<lname>Krewitt</lname>\n"
        "\t\t</user>\n"
        "\t\t<item id=\"42\" quantity=\"3\" description=\"clean\" price=\"1.00\" catid=\"-7\"/>\n"
        "\t</room>\n"
        "</inventory>\n"
        "\r\n";
    EXPECT_EQ(BuildInventoryPacket(options, kProtocolXml, "20240115", "09:30:05"), expected);
}

TEST(TestPackets, JsonPacketsHoldTheirKeys)
{
    // The quote inside ROOM must survive JSON escaping and parse back unchanged.
    const OptionMap options{{"ROOM", "7\"2"}, {"CODE", "4"}, {"CATEGORY", "77"}, {"LNAME", "Q"}};
    Poco::JSON::Parser parser;

    const std::string rsi = BuildRoomStatusPacket(options, kProtocolJson, "20240115", "09:30:05");
    auto room = parser.parse(rsi).extract<Poco::JSON::Object::Ptr>()->getObject("room_status")->getObject("room");
    EXPECT_EQ(room->getValue<int>("attempt"), 1);
    EXPECT_EQ(room->getValue<int>("code"), 4);
    EXPECT_EQ(room->getValue<std::string>("room"), "7\"2");
    EXPECT_EQ(room->getValue<std::string>("description"), "Coffee");
    EXPECT_EQ(room->getValue<std::string>("date"), "20240115");
    EXPECT_EQ(room->getValue<std::string>("time"), "09:30:05");
    EXPECT_EQ(room->getObject("user")->getValue<int>("id"), 1000);
    EXPECT_EQ(room->getObject("user")->getValue<std::string>("lname"), "Q");
    // Seven keys: attempt, code, room, description, date, time and user.
    EXPECT_EQ(room->size(), 7u);
    // Keys come out sorted: "attempt" before "code" before "date".
    EXPECT_LT(rsi.find("\"attempt\""), rsi.find("\"code\""));
    EXPECT_LT(rsi.find("\"code\""), rsi.find("\"date\""));

    const std::string isi = BuildInventoryPacket(options, kProtocolJson, "20240115", "09:30:05");
    // The parser is reset before it is reused for the second document.
    parser.reset();
    room = parser.parse(isi).extract<Poco::JSON::Object::Ptr>()->getObject("inventory")->getObject("room");
    // With no ID or ITEM option given, id comes out as 100.
    EXPECT_EQ(room->getValue<int>("id"), 100);
    EXPECT_EQ(room->getValue<int>("quantity"), 1);
    EXPECT_EQ(room->getValue<std::string>("price"), "1.00");
    EXPECT_EQ(room->getValue<std::string>("description"), "clean");
    // CATEGORY and CODE are given as options but leave no key in the JSON inventory.
    EXPECT_FALSE(room->has("catid"));
    EXPECT_FALSE(room->has("category"));
    EXPECT_FALSE(room->has("code"));
    EXPECT_EQ(room->size(), 9u);
}

TEST(TestPackets, ProtocolWords)
{
    // Matching ignores case, and anything other than json or xml, including an empty word and
    // "jsonx", falls back to jazz.
    EXPECT_EQ(ProtocolOf("json"), kProtocolJson);
    EXPECT_EQ(ProtocolOf("JSON"), kProtocolJson);
    EXPECT_EQ(ProtocolOf("Xml"), kProtocolXml);
    EXPECT_EQ(ProtocolOf("jazz"), kProtocolJazz);
    EXPECT_EQ(ProtocolOf("form"), kProtocolJazz);
    EXPECT_EQ(ProtocolOf(""), kProtocolJazz);
    EXPECT_EQ(ProtocolOf("jsonx"), kProtocolJazz);
}

}  // namespace
