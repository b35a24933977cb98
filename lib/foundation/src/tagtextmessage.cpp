// Text form of tagged messages: writer, escapes and the line parser.
#include "foundation/tagtextmessage.h"

#include "foundation/constants.h"
#include "platform/crt.h"

#include <charconv>
#include <cstring>

namespace PLUTIL {

namespace {

constexpr size_t kEscapedCount = sizeof(kEscapedCharacters) - 1;

// One flag per byte value: written as an escape.
struct EscapeTable {
    bool escaped[256] = {};
    constexpr EscapeTable()
    {
        for (size_t i = 0; i < kEscapedCount; ++i)
            escaped[static_cast<unsigned char>(kEscapedCharacters[i])] = true;
    }
};
constexpr EscapeTable kEscapeTable;

bool IsEscaped(char c)
{
    return kEscapeTable.escaped[static_cast<unsigned char>(c)];
}

// Appends a number in decimal.
template <typename T>
void AppendDecimal(std::string& out, T value)
{
    char digits[16];
    const auto result = std::to_chars(digits, digits + sizeof digits, value);
    out.append(digits, result.ptr);
}

// True when "&#" occurs in the length characters at text.
bool HasEscape(const char* text, size_t length)
{
    for (size_t i = 0; i + 1 < length; ++i) {
        if (text[i] == '&' && text[i + 1] == '#')
            return true;
    }
    return false;
}

}  // namespace

TagTextMessage::TagTextMessage(int32_t messageType) : TagMessage(messageType) {}

TagTextMessage::TagTextMessage(const char* line) : TagMessage(0)
{
    Parse(line);
}

TagTextMessage::TagTextMessage(const std::string& line) : TagMessage(0)
{
    Parse(line.c_str());
}

TagTextMessage::TagTextMessage(const TagTextMessage& other) : TagMessage(other)
{
    m_length = other.m_length;
}

void TagTextMessage::OnTagAdded(const TagValue& value)
{
    InvalidateText(value);
}

void TagTextMessage::OnTagRemoved(const TagValue& value)
{
    InvalidateText(value);
}

void TagTextMessage::InvalidateText(const TagValue& value)
{
    // A value without bytes leaves no pair in the line, so the text stays as it is.
    if (value.GetSize() > 0)
        FreeBuffer();
}

char TagTextMessage::Separator() const
{
    return '&';
}

const char* TagTextMessage::Terminator() const
{
    return "\r\n";
}

const char* TagTextMessage::Prefix() const
{
    return "?id=";
}

std::string TagTextMessage::Escape(const std::string& text) const
{
    std::string out;
    out.reserve(text.size());
    size_t copied = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (!IsEscaped(c))
            continue;
        out.append(text, copied, i - copied);
        const int code = static_cast<unsigned char>(c);
        const char escape[5] = {'&', '#', static_cast<char>('0' + code / 10), static_cast<char>('0' + code % 10), ';'};
        out.append(escape, sizeof escape);
        copied = i + 1;
    }
    out.append(text, copied, std::string::npos);
    return out;
}

// Each "&#", two characters, ";" becomes the byte the two characters read as (removed when 0);
// the search for the next "&#" goes on one position behind the start of the one handled, so a
// byte produced here never starts another escape. One pass over the text.
std::string TagTextMessage::Unescape(const std::string& text) const
{
    std::string out;
    out.reserve(text.size());
    size_t copied = 0;  // text before this position is in out
    size_t start = text.find("&#");
    while (start != std::string::npos) {
        size_t searchFrom = start + 1;
        // The next ";" behind "&#" must stand exactly two characters behind it.
        if (start + 4 < text.size() && text[start + 2] != ';' && text[start + 3] != ';' && text[start + 4] == ';') {
            const auto byte = static_cast<unsigned char>(PLATFORM::Atoi(text.substr(start + 2, 2)));
            out.append(text, copied, start - copied);
            if (byte != 0)
                out += static_cast<char>(byte);
            copied = start + 5;
            // Replaced: the search goes on behind the new byte. Removed: the character that moved
            // into the escape's place is passed over.
            searchFrom = byte != 0 ? start + 5 : start + 6;
        }
        start = text.find("&#", searchFrom);
    }
    out.append(text, copied, std::string::npos);
    return out;
}

void TagTextMessage::AppendValue(std::string& line, const TagValue& value) const
{
    switch (value.GetKind()) {
    case TVK_INT:
    case TVK_LONG:
        AppendDecimal(line, static_cast<int32_t>(value.RawValue()));
        break;
    case TVK_UINT:
    case TVK_ULONG:
        AppendDecimal(line, value.RawValue());
        break;
    case TVK_STRING:
        line += Escape(value.RawText());
        break;
    default: {
        // Raw bytes: two upper-case hexadecimal digits each.
        static const char kHex[] = "0123456789ABCDEF";
        const uint8_t* data = value.GetData();
        for (uint32_t i = 0; i < value.GetSize(); ++i) {
            line += kHex[data[i] >> 4];
            line += kHex[data[i] & 0x0F];
        }
        break;
    }
    }
}

const char* TagTextMessage::SerializeText(const std::string& tail)
{
    std::string line;
    line.reserve(64 + 32 * m_tags.size());
    line += Prefix();
    AppendDecimal(line, m_messageType);
    for (const auto& entry : m_tags) {
        const TagValue& value = entry.second;
        if (value.GetSize() == 0)
            continue;
        line += Separator();
        AppendDecimal(line, value.GetTag());
        line += '=';
        AppendValue(line, value);
    }
    if (!tail.empty())
        line += tail;
    line += Terminator();

    FreeBuffer();
    m_length = static_cast<int32_t>(line.size());
    uint8_t* text = NewBuffer(line.size() + 1);
    if (text == nullptr)
        return nullptr;
    std::memcpy(text, line.c_str(), line.size() + 1);
    return reinterpret_cast<const char*>(text);
}

int32_t TagTextMessage::GetTextLength()
{
    if (!m_buffer)
        SerializeText(std::string());
    return m_length;
}

TagMessage TagTextMessage::ToTagMessage() const
{
    TagMessage message(m_messageType);
    for (const auto& entry : m_tags)
        message.AddTag(entry.second);
    return message;
}

// Reads the line literally; its quirks are part of the wire format:
//  - the type runs from behind "?id=" to the first "&" or CR;
//  - pairs start at the first "&" of the line; a pair's name runs to the next "=";
//  - a value runs to the next "=", CR or LF; when it is an "=", the last "&" before it starts the
//    next pair, and when there is no "&" in the value the line ends with this pair.
void TagTextMessage::Parse(const char* line)
{
    if (line == nullptr)
        return;
    std::string text(line);
    text += Terminator();

    const std::string prefix = Prefix();
    const char separator = Separator();
    const size_t id = text.find(prefix);
    if (id == std::string::npos)
        return;
    const size_t typeStart = id + prefix.size();
    const char typeEnds[] = {separator, '\r', '\0'};
    const size_t typeEnd = text.find_first_of(typeEnds, typeStart);
    m_messageType = PLATFORM::Atol(text.substr(typeStart, typeEnd - typeStart));

    size_t d = text.find(separator);
    if (d == std::string::npos)
        return;
    for (;;) {
        const size_t equals = text.find('=', d + 1);
        // Without an "=" behind d there is none behind any later "&" either: no pair is left.
        if (equals == std::string::npos)
            return;
        const size_t valueStart = equals + 1;
        // The first "=", CR or LF of the value; always found, the line ends in CR LF.
        size_t f = valueStart;
        while (text[f] != '=' && text[f] != '\r' && text[f] != '\n')
            ++f;
        size_t valueEnd = f;
        bool lastPair = true;
        size_t next = d;
        if (text[f] == '=') {
            // The last "&" before f; d is one, so the search stops there at the latest.
            size_t a = f - 1;
            while (text[a] != separator)
                --a;
            if (a != d) {
                valueEnd = a < valueStart ? valueStart : a;
                lastPair = false;
                next = a;
            }
        }
        // Both name and value must be non-empty. The name is read where it stands: the "=" behind
        // it ends the number as the end of the name would.
        if (equals > d + 1 && valueEnd > valueStart) {
            const int32_t tag = PLATFORM::Atol(text.c_str() + d + 1);
            const char* value = text.c_str() + valueStart;
            const size_t length = valueEnd - valueStart;
            if (HasEscape(value, length)) {
                const std::string unescaped = Unescape(std::string(value, length));
                AddText(tag, unescaped.c_str(), std::strlen(unescaped.c_str()));
            } else {
                AddText(tag, value, length);
            }
        }
        if (lastPair)
            return;
        d = next;
    }
}

}  // namespace PLUTIL
