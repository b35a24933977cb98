/*
 * Parses and formats the text forms of field values: bool, signed and unsigned 32-bit integers,
 * and double. Each TextToValue overload first tries the words (empty, a pair of quotes, false/off,
 * true/on) and then a number. With forLoad false, the integer overloads fall back to 0 instead of
 * failing. ParseInteger and ParseDouble skip leading blanks, take one sign and ignore any text
 * after the number. IntArrayVar fills its values from a MongoDB array of Int32 elements or numeric
 * strings, and writes them back as an array keyed by position.
 */
#include "dbaccess/fields.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

namespace PELMORA {
namespace fields_detail {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::string Lower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

std::string Upper(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return text;
}

bool EqualNoCase(const std::string& a, const std::string& b) { return a.size() == b.size() && Lower(a) == Lower(b); }

// A preCase of -1 lowercases and 1 uppercases; any other value leaves the text as it is.
std::string PreCase(int preCase, const std::string& text) {
    if (preCase == -1) return Lower(text);
    if (preCase == 1) return Upper(text);
    return text;
}

// Empty text and a pair of double quotes both count as 0. The words are matched
// case-insensitively, so "ON" gives 1.
bool WordValue(const std::string& text, int& out) {
    if (text.empty() || text == "\"\"") {
        out = 0;
        return true;
    }
    std::string w = Lower(text);
    if (w == "false" || w == "off") {
        out = 0;
        return true;
    }
    if (w == "true" || w == "on") {
        out = 1;
        return true;
    }
    return false;
}

bool ParseInteger(const std::string& text, int64_t& out) {
    std::size_t i = 0;
    while (i < text.size() && IsBlank(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    if (i >= text.size() || !IsDigit(text[i])) return false;
    uint64_t magnitude = 0;
    // A negative number may reach one more than int64 max, so "-9223372036854775808" parses to
    // int64 min.
    const uint64_t limit = negative ? uint64_t(std::numeric_limits<int64_t>::max()) + 1
                                    : uint64_t(std::numeric_limits<int64_t>::max());
    // Parsing stops at the first non-digit, so "12abc" gives 12.
    for (; i < text.size() && IsDigit(text[i]); ++i) {
        uint64_t d = uint64_t(text[i] - '0');
        // The check runs before multiplying, so the uint64 never wraps. Against the positive
        // limit, 922337203685477580 followed by 8 fails because (limit-8)/10 is
        // 922337203685477579, while a final 7 passes.
        if (magnitude > (limit - d) / 10) return false;
        magnitude = magnitude * 10 + d;
    }
    if (negative)
        out = magnitude == uint64_t(std::numeric_limits<int64_t>::max()) + 1 ? std::numeric_limits<int64_t>::min()
                                                                            : -int64_t(magnitude);
    else
        out = int64_t(magnitude);
    return true;
}

bool ParseDouble(const std::string& text, double& out) {
    std::size_t i = 0;
    while (i < text.size() && IsBlank(text[i])) ++i;
    bool negative = false;
    // The sign is taken here because from_chars does not accept a leading plus; it is applied to
    // the result afterwards.
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    // Only decimal notation: a digit, or a point followed by a digit.
    if (i >= text.size()) return false;
    // Requiring a digit first keeps out "inf" and "nan", which from_chars would otherwise read.
    if (!IsDigit(text[i]) && !(text[i] == '.' && i + 1 < text.size() && IsDigit(text[i + 1]))) return false;
    double v = 0;
    auto r = std::from_chars(text.data() + i, text.data() + text.size(), v, std::chars_format::general);
    if (r.ec == std::errc::result_out_of_range) {
        // Beyond the range of a double: the nearest infinity or zero, as strtod gives.
        v = std::strtod(std::string(text, i).c_str(), nullptr);
    } else if (r.ec != std::errc()) {
        return false;
    }
    out = negative ? -v : v;
    return true;
}

bool TextToValue(const std::string& text, bool forLoad, int32_t& out) {
    int w = 0;
    if (WordValue(text, w)) {
        out = w;
        return true;
    }
    int64_t v = 0;
    if (ParseInteger(text, v) && v >= std::numeric_limits<int32_t>::min() && v <= std::numeric_limits<int32_t>::max()) {
        out = static_cast<int32_t>(v);
        return true;
    }
    // With forLoad false, text that is unparseable or out of range becomes 0 and still counts as
    // success.
    if (forLoad) return false;
    out = 0;
    return true;
}

bool TextToValue(const std::string& text, bool forLoad, bool& out) {
    int32_t v = 0;
    if (!TextToValue(text, forLoad, v)) return false;
    // Any value of 1 or more is true, so "2" is true and "-1" is false.
    out = v >= 1;
    return true;
}

bool TextToValue(const std::string& text, bool forLoad, uint32_t& out) {
    int w = 0;
    if (WordValue(text, w)) {
        out = static_cast<uint32_t>(w);
        return true;
    }
    int64_t v = 0;
    // The accepted range runs from int32 min to uint32 max; a negative value such as "-1" wraps to
    // 4294967295.
    if (ParseInteger(text, v) && v >= std::numeric_limits<int32_t>::min() && v <= std::numeric_limits<uint32_t>::max()) {
        out = static_cast<uint32_t>(v);
        return true;
    }
    if (forLoad) return false;
    out = 0;
    return true;
}

// forLoad is ignored here: text that is not a word or a number fails in both modes.
bool TextToValue(const std::string& text, bool /*forLoad*/, double& out) {
    int w = 0;
    if (WordValue(text, w)) {
        out = w;
        return true;
    }
    return ParseDouble(text, out);
}

std::string ValueToText(int32_t v) { return std::to_string(v); }
std::string ValueToText(bool v) { return v ? "1" : "0"; }
std::string ValueToText(uint32_t v) { return std::to_string(v); }
// Default stream formatting keeps six significant digits, so 1234567.0 becomes "1.23457e+06".
std::string ValueToText(double v) {
    std::ostringstream os;
    os << v;
    return os.str();
}

}  // namespace fields_detail

// When store is false or the field is read-only, it returns false without touching modified.
bool IntArrayVar::Add(int32_t v, bool store) {
    if (!store || readOnly) return false;
    modified = true;
    values.insert(v);
    return true;
}

void IntArrayVar::FromArray(const Poco::MongoDB::Array& array) {
    // New values are added to those already held. Elements of other types, and strings that are
    // not 32-bit integers, are skipped.
    for (const auto& e : DBACCESS::Elements(array)) {
        int32_t v = 0;
        if (const auto* i32 = dynamic_cast<const Poco::MongoDB::ConcreteElement<Poco::Int32>*>(e.get())) {
            v = i32->value();
        } else if (const auto* s = dynamic_cast<const Poco::MongoDB::ConcreteElement<std::string>*>(e.get())) {
            int64_t parsed = 0;
            const std::string text = s->value();
            if (!fields_detail::ParseInteger(text, parsed) || parsed < std::numeric_limits<int32_t>::min() ||
                parsed > std::numeric_limits<int32_t>::max())
                continue;  // not a number: skipped
            v = static_cast<int32_t>(parsed);
        } else {
            continue;
        }
        // Only values not already held go to Add. Add sets modified even during a load, so the
        // caller clears the flag afterwards.
        if (values.count(v) == 0) Add(v, true);
    }
}

Poco::MongoDB::Array::Ptr IntArrayVar::ToArray() const {
    Poco::MongoDB::Array::Ptr a = new Poco::MongoDB::Array();
    int i = 0;
    // The keys are "0", "1", and so on, in the order in which values iterates.
    for (int32_t v : values) a->add<Poco::Int32>(std::to_string(i++), v);
    return a;
}

}  // namespace PELMORA
