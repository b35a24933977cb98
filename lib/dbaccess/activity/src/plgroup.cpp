#include "dbaccess/plgroup.h"

#include <exception>

#include <Poco/Exception.h>
#include <Poco/String.h>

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

bool SameMember(const std::string& a, const std::string& b) { return Poco::icompare(a, b) == 0; }

// Re-reads of a group whose members another writer changed between the read and the update.
constexpr int kMemberTries = 32;
// The server's code of an insert whose "_id" is stored already.
constexpr int32_t kDuplicateKey = 11000;


// The group of that id in the collection; type -1 when it was not read.
PLGroup ReadGroup(const std::string& id, const std::string& collection) {
    PLGroup group;
    group.collection = collection;
    std::string error;
    group.Read(id, error);
    return group;
}

}  // namespace

// --- PLMember --------------------------------------------------------------------------------

PLMember::PLMember() { PLMember::Init(); }

void PLMember::Init() {
    definition = BaseStrVar<SafeStrModifier>("definition", "", SafeStrModifier());
    type = ValueVar<int32_t>("type", -1, 0, 0);
}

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
    document->add(definition.key, Poco::trim(definition.value));
    document->add<Poco::Int32>(type.key, type.value);
    return document;
}

bool PLMember::Matches(const std::string& text) const { return SameMember(Poco::trim(definition.value), text); }

// --- PLMemberIndex ---------------------------------------------------------------------------

int PLMemberIndex::Add(const PLMember& member) {
    const std::string text = Poco::trim(member.definition.value);
    if (text.empty() || member.type.value == -1 || Find(text)) return DB_ENTRY_REFUSED;
    members_.push_back(member);
    return DB_OK;
}

bool PLMemberIndex::Remove(const std::string& definition) {
    const auto before = members_.size();
    std::vector<PLMember> kept;
    for (auto& m : members_)
        if (!m.Matches(definition)) kept.push_back(m);
    members_.swap(kept);
    return members_.size() != before;
}

const PLMember* PLMemberIndex::Find(const std::string& definition) const {
    for (const auto& m : members_)
        if (m.Matches(definition)) return &m;
    return nullptr;
}

Poco::MongoDB::Array::Ptr PLMemberIndex::ToArray() const {
    Poco::MongoDB::Array::Ptr array = new Poco::MongoDB::Array();
    int index = 0;
    for (const auto& m : members_)
        if (m.type.value >= 0 && !Poco::trim(m.definition.value).empty())
            array->add(std::to_string(index++), m.ToDocument());
    return array;
}

void PLMemberIndex::FromArray(const Poco::MongoDB::Array::Ptr& array) {
    if (array.isNull()) return;
    const std::size_t n = array->size();
    for (std::size_t i = 0; i < n; ++i) {
        try {
            Poco::MongoDB::Document::Ptr document =
                array->Poco::MongoDB::Document::get<Poco::MongoDB::Document::Ptr>(std::to_string(i));
            PLMember member;
            member.FlattenDocument(document, std::string());
            member.storedIndex = static_cast<int>(i);
            Add(member);
        } catch (const Poco::Exception&) {
            // a missing element or one that is no document: that element only is dropped
        }
    }
}

// --- PLGroup ---------------------------------------------------------------------------------

PLGroup::PLGroup() : MongoDBBase("group"), type("type", -1, 0, 0) {}

PLGroup::PLGroup(const std::string& id) : PLGroup() {
    std::string error;
    Read(id, error);
}

void PLGroup::Init() {
    type = ValueVar<int32_t>("type", -1, 0, 0);
    members.clear();
    storedDefinitions_.clear();
}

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
    return true;
}

bool PLGroup::SetArray(const std::string& name, Poco::MongoDB::Array::Ptr array) {
    if (name != "members") return true;
    members.FromArray(array);
    if (array.isNull()) return false;
    for (std::size_t i = 0; i < array->size(); ++i) {
        try {
            Poco::MongoDB::Document::Ptr document =
                array->Poco::MongoDB::Document::get<Poco::MongoDB::Document::Ptr>(std::to_string(i));
            if (document->isType<std::string>("definition"))
                storedDefinitions_.push_back(document->get<std::string>("definition"));
        } catch (const Poco::Exception&) {
            // no document: no definition
        }
    }
    return false;
}

int PLGroup::Read(const std::string& id, std::string& error) {
    error.clear();
    if (StartRead(id.empty()) != DB_OK) return DB_NO_CONNECTION;
    groupId.clear();
    Poco::MongoDB::Document filter;
    filter.add("_id", id);
    // ReadOne runs Init (type writable again, no members), logs a driver failure as not found.
    if (ReadOne(filter, error, PL_FUNC, __LINE__) != DB_OK) return DB_NOT_FOUND;
    return FinishRead(DB_OK, !groupId.empty());
}

int PLGroup::Write(std::string& error) {
    error.clear();
    if (groupId.empty() || !Connect()) return DB_NO_CONNECTION;
    Poco::MongoDB::Document set;
    set.add<Poco::Int32>(type.key, type.value);
    set.add("members", members.ToArray());
    const int result = WriteSet(groupId, set, error, PL_FUNC, __LINE__);
    if (result != DB_OK) return DB_WRITE_FAILED;
    if (members.empty()) ScheduleMailboxDeletion(error, PL_FUNC);
    return DB_OK;
}

int PLGroup::UpdateWhere(const Poco::MongoDB::Document& selector, const Poco::MongoDB::Document& update,
                         bool& matched, std::string& error, const char* function, int line) {
    int64_t n = 0;
    const int result = SendWrite(
        [&](MongoConnection& c) {
            WriteResult written = c.Update(DatabaseName(), collection, selector, update, false);
            n = written.n;
            return written;
        },
        error, function, line);
    matched = result == DB_OK && n > 0;
    return result == DB_OK ? DB_OK : (result == DB_NO_CONNECTION ? DB_NO_CONNECTION : DB_WRITE_FAILED);
}

int PLGroup::ReadForChange(const std::string& id, std::string& error) {
    Read(id, error);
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
    return DB_ENTRY_REFUSED;
}

int PLGroup::Insert(std::string& error) {
    error.clear();
    if (groupId.empty() || !Connect()) return DB_NO_CONNECTION;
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
    if (result != DB_OK) return code == kDuplicateKey ? DB_ENTRY_REFUSED : DB_WRITE_FAILED;
    if (members.empty()) ScheduleMailboxDeletion(error, PL_FUNC);
    return DB_OK;
}

int PLGroup::InsertWithMember(const PLMember& member, std::string& error) {
    type.readOnly = false;
    type.Set(kRoomGroupType, true);
    type.readOnly = true;
    members.clear();
    members.Add(member);
    return Insert(error);
}

int PLGroup::PushMemberWhere(const std::string& path, Poco::MongoDB::Document::Ptr condition, const PLMember& member,
                             bool& matched, std::string& error, const char* function, int line) {
    Poco::MongoDB::Document selector;
    selector.add("_id", groupId);
    selector.add(path, condition);
    Poco::MongoDB::Document::Ptr pushed = new Poco::MongoDB::Document();
    pushed->add("members", member.ToDocument());
    Poco::MongoDB::Document update;
    update.add("$push", pushed);
    const int result = UpdateWhere(selector, update, matched, error, function, line);
    if (result == DB_OK && matched) members.Add(member);
    return result;
}

int PLGroup::PullMembersWhere(const Poco::MongoDB::Document& selector, const std::set<std::string>& definitions,
                              bool& matched, std::string& error, const char* function, int line) {
    Poco::MongoDB::Array::Ptr any = new Poco::MongoDB::Array();
    int index = 0;
    for (const auto& text : definitions) any->add(std::to_string(index++), text);
    Poco::MongoDB::Document::Ptr in = new Poco::MongoDB::Document();
    in->add("$in", any);
    Poco::MongoDB::Document::Ptr condition = new Poco::MongoDB::Document();
    condition->add("definition", in);
    Poco::MongoDB::Document::Ptr pulled = new Poco::MongoDB::Document();
    pulled->add("members", condition);
    Poco::MongoDB::Document update;
    update.add("$pull", pulled);
    return UpdateWhere(selector, update, matched, error, function, line);
}

int PLGroup::AddMember(const PLMember& member, std::string& error) {
    error.clear();
    const std::string id = groupId;
    const std::string text = Poco::trim(member.definition.value);
    if (text.empty() || member.type.value == -1) return DB_ENTRY_REFUSED;
    if (id.empty() || !Connect()) return DB_NO_CONNECTION;
    for (int attempt = 0; attempt < kMemberTries; ++attempt) {
        const int read = ReadForChange(id, error);
        if (read == DB_ENTRY_REFUSED) {
            // No such group: inserted with the member, unless another writer inserted it first.
            const int inserted = InsertWithMember(member, error);
            if (inserted != DB_ENTRY_REFUSED) return inserted;
            continue;
        }
        if (read != DB_OK) return read;
        if (members.Find(text)) return DB_ENTRY_REFUSED;
        Poco::MongoDB::Document::Ptr notListed = new Poco::MongoDB::Document();
        notListed->add("$ne", text);
        bool matched = false;
        const int result = PushMemberWhere("members.definition", notListed, member, matched, error, PL_FUNC, __LINE__);
        if (result != DB_OK) return result;
        if (matched) return DB_OK;
        // Listed meanwhile, or the group went: read again.
    }
    error = "The members of group " + id + " kept changing";
    return DB_WRITE_FAILED;
}

int PLGroup::ClaimEmpty(const PLMember& member, std::string& error) {
    error.clear();
    const std::string id = groupId;
    if (Poco::trim(member.definition.value).empty() || member.type.value == -1) return DB_ENTRY_REFUSED;
    if (id.empty() || !Connect()) return DB_NO_CONNECTION;
    claimInserted_ = false;
    const int read = ReadForChange(id, error);
    if (read == DB_ENTRY_REFUSED) {
        const int inserted = InsertWithMember(member, error);  // 2 when another writer inserted it first
        claimInserted_ = inserted == DB_OK;
        return inserted;
    }
    if (read != DB_OK) return read;
    if (!members.empty()) return DB_ENTRY_REFUSED;
    Poco::MongoDB::Document::Ptr none = new Poco::MongoDB::Document();
    none->add("$exists", false);
    bool matched = false;
    const int result = PushMemberWhere("members.0", none, member, matched, error, PL_FUNC, __LINE__);
    if (result != DB_OK) return result;
    return matched ? DB_OK : DB_ENTRY_REFUSED;
}

int PLGroup::ReleaseClaim(const PLMember& member, std::string& error, bool* released) {
    error.clear();
    if (released) *released = false;
    if (groupId.empty() || !Connect()) return DB_NO_CONNECTION;
    const std::string text = Poco::trim(member.definition.value);
    Poco::MongoDB::Document selector;
    selector.add("_id", groupId);
    selector.add("members.0.definition", text);
    Poco::MongoDB::Document::Ptr alone = new Poco::MongoDB::Document();
    alone->add("$exists", false);
    selector.add("members.1", alone);
    bool matched = false;
    int result = DB_OK;
    if (claimInserted_) {
        result = SendWrite(
            [&](MongoConnection& c) {
                WriteResult written = c.Delete(DatabaseName(), collection, selector);
                matched = written.n > 0;
                return written;
            },
            error, PL_FUNC, __LINE__);
    } else {
        result = PullMembersWhere(selector, {text}, matched, error, PL_FUNC, __LINE__);
    }
    if (released) *released = result == DB_OK && matched;
    return result;
}

int PLGroup::RemoveMember(const std::string& definition, std::string& error, bool* removed) {
    error.clear();
    if (removed) *removed = false;
    const std::string id = groupId;
    if (id.empty() || !Connect()) return DB_NO_CONNECTION;
    const int read = ReadForChange(id, error);
    if (read != DB_OK) return read;
    // The stored texts of every member the definition matches (also of one the list refused as
    // listed twice), taken out in one update.
    std::set<std::string> texts;
    for (const std::string& stored : storedDefinitions_)
        if (SameMember(Poco::trim(stored), definition)) texts.insert(stored);
    if (texts.empty()) return DB_OK;
    Poco::MongoDB::Document selector;
    selector.add("_id", id);
    bool matched = false;
    const int result = PullMembersWhere(selector, texts, matched, error, PL_FUNC, __LINE__);
    if (result != DB_OK) return result;
    members.Remove(definition);
    if (removed) *removed = true;
    // Emptied: its mailbox may be due for deletion, as after Write. A read that fails leaves it.
    std::string ignored;
    if (ReadForChange(id, ignored) == DB_OK && members.empty()) ScheduleMailboxDeletion(ignored, PL_FUNC);
    return DB_OK;
}

int PLGroup::ReplaceMember(const std::string& oldDefinition, const std::string& newDefinition, std::string& error) {
    error.clear();
    const std::string id = groupId;
    const std::string text = Poco::trim(newDefinition);
    if (text.empty()) return DB_ENTRY_REFUSED;
    if (id.empty() || !Connect()) return DB_NO_CONNECTION;
    bool changed = false;
    for (int attempt = 0; attempt < kMemberTries; ++attempt) {
        const int read = ReadForChange(id, error);
        if (read == DB_ENTRY_REFUSED) return changed ? DB_OK : DB_ENTRY_REFUSED;
        if (read != DB_OK) return read;
        const PLMember* old = members.Find(oldDefinition);
        if (!old) return changed ? DB_OK : DB_ENTRY_REFUSED;
        if (members.Find(text)) return RemoveMember(oldDefinition, error);
        const std::string path = "members." + std::to_string(old->storedIndex) + ".definition";
        Poco::MongoDB::Document selector;
        selector.add("_id", id);
        selector.add(path, old->definition.value);
        Poco::MongoDB::Document::Ptr notListed = new Poco::MongoDB::Document();
        notListed->add("$ne", text);
        selector.add("members.definition", notListed);
        Poco::MongoDB::Document::Ptr set = new Poco::MongoDB::Document();
        set->add(path, text);
        Poco::MongoDB::Document update;
        update.add("$set", set);
        bool matched = false;
        const int result = UpdateWhere(selector, update, matched, error, PL_FUNC, __LINE__);
        if (result != DB_OK) return result;
        changed = changed || matched;
        // Matched or not, read again: another writer may have moved it, or more matches may be listed.
    }
    error = "The members of group " + id + " kept changing";
    return DB_WRITE_FAILED;
}

void PLGroup::ScheduleMailboxDeletion(std::string& error, const char* function) {
    try {
        PLMailbox mailbox(groupId);
        if (mailbox.type.value == -1 || mailbox.number.value.empty()) return;
        if (Poco::toUpper(mailbox.description.value) != "PMS CREATED") return;
        PLTenant tenant(Poco::trim(mailbox.tenantid.value));
        const auto& overrides = tenant.overrides.keptFields;
        const auto found = overrides.find("group_delete");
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
        LogDBError(function, __LINE__, ExceptionText(e));
    }
}

// --- searches over the groups ----------------------------------------------------------------

GroupIdSet FindGroupsWithMember(const std::string& definition, const std::string& collection) {
    GroupIdSet ids;
    ReadGroupsWithMember(definition, collection, ids);
    return ids;
}

ReadOutcome ReadGroupsWithMember(const std::string& definition, const std::string& collection, GroupIdSet& ids) {
    ids.clear();
    if (definition.empty()) return ReadOutcome::Missing;
    try {
        MongoDBSearch search(collection);
        if (!search.Connect()) return ReadOutcome::Failed;
        Poco::MongoDB::Document::Ptr match = new Poco::MongoDB::Document();
        match->add("definition", definition);
        Poco::MongoDB::Document::Ptr elemMatch = new Poco::MongoDB::Document();
        elemMatch->add("$elemMatch", match);
        Poco::MongoDB::Document filter;
        filter.add("members", elemMatch);
        filter.add<Poco::Int32>("type", kRoomGroupType);
        FindOptions options;
        options.projection = new Poco::MongoDB::Document();
        options.projection->add<Poco::Int32>("_id", 1);
        options.projection->add<Poco::Int32>("type", 1);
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
    return ids.empty() ? ReadOutcome::Missing : ReadOutcome::Found;
}

unsigned RemoveMemberFromGroups(const std::string& definition, const std::string& collection, bool* failed) {
    unsigned written = 0;
    if (failed) *failed = false;
    GroupIdSet ids;
    if (ReadGroupsWithMember(definition, collection, ids) == ReadOutcome::Failed) {
        if (failed) *failed = true;
        return written;
    }
    for (const auto& id : ids) {
        PLGroup group;
        group.collection = collection;
        group.groupId = id;
        std::string error;
        bool removed = false;
        const int result = group.RemoveMember(definition, error, &removed);
        if (result == DB_OK) {
            if (removed) ++written;
        } else if (failed && IsDatabaseFailure(result)) {
            *failed = true;
        }
    }
    return written;
}

unsigned CopyMemberInGroups(const std::string& oldDefinition, const std::string& newDefinition,
                            const std::string& collection) {
    unsigned written = 0;
    for (const auto& id : FindGroupsWithMember(oldDefinition, collection)) {
        PLGroup group = ReadGroup(id, collection);
        if (group.type.value == -1) continue;
        const PLMember* old = group.members.Find(oldDefinition);
        if (!old) continue;
        PLMember copy = *old;
        copy.definition = newDefinition;
        std::string error;
        if (group.AddMember(copy, error) == DB_OK) ++written;
    }
    return written;
}

}  // namespace DBACCESS
