/*
 * Keeps one settings document of a collection, found by an "_id" equal to the section name, and
 * gives typed access to its keys. Read loads the document through MongoDBBase. SetField sends
 * "updated" to its own member and returns true for other keys except "_id", and the getters search
 * keptFields, giving the caller's default on a miss. Update methods send one key at once plus a
 * fresh "updated" stamp, while Set methods change values in memory that Write sends in one "$set".
 * GuestDIDConfig is the "guestdid" section of "config", read when constructed.
 */
#include "dbaccess/configsection.h"

#include <Poco/MongoDB/Element.h>


namespace DBACCESS {

using Poco::MongoDB::ConcreteElement;
using Poco::MongoDB::Document;

namespace {

const char* const kUpdatedKey = "updated";

// Builds a typed field with def as its default, then loads it from text. The text comes from
// FreeText, so a missing key loads the default's own text.
template <class T>
ValueVar<T> MakeValue(const std::string& key, T def, const std::string& text) {
    ValueVar<T> field(key, def, T{}, T{});
    field.SetText(text);
    return field;
}

}  // namespace

ConfigSection::ConfigSection(const std::string& collectionName, const std::string& sectionName)
    : MongoDBBase(collectionName), sectionName_(sectionName) {
    // The qualified call runs this class's Init directly, so "updated" exists before any read.
    ConfigSection::Init();
}

void ConfigSection::Init() { updated = BaseStrVar<NumberStrModifier>(kUpdatedKey, "", StrModifier()); }

// Only keys other than "updated" and "_id" return true; "updated" is loaded into its own member
// instead.
bool ConfigSection::SetField(const std::string& key, const std::string& text) {
    if (key == kUpdatedKey) {
        updated.Load(text);
        return false;
    }
    // The section name is no free key: it is never part of a "$set".
    return key != "_id";
}

// Looks in keptFields, and a miss returns def unchanged. For example, FreeText("action", "0") on a
// section without "action" gives "0".
std::string ConfigSection::FreeText(const std::string& key, const std::string& def) const {
    auto it = keptFields.find(key);
    return it == keptFields.end() ? def : it->second.GetValue();
}

// --- getters --------------------------------------------------------------------------------

ValueVar<int32_t> ConfigSection::GetLong(const std::string& key, int32_t def) {
    // Same as GetInt: both read an int32_t, and an absent key yields def through its text form.
    return MakeValue<int32_t>(key, def, FreeText(key, PELMORA::fields_detail::ToText(def)));
}

ValueVar<bool> ConfigSection::GetBool(const std::string& key, bool def) {
    // Booleans are kept as "1" and "0", the same texts SetBool writes.
    return MakeValue<bool>(key, def, FreeText(key, def ? "1" : "0"));
}

ValueVar<int32_t> ConfigSection::GetInt(const std::string& key, int32_t def) {
    return MakeValue<int32_t>(key, def, FreeText(key, PELMORA::fields_detail::ToText(def)));
}

ValueVar<uint32_t> ConfigSection::GetUnsigned(const std::string& key, uint32_t def) {
    return MakeValue<uint32_t>(key, def, FreeText(key, PELMORA::fields_detail::ToText(def)));
}

BaseStrVar<SafeStrModifier> ConfigSection::GetString(const std::string& key, const std::string& def) {
    BaseStrVar<SafeStrModifier> field(key, def, StrModifier());
    // The assignment replaces the default with the stored text, or with def itself when the key is
    // missing.
    field = FreeText(key, def);
    return field;
}

// --- immediate updates ----------------------------------------------------------------------

void ConfigSection::Stamp() { updated = StoredTimeNow(); }

// Sends the key first and stamps only on success. The stamp's own send is not checked, so true
// means the key itself went out.
bool ConfigSection::UpdateValue(const std::string& key, Poco::MongoDB::Element::Ptr value) {
    // No request without a section and a key.
    if (sectionName_.empty() || key.empty()) return false;
    if (!SendUpdateField(sectionName_, key, value)) return false;
    Stamp();
    SendUpdateField(sectionName_, kUpdatedKey, new ConcreteElement<std::string>(kUpdatedKey, updated.value));
    return true;
}

bool ConfigSection::UpdateString(const std::string& key, const std::string& text) {
    return UpdateValue(key, new ConcreteElement<std::string>(key, text));
}

bool ConfigSection::UpdateUnsigned(const std::string& key, uint32_t value) {
    // Unsigned values, like UpdateLong's, are stored as strings, while UpdateInt and UpdateBool
    // send Int32 and bool elements. For example, UpdateUnsigned("n", 7) stores "7" and
    // UpdateInt("n", 7) stores 7.
    return UpdateValue(key, new ConcreteElement<std::string>(key, std::to_string(value)));
}

bool ConfigSection::UpdateInt(const std::string& key, int32_t value) {
    return UpdateValue(key, new ConcreteElement<Poco::Int32>(key, value));
}

bool ConfigSection::UpdateBool(const std::string& key, bool value) {
    return UpdateValue(key, new ConcreteElement<bool>(key, value));
}

bool ConfigSection::UpdateLong(const std::string& key, int32_t value) {
    return UpdateValue(key, new ConcreteElement<std::string>(key, std::to_string(value)));
}

// --- in-memory setters ----------------------------------------------------------------------

bool ConfigSection::SetString(const std::string& key, const std::string& text) {
    // "_id" is ignored yet still reports true, so the section name cannot be changed through a
    // setter.
    if (key != "_id") SetValue(key, text);
    return true;
}

bool ConfigSection::SetUnsigned(const std::string& key, uint32_t value) {
    return SetString(key, std::to_string(value));
}

bool ConfigSection::SetInt(const std::string& key, int32_t value) { return SetString(key, std::to_string(value)); }

bool ConfigSection::SetBool(const std::string& key, bool value) { return SetString(key, value ? "1" : "0"); }

bool ConfigSection::SetLong(const std::string& key, int32_t value) { return SetString(key, std::to_string(value)); }

// --- read and write -------------------------------------------------------------------------

int32_t ConfigSection::Read(std::string& error) {
    error.clear();
    // StartRead gets whether the section name is empty; any result but DB_OK becomes
    // DB_NO_CONNECTION.
    if (StartRead(sectionName_.empty()) != DB_OK) return DB_NO_CONNECTION;
    Document filter;
    filter.add("_id", sectionName_);
    // A driver exception is logged and reads as not found: the section then behaves as empty.
    std::string readError;
    // readError is dropped, so error stays cleared even on failure; any non-OK result becomes
    // DB_NOT_FOUND.
    const int32_t result = ReadOne(filter, readError, "DBACCESS::ConfigSection::Read", __LINE__);
    return result == DB_OK ? DB_OK : DB_NOT_FOUND;
}

int32_t ConfigSection::Write(std::string& error) {
    static const char* const kFunction = "DBACCESS::ConfigSection::Write";
    error.clear();
    // An empty section name fails like a lost connection, with the same text.
    if (sectionName_.empty() || !Connect()) {
        error = "Unable to connect";
        return DB_NO_CONNECTION;
    }
    // Stamped before the document is built, so the "$set" carries the new time.
    Stamp();
    Document set;
    set.add(kUpdatedKey, updated.value);
    // The changed free keys follow in key order, each in its own BSON type; modified flags stay,
    // so a later Write sends them again.
    return WriteSet(sectionName_, set, error, kFunction, __LINE__);
}

// --- GuestDIDConfig -------------------------------------------------------------------------

GuestDIDConfig::GuestDIDConfig() : ConfigSection("config", "guestdid") {
    std::string error;
    // The read's result and text are dropped; if the read fails, the section has no free keys and
    // every getter returns its default.
    Read(error);
}

// An absent "action" gives 0.
int32_t GuestDIDConfig::GetAction() { return GetInt("action", 0).value; }

}  // namespace DBACCESS
