/*
 * Gives database code one way to reach fields of different types. A FieldRef holds an untyped
 * pointer to its field and a table of functions for that field's type. FieldList scans its
 * FieldRefs by key to load text or arrays into them, and to append them to a MongoDB document,
 * either all of them or only the modified ones.
 */
#include "dbaccess/fieldlist.h"

namespace DBACCESS {

// Int arrays have a null text loader, so Load on them returns false and SetField reports them as
// not set.
const FieldRef::Ops FieldRef::intArrayOps = {
    [](void* f) -> const std::string& { return static_cast<IntArrayVar*>(f)->key; },
    [](void* f) { return static_cast<IntArrayVar*>(f)->modified; },
    nullptr,
    [](void* f, const Poco::MongoDB::Array::Ptr& a) {
        auto* s = static_cast<IntArrayVar*>(f);
        s->FromArray(a);
        // FromArray marks the field modified through Add, so the flag is cleared here after a load
        // from the database.
        s->modified = false;
    },
    [](void* f, Poco::MongoDB::Document& d) {
        auto* s = static_cast<IntArrayVar*>(f);
        d.add(s->key, s->ToArray());
    },
};

FieldRef::FieldRef(IntArrayVar& f) : field_(&f), ops_(&intArrayOps) {}

bool FieldRef::Load(const std::string& text) const {
    if (!ops_->load) return false;
    ops_->load(field_, text);
    return true;
}

bool FieldRef::LoadArray(const Poco::MongoDB::Array::Ptr& array) const {
    if (!ops_->loadArray) return false;
    ops_->loadArray(field_, array);
    return true;
}

void FieldRef::AppendValue(Poco::MongoDB::Document& doc, const std::string& key, int32_t v) {
    doc.add<Poco::Int32>(key, v);
}
void FieldRef::AppendValue(Poco::MongoDB::Document& doc, const std::string& key, bool v) { doc.add(key, v); }
// Stored as Int64 so that values above the Int32 range, such as 4000000000, keep their value.
void FieldRef::AppendValue(Poco::MongoDB::Document& doc, const std::string& key, uint32_t v) {
    doc.add<Poco::Int64>(key, static_cast<Poco::Int64>(v));
}
void FieldRef::AppendValue(Poco::MongoDB::Document& doc, const std::string& key, double v) { doc.add(key, v); }

// Linear scan; when two fields share a key, the first one wins.
const FieldRef* FieldList::Find(const std::string& key) const {
    for (const auto& f : fields_)
        if (f.Key() == key) return &f;
    return nullptr;
}

// Returns false when the key was found and its field took the text. Returns true for an unknown
// key or for a field without a text loader.
bool FieldList::SetField(const std::string& key, const std::string& text) const {
    const FieldRef* f = Find(key);
    return !(f && f->Load(text));
}

bool FieldList::SetArray(const std::string& key, const Poco::MongoDB::Array::Ptr& array) const {
    const FieldRef* f = Find(key);
    return !(f && f->LoadArray(array));
}

void FieldList::AppendTo(Poco::MongoDB::Document& doc) const {
    for (const auto& f : fields_) f.AppendTo(doc);
}

void FieldList::AppendModifiedTo(Poco::MongoDB::Document& doc) const {
    for (const auto& f : fields_)
        if (f.IsModified()) f.AppendTo(doc);
}

bool FieldList::IsModified() const {
    for (const auto& f : fields_)
        if (f.IsModified()) return true;
    return false;
}

}  // namespace DBACCESS
