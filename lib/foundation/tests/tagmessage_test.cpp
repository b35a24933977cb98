// Tagged message values and the binary form.
#include "foundation/tagmessage.h"
#include "foundation/tagtextmessage.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using PLUTIL::TagMessage;
using PLUTIL::TagTextMessage;
using PLUTIL::TagValue;

namespace {

using Bytes = std::vector<uint8_t>;

// Copies the whole binary form: the first four bytes hold the payload length little-endian and the
// 12-byte header precedes the payload, so a payload of 24 gives 36 bytes. The top byte is widened
// to uint32_t before the 24-bit shift because a byte of 0x80 or more would otherwise overflow a
// signed int.
Bytes Serialized(TagMessage& message)
{
    const uint8_t* data = message.Serialize();
    EXPECT_NE(data, nullptr);
    if (data == nullptr)
        return {};
    const uint32_t payload = data[0] | data[1] << 8 | data[2] << 16 | static_cast<uint32_t>(data[3]) << 24;
    return Bytes(data, data + 12 + payload);
}

// Writes v low byte first: 2901, which is 0x0B55, gives 55 0B 00 00.
void AppendLE(Bytes& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// Header of the binary form.
Bytes Header(uint32_t payload, int32_t type)
{
    // Twelve bytes: payload length, message type, then the word 1.
    Bytes out;
    AppendLE(out, payload);
    AppendLE(out, static_cast<uint32_t>(type));
    AppendLE(out, 1);
    return out;
}

// One entry: kind, tag, size, 8 reserved zero bytes, the bytes.
void AppendEntry(Bytes& out, int32_t kind, int32_t tag, const Bytes& value)
{
    // Twenty bytes of entry head precede the value, with no padding after it.
    AppendLE(out, static_cast<uint32_t>(kind));
    AppendLE(out, static_cast<uint32_t>(tag));
    AppendLE(out, static_cast<uint32_t>(value.size()));
    out.insert(out.end(), 8, 0);
    out.insert(out.end(), value.begin(), value.end());
}

// Tags of the entries in binary order, with their first byte (0 for an entry without bytes).
std::vector<std::pair<int32_t, int>> EntryOrder(const Bytes& form)
{
    std::vector<std::pair<int32_t, int>> order;
    // Starts past the 12-byte header and steps 20 plus the entry's size; the tag sits at offset 4
    // of each entry, its size at 8 and its first value byte at 20.
    size_t at = 12;
    while (at + 20 <= form.size()) {
        int32_t tag;
        uint32_t size;
        std::memcpy(&tag, &form[at + 4], 4);
        std::memcpy(&size, &form[at + 8], 4);
        order.emplace_back(tag, size ? form[at + 20] : 0);
        at += 20 + size;
    }
    // The entries must fill the form exactly, with nothing left over.
    EXPECT_EQ(at, form.size());
    return order;
}

}  // namespace

TEST(TagMessageBinary, EmptyMessageIsTwelveBytes)
{
    // No entries: only the header, with payload 0.
    TagMessage message(2001);
    EXPECT_EQ(message.GetLength(), 12);
    EXPECT_EQ(Serialized(message), Header(0, 2001));
}

TEST(TagMessageBinary, IntUnderTag4024)
{
    TagMessage message(2901);
    message.SetInt(4024, 5);
    // Payload 24 is the 20-byte entry head plus the int's four bytes.
    Bytes expected = Header(24, 2901);
    AppendEntry(expected, 1, 4024, {5, 0, 0, 0});
    ASSERT_EQ(expected.size(), 36u);
    EXPECT_EQ(Serialized(message), expected);
    EXPECT_EQ(message.GetLength(), 36);
}

// Every setter: its kind and the exact bytes it stores.
TEST(TagMessageBinary, SettersStoreKindAndBytes)
{
    struct Case {
        const char* name;
        void (*set)(TagMessage&);
        int32_t kind;
        Bytes bytes;
    };
    // Texts are stored with their zero plus one more (three characters give five bytes) and cut at
    // the first embedded zero; an empty text stores no bytes. Every integer setter stores four
    // little-endian bytes; SetInt and SetByte share kind 1, SetUInt and SetUnsigned kind 2,
    // SetLong kind 3, SetULong kind 4, and texts kind 5.
    const Case cases[] = {
        {"SetString", [](TagMessage& m) { m.SetString(4046, "101"); }, 5, {'1', '0', '1', 0, 0}},
        {"SetString empty", [](TagMessage& m) { m.SetString(4046, ""); }, 5, {}},
        {"SetString stops at zero", [](TagMessage& m) { m.SetString(4046, std::string("ab\0cd", 5)); }, 5,
         {'a', 'b', 0, 0}},
        {"SetInt -1", [](TagMessage& m) { m.SetInt(4046, -1); }, 1, {0xFF, 0xFF, 0xFF, 0xFF}},
        {"SetInt", [](TagMessage& m) { m.SetInt(4046, 0x01020304); }, 1, {4, 3, 2, 1}},
        {"SetByte 200", [](TagMessage& m) { m.SetByte(4046, 200); }, 1, {200, 0, 0, 0}},
        {"SetUInt", [](TagMessage& m) { m.SetUInt(4046, 0xFFFFFFFEu); }, 2, {0xFE, 0xFF, 0xFF, 0xFF}},
        {"SetUnsigned", [](TagMessage& m) { m.SetUnsigned(4046, 7); }, 2, {7, 0, 0, 0}},
        {"SetLong", [](TagMessage& m) { m.SetLong(4046, -2); }, 3, {0xFE, 0xFF, 0xFF, 0xFF}},
        {"SetULong", [](TagMessage& m) { m.SetULong(4046, 0x80000000u); }, 4, {0, 0, 0, 0x80}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TagMessage message(2035);
        c.set(message);
        const TagValue value = message.GetTag(4046);
        EXPECT_EQ(value.GetKind(), c.kind);
        EXPECT_EQ(value.GetTag(), 4046);
        ASSERT_EQ(value.GetSize(), c.bytes.size());
        EXPECT_EQ(Bytes(value.GetData(), value.GetData() + value.GetSize()), c.bytes);
        // Null data goes with an empty value, and only with it.
        EXPECT_EQ(c.bytes.empty(), value.GetData() == nullptr);
        // Header plus entry head plus the bytes, e.g. 12 + 20 + 5 = 37 for "101".
        EXPECT_EQ(message.GetLength(), static_cast<int32_t>(12 + 20 + c.bytes.size()));

        Bytes expected = Header(static_cast<uint32_t>(20 + c.bytes.size()), 2035);
        AppendEntry(expected, c.kind, 4046, c.bytes);
        EXPECT_EQ(Serialized(message), expected);
    }
}

// Readers of every kind, including an absent tag, a short integer and texts.
TEST(TagValueReaders, Table)
{
    struct Case {
        const char* name;
        TagValue value;
        int32_t asUInt;       // default -1
        uint32_t asInt;
        int32_t asLong;
        uint32_t asULong;     // default 77
        const char* asString; // default "def"
        bool asBoolTrue;      // default true
        bool asBoolFalse;     // default false
    };
    const uint8_t ones[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    const uint8_t two[2] = {0x34, 0x12};
    const uint8_t raw[3] = {1, 2, 3};
    // Builds a kind 5 value laid out as the setter lays it out, its size counting the two trailing
    // zeros.
    auto text = [](const char* t) { return TagValue(5, 1, static_cast<uint32_t>(std::strlen(t) + 2),
                                                    (std::string(t) + std::string(2, '\0')).data()); };
    // An absent tag gives each reader's default, and AsInt and AsLong, which take none, give 0.
    // Kinds 2 and 4 print as unsigned, 1 and 3 as signed; a two-byte integer reads as 0x1234, that
    // is 4660. An integer without bytes reads as 0 and false, while kinds 6 and 9 give defaults.
    // Texts are read as atol reads them, so "  -12x" is -12 and "99999999999" saturates at
    // 2147483647 for every number reader. AsBool accepts only whole words, so "yes" is true but
    // "yes " false; a number is true when not zero.
    const Case cases[] = {
        {"absent", TagMessage(1).GetTag(4001), -1, 0, 0, 77, "def", true, false},
        {"kind 2 all ones", TagValue(2, 1, 4, ones), -1, 0xFFFFFFFFu, -1, 0xFFFFFFFFu, "4294967295", true, true},
        {"kind 1 all ones", TagValue(1, 1, 4, ones), -1, 0xFFFFFFFFu, -1, 0xFFFFFFFFu, "-1", true, true},
        {"kind 3 all ones", TagValue(3, 1, 4, ones), -1, 0xFFFFFFFFu, -1, 0xFFFFFFFFu, "-1", true, true},
        {"kind 4 all ones", TagValue(4, 1, 4, ones), -1, 0xFFFFFFFFu, -1, 0xFFFFFFFFu, "4294967295", true, true},
        {"kind 1 short", TagValue(1, 1, 2, two), 0x1234, 0x1234, 0x1234, 0x1234, "4660", true, true},
        {"kind 1 no bytes", TagValue(1, 1, 0, nullptr), 0, 0, 0, 0, "def", false, false},
        {"kind 6 bytes", TagValue(6, 1, 3, raw), -1, 0, 0, 77, "def", true, false},
        {"kind 9", TagValue(9, 1, 3, raw), -1, 0, 0, 77, "def", true, false},
        {"empty text", TagValue(5, 1, 0, nullptr), 0, 0, 0, 0, "def", false, false},
        {"101", text("101"), 101, 101, 101, 101, "101", true, true},
        {"blank signed", text("  -12x"), -12, static_cast<uint32_t>(-12), -12, static_cast<uint32_t>(-12), "  -12x", true, true},
        {"abc", text("abc"), 0, 0, 0, 0, "abc", false, false},
        {"yes", text("yes"), 0, 0, 0, 0, "yes", true, true},
        {"t", text("t"), 0, 0, 0, 0, "t", true, true},
        {"True", text("True"), 0, 0, 0, 0, "True", true, true},
        {"Y", text("Y"), 0, 0, 0, 0, "Y", true, true},
        {"N", text("N"), 0, 0, 0, 0, "N", false, false},
        {"no", text("no"), 0, 0, 0, 0, "no", false, false},
        {"0", text("0"), 0, 0, 0, 0, "0", false, false},
        {"2", text("2"), 2, 2, 2, 2, "2", true, true},
        {"yes with blank", text("yes "), 0, 0, 0, 0, "yes ", false, false},
        {"overflow saturates", text("99999999999"), 2147483647, 2147483647u, 2147483647, 2147483647u,
         "99999999999", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.value.AsUInt(-1), c.asUInt);
        EXPECT_EQ(c.value.AsInt(), c.asInt);
        EXPECT_EQ(c.value.AsLong(), c.asLong);
        EXPECT_EQ(c.value.AsULong(77), c.asULong);
        EXPECT_EQ(c.value.AsString("def"), c.asString);
        EXPECT_EQ(c.value.AsBool(true), c.asBoolTrue);
        EXPECT_EQ(c.value.AsBool(false), c.asBoolFalse);
    }
}

TEST(TagValueReaders, TextWithoutZeroIsReadOnlyToItsEnd)
{
    const char bytes[3] = {'4', '2', '7'};
    // The size of 2 bounds the read, so the third byte is ignored although no zero ends the text.
    const TagValue value(5, 1, 2, bytes);
    EXPECT_EQ(value.AsString(""), "42");
    EXPECT_EQ(value.AsUInt(-1), 42);
}

TEST(TagValueCopy, DeepCopyAndMove)
{
    // Short values are kept in the value itself, long ones in a block of their own: both copy
    // deeply and move their bytes.
    for (const std::string text : {"abc", "a text well beyond the inline room of a value, 61 bytes long"}) {
        SCOPED_TRACE(text);
        TagValue original(5, 7, static_cast<uint32_t>(text.size() + 1), text.c_str());
        TagValue copy(original);
        // A copy gets its own bytes at a different address.
        EXPECT_NE(copy.GetData(), original.GetData());
        EXPECT_EQ(copy.AsString(""), text);
        TagValue assigned;
        assigned = original;
        EXPECT_EQ(assigned.AsString(""), text);
        EXPECT_EQ(assigned.GetTag(), 7);
        TagValue moved(std::move(copy));
        EXPECT_EQ(moved.AsString(""), text);
        EXPECT_EQ(copy.GetSize(), 0u);  // NOLINT: a moved-from value holds no size without bytes
        EXPECT_EQ(copy.GetData(), nullptr);  // NOLINT
        TagValue target(5, 1, 2, "x");
        target = std::move(moved);
        EXPECT_EQ(target.AsString(""), text);
        EXPECT_EQ(moved.GetSize(), 0u);  // NOLINT
        TagValue& alias = assigned;
        assigned = alias;  // self-assignment keeps the value
        EXPECT_EQ(assigned.AsString(""), text);
        // Copies made by a message stay whole when the original goes.
        TagMessage message(1);
        {
            TagValue scoped(original);
            message.AddTag(scoped);
        }
        EXPECT_EQ(message.GetTag(7).AsString(""), text);
    }
}

TEST(TagValueCopy, NullBytesKeepNoSize)
{
    // Size is dropped when no bytes are given: 10 with a null pointer stores size 0.
    const TagValue value(5, 1, 10, nullptr);
    EXPECT_EQ(value.GetSize(), 0u);
    EXPECT_EQ(value.GetData(), nullptr);
}

TEST(TagMessageTags, DuplicatesKeepOrderAndRemoveAll)
{
    TagMessage message(2001);
    message.SetString(4046, "x");
    const int32_t before = message.GetLength();
    // Setting a tag again adds a second entry; GetTag returns the one added first.
    message.SetInt(4001, 7);
    message.SetInt(4001, 9);
    EXPECT_EQ(message.GetTag(4001).AsUInt(-1), 7);
    // Two int entries of 24 bytes each add 48.
    EXPECT_EQ(message.GetLength(), before + 48);
    // Binary order puts 4001 before 4046, and the two 4001 entries keep their add order.
    EXPECT_EQ(EntryOrder(Serialized(message)), (std::vector<std::pair<int32_t, int>>{{4001, 7}, {4001, 9}, {4046, 'x'}}));

    // Removes every entry of the tag, so the length returns to its earlier value; reading it
    // afterwards gives an absent value of kind TVK_BINARY.
    message.RemoveTag(4001);
    EXPECT_EQ(message.GetTag(4001).GetKind(), PLUTIL::TVK_BINARY);
    EXPECT_EQ(message.GetTags().count(4001), 0u);
    EXPECT_EQ(message.GetLength(), before);
    message.RemoveTag(4999);  // absent: nothing changes
    EXPECT_EQ(message.GetLength(), before);
    EXPECT_EQ(Serialized(message).size(), static_cast<size_t>(before));
}

TEST(TagMessageTags, EntriesSerialiseInTagOrderThenAddOrder)
{
    TagMessage message(2001);
    message.SetString(4046, "a");
    message.SetString(4001, "b");
    message.SetString(4046, "c");
    // Sorted by tag, then by add order within a tag, so "a" comes before "c" under 4046.
    EXPECT_EQ(EntryOrder(Serialized(message)), (std::vector<std::pair<int32_t, int>>{{4001, 'b'}, {4046, 'a'}, {4046, 'c'}}));
}

TEST(TagMessageTags, EmptyTextKeepsTwentyByteEntry)
{
    TagMessage message(2001);
    // An empty text still makes an entry, a 20-byte head with no bytes, and AsString falls back to
    // its default.
    message.SetString(4002, "");
    Bytes expected = Header(20, 2001);
    AppendEntry(expected, 5, 4002, {});
    EXPECT_EQ(Serialized(message), expected);
    EXPECT_EQ(message.GetTag(4002).AsString("default"), "default");
    // An absent value copied in also keeps its entry.
    message.AddTag(message.GetTag(4999));
    // 12 + 20 + 20: the absent value copied in adds another empty entry.
    EXPECT_EQ(message.GetLength(), 52);
    EXPECT_EQ(Serialized(message).size(), 52u);
}

TEST(TagMessageTags, ClearKeepsType)
{
    TagMessage message(2016);
    message.SetInt(4001, 1);
    // Serializing before Clear shows the binary form is rebuilt, not reused: it reads payload 0
    // afterwards.
    message.Serialize();
    message.Clear();
    EXPECT_EQ(message.GetMessageType(), 2016);
    EXPECT_EQ(message.GetLength(), 12);
    EXPECT_TRUE(message.GetTags().empty());
    EXPECT_EQ(Serialized(message), Header(0, 2016));
}

TEST(TagMessageCopy, AssignmentIsDeep)
{
    TagMessage source(2002);
    source.SetString(4046, "1203");
    TagMessage target(7);
    target.SetInt(1, 1);
    target.Serialize();
    // Replaces the target's own tag and type; later changes to source don't reach target.
    target = source;
    source.RemoveTag(4046);
    source.SetString(4046, "9999");
    EXPECT_EQ(target.GetMessageType(), 2002);
    EXPECT_EQ(target.GetTag(4046).AsString(""), "1203");
    EXPECT_EQ(target.GetTags().size(), 1u);
    // The text "1203" takes six bytes with its two zeros, so 12 + 20 + 6.
    EXPECT_EQ(target.GetLength(), 12 + 20 + 6);

    TagMessage copied(target);
    EXPECT_EQ(copied.GetLength(), target.GetLength());
    EXPECT_EQ(Serialized(copied), Serialized(target));
}

// A text message keeps the text length as its stored length; a plain message that receives it
// by assignment or copy must keep the binary length rule.
TEST(TagMessageCopy, TextMessageIntoPlainKeepsBinaryLength)
{
    TagTextMessage text(2901);
    text.SetInt(4024, 0);
    text.SetString(4046, "101");
    // Twenty-six characters: "?id=2901&4024=0&4046=101\r\n".
    ASSERT_EQ(text.GetTextLength(), 26);
    ASSERT_EQ(text.GetLength(), 26);

    // Binary size: header 12, int entry 20 + 4, text entry 20 + 5, which is 61.
    const int32_t binary = 12 + 24 + 25;
    TagMessage assigned;
    assigned = text;
    // The plain target recomputes the binary length rather than keeping 26.
    EXPECT_EQ(assigned.GetLength(), binary);
    EXPECT_EQ(Serialized(assigned).size(), static_cast<size_t>(binary));
    TagMessage copied(text);
    EXPECT_EQ(copied.GetLength(), binary);

    // A text target keeps the copied stored length.
    TagTextMessage textTarget;
    textTarget = text;
    // Text to text keeps the stored text length of 26.
    EXPECT_EQ(textTarget.GetLength(), 26);
    EXPECT_EQ(TagTextMessage(text).GetLength(), 26);
}
