/*
 * Holds one mailbox record and moves it to and from the "mailbox" collection. Read and ReadFound
 * reset the object through StartOver and decode the document in Take, which also snapshots the
 * pool keys into read_. Write stores every field. WriteAsRead sends the same update under read_'s
 * guard and records in written_ what it wrote, so UndoWrite and StillAsWritten can later restore
 * or check it. Create, CreateNew and CreateFromTemplate build a new record in memory from a
 * template and type settings and make its folders on disk; storing it needs a later Write.
 */
#include "dbaccess/plmailbox.h"

#include <exception>
#include <initializer_list>

#include <Poco/Exception.h>

#include "../../core/src/dblog.h"
#include "dbaccess/mailboxlookups.h"
#include "foundation/helpers.h"
#include "foundation/plfunc.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/settings.h"
#include "recordhelpers.h"

namespace DBACCESS {

namespace {

// The keys of a mailbox that decide its place in a pool of group mailboxes, with its time of update.
const std::vector<std::string>& PoolKeys() {
    // These keys make up read_ in Take, so changing the list changes what guarded writes and undos
    // select on.
    static const std::vector<std::string> keys = {"type", "tenantid", "assign_how", "name",
                                                  "last_assigned", "directory", "updated"};
    return keys;
}

// Shared by the created and updated stamps and by the fresh updated value of an undo.
const char* const kStoredTimeFormat = "%Y%m%d%H%M%S%s";

// The settings Create gives every new mailbox of a type.
struct TypeSettings {
    const char* sdafile;  // nullptr: unchanged
    const char* cosname;
    const char* label;    // opens the first display name; empty for types without one
};

// Unknown types get no sdafile, no cosname and an empty label, so CreateNew changes none of them.
TypeSettings SettingsOf(int32_t type) {
    switch (type) {
        case MAILBOX_TYPE_USER: return {"standard", "standard", "User "};
        case MAILBOX_TYPE_SYSTEM: return {"default", "system", "System "};
        case MAILBOX_TYPE_NETWORKING: return {"standard", "standard", "Networking "};
        case MAILBOX_TYPE_LIST: return {"standard", "standard", "List "};
        case MAILBOX_TYPE_QA: return {"standard", "standard", "QA "};
        case MAILBOX_TYPE_ROOM: return {"standard", "guest", "Room "};
        case MAILBOX_TYPE_GROUP: return {"standard", "standard", "Group "};
        default: return {nullptr, nullptr, ""};
    }
}

}  // namespace

std::string DefaultMailboxPassword() { return PLATFORM::StandInSetting("DefaultMailboxPassword", "4786"); }

// Field names shared between Init and other lookups; ReadPoolMailboxesOf, for one, reads
// TenantIdFieldName, so renaming one changes both the record and those queries.
std::string PromptSpeedFieldName() { return "prompt_speed"; }
std::string PromptVolumeFieldName() { return "prompt_volume"; }
std::string RnaGreetingFieldName() { return "rna_greeting"; }
std::string SdaFileFieldName() { return "sdafile"; }
std::string SendGroupMsgsFieldName() { return "sendgroupmsgs"; }
std::string ScriptFieldName() { return "script"; }
std::string SponsorFieldName() { return "sponsor"; }
std::string SystemMailboxFieldName() { return "systemmailbox"; }
std::string TenantIdFieldName() { return "tenantid"; }
std::string TimezoneFieldName() { return "timezone"; }
std::string TutorialFieldName() { return "tutorial"; }
std::string GroupFieldName() { return "group"; }

// Only user, system and room types have a built-in template; for other types Create passes an
// empty path and nothing is imported.
std::string MailboxTemplateFile(int32_t type) {
    switch (type) {
        case MAILBOX_TYPE_USER: return "user.mbx.json";
        case MAILBOX_TYPE_SYSTEM: return "auto_attendant.mbx.json";
        case MAILBOX_TYPE_ROOM: return "guest.mbx.json";
        default: return std::string();
    }
}

PLMailbox::PLMailbox() : MongoDBBase("mailbox") { Init(); }

// A failed read leaves the defaults from StartOver and keeps its text in lastError; the return
// code is dropped.
PLMailbox::PLMailbox(const std::string& mailboxNumber) : MongoDBBase("mailbox") {
    Init();
    std::string error;
    Read(mailboxNumber, error);
    lastError = error;
}

void PLMailbox::Init() {
    number = BaseStrVar<NumberStrModifier>("_id", kMaxMailboxDigits);
    updated = BaseStrVar<NumberStrModifier>("updated", "", NumberStrModifier());
    // The address and template lists are cleared in place; the item lists are replaced by new
    // ones, which also resets their capacity to 10.
    for (PLAddressIndex* list : {&extension, &mailbox, &mwi, &email, &pager, &phone}) list->Clear();
    for (PLTemplateIndex* list : {&evt, &msg, &ntf, &crp}) list->Clear();
    custominfo.Init();
    folders = PLItemIndex();
    lists = PLItemIndex();
    prompts = PLItemIndex();
    adminaccess = ValueVar<bool>("adminaccess", false, false);
    assign_how = ValueVar<int32_t>("assign_how", 0, 0, 0);
    blocking_greeting = ValueVar<int32_t>("blocking_greeting", 0, 0, 0);
    busy_greeting = ValueVar<int32_t>("busy_greeting", 0, 0, 0);
    callblocking = ValueVar<bool>("callblocking", false, false);
    callscreening = ValueVar<bool>("callscreening", false, false);
    cosname = BaseStrVar<SafeStrModifier>("cosname", "", SafeStrModifier());
    created = BaseStrVar<NumberStrModifier>("created", "", NumberStrModifier());
    description = BaseStrVar<PrintableStrModifier>("description", "", PrintableStrModifier());
    directory = ValueVar<bool>("directory", false, false);
    expiry = BaseStrVar<NumberStrModifier>("expiry", "", NumberStrModifier());
    fax_printing = ValueVar<bool>("fax_printing", false, false);
    language = ValueVar<int32_t>("language", 0, 0, 0);
    lang_selected = ValueVar<bool>("lang_selected", false, false);
    last_assigned = BaseStrVar<NumberStrModifier>("last_assigned", "", NumberStrModifier());
    lastlogin = BaseStrVar<NumberStrModifier>("lastlogin", "", NumberStrModifier());
    profileid = BaseStrVar<SafeStrModifier>("profileid", "", SafeStrModifier());
    locked = ValueVar<bool>("locked", false, false);
    msg_volume = ValueVar<int32_t>("msg_volume", 0, 5, -5);
    msg_speed = ValueVar<int32_t>("msg_speed", 0, 5, -5);
    manage_mailbox = ValueVar<bool>("manage_mailbox", false, false);
    manage_messages = ValueVar<bool>("manage_messages", false, false);
    mwi_line = ValueVar<int32_t>("mwi_line", 0, 2000, 0);
    name.Init();
    name_recording = ValueVar<int32_t>("name_recording", 0, 0, 0);
    notify_access = ValueVar<bool>("notify_access", false, false);
    notify_address = ValueVar<int32_t>("notify_address", 0, 0, 0);
    password = BaseStrVar<NumberStrModifier>("password", DefaultMailboxPassword(), NumberStrModifier());
    prompt_speed = ValueVar<int32_t>(PromptSpeedFieldName(), 0, 5, -5);
    prompt_volume = ValueVar<int32_t>(PromptVolumeFieldName(), 0, 5, -5);
    rna_greeting = ValueVar<int32_t>(RnaGreetingFieldName(), 0, 0, 0);
    sdafile = BaseStrVar<SafeStrModifier>(SdaFileFieldName(), "standard", SafeStrModifier());
    script = BaseStrVar<SafeStrModifier>(ScriptFieldName(), "", SafeStrModifier());
    sponsor = BaseStrVar<SafeStrModifier>(SponsorFieldName(), "", SafeStrModifier());
    systemmailbox = ValueVar<bool>(SystemMailboxFieldName(), false, false);
    tenantid = BaseStrVar<SafeStrModifier>(TenantIdFieldName(), "", SafeStrModifier());
    sendgroupmsgs = ValueVar<bool>(SendGroupMsgsFieldName(), false, false);
    timezone = ValueVar<int32_t>(TimezoneFieldName(), -800, 0, 0);
    tutorial = ValueVar<bool>(TutorialFieldName(), true, false);
    type = ValueVar<int32_t>("type", -1, 0, 0);
    room.Init();
    cosname.preCase = -1;
    sdafile.preCase = -1;
    script.preCase = -1;
}

// This order is the stored order: WriteWhere appends these fields, then name, then
// ScalarsAfterName. SetField uses the same two lists, so a field added here is both read and
// written.
FieldList PLMailbox::ScalarsBeforeName() {
    return {adminaccess, assign_how,    blocking_greeting, busy_greeting, callblocking,  callscreening,
            cosname,     created,       description,       directory,     expiry,        fax_printing,
            language,    lang_selected, last_assigned,     lastlogin,     profileid,     locked,
            msg_volume,  msg_speed,     manage_mailbox,    manage_messages, mwi_line};
}

FieldList PLMailbox::ScalarsAfterName() {
    return {name_recording, notify_access, notify_address, password,      prompt_speed,  prompt_volume,
            rna_greeting,   sdafile,       script,         sponsor,       systemmailbox, tenantid,
            sendgroupmsgs,  timezone,      tutorial,       type};
}

bool PLMailbox::SetArray(const std::string& key, Poco::MongoDB::Array::Ptr array) {
    // Each call compares the key, so at most one list loads the array.
    auto load = [&](const char* listKey, auto& list) {
        if (key == listKey) list.FromArray(array);
    };
    load("email", email);
    load("extension", extension);
    load("mailbox", mailbox);
    load("mwi", mwi);
    load("pager", pager);
    load("phone", phone);
    load("prompts", prompts);
    load("folders", folders);
    load("lists", lists);
    load("evt", evt);
    load("msg", msg);
    load("ntf", ntf);
    load("crp", crp);
    // Every array counts as taken: one under another key is neither loaded nor kept.
    return false;
}

bool PLMailbox::SetDocument(const std::string& key, Poco::MongoDB::Document::Ptr document) {
    // The three sub-records load through LoadSubDocument and count as taken; any other document is
    // left to MongoDBBase::SetDocument.
    if (key == "name") {
        LoadSubDocument(name, document);
        return false;
    }
    if (key == "room") {
        LoadSubDocument(room, document);
        return false;
    }
    if (key == "custominfo") {
        LoadSubDocument(custominfo, document);
        return false;
    }
    return MongoDBBase::SetDocument(key, document);
}

bool PLMailbox::SetField(const std::string& key, const std::string& text) {
    if (key == "_id") {
        // _id and type are unlocked only for this load and locked again, so later assignments to
        // them are refused.
        number.readOnly = false;
        number.Load(text);
        number.readOnly = true;
        return false;
    }
    if (key == "type") {
        type.readOnly = false;
        type.Load(text);
        type.readOnly = true;
        return false;
    }
    if (key == "created" || key == "updated") {
        BaseStrVar<NumberStrModifier>& stamp = key == "created" ? created : updated;
        // The stamps stay writable after loading, so a mailbox that was read gets a new updated
        // time on its next write; only CreateNew locks them.
        stamp.readOnly = false;
        stamp.Load(text);
        return false;
    }
    // The && stops at the first list that takes the key (false); the result is true, meaning not
    // taken, only when neither list knows the key.
    return ScalarsBeforeName().SetField(key, text) && ScalarsAfterName().SetField(key, text);
}

void PLMailbox::ForgetDocument() {
    // A record read or created anew keeps nothing of the document it held before.
    idKind = 0;
    id.clear();
    keptFields.clear();
    loadedDocument = nullptr;
    room.keptFields.clear();
    read_ = KeySnapshot();
    written_ = KeySnapshot();
}

// Read and ReadFound both begin here, so a failed read never leaves values from an earlier
// mailbox.
void PLMailbox::StartOver(std::string& error) {
    error.clear();
    lastError.clear();
    undecodable = false;
    Init();
    ForgetDocument();
}

int PLMailbox::Read(const std::string& mailboxNumber, std::string& error) {
    StartOver(error);
    if (mailboxNumber.empty()) {
        lastRead = ReadOutcome::Missing;
        error = "No number specified";
        return DB_NO_KEY;
    }
    if (StartRead(false) != DB_OK) {
        error = "Unable to connect";
        return DB_NO_CONNECTION;
    }
    Poco::MongoDB::Document filter;
    filter.add("_id", mailboxNumber);
    FindOptions options;
    // _id is unique, so one document in a single batch is enough.
    options.limit = 1;
    options.singleBatch = true;
    return Take(FindDocuments(filter, options), error, PL_FUNC, __LINE__);
}

int PLMailbox::ReadFound(const Poco::MongoDB::Document::Ptr& document, std::string& error) {
    StartOver(error);
    Poco::MongoDB::Document::Vector found;
    if (!document.isNull()) found.push_back(document);
    // A null pointer counts as Missing; with no number decoded, Take then returns DB_NOT_FOUND.
    lastRead = found.empty() ? ReadOutcome::Missing : ReadOutcome::Found;
    return Take(found, error, PL_FUNC, __LINE__);
}

int PLMailbox::Take(const Poco::MongoDB::Document::Vector& found, std::string& error, const char* function, int line) {
    // Unlocked so decoding can set them, and locked again afterwards whatever the decode gave.
    number.readOnly = false;
    type.readOnly = false;
    const bool decoded = DecodeDocuments(found, function, line);
    // read_ is taken only from a decoded document, so WriteAsRead refuses after a failed or empty
    // read.
    if (decoded && !found.empty() && !found.front().isNull()) read_ = KeySnapshot(PoolKeys(), *found.front());
    if (!decoded) room.keptFields.clear();
    number.readOnly = true;
    type.readOnly = true;
    if (!number.value.empty()) return DB_OK;
    // FindDocuments answered (a driver exception passes with lastRead Failed); a document
    // without a number, or one that cannot be decoded, is no mailbox.
    lastRead = ReadOutcome::Missing;
    error = lastError.empty() ? std::string("Mailbox not found") : lastError;
    return DB_NOT_FOUND;
}

int PLMailbox::Write(std::string& error) {
    // The unguarded write; whether it matched is not passed on.
    bool matched = false;
    return WriteWhere(false, matched, error);
}

int PLMailbox::WriteAsRead(bool& matched, std::string& error) { return WriteWhere(true, matched, error); }

int PLMailbox::UndoWrite(bool& matched, std::string& error) {
    matched = false;
    error.clear();
    // With nothing recorded by WriteAsRead there is nothing to undo: DB_OK with matched false.
    if (!written_.taken()) return DB_OK;
    Poco::MongoDB::Document selector;
    selector.add("_id", number.value);
    // written_'s guard is added to the selector, so the undo is aimed only at the record as this
    // object wrote it.
    written_.AddGuard(selector);
    // With a time of update of its own: a mailbox given back is never again as a run read it
    // before.
    Poco::MongoDB::Document fresh;
    fresh.add("updated", PLUTIL::FormatFileTime(PLUTIL::GetLocalFileTime(), kStoredTimeFormat));
    const int result = UpdateMatching(selector, read_.After(fresh).Restore(), matched, error, PL_FUNC, __LINE__);
    // Cleared only on a match, so an undo that matched nothing can be tried again.
    if (matched) written_ = KeySnapshot();
    return result;
}

ReadOutcome PLMailbox::StillAsWritten() {
    // Missing when no guarded write is recorded; otherwise, whatever a search for this number
    // under written_'s guard comes to.
    if (!written_.taken()) return ReadOutcome::Missing;
    Poco::MongoDB::Document filter;
    filter.add("_id", number.value);
    written_.AddGuard(filter);
    FindOptions options;
    options.projection = new Poco::MongoDB::Document();
    options.projection->add<Poco::Int32>("_id", 1);
    options.limit = 1;
    options.singleBatch = true;
    // Read by a search of its own: this record keeps what it holds.
    MongoDBBase search(collection);
    return GuardedRead([&] {
        search.FindDocuments(filter, options);
        return search.lastRead;
    });
}

int PLMailbox::WriteWhere(bool guarded, bool& matched, std::string& error) {
    matched = false;
    error.clear();
    // A guarded write without an earlier read returns DB_OK with matched false and this error
    // text, so callers must check matched, not only the code.
    if (guarded && !read_.taken()) {
        error = "The mailbox was not read";
        return DB_OK;
    }
    if (number.value.empty()) {
        error = "No number specified";
        return DB_NO_KEY;
    }
    if (type.value == MAILBOX_TYPE_NOT_SET) {
        error = "Invalid type";
        return DB_INVALID;
    }
    if (!Connect()) {
        error = "Unable to connect";
        return DB_NO_CONNECTION;
    }
    try {
        // One time for both stamps, so a first write gives created and updated the same value.
        const std::string now = PLUTIL::FormatFileTime(PLUTIL::GetLocalFileTime(), kStoredTimeFormat);
        updated = now;  // refused while read-only: a created mailbox keeps its creation time
        if (created.value.empty()) {
            created.readOnly = false;
            created = now;
        }
        const PLAddress* first = extension.At(0);
        // With no entry at position 0 the lowest free position is 0, so the mailbox's own number
        // becomes its first extension. The pos set here is replaced by Add.
        if (!first || first->definition.value.empty()) {
            PLAddress own(number.value);
            own.pos.Set(0);
            own.rank.Set(0);
            extension.Add(own);
        }

        Poco::MongoDB::Document set;
        set.add("updated", updated.value);
        set.add("extension", extension.ToArray());
        set.add("mailbox", mailbox.ToArray());
        set.add("mwi", mwi.ToArray());
        set.add("email", email.ToArray());
        set.add("pager", pager.ToArray());
        set.add("phone", phone.ToArray());
        set.add("evt", evt.ToArray());
        set.add("msg", msg.ToArray());
        set.add("ntf", ntf.ToArray());
        set.add("crp", crp.ToArray());
        set.add("custominfo", custominfo.ToDocument());
        set.add("folders", folders.ToArray());
        set.add("lists", lists.ToArray());
        set.add("prompts", prompts.ToArray());
        ScalarsBeforeName().AppendTo(set);
        set.add("name", name.ToDocument());
        ScalarsAfterName().AppendTo(set);
        if (type.value == MAILBOX_TYPE_ROOM) {
            // Room ids are kept unique across mailboxes. An empty id, or one another mailbox
            // holds, falls back to this mailbox's number: if mailbox 300 holds room 101, mailbox
            // 400 stores 400.
            if (room.roomid.value.empty() || IsRoomIdTakenByOther(number.value, room.roomid.value, "mailbox"))
                room.roomid = number.value;
            set.add("room", room.ToDocument());
        }
        if (guarded) {
            Poco::MongoDB::Document selector;
            selector.add("_id", number.value);
            // read_'s guard is added, so the update is aimed only at the record whose pool keys
            // still agree with what was read.
            read_.AddGuard(selector);
            Poco::MongoDB::Document update = SetUpdate(set);
            // A write whose reply did not come may have been made: it can still be undone.
            written_ = read_.After(*update.get<Poco::MongoDB::Document::Ptr>("$set"));
            const int result = UpdateMatching(selector, update, matched, error, PL_FUNC, __LINE__);
            // DB_OK without a match means nothing was written, so nothing is left to undo.
            if (result == DB_OK && !matched) written_ = KeySnapshot();
            return result;
        }
        // The modified kept fields are appended by the write itself.
        const int result = WriteSet(number.value, set, error, PL_FUNC, __LINE__);
        // matched only mirrors success here; no guard is checked.
        matched = result == DB_OK;
        return result;
    } catch (const std::exception& e) {
        // Any exception while building or writing becomes DB_WRITE_FAILED, with its text in
        // lastError and error, and is logged.
        lastError = ExceptionText(e);
        error = lastError;
        dblog::DBError(PL_FUNC, __LINE__, lastError);
    }
    return DB_WRITE_FAILED;
}

void PLMailbox::MarkScalarsModified() {
    // Every scalar, the name parts and the room are marked modified, so all of them count as
    // changed for the next write.
    MarkModified(number, updated, adminaccess, assign_how, blocking_greeting, busy_greeting, callblocking,
                 callscreening, cosname, created, description, directory, expiry, fax_printing, language,
                 lang_selected, last_assigned, lastlogin, profileid, locked, msg_volume, msg_speed, manage_mailbox,
                 manage_messages, mwi_line, name_recording, notify_access, notify_address, password, prompt_speed,
                 prompt_volume, rna_greeting, sdafile, script, sponsor, systemmailbox, tenantid, sendgroupmsgs,
                 timezone, tutorial, type);
    MarkModified(name.first_display, name.last_display, name.title, name.first_dtmf, name.last_dtmf, name.lc_first,
                 name.lc_last);
    room.MarkModified();
}

void PLMailbox::ImportTemplate(const std::string& path, const std::string& mailboxNumber) {
    try {
        std::string text;
        if (!PLATFORM::ReadFile(path, text) || text.empty()) return;
        number.readOnly = false;
        // The template may carry an _id of its own. number is then set to the given number and
        // locked, so the template's number never survives.
        ImportDocument(mailboxNumber, text);
        number = mailboxNumber;
        number.readOnly = true;
    } catch (const std::exception&) {
        // a template that cannot be read or loaded leaves the defaults
        Init();
    }
}

void PLMailbox::CreateFolders() const {
    // The folder is named by the stored digits under the VMUSER data path, with messages and
    // schedevents folders inside it.
    const std::string folder = PLUTIL::GetDataPath("VMUSER", number.value);
    PLATFORM::CreateDirectories(folder);
    PLATFORM::CreateDirectory(PLATFORM::JoinPath(folder, "messages"));
    PLATFORM::CreateDirectory(PLATFORM::JoinPath(folder, "schedevents"));
}

int PLMailbox::Create(const std::string& mailboxNumber, int32_t mailboxType) {
    const std::string templateFile = MailboxTemplateFile(mailboxType);
    return CreateNew(mailboxNumber, mailboxType,
                     templateFile.empty() ? std::string() : PLUTIL::GetDataPath("TEMPLATES", templateFile));
}

int PLMailbox::CreateNew(const std::string& mailboxNumber, int32_t mailboxType, const std::string& templatePath) {
    // The number as it is stored: digits only, at most 20. It is tested, stored and used for
    // the folders in this form only.
    BaseStrVar<NumberStrModifier> filtered("_id", kMaxMailboxDigits);
    filtered = mailboxNumber;
    const std::string digits = filtered.value;
    // Refused when no digits remain, or when the number already has a record whose type lookup
    // gives anything but MAILBOX_TYPE_NOT_SET.
    if (digits.empty()) return DB_INVALID;
    if (MailboxTypeOf(digits, collection) != MAILBOX_TYPE_NOT_SET) return DB_INVALID;

    // Taken once so created and updated carry the same stamp.
    const PLUTIL::FileTime now = PLUTIL::GetLocalFileTime();
    // All four are unlocked so Init and the template can set them; they are locked again at the
    // end.
    number.readOnly = type.readOnly = created.readOnly = updated.readOnly = false;
    Init();
    // With the old document forgotten, a WriteAsRead after Create is refused as not read.
    ForgetDocument();
    if (!templatePath.empty()) ImportTemplate(templatePath, digits);

    number.readOnly = false;
    number = digits;
    // The own number goes into the lowest free position of the extension and MWI lists.
    extension.Add(PLAddress(digits));
    mwi.Add(PLAddress(digits));
    // Marked before the stamps and settings below, so every field counts for the first write.
    MarkScalarsModified();

    const std::string stamp = PLUTIL::FormatFileTime(now, kStoredTimeFormat);
    created = stamp;
    updated = stamp;
    type.Set(mailboxType);  // a type from the template stays (read-only)

    const TypeSettings settings = SettingsOf(mailboxType);
    if (settings.sdafile) sdafile = settings.sdafile;
    if (settings.cosname) cosname = settings.cosname;
    if (mailboxType == MAILBOX_TYPE_GROUP) {
        directory.Set(true);
        callblocking.Set(true);
    }
    // Types without a label keep the name of their template (none without one).
    if (settings.label[0]) name.first_display = std::string(settings.label) + digits;
    if (mailboxType == MAILBOX_TYPE_ROOM) room.roomid = mailboxNumber;

    // Locked so a later Write keeps these stamps and does not replace updated.
    number.readOnly = type.readOnly = created.readOnly = updated.readOnly = true;
    CreateFolders();
    // Nothing is written to the database here; a Write must follow.
    return DB_OK;
}

int32_t PLMailbox::CreateFromTemplate(const std::string& mailboxNumber, const std::string& templateName) {
    Init();
    std::string path;
    // A name with a drive separator is taken as a full path and used only if that file exists.
    if (templateName.find(":\\") != std::string::npos) {
        if (PLATFORM::FileExists(templateName)) path = templateName;
    } else if (PLATFORM::IsPlainComponent(templateName)) {
        const std::string custom = PLUTIL::GetDataPath("TEMPLATES", "CUSTOM", templateName);
        const std::string shipped = PLUTIL::GetDataPath("TEMPLATES", templateName);
        if (PLATFORM::FileExists(custom))
            path = custom;
        else if (PLATFORM::FileExists(shipped))
            path = shipped;
    }
    // No usable template was found: MAILBOX_TYPE_NOT_SET.
    if (path.empty()) return MAILBOX_TYPE_NOT_SET;
    std::string text;
    if (!PLATFORM::ReadFile(path, text)) return type.value;
    // The template is loaded where Create loads a built-in one: loading it after Create would
    // reset the addresses, stamps and marks that Create gives the mailbox.
    CreateNew(mailboxNumber, MAILBOX_TYPE_NOT_SET, path);
    // The result is the type the record ended with, taken from the template because CreateNew is
    // passed no type of its own. CreateNew's code is dropped, so a refused number gives the type
    // Init set.
    return type.value;
}

}  // namespace DBACCESS
