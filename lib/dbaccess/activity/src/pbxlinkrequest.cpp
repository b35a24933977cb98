/*
 * Builds and writes PBX link tasks in the "taskspbxlink" task collection. Init gives each field
 * its key and default, and SetField fills fields from stored text. Write sends only the fields
 * marked modified through TaskDB's RealWrite. A task without an id is new: its profile must be
 * readable and supplies the retry count and interval, and the version is written with it. After a
 * write that succeeds, the profile's task queue is signalled.
 */
#include "dbaccess/pbxlinkrequest.h"

#include "dbaccess/plprofile.h"

namespace DBACCESS {

namespace {

// Text of a field as it is sent: the raw string for text fields, ToString for value fields.
std::string Text(const BaseStrVar<SafeStrModifier>& f) { return f.value; }
template <class T>
std::string Text(const ValueVar<T>& f) {
    return f.ToString();
}

// Adds key and text for each field marked modified; an unmodified field is not sent at all.
template <class... F>
void AddSet(TaskTextFields& texts, const F&... fields) {
    ((fields.modified ? void(texts[fields.key] = Text(fields)) : void()), ...);
}

}  // namespace

std::string PBXLinkSemaphoreName(const std::string& profileId) { return "taskspbxlink-" + profileId; }

PBXLinkRequest::PBXLinkRequest() : TaskDB("taskspbxlink") { PBXLinkRequest::Init(); }

void PBXLinkRequest::Init() {
    TaskDB::Init();
    action = ValueVar<int32_t>("action", 0, 0, 0);
    amount = BaseStrVar<SafeStrModifier>("amount", "", SafeStrModifier());
    block = ValueVar<bool>("block", false, false);
    did = BaseStrVar<SafeStrModifier>("did", "", SafeStrModifier());
    dnd = ValueVar<bool>("dnd", false, false);
    group = BaseStrVar<SafeStrModifier>("group", "", SafeStrModifier());
    mwi = ValueVar<int32_t>("mwi", 0, 0, 0);
    pmsid = ValueVar<int32_t>("pmsid", 0, 0, 0);
    tomailbox = BaseStrVar<SafeStrModifier>("tomailbox", "", SafeStrModifier());
    // Version 100 is marked modified on each Init, but SetFieldTexts leaves it out, so Write sends
    // it only for new tasks.
    version = ValueVar<int32_t>("version", 100, 0, 0);
    version.modified = true;
}

// A false from the task's own fields is returned at once; only otherwise does TaskDB get the name.
bool PBXLinkRequest::SetField(const std::string& name, const std::string& text) {
    if (!OwnFields().SetField(name, text)) return false;
    return TaskDB::SetField(name, text);
}

TaskTextFields PBXLinkRequest::SetFieldTexts() {
    TaskTextFields texts;
    AddSet(texts, action, amount, block, did, dnd, group, mwi, tomailbox);
    return texts;
}

int PBXLinkRequest::Write(std::string& error) {
    error.clear();
    // Both the profile reference and the mailbox are needed before anything is read or written.
    if (taskref.value.empty() || mailbox.value.empty()) return DB_NO_KEY;
    TaskTextFields texts = SetFieldTexts();

    if (!HasId()) {
        // A new task: the profile gives its retry settings; one without a switch type has
        // nobody to take the task.
        PLProfile profile;
        if (profile.Read(taskref.value, error) != DB_OK) return DB_NOT_FOUND;
        // A profile with pbxid 0 makes Write return DB_OK with nothing stored and no signal.
        if (profile.pbxid.value == 0) return DB_OK;
        if (expire.value.empty()) SetDefaultExpire();
        maxretries.Set(profile.pbxlink.maxretries.value, true);
        interval.Set(profile.pbxlink.interval.value, true);
        texts[version.key] = version.ToString();
    }
    const int result = RealWrite(error, texts);
    // Waiters are signalled only after a stored write; the queue name is "taskspbxlink-" followed
    // by the profile id.
    if (result == DB_OK) SignalTaskQueue(PBXLinkSemaphoreName(taskref.value));
    return result;
}

}  // namespace DBACCESS
