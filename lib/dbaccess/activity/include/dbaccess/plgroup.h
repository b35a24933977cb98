#pragma once
// Groups of members gathered under a group mailbox: one document of "group" whose "_id" is the
// group mailbox's number, with a type (6 for groups of rooms) and an ordered member list. A
// group written without members may get its PMS-created mailbox deleted later (a mailbox task).
#include <cstddef>
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include <Poco/MongoDB/Array.h>
#include <Poco/MongoDB/Document.h>

#include "dbaccess/fieldlist.h"
#include "dbaccess/fields.h"
#include "dbaccess/mongodbbase.h"

namespace DBACCESS {

// The group type of groups of rooms; the only type FindGroupsWithMember finds.
constexpr int32_t kRoomGroupType = 6;
// The member type of a room.
constexpr int32_t kRoomMemberType = 0;

// One member: "definition" (for a room its number) and "type"; -1 means unset.
class PLMember : public MongoDBBase {
public:
    BaseStrVar<SafeStrModifier> definition;
    ValueVar<int32_t> type;
    // Its place in the stored array when read from one (FromArray); -1 otherwise.
    int storedIndex = -1;

    PLMember();
    PLMember(const PLMember&) = default;
    PLMember& operator=(const PLMember&) = default;
    ~PLMember() override = default;

    FieldList Fields() { return {definition, type}; }

    void Init() override;
    // Loads "definition" and "type" (which then turns read-only); every name is taken, so a
    // member keeps no other keys.
    bool SetField(const std::string& name, const std::string& text) override;
    // {"definition": trimmed text, "type": int32}.
    Poco::MongoDB::Document::Ptr ToDocument() const;
    // The definition, trimmed, equals the text without regard to ASCII case.
    bool Matches(const std::string& text) const;
};

// The members of a group in list order. Add keeps it free of empty definitions, of unset types
// and of two members whose trimmed definitions are equal without regard to case.
class PLMemberIndex {
public:
    PLMemberIndex() = default;
    PLMemberIndex(const PLMemberIndex&) = default;
    PLMemberIndex& operator=(const PLMemberIndex&) = default;
    virtual ~PLMemberIndex() = default;

    // 2 for an empty definition, type -1 or a member already listed (both trimmed); else the
    // member is appended and 0 returned.
    int Add(const PLMember& member);
    // Removes every member matching the text (taken as given); true when any went.
    bool Remove(const std::string& definition);
    // The first member matching the text; null when none.
    const PLMember* Find(const std::string& definition) const;
    // The members of type 0 or more with a definition, keyed "0", "1", ... without gaps.
    Poco::MongoDB::Array::Ptr ToArray() const;
    // Appends the members of a stored array through Add; an element that is missing or no
    // document is skipped. The list is not emptied first.
    void FromArray(const Poco::MongoDB::Array::Ptr& array);

    std::size_t size() const { return members_.size(); }
    bool empty() const { return members_.empty(); }
    void clear() { members_.clear(); }
    const PLMember& operator[](std::size_t i) const { return members_[i]; }
    std::vector<PLMember>::const_iterator begin() const { return members_.begin(); }
    std::vector<PLMember>::const_iterator end() const { return members_.end(); }

private:
    std::vector<PLMember> members_;
};

class PLGroup : public MongoDBBase {
public:
    std::string groupId;  // "_id": the group mailbox's number; the key of every write
    ValueVar<int32_t> type;  // -1 unset; read-only once read
    PLMemberIndex members;

    PLGroup();
    // Reads the group; type -1 tells that it was not read.
    explicit PLGroup(const std::string& id);
    PLGroup(const PLGroup&) = default;
    PLGroup& operator=(const PLGroup&) = default;
    ~PLGroup() override = default;

    // Type back to -1, members emptied; the group id stays.
    void Init() override;
    // "members" that are no list leave the group undecodable.
    bool SetArray(const std::string& name, Poco::MongoDB::Array::Ptr array) override;
    bool SetDocument(const std::string& name, Poco::MongoDB::Document::Ptr document) override;
    bool SetField(const std::string& name, const std::string& text) override;

    // 0 read; -47 not found or the driver failed (logged); -50 no id or no connection.
    int Read(const std::string& id, std::string& error);
    // Upsert of "type" and "members" by the group id; other stored keys stay. 0, -46 with the
    // server's or the driver's text, -50 no id or no connection. A group written without
    // members whose mailbox says "PMS Created" gets that mailbox's deletion scheduled when its
    // tenant's override "group_delete" is 1 minute or more; that never changes the result.
    int Write(std::string& error);

    // Member by member, so that writers at the same time never drop each other's members: each
    // change reads the group, decides on its stored members as the record reads them (an entry
    // names a member when its definition, as PLMember reads it and trimmed, equals it without
    // regard to case, whether the record lists that entry or not) and writes the members only
    // while they are still stored exactly as read, reading again when another writer changed
    // them. Entries a change does not touch stay as stored. The record then holds what was read or
    // written. Results: 0 done; 2 refused (see each); -46 the database failed a read or a write
    // (the server's or the driver's text), or the members kept changing; -50 no id or no
    // connection; -96 the stored group cannot be decoded, its members being no list among others
    // (nothing written over it).
    //
    // The group of this id as the record holds it, inserted: 2 when one with that id is stored.
    // Written without members, its mailbox's deletion is scheduled as Write does.
    int Insert(std::string& error);
    // The member appended while no stored entry names its trimmed definition; a missing group is
    // inserted with it as its only member (type 6). 2 when an entry names it already or the member
    // has no definition or type.
    int AddMember(const PLMember& member, std::string& error);
    // The member appended only while the stored group has no members (HasMembers; entries that
    // hold none stay as stored; a missing group is inserted with it): the group is taken for it. 2
    // when it has one or another writer inserted it first.
    int ClaimEmpty(const PLMember& member, std::string& error);
    // AddMember and ClaimEmpty decided once on the members as this record last read them (Read)
    // and written only while they are still stored so (a group read as missing: while none is
    // stored); no read again. changed tells that they were not: nothing was written, -46. A write
    // held up while other writers changed the group thus matches nothing.
    int AddMemberAsRead(const PLMember& member, bool& changed, std::string& error);
    int ClaimAsRead(const PLMember& member, bool& changed, std::string& error);
    // Undoes the last ClaimEmpty (or ClaimAsRead) of this record for that member, while the group still has it as
    // its only member: a group the claim inserted is deleted again, else the member taken out; no
    // mailbox deletion is scheduled. 0 (also when a member joined meanwhile and the claim stands),
    // -46, -50, -96.
    int ReleaseClaim(const PLMember& member, std::string& error);
    // Every entry naming the definition (taken as given) taken out; 0 once none is stored.
    // removed, when given, tells whether an update took any out; 2 when there is no such group.
    // A group left without members (HasMembers) has its mailbox's deletion scheduled as Write does.
    int RemoveMember(const std::string& definition, std::string& error, bool* removed = nullptr);
    // The group as last read or written has members: a stored entry with a definition, which a
    // join counts as its room listed (whether or not the record lists it). The one meaning of a
    // group's members for a claim, a pool mailbox's hand-back and a mailbox's deletion.
    bool HasMembers() const;
    // The first entry naming the old definition gets the new one, trimmed, at its place and with
    // its type and other fields; other entries naming the old one are taken out, and all of them
    // when an entry names the new one already. A new definition naming the old member (in other
    // case or blanks) changes nothing. 2 when no entry names the old one.
    int ReplaceMember(const std::string& oldDefinition, const std::string& newDefinition, std::string& error);

private:
    // One element of the stored "members" list: exactly as stored, with the record's reading of
    // its definition (as PLMember reads it, trimmed; empty when it has none). Every change
    // decides on this reading.
    struct StoredMember {
        Poco::MongoDB::Element::Ptr element;
        std::string definition;
    };
    // What a change comes to on the members as read: an answer without a write, the members to
    // store in their place, or the group deleted.
    struct MemberChange {
        enum Kind { Answer, Store, Delete } kind = Answer;
        int result = DB_OK;  // the answer, also once the write matched
        std::vector<Poco::MongoDB::Element::Ptr> members;
    };

    // The stored "members" as read; null when the group has none.
    Poco::MongoDB::Array::Ptr storedArray_;
    std::vector<StoredMember> stored_;
    // The last ClaimEmpty inserted the group.
    bool claimInserted_ = false;

    // The record's members and stored_ from a stored list, in order.
    void LoadMembers(const Poco::MongoDB::Array::Ptr& array);
    // True when a stored element names the definition by the reading (listed by the record or not).
    bool Names(const StoredMember& stored, const std::string& definition) const;
    // Reads the group again for a change of its members: 0 found, 2 missing (not undecodable),
    // -46 failed, -96 undecodable. The id stays.
    int ReadForChange(const std::string& id, std::string& error);
    // Reads the group and makes the change that plan decides on what was read, while the stored
    // members are still exactly as read (else read again, kMemberTries times at most). A missing
    // group answers missing, or is inserted with insertWith (read again when another writer
    // inserted it first; inserted then tells). After a write the record holds what was stored.
    // With changed given, the change is decided once on the members as last read (no read again):
    // changed tells that they were no longer stored so.
    int ChangeMembers(const std::function<MemberChange()>& plan, int missing, const PLMember* insertWith,
                      bool* inserted, std::string& error, const char* function, int line,
                      bool* changed = nullptr);
    // What the last Read found, as ReadForChange answers it.
    int AsRead(std::string& error) const;
    int AddMemberWhere(const PLMember& member, bool* changed, std::string& error);
    int ClaimWhere(const PLMember& member, bool* changed, std::string& error);
    // The change written where the stored members are as read; matched tells whether they were.
    int WriteIfUnchanged(const MemberChange& change, const Poco::MongoDB::Array::Ptr& next, bool& matched,
                         std::string& error, const char* function, int line);
    // The group of this id inserted with the member as its only one (a room group): Insert's results.
    int InsertWithMember(const PLMember& member, std::string& error);
    // The lines it logs carry the writer's function name.
    void ScheduleMailboxDeletion(std::string& error, const char* function);
};

using GroupIdSet = std::set<std::string>;

// The ids of the groups of type 6 in the collection whose members hold exactly that definition
// (a number of digits also stored as a number).
// Empty for an empty definition, without a connection, or when the driver fails (logged).
GroupIdSet FindGroupsWithMember(const std::string& definition, const std::string& collection);
// The same with what the search came to: Failed without a connection or when the driver fails
// (ids then empty), Missing when no group (or an empty definition), else Found.
ReadOutcome ReadGroupsWithMember(const std::string& definition, const std::string& collection, GroupIdSet& ids);
// What RemoveMemberFromGroups came to: the groups its search found, and those its own write
// took the member out of, by whether the write left them members.
struct MemberRemoval {
    GroupIdSet found;
    GroupIdSet keptMembers;
    GroupIdSet emptied;
};
// Removes the member from each such group; the number of groups written. failed, when given,
// tells whether the database failed the search, a group's read or a group's write (a group may
// then still list the member).
unsigned RemoveMemberFromGroups(const std::string& definition, const std::string& collection,
                                bool* failed = nullptr, MemberRemoval* removal = nullptr);
// Gives each group that lists the old member a copy of it for the new definition (the old one
// stays); groups that list the new one already are left alone. The number of groups written.
unsigned CopyMemberInGroups(const std::string& oldDefinition, const std::string& newDefinition,
                            const std::string& collection);

}  // namespace DBACCESS
