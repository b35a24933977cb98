#pragma once
// Declaring a record's fields from one table.
//
// A record lists its fields once, as a table macro that calls S for a text field, I for an
// int field and B for a flag:
//
//   #define PLREPORTS_TABLE(S, I, B)
//       B(enabled, "enabled", false)
//       I(starthour, "starthour", 1, 23, 0)
//       S(emaillist, "emaillist", SafeStrModifier, "", 0, 0)
//
// (each line ending in a backslash)
//
//   S(member, key, filter class, default text, maximum length, minimum length)
//   I(member, key, default, maximum, minimum)     a maximum of 0 takes any value
//   B(member, key, default)
//
// and then uses CFG_MEMBERS(TABLE) in the class body, CFG_DECLARE(TABLE) in its Init and
// CFG_FIELDS(TABLE) wherever it needs the fields as a FieldList.
#include <cstdint>
#include <string>

#include "dbaccess/fieldlist.h"
#include "dbaccess/fields.h"
#include "dbaccess/strmodifier.h"

namespace DBACCESS {
namespace cfg {

// Puts a number or flag field back to its declaration: key, default, range; not modified,
// writable.
template <class T>
void Declare(ValueVar<T>& f, const char* key, T def, T maxValue = T{}, T minValue = T{}) {
    f.key = key;
    f.defaultValue = def;
    f.value = def;
    f.maxValue = maxValue;
    f.minValue = minValue;
    f.modified = false;
    f.readOnly = false;
}

// Puts a text field back to its declaration: key, default, length rules (a maximum of 0 means
// none); not modified, writable, no pre-case.
template <class M>
void Declare(BaseStrVar<M>& f, const char* key, const char* def, uint64_t maxLength = 0, uint64_t minLength = 0) {
    StrModifier rule;
    rule.maxLength = maxLength;
    rule.minLength = minLength;
    f = BaseStrVar<M>(key, def, rule);
}

}  // namespace cfg
}  // namespace DBACCESS

#define CFG_S_MEMBER_(m, k, M, d, mx, mn) ::PELMORA::BaseStrVar<::PELMORA::M> m;
#define CFG_I_MEMBER_(m, k, d, mx, mn) ::PELMORA::ValueVar<int32_t> m;
#define CFG_B_MEMBER_(m, k, d) ::PELMORA::ValueVar<bool> m;
#define CFG_MEMBERS(TABLE) TABLE(CFG_S_MEMBER_, CFG_I_MEMBER_, CFG_B_MEMBER_)

#define CFG_S_DECLARE_(m, k, M, d, mx, mn) ::DBACCESS::cfg::Declare(this->m, k, d, mx, mn);
#define CFG_I_DECLARE_(m, k, d, mx, mn) ::DBACCESS::cfg::Declare<int32_t>(this->m, k, d, mx, mn);
#define CFG_B_DECLARE_(m, k, d) ::DBACCESS::cfg::Declare<bool>(this->m, k, d);
#define CFG_DECLARE(TABLE) TABLE(CFG_S_DECLARE_, CFG_I_DECLARE_, CFG_B_DECLARE_)

#define CFG_REF_(m, ...) ::DBACCESS::FieldRef(this->m),
#define CFG_FIELDS(TABLE) (::DBACCESS::FieldList{TABLE(CFG_REF_, CFG_REF_, CFG_REF_)})
// The record's declared fields as a FieldList (its own member function Fields()).
#define CFG_FIELDS_METHOD(TABLE) \
    ::DBACCESS::FieldList Fields() { return CFG_FIELDS(TABLE); }
