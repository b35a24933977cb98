// The main dialog offscreen on the hotel test bed: start state, enabling rules, the missing name
// database, the buttons' wiring, the HTTP listener's restart and stop, reports, and the occupancy
// dialog.
#include "occupancy_dlg.h"
#include "progress_dlg.h"
#include "roomseed_ui_testkit.h"
#include "updown.h"

#include "testsupport/trace_files.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPixmap>
#include <QPushButton>
#include <QTimer>
#include <QtTest/QTest>

#include <set>

namespace {

using Dlg = CroomseedDlg;
using ROOMSEED::RunEnd;
using ROOMSEEDTEST::DialogFixture;

// Fixture for the main dialog. The helpers reach controls by id and read the sample label and
// Create's enabled state.
class MainDialog : public DialogFixture {
protected:
    QLineEdit* edit(int id) { return dlg->control<QLineEdit>(id); }
    QCheckBox* box(int id) { return dlg->control<QCheckBox>(id); }
    QString label(int id) { return dlg->control<QLabel>(id)->text(); }
    QString sample() { return label(Dlg::IDC_SAMPLE); }
    bool createEnabled() { return dlg->control(Dlg::IDC_CREATE)->isEnabled(); }
    void click(int id) { dlg->control<QAbstractButton>(id)->click(); }

    // A choice in the tenant list, as the user makes it.
    void SelectTenant(int index)
    {
        QComboBox* tenant = dlg->control<QComboBox>(Dlg::IDC_TENANT);
        tenant->setCurrentIndex(index);
        // setCurrentIndex alone does not emit activated, the signal Qt sends only for a user's
        // choice, so the signal is emitted by hand. The end of TenantSelectionEnablesCreate shows
        // that a change made from code alone leaves Create untouched.
        Q_EMIT tenant->activated(index);
    }

    void WaitForListeners(size_t count)
    {
        // Listeners start asynchronously, so this polls the recorded ports for up to 10 s. An
        // ASSERT failure here only returns from this helper, and the calling test carries on.
        ASSERT_TRUE(QTest::qWaitFor([&] { return recorded.listeners->ports().size() >= count; }, 10000));
    }
};

// Checks every control by id against its class, text, check state and enabled state as the dialog
// opens. Create is the only control disabled, since no tenant is chosen yet.
TEST_F(MainDialog, StartState)
{
    Open();
    EXPECT_EQ(dlg->windowTitle(), "Room Seed");
    EXPECT_TRUE(prompts.boxes.empty());

    struct Control {
        int id;
        const char* kind;  // QPushButton, QCheckBox, QLineEdit, QLabel, QComboBox, CUpDown
        const char* text;  // caption or text
        int checked;       // -1: not a check box
        bool enabled;
    };
    const Control controls[] = {
        {1007, "QPushButton", "Randomize Occupancy", -1, true},
        {1008, "QPushButton", "Randomize Wakeup Calls", -1, true},
        {1009, "QPushButton", "Post Random Inventory", -1, true},
        {1023, "QPushButton", "Randomize maid status", -1, true},
        {1011, "QPushButton", "Check in All", -1, true},
        {1012, "QPushButton", "Check out All", -1, true},
        {1029, "QPushButton", "Cancel all wakeups", -1, true},
        {1030, "QPushButton", "Post random messages", -1, true},
        {1033, "QPushButton", "Post random text messages", -1, true},
        {1039, "QPushButton", "Post random emergency alerts", -1, true},
        {1026, "QLineEdit", "10", -1, true},
        {1027, "CUpDown", "", -1, true},
        {1022, "QCheckBox", "Maid status", 1, true},
        {1035, "QCheckBox", "Wakeup calls", 1, true},
        {1031, "QCheckBox", "Voice messages", 0, true},
        {1032, "QCheckBox", "Text messages", 0, true},
        {1034, "QCheckBox", "Inventory", 0, true},
        {1013, "QCheckBox", "Occupancy", 1, true},
        {1016, "QCheckBox", "Departure date", 1, true},
        {1040, "QCheckBox", "Group ID", 1, true},
        {1021, "QCheckBox", "VIP", 1, true},
        {1041, "QCheckBox", "Arrival date", 0, true},
        {1020, "QCheckBox", "DND", 1, true},
        {1019, "QCheckBox", "Set guest ID", 0, true},
        {1028, "QPushButton", "Start", -1, true},
        {1000, "QComboBox", "None", -1, true},
        {1014, "QCheckBox", "Create Groups", 0, true},
        {1015, "QCheckBox", "Create Distribution Lists", 0, true},
        {1001, "QLineEdit", "3", -1, true},
        {1002, "CUpDown", "", -1, true},
        {1003, "QLineEdit", "50", -1, true},
        {1004, "CUpDown", "", -1, true},
        {1005, "QLineEdit", "", -1, true},
        {1017, "QLineEdit", "7", -1, true},
        {1006, "QPushButton", "Create", -1, false},
        {1, "QPushButton", "OK", -1, true},
        {1010, "QLabel", "", -1, true},
        {1042, "QLineEdit", "8080", -1, true},
        {1044, "QLabel", "Server: http://127.0.0.3:8080", -1, true},
        {1043, "QPushButton", "Restart", -1, true},
    };
    // Text is read through the first matching widget kind. A widget of none of these kinds keeps
    // an empty text to compare.
    for (const Control& c : controls) {
        QWidget* w = dlg->control(c.id);
        ASSERT_NE(w, nullptr) << c.id;
        EXPECT_TRUE(w->inherits(c.kind)) << c.id << " is " << w->metaObject()->className();
        QString text;
        if (auto* b = qobject_cast<QAbstractButton*>(w))
            text = b->text();
        else if (auto* e = qobject_cast<QLineEdit*>(w))
            text = e->text();
        else if (auto* l = qobject_cast<QLabel*>(w))
            text = l->text();
        else if (auto* cb = qobject_cast<QComboBox*>(w))
            text = cb->currentText();
        EXPECT_EQ(text.toStdString(), c.text) << c.id;
        if (c.checked >= 0) {
            EXPECT_EQ(qobject_cast<QCheckBox*>(w)->isChecked(), c.checked == 1) << c.id;
        }
        EXPECT_EQ(w->isEnabled(), c.enabled) << c.id;
    }
    EXPECT_TRUE(dlg->control<QPushButton>(Dlg::IDOK)->isDefault());

    // The floor, room and mailbox-prefix edits hold at most four characters.
    for (int id : {1001, 1003, 1005})
        EXPECT_EQ(edit(id)->maxLength(), 4) << id;
    struct Spin {
        int id, buddy, lower, upper;
    };
    // Each up-down has a buddy edit and a range; for example, the interval spin 1027 steps edit
    // 1026 between 3 and 90 minutes.
    for (const Spin s : {Spin{1002, 1001, 1, 10}, Spin{1004, 1003, 1, 50}, Spin{1027, 1026, 3, 90}}) {
        auto* spin = dlg->control<CUpDown>(s.id);
        EXPECT_EQ(spin->buddy(), edit(s.buddy)) << s.id;
        EXPECT_EQ(spin->lower(), s.lower) << s.id;
        EXPECT_EQ(spin->upper(), s.upper) << s.id;
    }

    // The tenant list: "None", then every tenant's name in the order of their ids.
    QComboBox* tenant = dlg->control<QComboBox>(Dlg::IDC_TENANT);
    QStringList names;
    for (int i = 0; i < tenant->count(); ++i)
        names << tenant->itemText(i);
    EXPECT_EQ(names, QStringList({"None", "Harbour Annex", "Harbour Hotel"}));

    // The group boxes and labels without ids.
    std::set<std::string> groups, labels;
    // Group boxes and id-less labels are found by scanning the dialog's children, and each
    // expected label must appear exactly once.
    for (QGroupBox* g : dlg->findChildren<QGroupBox*>())
        groups.insert(g->title().toStdString());
    for (QLabel* l : dlg->findChildren<QLabel*>())
        labels.insert(l->text().toStdString());
    EXPECT_EQ(groups, std::set<std::string>({"Create Hotel Rooms", "Automation"}));
    for (const char* text : {"Tenant", "Floors", "Rooms per-floor", "Mailbox Prefix", "Extension Prefix", "Interval (minutes)"})
        EXPECT_EQ(labels.count(text), 1u) << text;

    // interval() still holds the typed 10 here. Start is what turns minutes into milliseconds, as
    // the automation tests show with 600000.
    EXPECT_FALSE(dlg->running());
    EXPECT_EQ(dlg->interval(), 10);
    // The listener on the default port 8080 starts with the dialog, without any Restart click.
    WaitForListeners(1);
    EXPECT_EQ(recorded.listeners->ports(), std::vector<int32_t>({8080}));
}

TEST_F(MainDialog, UpDownStepsTheBuddyWithinItsRange)
{
    Open();
    struct Case {
        int spin;
        const char* start;
        int steps;
        const char* after;
    };
    // A step's result is clamped to the spin's range: "25" minus one gives 10, not 24. Unreadable
    // "abc" plus one gives the lower bound 1, while "3" plus one, inside the range, gives 4.
    const Case cases[] = {
        {1002, "3", 1, "4"},   {1002, "10", 1, "10"}, {1002, "1", -1, "1"},  {1002, "25", -1, "10"},
        {1004, "50", 1, "50"}, {1004, "abc", 1, "1"}, {1027, "10", -1, "9"}, {1027, "3", -1, "3"},
    };
    for (const Case& c : cases) {
        auto* spin = dlg->control<CUpDown>(c.spin);
        spin->buddy()->setText(c.start);
        spin->stepBy(c.steps);
        EXPECT_EQ(spin->buddy()->text().toStdString(), c.after) << c.spin << " " << c.start;
    }
    // The arrow keys in the buddy step too; typed text is never clamped.
    edit(1001)->setText("3");
    // The up arrow in the edit steps 3 to 4 just as the spin does, yet typing 99 in the same edit
    // stays 99 although the range ends at 10.
    QTest::keyClick(edit(1001), Qt::Key_Up);
    EXPECT_EQ(edit(1001)->text(), "4");
    edit(1001)->setText("");
    QTest::keyClicks(edit(1001), "99");
    EXPECT_EQ(edit(1001)->text(), "99");
}

TEST_F(MainDialog, TenantSelectionEnablesCreate)
{
    Open();
    struct Case {
        const char* floors;
        const char* rooms;
        const char* prefix;
        bool create;
        const char* sample;
    };
    // The sample is the mailbox prefix, then 1001, then the floor digit 1 followed by rooms + 1 in
    // three digits. So 50 rooms with prefix 7 gives 71001 to 71051, and 9 rooms with prefix 55
    // gives 551001 to 551010.
    const Case cases[] = {
        {"3", "50", "", true, "Sample: 1001 - 1051"},
        {"3", "50", "7", true, "Sample: 71001 - 71051"},
        {"2", "9", "55", true, "Sample: 551001 - 551010"},
        {"0", "50", "", false, "Sample: 1001 - 1051"},   // typing set the sample; the tenant changes nothing
        {"3", "0", "", false, "Sample: 1001 - 1001"},
        {"x", "50", "", false, "Sample: 1001 - 1051"},
        {" 2", "-4", "", false, "Sample: 1001 - 1-03"},
    };
    for (const Case& c : cases) {
        // Choosing None first disables Create and clears the sample, so every case starts from the
        // same state. An unusable floor or room count then keeps Create disabled.
        SelectTenant(0);
        ASSERT_FALSE(createEnabled());
        EXPECT_EQ(sample(), "");
        edit(Dlg::IDC_FLOORS)->setText(c.floors);
        edit(Dlg::IDC_ROOMS)->setText(c.rooms);
        edit(Dlg::IDC_MAILBOX_PREFIX)->setText(c.prefix);
        SelectTenant(2);
        EXPECT_EQ(createEnabled(), c.create) << c.floors << "/" << c.rooms;
        // The sample follows typing, not the tenant choice, so a case with unusable input still
        // shows the sample its typing produced.
        EXPECT_EQ(sample().toStdString(), c.sample) << c.floors << "/" << c.rooms;
    }

    // "None" again disables Create and clears the sample.
    edit(Dlg::IDC_ROOMS)->setText("50");
    // Tenant 1 with 50 rooms enables Create, giving the following None something to turn off.
    SelectTenant(1);
    ASSERT_TRUE(createEnabled());
    SelectTenant(0);
    EXPECT_FALSE(createEnabled());
    EXPECT_EQ(sample(), "");

    // Rooms "0" keeps Create as it was: enabled stays enabled.
    SelectTenant(1);
    edit(Dlg::IDC_ROOMS)->setText("0");
    SelectTenant(2);
    EXPECT_TRUE(createEnabled());

    // A selection from code is no user choice.
    SelectTenant(0);
    // Choosing index 1 from code emits no activated signal, so Create stays disabled from the None
    // just chosen.
    dlg->control<QComboBox>(Dlg::IDC_TENANT)->setCurrentIndex(1);
    EXPECT_FALSE(createEnabled());
}

// Typing in rooms, the mailbox prefix or edit 1017 recomputes the sample, while typing in floors
// leaves it as it was, since floors do not appear in it. For example, 20 rooms with prefix 4 gives
// 41001 to 41021.
TEST_F(MainDialog, TypingChangesTheSampleExceptInFloors)
{
    Open();
    struct Case {
        int id;
        bool changes;
    };
    for (const Case c : {Case{1001, false}, Case{1003, true}, Case{1005, true}, Case{1017, true}}) {
        dlg->control<QLabel>(Dlg::IDC_SAMPLE)->setText("unchanged");
        // Key_End puts the caret after the existing text, so the typed 1 is appended as a user's
        // keystroke would be.
        QTest::keyClick(edit(c.id), Qt::Key_End);
        QTest::keyClicks(edit(c.id), "1");
        EXPECT_EQ(sample() != "unchanged", c.changes) << c.id;
    }
    edit(Dlg::IDC_ROOMS)->setText("20");
    edit(Dlg::IDC_MAILBOX_PREFIX)->setText("4");
    EXPECT_EQ(sample(), "Sample: 41001 - 41021");
}

// Clearing occupancy disables and unchecks the four linked boxes, disables arrival date but keeps
// its check, and leaves guest ID enabled and checked. Checking it again enables and re-checks the
// four, and enables arrival date with its check unchanged.
TEST_F(MainDialog, OccupancyBoxRulesItsOptions)
{
    Open();
    box(Dlg::IDC_ARRIVAL_DATE)->setChecked(true);
    box(Dlg::IDC_GUEST_ID)->setChecked(true);
    const int linked[] = {Dlg::IDC_GROUP_ID, Dlg::IDC_DEPARTURE_DATE, Dlg::IDC_VIP, Dlg::IDC_DND};

    click(Dlg::IDC_OCCUPANCY);  // off
    ASSERT_FALSE(box(Dlg::IDC_OCCUPANCY)->isChecked());
    for (int id : linked) {
        EXPECT_FALSE(box(id)->isEnabled()) << id;
        EXPECT_FALSE(box(id)->isChecked()) << id;
    }
    EXPECT_FALSE(box(Dlg::IDC_ARRIVAL_DATE)->isEnabled());
    EXPECT_TRUE(box(Dlg::IDC_ARRIVAL_DATE)->isChecked());
    EXPECT_TRUE(box(Dlg::IDC_GUEST_ID)->isEnabled());
    EXPECT_TRUE(box(Dlg::IDC_GUEST_ID)->isChecked());

    box(Dlg::IDC_ARRIVAL_DATE)->setChecked(false);
    click(Dlg::IDC_OCCUPANCY);  // on again
    for (int id : linked) {
        EXPECT_TRUE(box(id)->isEnabled()) << id;
        EXPECT_TRUE(box(id)->isChecked()) << id;
    }
    EXPECT_TRUE(box(Dlg::IDC_ARRIVAL_DATE)->isEnabled());
    EXPECT_FALSE(box(Dlg::IDC_ARRIVAL_DATE)->isChecked());

    // A change from code runs no handler.
    box(Dlg::IDC_OCCUPANCY)->setChecked(false);
    EXPECT_TRUE(box(Dlg::IDC_VIP)->isEnabled());
}

// One form of the names database. present says whether the file exists, and bytes, when given, are
// its exact contents. said and why surround the path in the expected message.
struct NameDatabaseCase {
    const char* name;
    bool present;
    std::optional<std::string> bytes;  // none: a real database of one name
    const char* said;                  // before the path
    const char* why;                   // after it
};

class MainDialogNames : public MainDialog, public ::testing::WithParamInterface<NameDatabaseCase> {};

// With the fixture's default readable database, opening shows no box and Check in All stays
// enabled.
TEST_F(MainDialog, NameDatabaseThatCanBeReadSaysNothing)
{
    Open();
    EXPECT_TRUE(prompts.boxes.empty());
    EXPECT_TRUE(dlg->control(Dlg::IDC_CHECK_IN_ALL)->isEnabled());
}

// A missing names database, and one that cannot be read, leave only OK.
TEST_P(MainDialogNames, LeavesOnlyOk)
{
    const NameDatabaseCase& c = GetParam();
    nameDatabase = c.present;
    nameDatabaseBytes = c.bytes;
    Open();
    // Exactly one message box, with no question, reports the problem: said, a CRLF, the full
    // database path under the data directory, then why.
    ASSERT_EQ(prompts.boxes.size(), 1u);
    EXPECT_EQ(prompts.boxes[0].text,
              std::string(c.said) + "\r\n" + bed.dataPath() + "/DATABASE/guestgen.sdb" + c.why);
    EXPECT_EQ(prompts.boxes[0].caption, "Missing database");
    EXPECT_FALSE(prompts.boxes[0].question);

    int controls = 0;
    // Controls with ids are found by object names starting with "id". Only "id1", the OK button,
    // may stay enabled, and requiring at least 40 keeps the loop from passing with none found.
    for (QWidget* w : dlg->findChildren<QWidget*>()) {
        if (!w->objectName().startsWith("id"))
            continue;
        ++controls;
        EXPECT_EQ(w->isEnabled(), w->objectName() == "id1") << w->objectName().toStdString();
    }
    EXPECT_GE(controls, 40);
    // The server label and listener start as usual even though every other control is disabled,
    // and OK still closes the dialog.
    EXPECT_EQ(label(Dlg::IDC_SERVER), "Server: http://127.0.0.3:8080");
    WaitForListeners(1);

    click(Dlg::IDOK);
    EXPECT_FALSE(dlg->isVisible());
}

// Each case names its test. The random-bytes string passes its length, 12, because the literal
// contains a zero byte at which a construction without a length would stop. The empty case is a
// file with no contents.
INSTANTIATE_TEST_SUITE_P(
    Forms, MainDialogNames,
    ::testing::Values(NameDatabaseCase{"missing", false, std::nullopt, "Unable to find", ""},
                      NameDatabaseCase{"random_bytes", true, std::string("\x13\x9a names \x00\xff", 12), "Unable to read",
                                       " (not an SQLite database)"},
                      NameDatabaseCase{"empty", true, std::string(), "Unable to read", " (no table first_names)"}),
    [](const ::testing::TestParamInfo<NameDatabaseCase>& info) { return std::string(info.param.name); });

// With the test bed's tenant database stopped, opening must not throw. The list keeps only None,
// so no tenant can be chosen and Create stays disabled.
TEST_F(MainDialog, UnreadableTenantsLeaveOnlyNone)
{
    ASSERT_EQ(bed.mongo().stop(), 0);
    ASSERT_NO_THROW(Open());
    QComboBox* tenant = dlg->control<QComboBox>(Dlg::IDC_TENANT);
    ASSERT_EQ(tenant->count(), 1);
    EXPECT_EQ(tenant->itemText(0), "None");
    EXPECT_TRUE(dlg->isVisible());
    EXPECT_FALSE(createEnabled());
}

// Each button adds one recorded operation and returns with busy() back at 0. Only maid status asks
// whether to include checked-out rooms, and the queued answer becomes its argument, so yes gives
// maidStatus(true).
TEST_F(MainDialog, ButtonsRunTheirOperations)
{
    Open();
    struct Case {
        int id;
        std::deque<bool> answers;
        const char* call;
        bool asks;
    };
    const Case cases[] = {
        {1008, {}, "wakeups", false},
        {1009, {}, "inventory", false},
        {1011, {}, "checkInAll", false},
        {1012, {}, "checkOutAll", false},  // the operation asks for itself
        {1029, {}, "cancelAllWakeups", false},
        {1030, {}, "messages", false},
        {1033, {}, "textMessages", false},
        {1039, {}, "alerts", false},
        {1023, {true}, "maidStatus(true)", true},
        {1023, {false}, "maidStatus(false)", true},
    };
    for (const Case& c : cases) {
        prompts.boxes.clear();
        prompts.answers = c.answers;
        const size_t before = recorded.log->calls().size();
        click(c.id);
        const auto calls = recorded.log->calls();
        ASSERT_EQ(calls.size(), before + 1) << c.id;
        EXPECT_EQ(calls.back(), c.call) << c.id;
        ASSERT_EQ(prompts.boxes.size(), c.asks ? 1u : 0u) << c.id;
        if (c.asks) {
            EXPECT_EQ(prompts.boxes[0].text, "Include checked out rooms?");
            EXPECT_EQ(prompts.boxes[0].caption, "Attention");
            EXPECT_TRUE(prompts.boxes[0].question);
        }
        EXPECT_EQ(dlg->busy(), 0);
    }
}

// Create passes floors and rooms as numbers and both prefixes as text. Only a Finished run resets
// the tenant to None and disables Create; Cancelled and NotRun keep index 2 with Create enabled.
// The sample keeps its text in every case.
TEST_F(MainDialog, CreateReadsTheInputsAndResetsTheTenantWhenFinished)
{
    Open();
    struct Case {
        RunEnd end;
        bool reset;
    };
    for (const Case c : {Case{RunEnd::Finished, true}, Case{RunEnd::Cancelled, false}, Case{RunEnd::NotRun, false}}) {
        *recorded.end = c.end;
        edit(Dlg::IDC_FLOORS)->setText("2");
        edit(Dlg::IDC_ROOMS)->setText("12");
        edit(Dlg::IDC_MAILBOX_PREFIX)->setText("5");
        edit(Dlg::IDC_EXTENSION_PREFIX)->setText("8");
        box(Dlg::IDC_CREATE_GROUPS)->setChecked(true);
        box(Dlg::IDC_CREATE_LISTS)->setChecked(false);
        SelectTenant(2);
        ASSERT_TRUE(createEnabled());
        const QString shown = sample();
        click(Dlg::IDC_CREATE);

        const ROOMSEED::CreateRoomsInput& in = *recorded.lastRooms;
        EXPECT_EQ(in.tenantName, "Harbour Hotel");
        EXPECT_EQ(in.floors, 2);
        EXPECT_EQ(in.roomsPerFloor, 12);
        EXPECT_EQ(in.mailboxPrefix, "5");
        EXPECT_EQ(in.extensionPrefix, "8");
        EXPECT_TRUE(in.createGroups);
        EXPECT_FALSE(in.createDistributionLists);
        EXPECT_EQ(dlg->control<QComboBox>(Dlg::IDC_TENANT)->currentIndex(), c.reset ? 0 : 2);
        EXPECT_EQ(createEnabled(), !c.reset);
        EXPECT_EQ(sample(), shown) << "the sample keeps its text";
    }
    EXPECT_EQ(recorded.log->calls(), std::vector<std::string>({"createRooms", "createRooms", "createRooms"}));
}

// Ports 1025 to 65535 start a listener. Values of 1024 and below, values above 65535, and
// non-numeric or empty text start none and show "Server: disabled". The last case reads 8082 from
// " 8082x", while the label shows the typed text.
TEST_F(MainDialog, RestartStartsAListenerOnlyForAUsablePort)
{
    Open();
    WaitForListeners(1);
    struct Case {
        const char* typed;
        int32_t started;  // 0: none
        const char* label;
    };
    const Case cases[] = {
        {"8081", 8081, "Server: http://127.0.0.3:8081"},
        {"80", 0, "Server: disabled"},
        {"1024", 0, "Server: disabled"},
        {"1025", 1025, "Server: http://127.0.0.3:1025"},
        {"65535", 65535, "Server: http://127.0.0.3:65535"},
        {"65536", 0, "Server: disabled"},
        {"70000", 0, "Server: disabled"},
        {"abc", 0, "Server: disabled"},
        {"", 0, "Server: disabled"},
        {" 8082x", 8082, "Server: http://127.0.0.3: 8082x"},
    };
    // The record keeps every listener ever started, so each accepted port is appended and the
    // expected list only grows.
    std::vector<int32_t> expected = {8080};
    for (const Case& c : cases) {
        edit(Dlg::IDC_PORT)->setText(c.typed);
        click(Dlg::IDC_RESTART);
        if (c.started) {
            expected.push_back(c.started);
            WaitForListeners(expected.size());
        }
        EXPECT_EQ(label(Dlg::IDC_SERVER).toStdString(), c.label) << c.typed;
        EXPECT_EQ(recorded.listeners->ports(), expected) << c.typed;
    }
    EXPECT_EQ(dlg->busy(), 0);
}

// Two listeners are running when OK closes the dialog. Destroying the dialog must leave none still
// running and none that ended only by timing out.
TEST_F(MainDialog, ClosingStopsAndJoinsEveryListener)
{
    Open();
    WaitForListeners(1);
    edit(Dlg::IDC_PORT)->setText("8081");
    click(Dlg::IDC_RESTART);
    WaitForListeners(2);
    click(Dlg::IDOK);
    EXPECT_FALSE(dlg->isVisible());
    // Destroying the dialog here is what must stop and join the listener threads before the counts
    // are read.
    dlg.reset();
    EXPECT_EQ(recorded.listeners->running(), 0) << "a listener thread outlived the dialog";
    EXPECT_EQ(recorded.listeners->timedOut(), 0) << "a listener was not stopped by the shutdown event";
}

// Reports share one non-modal plain-text box, so markup such as <b> shows literally and a second
// report replaces the text instead of opening another box.
TEST_F(MainDialog, ReportsShareOneNonModalNotice)
{
    Open();
    EXPECT_EQ(dlg->notice(), nullptr);
    dlg->host().Report("Error creating 1201 <b>write failed</b>");
    QMessageBox* notice = dlg->notice();
    ASSERT_NE(notice, nullptr);
    EXPECT_TRUE(notice->isVisible());
    EXPECT_FALSE(notice->isModal());
    EXPECT_EQ(notice->textFormat(), Qt::PlainText);
    EXPECT_EQ(notice->text(), "Error creating 1201 <b>write failed</b>");

    dlg->host().Report("Error creating 1202 duplicate key");
    EXPECT_EQ(dlg->notice(), notice);
    EXPECT_EQ(notice->text(), "Error creating 1202 duplicate key");
    int boxes = 0;
    for (QWidget* w : QApplication::topLevelWidgets())
        boxes += (qobject_cast<QMessageBox*>(w) && w->isVisible()) ? 1 : 0;
    EXPECT_EQ(boxes, 1);

    // The trace that holds the second report also holds the first, so replacing the shown text
    // does not lose earlier reports.
    const std::string trace = bed.traceWith("Error creating 1202 duplicate key");
    EXPECT_NE(trace.find("Error creating 1201 <b>write failed</b>"), std::string::npos);
}

// While work runs, close, reject and accept called from inside it are all ignored and busy() reads
// 1. Once the work ends, close works again.
TEST_F(MainDialog, CloseIsRefusedWhileWorkRuns)
{
    bool visibleInside = false;
    int busyInside = 0;
    work.messages = [&](ROOMSEED::OperationHost&) {
        dlg->close();
        dlg->reject();
        dlg->accept();
        visibleInside = dlg->isVisible();
        busyInside = dlg->busy();
        return RunEnd::Finished;
    };
    Open();
    click(Dlg::IDC_POST_MESSAGES);
    EXPECT_TRUE(visibleInside);
    EXPECT_EQ(busyInside, 1);
    EXPECT_TRUE(dlg->isVisible());
    dlg->close();
    EXPECT_FALSE(dlg->isVisible());
}

// An exception from an operation is caught instead of escaping the click: its message is shown in
// the notice and busy() is reset to 0.
TEST_F(MainDialog, OperationFailureIsReportedNotThrown)
{
    work.inventory = [](ROOMSEED::OperationHost&) -> RunEnd { throw std::runtime_error("database went away"); };
    Open();
    click(Dlg::IDC_POST_INVENTORY);
    ASSERT_NE(dlg->notice(), nullptr);
    EXPECT_EQ(dlg->notice()->text(), "database went away");
    EXPECT_EQ(dlg->busy(), 0);
}

// The value after "password=" is replaced by ****, and the escape control byte is shown as the
// text \x1B, with the rest of the message unchanged.
TEST_F(MainDialog, AFailureTextIsReportedWithItsSecretsMaskedAndControlsEscaped)
{
    work.inventory = [](ROOMSEED::OperationHost&) -> RunEnd {
        throw std::runtime_error("login refused: password=hunter2 for \x1b[2Jops");
    };
    Open();
    click(Dlg::IDC_POST_INVENTORY);
    ASSERT_NE(dlg->notice(), nullptr);
    EXPECT_EQ(dlg->notice()->text(), "login refused: password=**** for \\x1B[2Jops");
}

// A progress window takes the title it is given. Show disables the main dialog but not the window,
// and Close enables the dialog again. AskYesNo takes queued answers in order, so with one true
// queued the second call gets false. ServiceRunning reads the recorded service flag.
TEST_F(MainDialog, ProgressWindowsOfTheHost)
{
    Open();
    auto progress = dlg->host().MakeProgress("Checking in all rooms");
    auto* window = dynamic_cast<CProgressDlg*>(progress.get());
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->windowTitle(), "Checking in all rooms");
    progress->Show();
    EXPECT_FALSE(dlg->isEnabled());
    EXPECT_TRUE(window->isEnabled());
    progress->Close();
    EXPECT_TRUE(dlg->isEnabled());

    prompts.answers = {true};
    EXPECT_TRUE(dlg->host().AskYesNo("Include checked out rooms?", "Attention"));
    EXPECT_FALSE(dlg->host().AskYesNo("Include checked out rooms?", "Attention"));
    *recorded.service = false;
    EXPECT_FALSE(dlg->host().ServiceRunning());
    *recorded.service = true;
    EXPECT_TRUE(dlg->host().ServiceRunning());
}

class OccupancyDialog : public DialogFixture {};

TEST_F(OccupancyDialog, StartStateAndChoices)
{
    Open();
    // Built directly with the host, the occupancy pass and the main dialog as parent. It is
    // window-modal, so it blocks its parent while it shows.
    COccupancyDlg occ(dlg->host(), work.occupancy, dlg.get());
    EXPECT_EQ(occ.windowTitle(), "Randomize Occupancy");
    EXPECT_EQ(occ.windowModality(), Qt::WindowModal);
    struct Box {
        int id;
        const char* caption;
        bool checked;
    };
    const Box boxes[] = {
        {1016, "Set departure date", true},     {1017, "Create name recording", false},
        {1018, "Create greeting", false},       {1019, "Set guest ID", false},
        {1020, "Randomize DND", true},          {1021, "Randomize VIP", true},
        {1022, "Randomize maid status", true},  {1031, "Random voice message", false},
        {1032, "Random text message", false},   {1040, "Random group", true},
        {1041, "Set arrival date", false},
    };
    for (const Box& b : boxes) {
        auto* box = occ.control<QCheckBox>(b.id);
        ASSERT_NE(box, nullptr) << b.id;
        EXPECT_EQ(box->text().toStdString(), b.caption) << b.id;
        EXPECT_EQ(box->isChecked(), b.checked) << b.id;
    }
    // Exactly these 11 check boxes exist, each with its caption and start state.
    EXPECT_EQ(occ.findChildren<QCheckBox*>().size(), 11);
    EXPECT_EQ(occ.control<QPushButton>(1)->text(), "OK");
    EXPECT_EQ(occ.control<QPushButton>(2)->text(), "Cancel");

    // Every box reaches its own choice.
    occ.control<QCheckBox>(1017)->setChecked(true);
    occ.control<QCheckBox>(1021)->setChecked(false);
    occ.control<QCheckBox>(1032)->setChecked(true);
    occ.control<QCheckBox>(1041)->setChecked(true);
    // The four boxes changed above flip exactly their four fields, and every other field keeps its
    // box's start state.
    const ROOMSEED::OccupancyChoices c = occ.Choices();
    EXPECT_TRUE(c.departureDate);
    EXPECT_TRUE(c.nameRecording);
    EXPECT_FALSE(c.greeting);
    EXPECT_FALSE(c.guestId);
    EXPECT_TRUE(c.dnd);
    EXPECT_FALSE(c.vip);
    EXPECT_TRUE(c.maidStatus);
    EXPECT_FALSE(c.voiceMessage);
    EXPECT_TRUE(c.textMessage);
    EXPECT_TRUE(c.group);
    EXPECT_TRUE(c.arrivalDate);
}

// OK runs the dialog pass with the boxes' choices, including the voice message checked here. The
// dialog closes as Accepted after Finished or NotRun and stays open after Cancelled.
TEST_F(OccupancyDialog, OkClosesUnlessThePassWasCancelled)
{
    Open();
    struct Case {
        RunEnd end;
        bool closes;
    };
    for (const Case c : {Case{RunEnd::Finished, true}, Case{RunEnd::NotRun, true}, Case{RunEnd::Cancelled, false}}) {
        *recorded.end = c.end;
        COccupancyDlg occ(dlg->host(), work.occupancy, dlg.get());
        occ.show();
        occ.control<QCheckBox>(1031)->setChecked(true);
        occ.control<QPushButton>(1)->click();
        EXPECT_EQ(recorded.log->calls().back(), "occupancy(dialog)");
        EXPECT_TRUE(recorded.lastChoices->voiceMessage);
        EXPECT_EQ(occ.isVisible(), !c.closes);
        if (c.closes) {
            EXPECT_EQ(occ.result(), QDialog::Accepted);
        }
    }
}

// Clicking the main button opens the occupancy dialog modally and returns only when it closes, so
// the single shot queued here runs inside the modal loop and presses OK. The failing pass closes
// the dialog, fills the notice and leaves busy() at 0.
TEST_F(OccupancyDialog, AFailingPassIsReportedAndClosesTheDialog)
{
    work.occupancy = [](ROOMSEED::OperationHost&, ROOMSEED::OccupancyPass, const ROOMSEED::OccupancyChoices&,
                        const std::function<void()>&) -> RunEnd { throw std::runtime_error("database went away"); };
    Open();
    bool closed = false;
    QTimer::singleShot(0, [&] {
        auto* occ = qobject_cast<COccupancyDlg*>(QApplication::activeModalWidget());
        if (!occ) {
            return;
        }
        // Clicked as the user does, from inside the dialog's own event loop.
        QTest::mouseClick(occ->control<QPushButton>(1), Qt::LeftButton);
        closed = !occ->isVisible();
    });
    dlg->control<QAbstractButton>(Dlg::IDC_RANDOMIZE_OCCUPANCY)->click();  // returns when the dialog closed
    EXPECT_TRUE(closed);
    ASSERT_NE(dlg->notice(), nullptr);
    EXPECT_EQ(dlg->notice()->text(), "database went away");
    EXPECT_EQ(dlg->busy(), 0);
}

// The text after "token:" is replaced by ****, so the secret never reaches the notice.
TEST_F(OccupancyDialog, AFailingPassIsReportedWithItsSecretsMasked)
{
    work.occupancy = [](ROOMSEED::OperationHost&, ROOMSEED::OccupancyPass, const ROOMSEED::OccupancyChoices&,
                        const std::function<void()>&) -> RunEnd { throw std::runtime_error("token: s3cr3t refused"); };
    Open();
    QTimer::singleShot(0, [&] {
        if (auto* occ = qobject_cast<COccupancyDlg*>(QApplication::activeModalWidget()))
            QTest::mouseClick(occ->control<QPushButton>(1), Qt::LeftButton);
    });
    dlg->control<QAbstractButton>(Dlg::IDC_RANDOMIZE_OCCUPANCY)->click();
    ASSERT_NE(dlg->notice(), nullptr);
    EXPECT_FALSE(dlg->notice()->text().contains("s3cr3t")) << dlg->notice()->text().toStdString();
    EXPECT_TRUE(dlg->notice()->text().startsWith("token: ****")) << dlg->notice()->text().toStdString();
}

// While open, the main button's dialog counts as one busy operation. The pass's progress window
// disables the occupancy dialog too, stays enabled itself, and its Close enables the occupancy
// dialog again.
TEST_F(OccupancyDialog, TheMainButtonRunsItAndItsPassOwnsTheProgress)
{
    bool occupancyDisabled = false, progressEnabled = false, occupancyEnabledAfter = false;
    work.occupancy = [&](ROOMSEED::OperationHost& host, ROOMSEED::OccupancyPass pass,
                         const ROOMSEED::OccupancyChoices&, const std::function<void()>&) {
        recorded.log->add(pass == ROOMSEED::OccupancyPass::Dialog ? "occupancy(dialog)" : "occupancy(automation)");
        QWidget* occ = QApplication::activeModalWidget();
        auto progress = host.MakeProgress("Randomize Occupancy");
        progress->Show();
        occupancyDisabled = occ && !occ->isEnabled();
        progressEnabled = dynamic_cast<QWidget*>(progress.get())->isEnabled();
        progress->Close();
        occupancyEnabledAfter = occ && occ->isEnabled();
        return RunEnd::Finished;
    };
    Open();
    QString title;
    QTimer::singleShot(0, [&] {
        QWidget* occ = QApplication::activeModalWidget();
        if (!occ) {
            return;
        }
        title = occ->windowTitle();
        EXPECT_EQ(dlg->busy(), 1);
        qobject_cast<COccupancyDlg*>(occ)->control<QPushButton>(1)->click();
    });
    dlg->control<QAbstractButton>(Dlg::IDC_RANDOMIZE_OCCUPANCY)->click();  // returns when the dialog closed
    EXPECT_EQ(title, "Randomize Occupancy");
    EXPECT_EQ(recorded.log->calls(), std::vector<std::string>({"occupancy(dialog)"}));
    EXPECT_TRUE(occupancyDisabled);
    EXPECT_TRUE(progressEnabled);
    EXPECT_TRUE(occupancyEnabledAfter);
    EXPECT_TRUE(dlg->isEnabled());
    EXPECT_EQ(dlg->busy(), 0);
}

// Tenant 2 with an empty prefix enables Create and shows a sample. adjustSize lays out the dialog
// before grab, and the PNG goes to the directory named by ROOMSEED_SHOT_DIR.
TEST_F(MainDialog, Screenshot)
{
    Open();
    edit(Dlg::IDC_MAILBOX_PREFIX)->setText("");
    SelectTenant(2);
    dlg->adjustSize();
    const QPixmap shot = dlg->grab();
    ASSERT_FALSE(shot.isNull());
    const QString path = QStringLiteral(ROOMSEED_SHOT_DIR "/roomseed_main_dialog.png");
    EXPECT_TRUE(shot.save(path, "PNG")) << path.toStdString();
}

}  // namespace
