/*
 * Loads the hostel code tables (languages, maid codes, phone codes) from arrays of subdocuments
 * into keyed indexes, and answers lookups by key or by a text field. Each entry type declares its
 * fields with CFG_DECLARE in Init and passes every scalar to its field list, returning false for
 * every name. An index's FromArray gives each array element to LoadArray, which fills a fresh
 * entry and hands it to the index's Add. Add refuses entries once the index is full and, for
 * languages and maid codes, keys outside a range; otherwise it replaces any entry stored under the
 * same key. Text lookups go through FindFirst and return a default entry on a miss, or for phone
 * codes an entry with pos set to -1.
 */
#include "dbaccess/plhostelcodes.h"

#include <string>

#include "dbaccess/positions.h"

namespace DBACCESS {

namespace {

// Each element of the array, in order, loaded into a default entry and offered to add.
// get<Document::Ptr> throws the library's bad-cast error for an element of another type.
template <class Entry, class AddFn>
void LoadArray(const Poco::MongoDB::Array::Ptr& array, AddFn add) {
    // A null array adds nothing and leaves the index as it was; the index is not cleared here
    // either way.
    if (array.isNull()) return;
    const std::size_t n = array->size();
    for (std::size_t i = 0; i < n; ++i) {
        // BSON arrays key their elements by decimal index text, so element i is fetched under the
        // key "0", "1", and so on.
        Poco::MongoDB::Document::Ptr element =
            static_cast<const Poco::MongoDB::Document&>(*array).get<Poco::MongoDB::Document::Ptr>(std::to_string(i));
        Entry entry;
        entry.LoadSubDocument(element);
        // Whatever add does with the entry is not looked at here; an entry that Add refuses is
        // dropped and loading goes on with the next element.
        add(entry);
    }
}

// The first entry, in key order, whose text field equals the text exactly; else the default.
template <class Entry, class Map, class Field>
Entry FindFirst(const Map& entries, const std::string& text, Field Entry::*field, Entry fallback) {
    // Compares the .value of the field named by the member pointer; when several entries share the
    // text, the first one met is returned.
    for (const auto& e : entries)
        if ((e.second.*field).value == text) return e.second;
    return fallback;
}

}  // namespace

// --- entries and settings: every name is consumed, so undeclared keys are dropped ------------

PLHostelLanguage::PLHostelLanguage() { PLHostelLanguage::Init(); }
void PLHostelLanguage::Init() { CFG_DECLARE(PLHOSTELLANGUAGE_TABLE) }
bool PLHostelLanguage::SetField(const std::string& name, const std::string& text) {
    Fields().SetField(name, text);
    // False for every name, declared or not; the PBX link parts in the profile code pass on the
    // field list's own answer instead.
    return false;
}

PLMaidCode::PLMaidCode() { PLMaidCode::Init(); }
void PLMaidCode::Init() { CFG_DECLARE(PLMAIDCODE_TABLE) }
bool PLMaidCode::SetField(const std::string& name, const std::string& text) {
    Fields().SetField(name, text);
    return false;
}

PLPhoneCode::PLPhoneCode() { PLPhoneCode::Init(); }
void PLPhoneCode::Init() { CFG_DECLARE(PLPHONECODE_TABLE) }
bool PLPhoneCode::SetField(const std::string& name, const std::string& text) {
    Fields().SetField(name, text);
    return false;
}

PLHostelOverrides::PLHostelOverrides() { PLHostelOverrides::Init(); }
void PLHostelOverrides::Init() { CFG_DECLARE(PLHOSTELOVERRIDES_TABLE) }
bool PLHostelOverrides::SetField(const std::string& name, const std::string& text) {
    Fields().SetField(name, text);
    return false;
}

PLHostelReports::PLHostelReports() { PLHostelReports::Init(); }
void PLHostelReports::Init() { CFG_DECLARE(PLHOSTELREPORTS_TABLE) }
bool PLHostelReports::SetField(const std::string& name, const std::string& text) {
    Fields().SetField(name, text);
    return false;
}

// --- languages ---------------------------------------------------------------------------------

void PLHostelLanguageIndex::FromArray(const Poco::MongoDB::Array::Ptr& array) {
    // Add's bool result is discarded, so refused entries leave no trace.
    LoadArray<PLHostelLanguage>(array, [this](const PLHostelLanguage& e) { Add(e); });
}

bool PLHostelLanguageIndex::Add(const PLHostelLanguage& entry) {
    // The size check comes before the erase, so once the index is full even an entry whose key is
    // already stored is refused instead of replacing the old one.
    if (entries.size() >= capacity) return false;
    const int32_t id = entry.languageid.value;
    // Language ids outside 101..9999 are refused; 100 or 10000 leaves the index unchanged.
    if (id < 101 || id > 9999) return false;
    // emplace does not overwrite an existing key, hence the erase first: a second entry with id
    // 205 replaces the first one.
    entries.erase(id);
    entries.emplace(id, entry);
    return true;
}

PLHostelLanguage PLHostelLanguageIndex::Find(int32_t languageId) const {
    auto it = entries.find(languageId);
    // A miss yields a default-constructed entry, whose constructor has run Init; callers can tell
    // a miss only from the entry's fields.
    return it == entries.end() ? PLHostelLanguage() : it->second;
}

PLHostelLanguage PLHostelLanguageIndex::FindByPmsValue(const std::string& pmsValue) const {
    return FindFirst(entries, pmsValue, &PLHostelLanguage::pmsvalue, PLHostelLanguage());
}

// --- maid codes --------------------------------------------------------------------------------

void PLMaidCodeIndex::FromArray(const Poco::MongoDB::Array::Ptr& array) {
    LoadArray<PLMaidCode>(array, [this](const PLMaidCode& e) { Add(e); });
}

bool PLMaidCodeIndex::Add(const PLMaidCode& entry) {
    if (entries.size() >= capacity) return false;
    const int32_t code = entry.dialcode.value;
    // Codes from 0 through capacity pass this test; with a capacity of 50, a code of 50 is
    // accepted and 51 or -1 is refused.
    if (code < 0 || code > static_cast<int32_t>(capacity)) return false;
    entries.erase(code);
    entries.emplace(code, entry);
    return true;
}

// --- phone codes -------------------------------------------------------------------------------

void PLPhoneCodeIndex::FromArray(const Poco::MongoDB::Array::Ptr& array) {
    LoadArray<PLPhoneCode>(array, [this](const PLPhoneCode& e) { Add(e); });
}

bool PLPhoneCodeIndex::Add(const PLPhoneCode& entry) {
    // The lowest free position; the stored "pos" gives way to it.
    return AddAtFreePosition(entries, capacity, entry);
}

namespace {
PLPhoneCode PhoneMiss() {
    PLPhoneCode miss;
    // pos -1 is what marks the returned entry as a miss from either text lookup below.
    miss.pos.value = -1;
    return miss;
}
}  // namespace

PLPhoneCode PLPhoneCodeIndex::FindByPbxValue(const std::string& pbxValue) const {
    return FindFirst(entries, pbxValue, &PLPhoneCode::pbxvalue, PhoneMiss());
}

PLPhoneCode PLPhoneCodeIndex::FindByPmsValue(const std::string& pmsValue) const {
    return FindFirst(entries, pmsValue, &PLPhoneCode::pmsvalue, PhoneMiss());
}

}  // namespace DBACCESS
