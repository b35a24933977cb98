// Text form of tagged messages: the written line, escapes and the parser.
#include "foundation/tagtextmessage.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

using PLUTIL::TagMessage;
using PLUTIL::TagTextMessage;
using PLUTIL::TagValue;

namespace {

using Entries = std::vector<std::pair<int32_t, std::string>>;

// Every entry of a message as (tag, text); all parsed values must be texts.
Entries EntriesOf(const TagMessage& message)
{
    Entries out;
    for (const auto& entry : message.GetTags()) {
        EXPECT_EQ(entry.second.GetKind(), PLUTIL::TVK_STRING) << "tag " << entry.first;
        out.emplace_back(entry.first, entry.second.AsString(""));
    }
    return out;
}

std::string Line(TagTextMessage& message, const std::string& tail = std::string())
{
    const char* text = message.SerializeText(tail);
    EXPECT_NE(text, nullptr);
    return text ? std::string(text) : std::string();
}

}  // namespace

TEST(TagTextWriter, Lines)
{
    struct Case {
        const char* name;
        void (*build)(TagTextMessage&);
        const char* tail;
        std::string line;
    };
    const Case cases[] = {
        {"empty", [](TagTextMessage& m) { m = TagTextMessage(2035); }, "", "?id=2035\r\n"},
        {"int and text",
         [](TagTextMessage& m) {
             m = TagTextMessage(2901);
             m.SetString(4046, "101");
             m.SetInt(4024, 0);
         },
         "", "?id=2901&4024=0&4046=101\r\n"},
        {"notice",
         [](TagTextMessage& m) {
             m = TagTextMessage(2901);
             m.SetUInt(4001, 2001);
             m.SetString(4046, "1203");
         },
         "", "?id=2901&4001=2001&4046=1203\r\n"},
        {"signed and unsigned kinds",
         [](TagTextMessage& m) {
             m = TagTextMessage(-3);
             m.SetInt(1, -2147483647 - 1);
             m.SetUInt(2, 4294967295u);
             m.SetLong(3, -1);
             m.SetULong(4, 4294967295u);
             m.SetByte(5, 255);
         },
         "", "?id=-3&1=-2147483648&2=4294967295&3=-1&4=4294967295&5=255\r\n"},
        {"raw bytes then decimal",
         [](TagTextMessage& m) {
             m = TagTextMessage(2001);
             const uint8_t bytes[4] = {0x00, 0x7F, 0x80, 0xFF};
             m.AddTag(TagValue(6, 4001, 4, bytes));
             m.SetInt(4002, 5);
         },
         "", "?id=2001&4001=007F80FF&4002=5\r\n"},
        {"size-0 entries left out",
         [](TagTextMessage& m) {
             m = TagTextMessage(2001);
             m.SetString(4001, "");
             m.AddTag(m.GetTag(4500));
             m.SetString(4002, "x");
         },
         "", "?id=2001&4002=x\r\n"},
        {"duplicate tags in order added",
         [](TagTextMessage& m) {
             m = TagTextMessage(2001);
             m.SetString(4010, "b");
             m.SetString(4001, "z");
             m.SetString(4010, "a");
         },
         "", "?id=2001&4001=z&4010=b&4010=a\r\n"},
        {"tail before terminator",
         [](TagTextMessage& m) {
             m = TagTextMessage(2001);
             m.SetInt(4001, 1);
         },
         "&9=raw=", "?id=2001&4001=1&9=raw=\r\n"},
        {"escapes", [](TagTextMessage& m) {
             m = TagTextMessage(2001);
             m.SetString(4002, "A&B;C=D");
         },
         "", "?id=2001&4002=A&#38;B&#59;C&#61;D\r\n"},
        {"high and control bytes as they are", [](TagTextMessage& m) {
             m = TagTextMessage(1);
             m.SetString(2, "\x01\x7f\x80\xff%#");
         },
         "", "?id=1&2=\x01\x7f\x80\xff%#\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TagTextMessage message;
        c.build(message);
        EXPECT_EQ(Line(message, c.tail), c.line);
        EXPECT_EQ(message.GetLength(), static_cast<int32_t>(c.line.size()));
        EXPECT_EQ(message.GetTextLength(), static_cast<int32_t>(c.line.size()));
    }
}

TEST(TagTextWriter, GetTextLengthSerialisesOnDemand)
{
    TagTextMessage message(2901);
    message.SetString(4046, "101");
    message.SetInt(4024, 0);
    EXPECT_EQ(message.GetLength(), 12);  // not serialised yet
    EXPECT_EQ(message.GetTextLength(), 26);
    EXPECT_EQ(message.GetLength(), 26);
}

// The cached text is dropped by a change that alters the line and kept otherwise; the tail of
// the last serialisation shows which.
TEST(TagTextWriter, CacheFollowsChanges)
{
    TagTextMessage message(2001);
    message.SetInt(4001, 1);
    const std::string withTail = Line(message, "&7=t");
    ASSERT_EQ(withTail, "?id=2001&4001=1&7=t\r\n");

    message.SetString(4002, "");  // no pair: cache kept
    EXPECT_EQ(message.GetTextLength(), static_cast<int32_t>(withTail.size()));
    message.RemoveTag(4002);
    EXPECT_EQ(message.GetTextLength(), static_cast<int32_t>(withTail.size()));

    message.SetString(4003, "x");  // new pair: cache dropped, length follows on the next request
    EXPECT_EQ(message.GetLength(), static_cast<int32_t>(withTail.size()));
    EXPECT_EQ(message.GetTextLength(), static_cast<int32_t>(std::string("?id=2001&4001=1&4003=x\r\n").size()));

    Line(message, "&7=t");
    message.RemoveTag(4003);  // removing a pair drops it too
    EXPECT_EQ(message.GetTextLength(), static_cast<int32_t>(std::string("?id=2001&4001=1\r\n").size()));

    message.Clear();
    EXPECT_EQ(message.GetLength(), 12);
    EXPECT_EQ(Line(message), "?id=2001\r\n");
}

TEST(TagTextWriter, ToTagMessageHasBinaryLength)
{
    TagTextMessage text(2901);
    text.SetInt(4024, 5);
    text.SetString(4046, "101");
    text.SerializeText();
    TagMessage plain = text.ToTagMessage();
    EXPECT_EQ(plain.GetMessageType(), 2901);
    EXPECT_EQ(plain.GetLength(), 12 + 24 + 25);
    const uint8_t* data = plain.Serialize();
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data[0], 12 + 24 + 25 - 12);
    EXPECT_EQ(plain.GetTag(4046).AsString(""), "101");
    EXPECT_EQ(plain.GetTag(4024).GetKind(), PLUTIL::TVK_INT);
}

// Each escaped character, at the start, middle, end, alone and doubled, in a value that is the
// last pair of the line and in one that is followed by another pair.
TEST(TagTextEscapes, RoundTripEveryCharacterEveryPosition)
{
    const std::pair<char, const char*> escapes[] = {
        {'?', "&#63;"}, {'&', "&#38;"}, {'=', "&#61;"}, {';', "&#59;"},
        {'\r', "&#13;"}, {'\n', "&#10;"}, {'\t', "&#09;"},
    };
    for (const auto& [c, escape] : escapes) {
        const std::string ch(1, c);
        const std::string e(escape);
        const std::pair<std::string, std::string> values[] = {
            {ch + "ab", e + "ab"}, {"a" + ch + "b", "a" + e + "b"}, {"ab" + ch, "ab" + e},
            {ch, e}, {ch + ch, e + e}, {"x" + ch + "#38;", "x" + e + "#38&#59;"},
        };
        for (const auto& [value, written] : values) {
            for (bool last : {true, false}) {
                SCOPED_TRACE(testing::Message() << "char " << static_cast<int>(c) << " value " << written
                                                << (last ? " last" : " middle"));
                TagTextMessage message(2001);
                message.SetString(4002, value);
                if (!last)
                    message.SetString(4003, "next");
                const std::string line = Line(message);
                const std::string expected =
                    "?id=2001&4002=" + written + (last ? "" : "&4003=next") + "\r\n";
                EXPECT_EQ(line, expected);

                TagTextMessage parsed(line);
                EXPECT_EQ(parsed.GetMessageType(), 2001);
                Entries want{{4002, value}};
                if (!last)
                    want.emplace_back(4003, "next");
                EXPECT_EQ(EntriesOf(parsed), want);
                // Also without the terminator.
                TagTextMessage bare(line.substr(0, line.size() - 2));
                EXPECT_EQ(EntriesOf(bare), want);
            }
        }
    }
}

TEST(TagTextEscapes, EscapeAndUnescape)
{
    const TagTextMessage m;
    EXPECT_EQ(m.Escape("?&=;\r\n\t"), "&#63;&#38;&#61;&#59;&#13;&#10;&#09;");
    EXPECT_EQ(m.Escape("&#38;"), "&#38;#38&#59;");

    const std::pair<std::string, std::string> unescapes[] = {
        {"&#00;", ""},
        {"a&#00;b", "ab"},
        {"&#7;", "&#7;"},         // one digit: unchanged
        {"&#123;", "&#123;"},     // three digits: unchanged
        {"&#ab;", ""},            // not digits: read as 0, removed
        {"&#65;", "A"},
        {"&#38;#38;", "&#38;"},   // a produced "&" never starts another escape
        {"&#35;38;", "#38;"},
        {"&&#38;", "&&"},
        {"&#", "&#"},
        {"&#6", "&#6"},
        {"&#65", "&#65"},
        {"&#6;5;", "&#6;5;"},
        {"&#00;&#65;", "&#65;"},  // the search goes on one behind the removed escape
        {"&#65;&#66;", "AB"},
        {"&#-1;", "\xff"},
        {"x&#09;y&#13;&#10;", "x\ty\r\n"},
    };
    for (const auto& [in, out] : unescapes)
        EXPECT_EQ(m.Unescape(in), out) << in;
}

TEST(TagTextParser, Table)
{
    struct Case {
        std::string line;
        int32_t type;
        Entries entries;
    };
    const Case cases[] = {
        {"?id=2901&4024=0", 2901, {{4024, "0"}}},
        {"?id=2901&4024=0\r\n", 2901, {{4024, "0"}}},
        {"?id=2901&4024=0&4046=101\r\n", 2901, {{4024, "0"}, {4046, "101"}}},
        {"4024=0&4046=1", 0, {}},
        {"&4001=5&4002=6\r\n", 0, {}},
        {"", 0, {}},
        {"?id=", 0, {}},
        {"?id=2001", 2001, {}},
        {"?id=2001\r\n", 2001, {}},
        {"?id=abc&4001=1", 0, {{4001, "1"}}},
        {"?id=-5&1=2", -5, {{1, "2"}}},
        {"?id= 42x&1=2", 42, {{1, "2"}}},
        {"?id=2001&4001=&4002=x", 2001, {{4002, "x"}}},
        {"?id=2001&=5&4002=c", 2001, {{4002, "c"}}},
        {"?id=2001&4001=", 2001, {}},
        {"?id=2001&abc=5", 2001, {{0, "5"}}},
        {"?id=2001&4001=a=b&4002=c", 2001, {{4001, "a"}}},
        {"?id=2001&4001=A&B&4002=c", 2001, {{4001, "A&B"}, {4002, "c"}}},
        {"?id=2001&4001=A&B", 2001, {{4001, "A&B"}}},
        {"?id=2001&4001=x&&4002=y", 2001, {{4001, "x&"}, {4002, "y"}}},
        {"?id=2001&4001", 2001, {}},
        {"?id=2001&4001&4002", 2001, {}},
        {"?id=2001&4001=1\n4002=2", 2001, {{4001, "1"}}},
        {"?id=2001&4001=a\rb&4002=c", 2001, {{4001, "a"}}},
        {"?id=2001&4001=A&#38;B&4002=c", 2001, {{4001, "A&B"}, {4002, "c"}}},
        {"?id=2001&4010=a&4010=b", 2001, {{4010, "a"}, {4010, "b"}}},
        {"?id=2001&4002=b&4001=a", 2001, {{4001, "a"}, {4002, "b"}}},
        // Pairs start at the first "&" of the whole line, even before "?id=".
        {"x&y?id=5&4001=1", 5, {{0, "5"}, {4001, "1"}}},
        // An "&" in a name: the pair is skipped, and the next one starts at that "&".
        {"?id=2001&5&7=1=2", 2001, {{7, "1"}}},
        {"?id=1&1=2?id=3", 1, {{1, "2?id"}}},
        // An "&#" that starts the next pair's name is no escape of the value before it.
        {"?id=1&4001=a&#5=b", 1, {{0, "b"}, {4001, "a"}}},
        {"?id=1&4001=a&#65;&4002=b", 1, {{4001, "aA"}, {4002, "b"}}},
        // Names are read as atol reads them: blanks, a sign, leading zeros, saturation.
        {"?id=1& 7=a&+8=b&-9=c&0004001=d", 1, {{-9, "c"}, {7, "a"}, {8, "b"}, {4001, "d"}}},
        {"?id=1&99999999999=a&123456789=b&1234567890=c", 1,
         {{123456789, "b"}, {1234567890, "c"}, {2147483647, "a"}}},
        // A value longer than a short text.
        {"?id=1&4001=Whitfield-Jones, Margaret Anne; suite 1203&4002=x", 1,
         {{4001, "Whitfield-Jones, Margaret Anne; suite 1203"}, {4002, "x"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.line));
        TagTextMessage message(c.line);
        EXPECT_EQ(message.GetMessageType(), c.type);
        EXPECT_EQ(EntriesOf(message), c.entries);
        EXPECT_EQ(message.GetLength(), 12);
        TagTextMessage fromChars(c.line.c_str());
        EXPECT_EQ(EntriesOf(fromChars), c.entries);
    }
}

TEST(TagTextParser, EdgeValues)
{
    TagTextMessage none(static_cast<const char*>(nullptr));
    EXPECT_EQ(none.GetMessageType(), 0);
    EXPECT_TRUE(none.GetTags().empty());

    // A text line is read up to its first zero byte.
    TagTextMessage cut(std::string("?id=1&4001=a\0&4002=b", 20));
    EXPECT_EQ(EntriesOf(cut), (Entries{{4001, "a"}}));

    // A value that unescapes to nothing still adds an entry without bytes.
    TagTextMessage zero("?id=1&4001=&#00;");
    ASSERT_EQ(zero.GetTags().size(), 1u);
    EXPECT_EQ(zero.GetTag(4001).GetSize(), 0u);
    EXPECT_EQ(zero.GetTag(4001).AsString("d"), "d");

    // Parsed values are texts stored as the setter stores them; every reader converts them.
    TagTextMessage parsed("?id=2901&4024=0&4046=101&4103=Y");
    EXPECT_EQ(parsed.GetTag(4046).GetSize(), 5u);
    EXPECT_EQ(parsed.GetTag(4024).AsUInt(-1), 0);
    EXPECT_EQ(parsed.GetTag(4046).AsUInt(-1), 101);
    EXPECT_EQ(parsed.GetTag(4046).AsULong(0), 101u);
    EXPECT_TRUE(parsed.GetTag(4103).AsBool(false));
    EXPECT_EQ(parsed.GetTag(4999).AsUInt(-1), -1);
    EXPECT_EQ(Line(parsed), "?id=2901&4024=0&4046=101&4103=Y\r\n");
}
