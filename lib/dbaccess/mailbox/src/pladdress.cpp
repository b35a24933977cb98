/*
 * Holds one address entry (definition, description, extra data, position, rank) and a mailbox's
 * position-keyed list of them. Addresses loaded from a stored array keep their stored positions,
 * because SetField locks pos. The list places each address through AddAtFreePosition, so the
 * capacity and taken-position rules of positions.h apply.
 */
#include "dbaccess/pladdress.h"

#include "dbaccess/fieldlist.h"
#include "dbaccess/positions.h"
#include "foundation/helpers.h"
#include "recordhelpers.h"

namespace DBACCESS {

PLAddress::PLAddress() { Init(); }

PLAddress::PLAddress(const std::string& definitionText) {
    Init();
    definition = definitionText;
}

void PLAddress::Init() {
    definition = BaseStrVar<PrintableStrModifier>("definition", "", PrintableStrModifier());
    description = BaseStrVar<PrintableStrModifier>("description", "", PrintableStrModifier());
    extra_data = BaseStrVar<PrintableStrModifier>("extra_data", "", PrintableStrModifier());
    // pos starts at -1 until a loaded document or the list gives it one.
    pos = ValueVar<int32_t>("pos", -1, 0, 0);
    rank = ValueVar<int32_t>("rank", 0, 0, 0);
}

bool PLAddress::SetField(const std::string& key, const std::string& text) {
    FieldList{definition, description, extra_data, pos, rank}.SetField(key, text);
    // Every key counts as taken (false). pos is locked after it loads, so Add keeps the stored
    // position.
    if (key == "pos") pos.readOnly = true;
    return false;
}

Poco::MongoDB::Document::Ptr PLAddress::ToDocument() const {
    Poco::MongoDB::Document::Ptr doc = new Poco::MongoDB::Document();
    doc->add("definition", definition.value);
    doc->add("description", description.value);
    // Only the written copy of extra_data is lower-cased; the held value keeps its case.
    doc->add("extra_data", PLUTIL::ToLower(extra_data.value));
    doc->add<Poco::Int32>("pos", pos.value);
    doc->add<Poco::Int32>("rank", rank.value);
    return doc;
}

bool PLAddressIndex::Add(const PLAddress& address) { return AddAtFreePosition(entries, capacity, address); }

void PLAddressIndex::FromArray(const Poco::MongoDB::Array::Ptr& array) {
    // Each element goes through Add, so elements beyond capacity are dropped, and a later element
    // with an already taken position leaves the first one in place.
    indexarray::LoadEntries<PLAddress>(array, false, [this](const PLAddress& a) { Add(a); });
}

Poco::MongoDB::Array::Ptr PLAddressIndex::ToArray() const {
    return indexarray::ToArray(entries, [](const PLAddress&) { return true; });
}

const PLAddress* PLAddressIndex::At(int32_t position) const {
    auto it = entries.find(position);
    return it == entries.end() ? nullptr : &it->second;
}

}  // namespace DBACCESS
