/*
 * Defines two position-keyed records, a template with a file path and an item with data and a
 * description, and the indexes that keep them in maps from position to entry, limited by a
 * capacity. Loading an index reads each array element as a sub-document, skips unreadable ones and
 * adds the rest. Writing emits only entries with a position of 0 or more that carry content,
 * renumbered from "0".
 */
#include "dbaccess/pltemplate.h"

#include "dbaccess/fieldlist.h"
#include "dbaccess/positions.h"
#include "recordhelpers.h"

namespace DBACCESS {

PLTemplate::PLTemplate() { Init(); }

void PLTemplate::Init() {
    disabled = ValueVar<bool>("disabled", false, false);
    filepath = BaseStrVar<FilepathStrModifier>("filepath", "", FilepathStrModifier());
    // Position -1 marks an entry not yet placed, and ToArray leaves such entries out.
    pos = ValueVar<int32_t>("pos", -1, 0, 0);
    filepath.preCase = -1;
}

// Once a pos key arrives, pos becomes read-only, whether or not the FieldList accepted the text.
bool PLTemplate::SetField(const std::string& key, const std::string& text) {
    FieldList{disabled, filepath, pos}.SetField(key, text);
    if (key == "pos") pos.readOnly = true;
    return false;
}

Poco::MongoDB::Document::Ptr PLTemplate::ToDocument() const {
    Poco::MongoDB::Document::Ptr doc = new Poco::MongoDB::Document();
    doc->add("disabled", disabled.value);
    doc->add("filepath", filepath.value);
    doc->add<Poco::Int32>("pos", pos.value);
    return doc;
}

PLItem::PLItem() { Init(); }

void PLItem::Init() {
    data = BaseStrVar<SafeStrModifier>("data", "", SafeStrModifier());
    description = BaseStrVar<SafeStrModifier>("description", "", SafeStrModifier());
    pos = ValueVar<int32_t>("pos", -1, 0, 0);
}

bool PLItem::SetField(const std::string& key, const std::string& text) {
    FieldList{data, description, pos}.SetField(key, text);
    if (key == "pos") pos.readOnly = true;
    return false;
}

Poco::MongoDB::Document::Ptr PLItem::ToDocument() const {
    Poco::MongoDB::Document::Ptr doc = new Poco::MongoDB::Document();
    doc->add("data", data.value);
    doc->add("description", description.value);
    doc->add<Poco::Int32>("pos", pos.value);
    return doc;
}

bool PLTemplateIndex::Add(const PLTemplate& entry) { return AddAtFreePosition(entries, capacity, entry); }

void PLTemplateIndex::FromArray(const Poco::MongoDB::Array::Ptr& array) {
    indexarray::LoadEntries<PLTemplate>(array, true, [this](const PLTemplate& t) { Add(t); });
}

Poco::MongoDB::Array::Ptr PLTemplateIndex::ToArray() const {
    return indexarray::ToArray(entries, [](const PLTemplate& t) { return !t.filepath.value.empty(); });
}

bool PLItemIndex::AddNext(const PLItem& item) { return AddAtFreePosition(entries, capacity, item); }

// Places the item at its own pos. A negative position is refused, a new position fits only while
// the map is below capacity, and an existing position is overwritten even when the map is full.
// For example, with capacity 3 and positions 0 to 2 held, pos 1 replaces the entry and pos 4
// returns false.
bool PLItemIndex::Add(const PLItem& item) {
    const int32_t position = item.pos.value;
    if (position < 0) return false;
    auto it = entries.find(position);
    if (it == entries.end()) {
        if (entries.size() >= capacity) return false;
        entries.emplace(position, item);
        return true;
    }
    // Skips the copy when item is the stored entry itself.
    if (&it->second != &item) it->second = item;
    return true;
}

void PLItemIndex::FromArray(const Poco::MongoDB::Array::Ptr& array) {
    // Loaded items go through AddNext rather than Add, and its result is dropped.
    indexarray::LoadEntries<PLItem>(array, true, [this](const PLItem& i) { AddNext(i); });
}

Poco::MongoDB::Array::Ptr PLItemIndex::ToArray() const {
    return indexarray::ToArray(
        entries, [](const PLItem& i) { return !i.data.value.empty() || !i.description.value.empty(); });
}

}  // namespace DBACCESS
