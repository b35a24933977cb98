#pragma once
// Reading stored documents in tests: the value at a dotted path as text.
#include <string>

#include <Poco/MongoDB/Document.h>
#include <Poco/MongoDB/Element.h>

namespace TESTSUPPORT {

// Strings as they are, numbers in decimal, booleans as "true"/"false", anything else as POCO
// writes it.
inline std::string ElementText(const Poco::MongoDB::Element::Ptr& e) {
    if (auto s = dynamic_cast<const Poco::MongoDB::ConcreteElement<std::string>*>(e.get())) return s->value();
    if (auto i = dynamic_cast<const Poco::MongoDB::ConcreteElement<Poco::Int32>*>(e.get()))
        return std::to_string(i->value());
    if (auto l = dynamic_cast<const Poco::MongoDB::ConcreteElement<Poco::Int64>*>(e.get()))
        return std::to_string(l->value());
    if (auto b = dynamic_cast<const Poco::MongoDB::ConcreteElement<bool>*>(e.get())) return b->value() ? "true" : "false";
    return e->toString();
}

// The value at a dotted path ("room.restrict") as text; "<missing>" when a step is absent or not
// a sub-document.
inline std::string FieldText(const Poco::MongoDB::Document::Ptr& doc, const std::string& path) {
    Poco::MongoDB::Document::Ptr at = doc;
    std::string rest = path;
    for (;;) {
        if (at.isNull()) return "<missing>";
        const std::size_t dot = rest.find('.');
        const std::string name = rest.substr(0, dot);
        if (!at->exists(name)) return "<missing>";
        if (dot == std::string::npos) return ElementText(at->get(name));
        auto sub = dynamic_cast<const Poco::MongoDB::ConcreteElement<Poco::MongoDB::Document::Ptr>*>(at->get(name).get());
        if (!sub) return "<missing>";
        at = sub->value();
        rest = rest.substr(dot + 1);
    }
}

}  // namespace TESTSUPPORT
