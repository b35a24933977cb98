#pragma once
// A record's declared fields as one list, so that its slots and its write are one line each:
//
//   FieldList Fields() { return {cosname, language, tutorial, groupid}; }
//   bool SetField(const std::string& k, const std::string& t) override { return Fields().SetField(k, t); }
//   bool SetArray(const std::string& k, Poco::MongoDB::Array::Ptr a) override { return Fields().SetArray(k, a); }
//   ... Poco::MongoDB::Document set; Fields().AppendTo(set); WriteSet(id, set, error, PL_FUNC, __LINE__);
//
// The list refers to the fields; build it when needed, never keep it beyond the record.
#include <initializer_list>
#include <string>
#include <vector>

#include <Poco/MongoDB/Document.h>

#include "dbaccess/fields.h"

namespace DBACCESS {

// One declared field of any family.
class FieldRef {
public:
    template <class M>
    FieldRef(BaseStrVar<M>& f) : field_(&f), ops_(&StrOps<M>::ops) {}
    template <class T>
    FieldRef(ValueVar<T>& f) : field_(&f), ops_(&ValueOps<T>::ops) {}
    template <class M>
    FieldRef(BaseArrayVar<M>& f) : field_(&f), ops_(&ArrayOps<M>::ops) {}
    FieldRef(IntArrayVar& f);

    const std::string& Key() const { return ops_->key(field_); }
    bool IsModified() const { return ops_->modified(field_); }
    bool IsArray() const { return ops_->loadArray != nullptr; }
    // Loads a stored text (scalars only); false for a set field.
    bool Load(const std::string& text) const;
    // Loads a stored array (set fields only), leaving the field unmodified; false for a scalar.
    bool LoadArray(const Poco::MongoDB::Array::Ptr& array) const;
    // Appends the field under its key: string, int32 (int), int64 (unsigned), boolean, double,
    // or an array keyed "0", "1", ...
    void AppendTo(Poco::MongoDB::Document& doc) const { ops_->append(field_, doc); }

private:
    struct Ops {
        const std::string& (*key)(void*);
        bool (*modified)(void*);
        void (*load)(void*, const std::string&);
        void (*loadArray)(void*, const Poco::MongoDB::Array::Ptr&);
        void (*append)(void*, Poco::MongoDB::Document&);
    };
    template <class M>
    struct StrOps {
        static const Ops ops;
    };
    template <class T>
    struct ValueOps {
        static const Ops ops;
    };
    template <class M>
    struct ArrayOps {
        static const Ops ops;
    };
    static const Ops intArrayOps;

    static void AppendValue(Poco::MongoDB::Document& doc, const std::string& key, int32_t v);
    static void AppendValue(Poco::MongoDB::Document& doc, const std::string& key, bool v);
    static void AppendValue(Poco::MongoDB::Document& doc, const std::string& key, uint32_t v);
    static void AppendValue(Poco::MongoDB::Document& doc, const std::string& key, double v);

    void* field_;
    const Ops* ops_;
};

template <class M>
const FieldRef::Ops FieldRef::StrOps<M>::ops = {
    [](void* f) -> const std::string& { return static_cast<BaseStrVar<M>*>(f)->key; },
    [](void* f) { return static_cast<BaseStrVar<M>*>(f)->modified; },
    [](void* f, const std::string& t) { static_cast<BaseStrVar<M>*>(f)->Load(t); },
    nullptr,
    [](void* f, Poco::MongoDB::Document& d) {
        auto* s = static_cast<BaseStrVar<M>*>(f);
        d.add(s->key, s->value);
    },
};

template <class T>
const FieldRef::Ops FieldRef::ValueOps<T>::ops = {
    [](void* f) -> const std::string& { return static_cast<ValueVar<T>*>(f)->key; },
    [](void* f) { return static_cast<ValueVar<T>*>(f)->modified; },
    [](void* f, const std::string& t) { static_cast<ValueVar<T>*>(f)->Load(t); },
    nullptr,
    [](void* f, Poco::MongoDB::Document& d) {
        auto* v = static_cast<ValueVar<T>*>(f);
        AppendValue(d, v->key, v->value);
    },
};

template <class M>
const FieldRef::Ops FieldRef::ArrayOps<M>::ops = {
    [](void* f) -> const std::string& { return static_cast<BaseArrayVar<M>*>(f)->key; },
    [](void* f) { return static_cast<BaseArrayVar<M>*>(f)->modified; },
    nullptr,
    [](void* f, const Poco::MongoDB::Array::Ptr& a) {
        auto* s = static_cast<BaseArrayVar<M>*>(f);
        s->FromArray(a);
        s->modified = false;
    },
    [](void* f, Poco::MongoDB::Document& d) {
        auto* s = static_cast<BaseArrayVar<M>*>(f);
        d.add(s->key, s->ToArray());
    },
};

// The declared fields of a record, looked up by key.
class FieldList {
public:
    FieldList(std::initializer_list<FieldRef> fields) : fields_(fields) {}

    // Slot answers: false when a field of that key took the value, true when none did.
    bool SetField(const std::string& key, const std::string& text) const;
    bool SetArray(const std::string& key, const Poco::MongoDB::Array::Ptr& array) const;
    // Every field, in list order.
    void AppendTo(Poco::MongoDB::Document& doc) const;
    // Every modified field, in list order.
    void AppendModifiedTo(Poco::MongoDB::Document& doc) const;
    bool IsModified() const;
    const FieldRef* Find(const std::string& key) const;

private:
    std::vector<FieldRef> fields_;
};

}  // namespace DBACCESS
