// libFuzzer target: the text-form parser of tagged messages, its writer and escapes.
// Never crash, hang or read out of bounds; a written line must parse back to the same message.
#include "foundation/tagtextmessage.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using Entries = std::vector<std::pair<int32_t, std::string>>;

void Check(bool condition)
{
    if (!condition)
        std::abort();
}

// Entries with bytes, as (tag, text); every reader is exercised on the way.
Entries TextEntries(const PLUTIL::TagMessage& message)
{
    Entries out;
    for (const auto& entry : message.GetTags()) {
        const PLUTIL::TagValue& value = entry.second;
        Check(value.GetKind() == PLUTIL::TVK_STRING);
        Check(value.GetTag() == entry.first);
        (void)value.AsUInt(-1);
        (void)value.AsInt();
        (void)value.AsLong();
        (void)value.AsULong(0);
        (void)value.AsBool(false);
        if (value.GetSize() > 0)
            out.emplace_back(entry.first, value.AsString(std::string()));
    }
    return out;
}

// The escape rule done step by step on a copy: replace in place, go on one behind the start.
std::string ReferenceUnescape(const std::string& text)
{
    std::string out(text);
    size_t start = out.find("&#");
    while (start != std::string::npos) {
        if (out.find(';', start + 2) == start + 4) {
            const auto byte = static_cast<unsigned char>(std::atoi(out.substr(start + 2, 2).c_str()));
            if (byte == 0)
                out.erase(start, 5);
            else
                out.replace(start, 5, 1, static_cast<char>(byte));
        }
        start = out.find("&#", start + 1);
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string input(reinterpret_cast<const char*>(data), size);

    // The line as received (read up to its first zero byte).
    PLUTIL::TagTextMessage parsed(input);
    Check(parsed.GetLength() == 12);
    const Entries entries = TextEntries(parsed);

    // Written and parsed again: same type and the same entries with bytes.
    const char* line = parsed.SerializeText();
    Check(line != nullptr);
    Check(parsed.GetTextLength() == static_cast<int32_t>(std::string(line).size()));
    PLUTIL::TagTextMessage again(line);
    Check(again.GetMessageType() == parsed.GetMessageType());
    Check(TextEntries(again) == entries);

    // Binary form of the same entries.
    PLUTIL::TagMessage plain = parsed.ToTagMessage();
    const uint8_t* binary = plain.Serialize();
    Check(binary != nullptr);
    Check(static_cast<int32_t>(binary[0] | binary[1] << 8 | binary[2] << 16 | static_cast<uint32_t>(binary[3]) << 24) ==
          plain.GetLength() - 12);
    PLUTIL::TagMessage assigned;
    assigned = parsed;
    Check(assigned.GetLength() == plain.GetLength());

    // Escapes of any text, zero bytes included, come back unchanged.
    Check(parsed.Unescape(parsed.Escape(input)) == input);
    if (size < 512)
        Check(parsed.Unescape(input) == ReferenceUnescape(input));
    return 0;
}
