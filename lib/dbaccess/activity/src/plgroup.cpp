/*
 * Keeps groups of members in a MongoDB collection and changes their member lists without losing
 * concurrent writes. PLMember maps one stored entry, and PLMemberIndex holds the valid members
 * with duplicates dropped. PLGroup keeps both that index and every raw stored entry, along with
 * the array they came from. Each member change goes through ChangeMembers: it reads the group,
 * lets a plan build the new list from the stored entries, and writes it only if the stored array
 * still equals the one read. If it does not, ChangeMembers pauses for a random time and reads
 * again. A group left empty may get its mailbox scheduled for deletion, and free functions search
 * for, strip or copy a member across groups.
 */
#include "dbaccess/plgroup.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <random>
#include <thread>
#include <utility>

#include <Poco/Exception.h>
#include <Poco/MongoDB/Element.h>
#include <Poco/String.h>

#include "dbaccess/bsonconvert.h"
#include "dbaccess/bsontypes.h"
#include "dbaccess/mailboxtasks.h"
#include "dbaccess/plmailbox.h"
#include "dbaccess/pltenant.h"
#include "foundation/helpers.h"
#include "foundation/mask.h"
#include "foundation/plfunc.h"
#include "foundation/tracelog.h"
#include "platform/crt.h"

namespace DBACCESS {

namespace {

// Members are compared without regard to letter case, so "Room A" and "room a" name one member.
bool SameMember(const std::string& a, const std::string& b) { return Poco::icompare(a, b) == 0; }

// Reads of a group whose members other writers keep changing between the read and the update.
constexpr int kMemberTries = 64;
// The server's code of an insert whose "_id" is stored already.
constexpr int32_t kDuplicateKey = 11000;

// A pause of up to a millisecond before another try, so that writers meeting at one group fall out
// of step.
void PauseBeforeRetry() {
    // Seeded once per thread, so threads draw different pauses; each pause is 0 to 999
    // microseconds.
    thread_local std::minstd_rand random(std::random_device{}());
    std::this_thread::sleep_for(std::chrono::microseconds(random() % 1000));
}

// The group of that id in the collection; type -1 when it was not read.
PLGroup ReadGroup(const std::string& id, const std::string& collection) {
    PLGroup group;
    group.collection = collection;
    std::string error;
    // The read's result and error are dropped; callers tell a missing group by its type staying
    // -1.
    group.Read(id, error);
    return group;
}

// The member an element of a stored list holds, read as the record reads it: false for an element
// that is no document (it holds no member).
bool ReadStoredMember(const Poco::MongoDB::Element::Ptr& element, int index, PLMember& member) {
    // Only document elements hold a member; a scalar or array entry, or a null document, yields
    // false.
    const auto* document = dynamic_cast<const Poco::MongoDB::ConcreteElement<Poco::MongoDB::Document::Ptr>*>(
        element.get());
    if (!document || document->value().isNull()) return false;
    member.FlattenDocument(document->value(), std::string());
    // The index counts every element of the stored list, members or not; for [5, {..}], the
    // document gets index 1.
    member.storedIndex = index;
    return true;
}

// The member element with the text as its definition; its other fields stay as stored, in order.
Poco::MongoDB::Element::Ptr WithDefinition(const Poco::MongoDB::Element::Ptr& element, const std::string& text) {
    const auto* stored = dynamic_cast<const Poco::MongoDB::ConcreteElement<Poco::MongoDB::Document::Ptr>*>(
        element.get());
    // Rebuilt field by field, so the definition keeps its place and every other stored field, such
    // as type, is carried over unchanged.
    Poco::MongoDB::Document::Ptr changed = new Poco::MongoDB::Document();
    for (const auto& field : Elements(*stored->value())) {
        if (field->name() == "definition")
            changed->addElement(new Poco::MongoDB::ConcreteElement<std::string>("definition", text));
        else
            changed->addElement(field);
    }
    // The empty name is replaced when ChangeMembers clones the element under its position in the
    // new array.
    return new Poco::MongoDB::ConcreteElement<Poco::MongoDB::Document::Ptr>("", changed);
}

// A stored element of a new member.
Poco::MongoDB::Element::Ptr MemberElement(const PLMember& member) {
    // Named "" until it is cloned under its array position.
    return new Poco::MongoDB::ConcreteElement<Poco::MongoDB::Document::Ptr>("", member.ToDocument());
}

}  // namespace

// --- PLMember --------------------------------------------------------------------------------

PLMember::PLMember() { PLMember::Init(); }

void PLMember::Init() {
    definition = BaseStrVar<SafeStrModifier>("definition", "", SafeStrModifier());
    // A type of -1 marks a member with no type; such members are refused by Add and left out of
    // ToArray.
    type = ValueVar<int32_t>("type", -1, 0, 0);
}

// Stored type text is loaded once and made read-only; the function returns false for every name,
// so nothing is passed on.
bool PLMember::SetField(const std::string& name, const std::string& text) {
    if (name == type.key) {
        type.Load(text);
        type.readOnly = true;
    } else if (name == definition.key) {
        definition.Load(text);
    }
    return false;
}

Poco::MongoDB::Document::Ptr PLMember::ToDocument() const {
    Poco::MongoDB::Document::Ptr document = new Poco::MongoDB::Document();
    // The definition is stored trimmed, so " 101 " is written as "101".
    document->add(definition.key, Poco::trim(definition.value));
    document->add<Poco::Int32>(type.key, type.value);
    return document;
}

// Only the stored definition is trimmed here; the text given must already be trimmed to match.
bool PLMember::Matches(const std::string& text) const { return SameMember(Poco::trim(definition.value), text); }

// --- PLMemberIndex ---------------------------------------------------------------------------

int PLMemberIndex::Add(const PLMember& member) {
    const std::string text = Poco::trim(member.definition.value);
    // Refuses a blank definition, a missing type, or a definition already listed in any letter
    // case, leaving the index unchanged.
    if (text.empty() || member.type.value == -1 || Find(text)) return DB_ENTRY_REFUSED;
    members_.push_back(member);
    return DB_OK;
}

// Drops every matching member, not just the first; returns whether anything was dropped.
bool PLMemberIndex::Remove(const std::string& definition) {
    const auto before = members_.size();
    std::vector<PLMember> kept;
    for (auto& m : members_)
        if (!m.Matches(definition)) kept.push_back(m);
    members_.swap(kept);
    return members_.size() != before;
}

// The pointer stays valid only until the index is next changed, since the vector may move its
// elements.
const PLMember* PLMemberIndex::Find(const std::string& definition) const {
    for (const auto& m : members_)
        if (m.Matches(definition)) return &m;
    return nullptr;
}

Poco::MongoDB::Array::Ptr PLMemberIndex::ToArray() const {
    Poco::MongoDB::Array::Ptr array = new Poco::MongoDB::Array();
    // Counts only written members, so keys stay "0", "1", ... even when invalid entries are
    // skipped.
    int index = 0;
    for (const auto& m : members_)
        if (m.type.value >= 0 && !Poco::trim(m.definition.value).empty())
            array->add(std::to_string(index++), m.ToDocument());
    return array;
}

void PLMemberIndex::FromArray(const Poco::MongoDB::Array::Ptr& array) {
    // A null array adds nothing; existing members are kept, and stored duplicates are dropped by
    // Add.
    if (array.isNull()) return;
    int index = 0;
    for (const auto& element : Elements(*array)) {
        PLMember member;
        if (ReadStoredMember(element, index++, member)) Add(member);
    }
}

// --- PLGroup ---------------------------------------------------------------------------------

PLGroup::PLGroup() : MongoDBBase("group"), type("type", -1, 0, 0) {}

PLGroup::PLGroup(const std::string& id) : PLGroup() {
    std::string error;
    Read(id, error);
}

// Called by ReadOne before a document is loaded, so a missing group has type -1, no members and no
// stored array.
void PLGroup::Init() {
    type = ValueVar<int32_t>("type", -1, 0, 0);
    LoadMembers(Poco::MongoDB::Array::Ptr());
}

// Returns false for a name it took and true for one it leaves to others.
bool PLGroup::SetField(const std::string& name, const std::string& text) {
    if (name == "_id") {
        groupId = text;
        return false;
    }
    if (name == type.key) {
        type.Load(text);
        type.readOnly = true;
        return false;
    }
    // Members that are no list: no member can be added to or taken from them.
    if (name == "members") throw Poco::DataFormatException("the group's members are not a list");
    // Any other name is left to the base record.
    return true;
}

bool PLGroup::SetDocument(const std::string& name, Poco::MongoDB::Document::Ptr document) {
    // Members stored as a single document are rejected for the same reason as a scalar.
    if (name == "members") throw Poco::DataFormatException("the group's members are not a list");
    return MongoDBBase::SetDocument(name, document);
}

bool PLGroup::SetArray(const std::string& name, Poco::MongoDB::Array::Ptr array) {
    if (name != "members") return true;
    LoadMembers(array);
    return false;
}

// Replaces both the member index and the raw entries, so plans and the conditional write always
// see the same read.
void PLGroup::LoadMembers(const Poco::MongoDB::Array::Ptr& array) {
    members.clear();
    stored_.clear();
    // The array read is kept as it is, so the write can require the stored list to still equal it.
    storedArray_ = array;
    if (array.isNull()) return;
    int index = 0;
    for (const auto& element : Elements(*array)) {
        StoredMember stored;
        stored.element = element;
        PLMember member;
        // Entries that hold no member are still kept, with an empty definition, so rewrites carry
        // them over unchanged.
        if (ReadStoredMember(element, index++, member)) {
            // The definition is recorded even when Add refuses the member, for example one without
            // a type; such an entry still counts in HasMembers and Names.
            stored.definition = Poco::trim(member.definition.value);
            members.Add(member);
        }
        stored_.push_back(std::move(stored));
    }
}

// Looks at the raw entries rather than the index, so a stored entry with a definition but no type
// counts as a member.
bool PLGroup::HasMembers() const {
    return std::any_of(stored_.begin(), stored_.end(), [](const StoredMember& stored) { return !stored.definition.empty(); });
}

// Entries without a definition never match, so a non-member entry is never taken out by name.
bool PLGroup::Names(const StoredMember& stored, const std::string& definition) const {
    return !stored.definition.empty() && SameMember(stored.definition, definition);
}

int PLGroup::Read(const std::string& id, std::string& error) {
    error.clear();
    // The id is matched as a string, never as an ObjectId.
    if (StartRead(id.empty()) != DB_OK) return DB_NO_CONNECTION;
    // Cleared first so that only an _id loaded from the document marks the group as found.
    groupId.clear();
    Poco::MongoDB::Document filter;
    filter.add("_id", id);
    // ReadOne runs Init (type writable again, no members), logs a driver failure as not found.
    if (ReadOne(filter, error, PL_FUNC, __LINE__) != DB_OK) return DB_NOT_FOUND;
    return FinishRead(DB_OK, !groupId.empty());
}

// Overwrites the type and the whole member list from the index, without checking what is stored
// meanwhile.
int PLGroup::Write(std::string& error) {
    error.clear();
    if (groupId.empty() || !Connect()) return DB_NO_CONNECTION;
    Poco::MongoDB::Document set;
    set.add<Poco::Int32>(type.key, type.value);
    // Writes the filtered index, so stored entries that hold no member are dropped by this write.
    set.add("members", members.ToArray());
    const int result = WriteSet(groupId, set, error, PL_FUNC, __LINE__);
    if (result != DB_OK) return DB_WRITE_FAILED;
    // An empty index may put the group's mailbox up for deletion; a failure there only fills the
    // error.
    if (members.empty()) ScheduleMailboxDeletion(error, PL_FUNC);
    return DB_OK;
}

int PLGroup::ReadForChange(const std::string& id, std::string& error) {
    Read(id, error);
    // Restored after Read cleared it, so that a missing group can still be inserted under this id.
    groupId = id;
    if (lastRead == ReadOutcome::Found) return DB_OK;
    if (lastRead == ReadOutcome::Failed) {
        if (error.empty()) error = "Unable to connect to the database";
        return DB_WRITE_FAILED;
    }
    if (undecodable) {
        if (error.empty()) error = lastError;
        return DB_INVALID;
    }
    // A group that is neither found, failed nor undecodable is missing; ChangeMembers treats this
    // code as "insert or give up".
    return DB_ENTRY_REFUSED;
}

int PLGroup::Insert(std::string& error) {
    error.clear();
    if (groupId.empty() || !Connect()) return DB_NO_CONNECTION;
    // Filled from inside the write so that a duplicate key can be told apart from other failures.
    int32_t code = 0;
    const int result = SendWrite(
        [&](MongoConnection& c) {
            Poco::MongoDB::Document document;
            document.add("_id", groupId);
            document.add<Poco::Int32>(type.key, type.value);
            document.add("members", members.ToArray());
            WriteResult written = c.Insert(DatabaseName(), collection, document);
            code = written.code;
            return written;
        },
        error, PL_FUNC, __LINE__);
    // A duplicate _id means another writer inserted the group first, which is reported as refused.
    if (result != DB_OK) return code == kDuplicateKey ? DB_ENTRY_REFUSED : DB_WRITE_FAILED;
    if (members.empty()) ScheduleMailboxDeletion(error, PL_FUNC);
    return DB_OK;
}

int PLGroup::InsertWithMember(const PLMember& member, std::string& error) {
    // Type is read-only after a read, so it is unlocked briefly to set the room group type.
    type.readOnly = false;
    type.Set(kRoomGroupType, true);
    type.readOnly = true;
    Poco::MongoDB::Array::Ptr array = new Poco::MongoDB::Array();
    array->addElement(CloneElement(*MemberElement(member), "0"));
    // Loaded before the insert, so the raw entries and stored array match what is being inserted.
    LoadMembers(array);
    return Insert(error);
}

int PLGroup::WriteIfUnchanged(const MemberChange& change, const Poco::MongoDB::Array::Ptr& next, bool& matched,
                              std::string& error, const char* function, int line) {
    Poco::MongoDB::Document selector;
    selector.add("_id", groupId);
    // Without a stored array, the write matches only a group that still has no members field.
    if (storedArray_.isNull()) {
        Poco::MongoDB::Document::Ptr none = new Poco::MongoDB::Document();
        none->add("$exists", false);
        selector.add("members", none);
    } else {
        // The stored list must equal the array read, element for element and in order, or nothing
        // is written.
        selector.add("members", storedArray_);
    }
    // A delete uses the same guard, so a group changed since the read is not removed.
    if (change.kind == MemberChange::Delete) return DeleteMatching(selector, matched, error, function, line);
    Poco::MongoDB::Document::Ptr set = new Poco::MongoDB::Document();
    set->add("members", next);
    Poco::MongoDB::Document update;
    update.add("$set", set);
    return UpdateMatching(selector, update, matched, error, function, line);
}

// Gives the outcome of the last read again without reading, with the same codes as ReadForChange.
int PLGroup::AsRead(std::string& error) const {
    switch (lastRead) {
        case ReadOutcome::Found: return DB_OK;
        case ReadOutcome::Failed:
            error = lastError.empty() ? std::string("Unable to connect to the database") : lastError;
            return DB_WRITE_FAILED;
        case ReadOutcome::Missing: break;
    }
    if (undecodable) {
        error = lastError;
        return DB_INVALID;
    }
    return DB_ENTRY_REFUSED;
}

// Returns missing when the group is absent and no member is given to insert. With changed set, the
// group's last read is used as it stands, and any difference from the stored group ends the call
// with *changed true instead of another try.
int PLGroup::ChangeMembers(const std::function<MemberChange()>& plan, int missing, const PLMember* insertWith,
                           bool* inserted, std::string& error, const char* function, int line, bool* changed) {
    error.clear();
    if (inserted) *inserted = false;
    if (changed) *changed = false;
    const std::string id = groupId;
    if (id.empty() || !Connect()) return DB_NO_CONNECTION;
    // Decided once on the members as read: a stored group that differs from them was changed.
    const auto changedSinceRead = [&] {
        *changed = true;
        error = "The members of group " + id + " changed since they were read";
        return DB_WRITE_FAILED;
    };
    for (int attempt = 0; attempt < kMemberTries; ++attempt) {
        // In the changed mode, every path either returns or ends in changedSinceRead, so the loop
        // never reaches a second attempt.
        const int read = changed ? AsRead(error) : ReadForChange(id, error);
        if (read == DB_ENTRY_REFUSED) {
            if (!insertWith) return missing;
            // Inserted with the member, unless another writer inserted it first: then read again.
            const int result = InsertWithMember(*insertWith, error);
            if (result == DB_ENTRY_REFUSED) {
                if (changed) return changedSinceRead();
                continue;
            }
            // An insert the database failed may have been made.
            if (inserted) *inserted = result == DB_OK || IsDatabaseFailure(result);
            return result;
        }
        if (read != DB_OK) return read;
        const MemberChange change = plan();
        // A plan that finds nothing to write ends here with its result, and the database is not
        // touched.
        if (change.kind == MemberChange::Answer) return change.result;
        Poco::MongoDB::Array::Ptr next = new Poco::MongoDB::Array();
        int index = 0;
        // Clones are renamed "0", "1", ... so the new array has consecutive keys, whatever names
        // the entries had.
        for (const auto& element : change.members) next->addElement(CloneElement(*element, std::to_string(index++)));
        bool matched = false;
        // A database error ends the call; an unmatched write is not an error but a lost race.
        const int result = WriteIfUnchanged(change, next, matched, error, function, line);
        if (result != DB_OK) return result;
        if (matched) {
            // Local state is updated to what is now stored, so a later as-read call compares
            // against this write.
            if (change.kind == MemberChange::Delete) Init();
            else LoadMembers(next);
            return change.result;
        }
        if (fencedOut) {
            // Its time limit had passed: reading again would not help.
            error = "The write of group " + id + " reached the database after its time limit";
            return DB_WRITE_FAILED;
        }
        if (changed) return changedSinceRead();
        // Another writer changed the members, or the group went: read again.
        PauseBeforeRetry();
    }
    error = "The members of group " + id + " kept changing";
    return DB_WRITE_FAILED;
}

int PLGroup::AddMember(const PLMember& member, std::string& error) { return AddMemberWhere(member, nullptr, error); }

int PLGroup::AddMemberAsRead(const PLMember& member, bool& changed, std::string& error) {
    return AddMemberWhere(member, &changed, error);
}

int PLGroup::AddMemberWhere(const PLMember& member, bool* changed, std::string& error) {
    error.clear();
    if (changed) *changed = false;
    const std::string text = Poco::trim(member.definition.value);
    // Blank definitions and members without a type are refused before any read.
    if (text.empty() || member.type.value == -1) return DB_ENTRY_REFUSED;
    return ChangeMembers(
        [&] {
            MemberChange change;
            // Every stored entry, members or not, is carried over; the new member goes last.
            for (const auto& stored : stored_) {
                if (Names(stored, text)) {
                    change.result = DB_ENTRY_REFUSED;
                    return change;
                }
                change.members.push_back(stored.element);
            }
            change.kind = MemberChange::Store;
            change.members.push_back(MemberElement(member));
            return change;
        },
        DB_ENTRY_REFUSED, &member, nullptr, error, PL_FUNC, __LINE__, changed);
}

int PLGroup::ClaimEmpty(const PLMember& member, std::string& error) { return ClaimWhere(member, nullptr, error); }

int PLGroup::ClaimAsRead(const PLMember& member, bool& changed, std::string& error) {
    return ClaimWhere(member, &changed, error);
}

int PLGroup::ClaimWhere(const PLMember& member, bool* changed, std::string& error) {
    error.clear();
    if (changed) *changed = false;
    // Reset so that ReleaseClaim knows whether this claim created the group.
    claimInserted_ = false;
    if (Poco::trim(member.definition.value).empty() || member.type.value == -1) return DB_ENTRY_REFUSED;
    return ChangeMembers(
        [&] {
            MemberChange change;
            // A claim succeeds only on a group with no member entries; entries holding no member
            // do not block it.
            if (HasMembers()) {
                change.result = DB_ENTRY_REFUSED;
                return change;
            }
            // Entries that hold no member stay as stored.
            change.kind = MemberChange::Store;
            for (const auto& stored : stored_) change.members.push_back(stored.element);
            change.members.push_back(MemberElement(member));
            return change;
        },
        DB_ENTRY_REFUSED, &member, &claimInserted_, error, PL_FUNC, __LINE__, changed);
}

int PLGroup::ReleaseClaim(const PLMember& member, std::string& error) {
    const std::string text = Poco::trim(member.definition.value);
    // Taken now, because the plan may run again after other writers change the group.
    const bool inserted = claimInserted_;
    return ChangeMembers(
        [&] {
            MemberChange change;
            std::size_t counted = 0;
            bool claimed = false;
            // Entries without a definition are always kept; every member entry is left out of the
            // new list.
            for (const auto& stored : stored_) {
                if (stored.definition.empty()) {
                    change.members.push_back(stored.element);
                    continue;
                }
                ++counted;
                // Only the last member entry's match survives the loop; that entry is the only one
                // when counted is 1.
                claimed = Names(stored, text);
            }
            if (counted != 1 || !claimed) return change;  // joined meanwhile: the claim stands
            // If this object inserted the group and the claim is its only entry, the whole
            // document is deleted. Otherwise the list is rewritten without the claim: for [junk,
            // claim] the result is [junk].
            change.kind = inserted && stored_.size() == 1 ? MemberChange::Delete : MemberChange::Store;
            return change;
        },
        DB_OK, nullptr, nullptr, error, PL_FUNC, __LINE__);
}

int PLGroup::RemoveMember(const std::string& definition, std::string& error, bool* removed) {
    if (removed) *removed = false;
    bool taken = false;  // the last plan took entries out; its answer comes after its write matched
    const int result = ChangeMembers(
        [&] {
            MemberChange change;
            // Drops every entry naming the definition in any letter case; the definition given is
            // not trimmed.
            for (const auto& stored : stored_)
                if (!Names(stored, definition)) change.members.push_back(stored.element);
            taken = change.members.size() != stored_.size();
            if (taken) change.kind = MemberChange::Store;
            return change;
        },
        DB_ENTRY_REFUSED, nullptr, nullptr, error, PL_FUNC, __LINE__);
    // If nothing was taken, the plan's own result is returned and no mailbox check is made.
    if (result != DB_OK || !taken) return result;
    if (removed) *removed = true;
    // Left without members: its mailbox may be due for deletion, as after Write.
    std::string ignored;
    // HasMembers now reads the list just written, because a matched write reloads the entries.
    if (!HasMembers()) ScheduleMailboxDeletion(ignored, PL_FUNC);
    return DB_OK;
}

int PLGroup::ReplaceMember(const std::string& oldDefinition, const std::string& newDefinition, std::string& error) {
    error.clear();
    // A blank new definition is refused before any read.
    const std::string text = Poco::trim(newDefinition);
    if (text.empty()) return DB_ENTRY_REFUSED;
    return ChangeMembers(
        [&] {
            MemberChange change;
            bool oldListed = false;
            bool newListed = false;
            for (const auto& stored : stored_) {
                // Both flags cover the whole list before anything is built.
                oldListed = oldListed || Names(stored, oldDefinition);
                newListed = newListed || Names(stored, text);
            }
            if (!oldListed) change.result = DB_ENTRY_REFUSED;
            // Replaced by itself, also in other case or blanks: it stays listed once as it is.
            if (!oldListed || SameMember(text, Poco::trim(oldDefinition))) return change;
            change.kind = MemberChange::Store;
            // The first entry naming the old one takes the new definition at its place, with its type and
            // its other fields, unless the new one is listed already; the others naming it go.
            for (const auto& stored : stored_) {
                if (!Names(stored, oldDefinition)) {
                    change.members.push_back(stored.element);
                } else if (!newListed) {
                    newListed = true;
                    // For [A, C], replacing A with D gives [D, C], with D keeping A's type; for
                    // [A, B, a], replacing a with B gives [B].
                    change.members.push_back(WithDefinition(stored.element, text));
                }
            }
            return change;
        },
        DB_ENTRY_REFUSED, nullptr, nullptr, error, PL_FUNC, __LINE__);
}

void PLGroup::ScheduleMailboxDeletion(std::string& error, const char* function) {
    try {
        // The group id is used as the mailbox id.
        PLMailbox mailbox(groupId);
        // A mailbox that could not be read keeps type -1, and nothing is scheduled for it.
        if (mailbox.type.value == -1 || mailbox.number.value.empty()) return;
        // Only mailboxes described as "PMS CREATED", in any letter case, are scheduled for
        // deletion.
        if (Poco::toUpper(mailbox.description.value) != "PMS CREATED") return;
        PLTenant tenant(Poco::trim(mailbox.tenantid.value));
        const auto& overrides = tenant.overrides.keptFields;
        const auto found = overrides.find("group_delete");
        // The minutes come from the tenant's "group_delete" override; if it is absent or blank,
        // the count is 0 and nothing is scheduled.
        const std::string minutesText = found == overrides.end() ? std::string() : Poco::trim(found->second.GetValue());
        const int32_t minutes = minutesText.empty() ? 0 : PLATFORM::Atoi(minutesText);
        if (minutes < 1) return;
        const std::string number = Poco::trim(mailbox.number.value);
        MailboxPostRequest task(number, minutes);
        if (task.Write(error) != DB_OK)
            TraceLogF(PLUTIL::kDefaultModule, PLUTIL::kTraceError,
                      "%s(%d) Error scheduling deletion of group mailbox %s; Error: %s.", function, __LINE__,
                      number.c_str(), PLUTIL::EscapeControls(PLUTIL::MaskSecrets(error)).c_str());
        else
            TraceLogF(PLUTIL::kDefaultModule, PLUTIL::kTraceNotice, "%s(%d) Group mailbox %s to be deleted in %d minutes.",
                      function, __LINE__, number.c_str(), minutes);
    } catch (const std::exception& e) {
        // Exceptions are logged rather than thrown, so a member change that is already stored is
        // not reported as failed.
        LogDBError(function, __LINE__, ExceptionText(e));
    }
}

// --- searches over the groups ----------------------------------------------------------------

GroupIdSet FindGroupsWithMember(const std::string& definition, const std::string& collection) {
    // Failure and absence both give an empty set here; ReadGroupsWithMember tells them apart.
    GroupIdSet ids;
    ReadGroupsWithMember(definition, collection, ids);
    return ids;
}

static bool IsDigits(const std::string& text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](unsigned char c) { return c >= '0' && c <= '9'; });
}

ReadOutcome ReadGroupsWithMember(const std::string& definition, const std::string& collection, GroupIdSet& ids) {
    ids.clear();
    // An empty definition is treated as missing, with no query sent.
    if (definition.empty()) return ReadOutcome::Missing;
    try {
        MongoDBSearch search(collection);
        if (!search.Connect()) return ReadOutcome::Failed;
        Poco::MongoDB::Document::Ptr match = new Poco::MongoDB::Document();
        // A room number is also found where it is stored as a number, which the record reads as its digits.
        const bool number = definition.size() <= 18 && IsDigits(definition) && (definition[0] != '0' || definition.size() == 1);
        if (number) {
            Poco::MongoDB::Array::Ptr forms = new Poco::MongoDB::Array();
            forms->add("0", definition);
            forms->add<Poco::Int64>("1", std::stoll(definition));
            Poco::MongoDB::Document::Ptr in = new Poco::MongoDB::Document();
            in->add("$in", forms);
            match->add("definition", in);
        } else {
            // This is an exact, case-sensitive match on the stored text, unlike SameMember.
            match->add("definition", definition);
        }
        Poco::MongoDB::Document::Ptr elemMatch = new Poco::MongoDB::Document();
        elemMatch->add("$elemMatch", match);
        Poco::MongoDB::Document filter;
        filter.add("members", elemMatch);
        // Only room groups are searched.
        filter.add<Poco::Int32>("type", kRoomGroupType);
        FindOptions options;
        options.projection = new Poco::MongoDB::Document();
        options.projection->add<Poco::Int32>("_id", 1);
        options.projection->add<Poco::Int32>("type", 1);
        // Only ids are needed, so the projection keeps the reply small; 15000 ids are fetched per
        // batch.
        options.batchSize = 15000;
        for (const auto& result : search.ReadResults(search.FindDocuments(filter, options))) {
            const auto id = result.find("_id");
            if (id != result.end()) ids.insert(Poco::trim(id->second.GetValue()));
        }
        if (search.ReadFailed()) return ReadOutcome::Failed;
    } catch (const std::exception& e) {
        // Logged under the name callers know the search by.
        LogDBError("DBACCESS::FindGroupsWithMember", __LINE__, ExceptionText(e));
        ids.clear();
        return ReadOutcome::Failed;
    }
    // Empty results are reported as missing, not as failed.
    return ids.empty() ? ReadOutcome::Missing : ReadOutcome::Found;
}

unsigned RemoveMemberFromGroups(const std::string& definition, const std::string& collection, bool* failed,
                                MemberRemoval* removal) {
    unsigned written = 0;
    if (failed) *failed = false;
    MemberRemoval ours;
    // A local record is used when the caller wants no report, so the code below never needs a null
    // check.
    if (!removal) removal = &ours;
    *removal = MemberRemoval();
    GroupIdSet& ids = removal->found;
    // Only a failed search stops everything; a missing result just means nothing is removed.
    if (ReadGroupsWithMember(definition, collection, ids) == ReadOutcome::Failed) {
        if (failed) *failed = true;
        return written;
    }
    for (const auto& id : ids) {
        PLGroup group;
        group.collection = collection;
        // No read here; RemoveMember reads the group inside its compare-and-write loop.
        group.groupId = id;
        std::string error;
        bool removed = false;
        // Case-insensitive, so it can also remove entries that differ in letter case from the one
        // searched for.
        const int result = group.RemoveMember(definition, error, &removed);
        if (result == DB_OK) {
            // A group that no longer lists the member by the time it is read is neither counted
            // nor classified.
            if (!removed) continue;
            ++written;
            (group.HasMembers() ? removal->keptMembers : removal->emptied).insert(id);
        } else if (failed && IsDatabaseFailure(result)) {
            *failed = true;
        }
    }
    // Counts groups actually rewritten; refusals and missing groups are skipped silently, and only
    // database failures set failed.
    return written;
}

unsigned CopyMemberInGroups(const std::string& oldDefinition, const std::string& newDefinition,
                            const std::string& collection) {
    unsigned written = 0;
    for (const auto& id : FindGroupsWithMember(oldDefinition, collection)) {
        PLGroup group = ReadGroup(id, collection);
        // A type of -1 covers both a group that could not be read and one stored without a type.
        if (group.type.value == -1) continue;
        const PLMember* old = group.members.Find(oldDefinition);
        if (!old) continue;
        // The copy keeps the old member's type and other fields; only the definition changes.
        PLMember copy = *old;
        copy.definition = newDefinition;
        std::string error;
        // AddMember refuses a group that already lists the new definition, so it is not counted.
        if (group.AddMember(copy, error) == DB_OK) ++written;
    }
    return written;
}

}  // namespace DBACCESS
