// Tagged message values, the message and its binary form.
#include "foundation/tagmessage.h"

#include "platform/crt.h"

#include <cstring>
#include <limits>
#include <typeinfo>
#include <new>

namespace PLUTIL {

namespace {

// The message header is three little-endian words: the byte count behind the header, the message
// type and a constant 1. An entry header holds kind, tag and size, then 8 zero bytes.
constexpr int32_t kHeaderSize = 12;
constexpr int32_t kEntryHeaderSize = 20;

// Writes the low byte first whatever the host order; 0x12345678 becomes 78 56 34 12.
void PutLE32(uint8_t* at, uint32_t value)
{
    at[0] = static_cast<uint8_t>(value);
    at[1] = static_cast<uint8_t>(value >> 8);
    at[2] = static_cast<uint8_t>(value >> 16);
    at[3] = static_cast<uint8_t>(value >> 24);
}

// Relies on the integer kinds lying contiguously from TVK_INT to TVK_ULONG.
bool IsIntegerKind(int32_t kind)
{
    return kind >= TVK_INT && kind <= TVK_ULONG;
}

}  // namespace

// ---------------------------------------------------------------- TagValue

TagValue::TagValue() : m_kind(TVK_BINARY), m_tag(0), m_size(0) {}

// m_size is set only after the copy, so a failed allocation leaves an empty value. Callers detect
// this by comparing sizes.
TagValue::TagValue(int32_t kind, int32_t tag, uint32_t size, const void* bytes)
    : m_kind(kind), m_tag(tag), m_size(0)
{
    if (size > 0 && bytes != nullptr) {
        if (uint8_t* at = Reserve(size)) {
            std::memcpy(at, bytes, size);
            m_size = size;
        }
    }
}

// Goes through the byte constructor, so the copy ends up empty if allocation fails.
TagValue::TagValue(const TagValue& other) : TagValue(other.m_kind, other.m_tag, other.m_size, other.GetData()) {}

TagValue::TagValue(TagValue&& other) noexcept : m_kind(other.m_kind), m_tag(other.m_tag), m_size(0)
{
    TakeBytes(other);
}

// Copy, then move: if the copy lost its bytes, this object ends up empty rather than keeping its
// old bytes.
TagValue& TagValue::operator=(const TagValue& other)
{
    if (this != &other) {
        TagValue copy(other);
        *this = std::move(copy);
    }
    return *this;
}

TagValue& TagValue::operator=(TagValue&& other) noexcept
{
    if (this != &other) {
        m_kind = other.m_kind;
        m_tag = other.m_tag;
        TakeBytes(other);
    }
    return *this;
}

// Sizes up to kInlineBytes use the inline array and drop any heap block. Larger sizes get a
// nothrow heap block, which is null on failure.
uint8_t* TagValue::Reserve(size_t size)
{
    if (size <= kInlineBytes) {
        m_data.reset();
        return m_inline;
    }
    m_data.reset(new (std::nothrow) uint8_t[size]);
    return m_data.get();
}

// A heap block moves by pointer, but inline bytes live in each object and must be copied. The
// source's size is zeroed so it reads as empty.
void TagValue::TakeBytes(TagValue& other) noexcept
{
    m_data = std::move(other.m_data);
    m_size = other.m_size;
    if (!m_data && m_size > 0)
        std::memcpy(m_inline, other.m_inline, m_size);
    other.m_size = 0;
}

// Reads at most the first four bytes, little-endian; shorter values are zero-extended, so bytes 01
// 02 give 0x0201.
uint32_t TagValue::RawValue() const
{
    uint32_t value = 0;
    const uint32_t n = m_size < 4 ? m_size : 4;
    const uint8_t* data = GetData();
    for (uint32_t i = 0; i < n; ++i)
        value |= static_cast<uint32_t>(data[i]) << (8 * i);
    return value;
}

// Stops at the first zero byte, so the terminating zeros that AddText stores are not part of the
// text. Without a zero byte, all bytes are used.
std::string TagValue::RawText() const
{
    if (m_size == 0)
        return std::string();
    const char* text = reinterpret_cast<const char*>(GetData());
    const void* zero = std::memchr(text, 0, m_size);
    return std::string(text, zero ? static_cast<const char*>(zero) - text : m_size);
}

// Integer kinds return their raw 32 bits, strings go through Atoi, and any other kind gives def.
int32_t TagValue::AsUInt(int32_t def) const
{
    if (IsIntegerKind(m_kind))
        return static_cast<int32_t>(RawValue());
    if (m_kind == TVK_STRING)
        return PLATFORM::Atoi(RawText());
    return def;
}

uint32_t TagValue::AsInt() const
{
    if (IsIntegerKind(m_kind))
        return RawValue();
    if (m_kind == TVK_STRING)
        return static_cast<uint32_t>(PLATFORM::Atoi(RawText()));
    return 0;
}

int32_t TagValue::AsLong() const
{
    if (IsIntegerKind(m_kind))
        return static_cast<int32_t>(RawValue());
    if (m_kind == TVK_STRING)
        return PLATFORM::Atol(RawText());
    return 0;
}

uint32_t TagValue::AsULong(uint32_t def) const
{
    if (IsIntegerKind(m_kind))
        return RawValue();
    if (m_kind == TVK_STRING)
        return static_cast<uint32_t>(PLATFORM::Atol(RawText()));
    return def;
}

// An empty value gives def for every kind, integer kinds included.
std::string TagValue::AsString(const std::string& def) const
{
    if (m_size == 0)
        return def;
    switch (m_kind) {
    case TVK_INT:
    case TVK_LONG:
        return std::to_string(static_cast<int32_t>(RawValue()));
    case TVK_UINT:
    case TVK_ULONG:
        return std::to_string(RawValue());
    case TVK_STRING:
        return RawText();
    default:
        return def;
    }
}

// Integer kinds are true when non-zero. Text is compared in upper case, so "yes" and "True" count;
// anything else goes through Atoi, so "2" is true and "no" false.
bool TagValue::AsBool(bool def) const
{
    if (IsIntegerKind(m_kind))
        return RawValue() != 0;
    if (m_kind != TVK_STRING)
        return def;
    if (m_size == 0)
        return false;
    std::string text = RawText();
    for (char& c : text) {
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    }
    if (text == "Y" || text == "YES" || text == "T" || text == "TRUE")
        return true;
    return PLATFORM::Atoi(text) != 0;
}

// ---------------------------------------------------------------- TagMessage

TagMessage::TagMessage(int32_t messageType) : m_messageType(messageType), m_length(kHeaderSize) {}

// The length is recomputed, so it matches the entries actually copied.
TagMessage::TagMessage(const TagMessage& other) : m_messageType(other.m_messageType), m_length(kHeaderSize)
{
    CopyEntries(other);
    m_length = static_cast<int32_t>(EntriesLength());
}

TagMessage& TagMessage::operator=(const TagMessage& other)
{
    if (this == &other)
        return *this;
    m_messageType = other.m_messageType;
    m_length = other.m_length;
    CopyEntries(other);
    // The serialized buffer belonged to the old contents.
    FreeBuffer();
    // The stored length of a plain message is always that of its binary form, even when the
    // source is a text message whose stored length is the length of its text.
    if (typeid(*this) == typeid(TagMessage))
        m_length = static_cast<int32_t>(EntriesLength());
    return *this;
}

TagMessage::~TagMessage() = default;

// The map is built in full, then swapped in. Source order is sorted, so appending at the end keeps
// equal tags in their order.
void TagMessage::CopyEntries(const TagMessage& other)
{
    TagMap copy;
    for (const auto& entry : other.m_tags) {
        TagValue value(entry.second);
        // A value whose bytes could not be copied is left out rather than kept without them.
        if (value.GetSize() != entry.second.GetSize())
            continue;
        copy.emplace_hint(copy.end(), entry.first, std::move(value));
    }
    m_tags.swap(copy);
}

int32_t TagMessage::GetLength() const
{
    return m_length;
}

// Summed in 64 bits so Serialize can detect a total past 32 bits; two 4-byte entries give 12 +
// 2*24 = 60.
int64_t TagMessage::EntriesLength() const
{
    int64_t total = kHeaderSize;
    for (const auto& entry : m_tags)
        total += kEntryHeaderSize + static_cast<int64_t>(entry.second.GetSize());
    return total;
}

void TagMessage::FreeBuffer()
{
    m_buffer.reset();
}

// The old buffer is freed before the new one is allocated, so two never coexist.
uint8_t* TagMessage::NewBuffer(size_t size)
{
    m_buffer.reset();
    m_buffer.reset(new (std::nothrow) uint8_t[size]);
    return m_buffer.get();
}

// The buffer is owned by the message and valid until it is freed or replaced. Null comes back when
// the total exceeds 32 bits or allocation fails.
const uint8_t* TagMessage::Serialize()
{
    FreeBuffer();
    const int64_t total = EntriesLength();
    if (total > static_cast<int64_t>(std::numeric_limits<uint32_t>::max()))
        return nullptr;
    uint8_t* out = NewBuffer(static_cast<size_t>(total));
    if (out == nullptr)
        return nullptr;

    // Counts the bytes behind the header, 48 in the 60-byte example.
    PutLE32(out, static_cast<uint32_t>(total - kHeaderSize));
    PutLE32(out + 4, static_cast<uint32_t>(m_messageType));
    PutLE32(out + 8, 1);
    uint8_t* at = out + kHeaderSize;
    for (const auto& entry : m_tags) {
        const TagValue& value = entry.second;
        PutLE32(at, static_cast<uint32_t>(value.GetKind()));
        PutLE32(at + 4, static_cast<uint32_t>(value.GetTag()));
        PutLE32(at + 8, value.GetSize());
        std::memset(at + 12, 0, 8);
        if (value.GetSize() > 0)
            std::memcpy(at + kEntryHeaderSize, value.GetData(), value.GetSize());
        at += kEntryHeaderSize + value.GetSize();
    }
    return out;
}

void TagMessage::Clear()
{
    FreeBuffer();
    m_length = kHeaderSize;
    m_tags.clear();
}

// Returns false and leaves the message unchanged when the copy lost its bytes.
bool TagMessage::AddTag(const TagValue& value)
{
    TagValue copy(value);
    if (copy.GetSize() != value.GetSize())
        return false;
    AddOwned(std::move(copy));
    return true;
}

void TagMessage::AddOwned(TagValue&& value)
{
    // Called before the move, since the value reads as size 0 afterwards. The base class adds to
    // m_length here.
    OnTagAdded(value);
    const int32_t tag = value.GetTag();
    // Tags mostly come in ascending order: the end is then the place (an equal tag goes behind
    // the ones held, as emplace would put it).
    m_tags.emplace_hint(m_tags.end(), tag, std::move(value));
}

// A missing tag yields an empty binary value that still carries the tag.
TagValue TagMessage::GetTag(int32_t tag) const
{
    // lower_bound, not find: find may return any of several equal entries.
    const auto it = m_tags.lower_bound(tag);
    if (it == m_tags.end() || it->first != tag)
        return TagValue(TVK_BINARY, tag, 0, nullptr);
    return it->second;
}

// Each entry is reported through OnTagRemoved before its erase, so the length drops by each.
void TagMessage::RemoveTag(int32_t tag)
{
    auto range = m_tags.equal_range(tag);
    for (auto it = range.first; it != range.second;) {
        OnTagRemoved(it->second);
        it = m_tags.erase(it);
    }
}

void TagMessage::SetString(int32_t tag, const std::string& text)
{
    // strlen stops at the first embedded zero, so text after it is dropped.
    AddText(tag, text.c_str(), std::strlen(text.c_str()));
}

// The limit leaves room for the two added zeros within 32 bits.
void TagMessage::AddText(int32_t tag, const char* text, size_t length)
{
    // A text whose size does not fit, or whose bytes cannot be allocated, is not added.
    if (length > std::numeric_limits<uint32_t>::max() - 2)
        return;
    // Built where it is kept (behind the entries held for its tag, as AddOwned puts it).
    const auto it = m_tags.emplace_hint(m_tags.end(), std::piecewise_construct, std::forward_as_tuple(tag),
                                        std::forward_as_tuple());
    TagValue& value = it->second;
    value.m_kind = TVK_STRING;
    value.m_tag = tag;
    if (length > 0) {
        // Both trailing zeros are stored and counted, so "ab" gives size 4; RawText strips them
        // again.
        uint8_t* at = value.Reserve(length + 2);
        if (at == nullptr) {
            // OnTagAdded was not called yet, so removing the entry leaves the length unchanged.
            m_tags.erase(it);
            return;
        }
        std::memcpy(at, text, length);
        at[length] = 0;
        at[length + 1] = 0;
        value.m_size = static_cast<uint32_t>(length + 2);
    }
    // An empty text keeps a size-0 entry that adds only the entry header to the length.
    OnTagAdded(value);
}

void TagMessage::AddInteger(int32_t kind, int32_t tag, uint32_t value)
{
    uint8_t bytes[4];
    // Stored little-endian so RawValue reads it back.
    PutLE32(bytes, value);
    TagValue v(kind, tag, sizeof bytes, bytes);
    if (v.GetSize() == sizeof bytes)
        AddOwned(std::move(v));
}

void TagMessage::SetInt(int32_t tag, int32_t value)
{
    AddInteger(TVK_INT, tag, static_cast<uint32_t>(value));
}

void TagMessage::SetByte(int32_t tag, uint8_t value)
{
    // The byte is zero-extended into a 4-byte INT value.
    AddInteger(TVK_INT, tag, value);
}

void TagMessage::SetUInt(int32_t tag, uint32_t value)
{
    AddInteger(TVK_UINT, tag, value);
}

void TagMessage::SetLong(int32_t tag, int32_t value)
{
    AddInteger(TVK_LONG, tag, static_cast<uint32_t>(value));
}

void TagMessage::SetULong(int32_t tag, uint32_t value)
{
    AddInteger(TVK_ULONG, tag, value);
}

void TagMessage::OnTagAdded(const TagValue& value)
{
    // Keeps m_length equal to the binary form's size; adding an integer adds 24.
    m_length += kEntryHeaderSize + static_cast<int32_t>(value.GetSize());
}

void TagMessage::OnTagRemoved(const TagValue& value)
{
    m_length -= kEntryHeaderSize + static_cast<int32_t>(value.GetSize());
}

}  // namespace PLUTIL
