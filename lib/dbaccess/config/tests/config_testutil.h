#pragma once
// Shared pieces of the configuration record tests.
#include <string>

#include <Poco/MongoDB/Document.h>
#include <Poco/MongoDB/Element.h>

#include "dbaccess/fieldlist.h"
#include "dbtest_util.h"

namespace cfgtest {

// A declared field's value as text: the text itself, "true"/"false", or the number.
inline std::string FieldText(DBACCESS::FieldList fields, const std::string& key) {
    const DBACCESS::FieldRef* f = fields.Find(key);
    if (!f) return "<undeclared>";
    Poco::MongoDB::Document d;
    f->AppendTo(d);
    Poco::MongoDB::Element::Ptr e = d.get(key);
    if (const auto* s = dynamic_cast<const Poco::MongoDB::ConcreteElement<std::string>*>(e.get())) return s->value();
    return e->toString();
}

// A field as it stands in a JSON document: "key": value.
inline std::string Member(const std::string& key, const std::string& json) { return "\"" + key + "\": " + json; }

}  // namespace cfgtest
