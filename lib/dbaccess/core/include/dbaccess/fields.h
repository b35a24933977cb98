#pragma once
// Typed record fields: texts through a character filter, numbers and flags with an optional range,
// sets of texts and sets of integers. A field knows its key, its value, whether a store changed it
// since it was loaded (modified) and whether stores are refused (read-only). Stores never fail or
// throw: a refused value leaves the old value and the flags as they were.
#include <cstdint>
#include <set>
#include <sstream>
#include <string>
#include <type_traits>

#include <Poco/MongoDB/Array.h>

#include "dbaccess/bsontypes.h"
#include "dbaccess/strmodifier.h"

namespace PELMORA {

namespace fields_detail {

// ASCII-only case changes.
std::string Lower(std::string text);
std::string Upper(std::string text);
bool EqualNoCase(const std::string& a, const std::string& b);
// Applies preCase: -1 lower, 1 upper, anything else none.
std::string PreCase(int preCase, const std::string& text);

// The shared words: empty, two double quotes, "false", "off" give 0; "true", "on" give 1
// (ignoring case). Returns false for any other text.
bool WordValue(const std::string& text, int& out);
// Decimal integer: leading blanks, optional sign, digits; stops at the first other character.
// False without digits or out of the 64-bit range.
bool ParseInteger(const std::string& text, int64_t& out);
// Decimal floating-point number at the start of the text (blanks, sign, digits, point, exponent).
bool ParseDouble(const std::string& text, double& out);

// Text to value for ValueVar<T>. forLoad: a text without a number gives no value (false);
// otherwise (SetText) it gives 0, except for double, which never invents a value.
bool TextToValue(const std::string& text, bool forLoad, int32_t& out);
bool TextToValue(const std::string& text, bool forLoad, bool& out);
bool TextToValue(const std::string& text, bool forLoad, uint32_t& out);
bool TextToValue(const std::string& text, bool forLoad, double& out);

std::string ValueToText(int32_t v);
std::string ValueToText(bool v);
std::string ValueToText(uint32_t v);
std::string ValueToText(double v);

template <class V>
std::string ToText(const V& v) {
    if constexpr (std::is_convertible_v<const V&, std::string>) {
        return std::string(v);
    } else {
        std::ostringstream os;
        os << v;
        return os.str();
    }
}

}  // namespace fields_detail

// A text field filtered by M (one of the StrModifier classes).
template <class M>
class BaseStrVar {
public:
    M modifier;
    std::string defaultValue;
    std::string key;
    std::string value;
    bool modified = false;
    bool readOnly = false;
    int preCase = 0;  // -1 lower, 1 upper before the filter; anything else none

    BaseStrVar() = default;
    BaseStrVar(const std::string& k, const std::string& def, const StrModifier& rule) : key(k) {
        modifier.CopyRules(rule);
        Apply(def, true);
        defaultValue = value;
        modified = false;
    }
    BaseStrVar(const std::string& k, const std::string& def, uint64_t maxLength, const StrModifier& rule) : key(k) {
        modifier.CopyRules(rule);
        modifier.maxLength = maxLength;
        modifier.minLength = 0;
        Apply(def, true);
        defaultValue = value;
        modified = false;
    }
    BaseStrVar(const std::string& k, uint64_t maxLength) : key(k) { modifier.maxLength = maxLength; }
    BaseStrVar(const std::string& k, uint64_t maxLength, uint64_t minLength) : key(k) {
        modifier.maxLength = maxLength;
        modifier.minLength = minLength;
    }
    BaseStrVar(const BaseStrVar&) = default;
    virtual ~BaseStrVar() = default;

    BaseStrVar& operator=(const BaseStrVar& o) {
        if (this == &o) return *this;
        key = o.key;
        value = o.value;
        modifier.CopyRules(o.modifier);
        defaultValue = o.defaultValue;
        modified = o.modified;
        readOnly = o.readOnly;
        preCase = o.preCase;
        return *this;
    }
    // Stores anything that can be written to a text stream.
    template <class V, class = std::enable_if_t<!std::is_base_of_v<BaseStrVar, V>>>
    BaseStrVar& operator=(const V& v) {
        Set(fields_detail::ToText(v));
        return *this;
    }

    virtual std::string GetValue() const { return value; }
    virtual std::string Set(const std::string& text) { return Apply(text, true); }
    // store false (or read-only): the filter's verdict on text, nothing stored.
    virtual std::string Apply(const std::string& text, bool store) {
        bool changed = false;
        if (store && !readOnly) {
            value = modifier.Modify(fields_detail::PreCase(preCase, text), value, changed);
            if (changed) modified = true;
            return value;
        }
        return modifier.Modify(text, value, changed);
    }
    // A stored text: Set, then not modified.
    void Load(const std::string& text) {
        Set(text);
        modified = false;
    }
    template <class V>
    bool IsEqual(const V& v) const {
        return fields_detail::EqualNoCase(value, fields_detail::ToText(v));
    }
    std::string GetName() const { return key; }
};

// A number or flag. T is int32_t (the product's int and long), bool, uint32_t or double.
template <class T>
class ValueVar {
    static_assert(std::is_same_v<T, int32_t> || std::is_same_v<T, bool> || std::is_same_v<T, uint32_t> ||
                      std::is_same_v<T, double>,
                  "ValueVar holds int32_t (the product's int and long), bool, uint32_t or double");

public:
    T maxValue{};  // 0 switches the range check off (minValue included)
    T minValue{};
    T defaultValue{};
    std::string key;
    T value{};
    bool modified = false;
    bool readOnly = false;

    ValueVar() = default;
    ValueVar(const std::string& k, T def, T maxV, T minV)
        : maxValue(maxV), minValue(minV), defaultValue(def), key(k), value(def) {}
    ValueVar(const std::string& k, T def, T maxV) : ValueVar(k, def, maxV, T{}) {}
    ValueVar(const ValueVar&) = default;
    virtual ~ValueVar() = default;

    // Copies all but defaultValue (the target keeps its own).
    ValueVar& operator=(const ValueVar& o) {
        if (this == &o) return *this;
        key = o.key;
        value = o.value;
        maxValue = o.maxValue;
        minValue = o.minValue;
        readOnly = o.readOnly;
        modified = o.modified;
        return *this;
    }

    virtual T Set(T v, bool store = true) {
        if (v == value) return v;
        if (maxValue != T{} && (v > maxValue || v < minValue)) return value;
        if (!store || readOnly) return value;
        value = v;
        modified = true;
        return v;
    }
    // A stored text: converted, stored through Set, then not modified.
    void Load(const std::string& text) {
        T v{};
        if (fields_detail::TextToValue(text, true, v)) Set(v, true);
        modified = false;
    }
    // Text from a caller: converted and stored through Set.
    void SetText(const std::string& text) {
        T v{};
        if (fields_detail::TextToValue(text, false, v)) Set(v, true);
    }
    std::string ToString() const { return fields_detail::ValueToText(value); }
    std::string GetName() const { return key; }
};

// A set of texts, each filtered by M.
template <class M>
class BaseArrayVar {
public:
    M modifier;
    std::set<std::string> defaultValues;
    std::string key;
    std::set<std::string> values;
    bool modified = false;
    bool readOnly = false;
    int preCase = 0;

    BaseArrayVar() = default;
    BaseArrayVar(const std::string& k, const std::set<std::string>& defaults, const StrModifier& rule)
        : defaultValues(defaults), key(k), values(defaults) {
        modifier.CopyRules(rule);
    }
    BaseArrayVar(const BaseArrayVar&) = default;
    BaseArrayVar& operator=(const BaseArrayVar&) = default;
    virtual ~BaseArrayVar() = default;

    virtual std::set<std::string> GetValues() const { return values; }
    virtual bool Add(const std::string& text, bool store = true) {
        bool changed = false;
        std::string filtered = modifier.Modify(fields_detail::PreCase(preCase, text), std::string(), changed);
        if (store && !readOnly) {
            if (!changed) return false;
            modified = true;
            if (filtered.empty()) return false;
            values.insert(text);
            return true;
        }
        return !filtered.empty();
    }
    // Adds every string element in array order; other elements are skipped. An array with a gap
    // in its names (an imported one) loses nothing after the gap.
    void FromArray(const Poco::MongoDB::Array& array) {
        for (const auto& e : DBACCESS::Elements(array)) {
            const auto* s = dynamic_cast<const Poco::MongoDB::ConcreteElement<std::string>*>(e.get());
            if (s) Add(s->value(), true);
        }
    }
    void FromArray(const Poco::MongoDB::Array::Ptr& array) {
        if (!array.isNull()) FromArray(*array);
    }
    Poco::MongoDB::Array::Ptr ToArray() const {
        Poco::MongoDB::Array::Ptr a = new Poco::MongoDB::Array();
        int i = 0;
        for (const auto& v : values) a->add(std::to_string(i++), v);
        return a;
    }
    std::string At(std::size_t n) const {
        if (n >= values.size()) return std::string();
        auto it = values.begin();
        std::advance(it, static_cast<std::ptrdiff_t>(n));
        return *it;
    }
    std::string GetName() const { return key; }
};

// A set of 32-bit integers.
class IntArrayVar {
public:
    std::set<int32_t> defaultValues;
    std::string key;
    std::set<int32_t> values;
    bool modified = false;
    bool readOnly = false;

    IntArrayVar() = default;
    IntArrayVar(const std::string& k, const std::set<int32_t>& defaults = {})
        : defaultValues(defaults), key(k), values(defaults) {}
    IntArrayVar(const IntArrayVar&) = default;
    IntArrayVar& operator=(const IntArrayVar&) = default;
    virtual ~IntArrayVar() = default;

    virtual std::set<int32_t> GetValues() const { return values; }
    virtual bool Add(int32_t v, bool store = true);
    // int32 elements and decimal strings; anything else (other types, texts that are no
    // 32-bit number) is skipped.
    void FromArray(const Poco::MongoDB::Array& array);
    void FromArray(const Poco::MongoDB::Array::Ptr& array) {
        if (!array.isNull()) FromArray(*array);
    }
    Poco::MongoDB::Array::Ptr ToArray() const;
    std::string GetName() const { return key; }
};

}  // namespace PELMORA

namespace DBACCESS {
using PELMORA::BaseArrayVar;
using PELMORA::BaseStrVar;
using PELMORA::IntArrayVar;
using PELMORA::ValueVar;
}  // namespace DBACCESS
