// The automation timer of the main dialog: Start and Stop, the cycle's schedule, the work of each
// timer, and work items nested inside another operation's progress pump.
#include "progress_dlg.h"
#include "roomseed_ui_testkit.h"

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QtTest/QTest>

#include <map>

namespace {

using Dlg = CroomseedDlg;
using ROOMSEED::RunEnd;

// Fixture for the automation timers: tests call Open() first, then drive the dialog's controls by
// id and read its timer state through timerArmed, timerPeriod and timerSingleShot.
class Automation : public ROOMSEEDTEST::DialogFixture {
protected:
    QLineEdit* intervalEdit() { return dlg->control<QLineEdit>(Dlg::IDC_INTERVAL); }
    QString startText() { return dlg->control<QPushButton>(Dlg::IDC_START_STOP)->text(); }
    // Types the interval in minutes and clicks the one Start/Stop button. While the dialog is
    // running, the same click stops it, which StopKillsEveryTimer and CycleAfterStopDoesNotRearm
    // rely on.
    void Start(const char* minutes)
    {
        intervalEdit()->setText(minutes);
        dlg->control<QPushButton>(Dlg::IDC_START_STOP)->click();
    }
    // Unchecks all six automation work boxes, then checks only the given ids, so a case never
    // inherits the dialog's default checks. An empty list leaves every kind of work off.
    void CheckOnly(std::initializer_list<int> ids)
    {
        for (int id : {Dlg::IDC_OCCUPANCY, Dlg::IDC_MAID_STATUS, Dlg::IDC_VOICE_MESSAGES, Dlg::IDC_TEXT_MESSAGES,
                       Dlg::IDC_INVENTORY, Dlg::IDC_WAKEUP_CALLS})
            dlg->control<QCheckBox>(id)->setChecked(false);
        for (int id : ids)
            dlg->control<QCheckBox>(id)->setChecked(true);
    }
    // Armed timers among 2 to 7 with their periods.
    std::map<int, int> WorkTimers()
    {
        std::map<int, int> armed;
        // The scan starts at 2 because ids 0 and 1 are the start and cycle timers. The sorted map
        // compares directly with a case's expected id-to-delay map.
        for (int id = 2; id < Dlg::kTimerCount; ++id)
            if (dlg->timerArmed(id))
                armed[id] = dlg->timerPeriod(id);
        return armed;
    }
    // Disarms every timer id, so the next cycle's WorkTimers() reflects only what that cycle armed
    // and nothing left from the previous case.
    void KillAll()
    {
        for (int id = 0; id < Dlg::kTimerCount; ++id)
            dlg->KillTimer(id);
    }
};

// Start arms only timer 0, a one-second single shot, and keeps the interval in milliseconds: "10"
// minutes gives 10 × 60000 = 600000. The repeating cycle timer 1 is armed later, when timer 0
// fires.
TEST_F(Automation, StartArmsTheFirstTimer)
{
    Open();
    for (int id = 0; id < Dlg::kTimerCount; ++id)
        EXPECT_FALSE(dlg->timerArmed(id)) << id;
    Start("10");
    EXPECT_TRUE(dlg->timerArmed(0));
    EXPECT_EQ(dlg->timerPeriod(0), 1000);
    EXPECT_TRUE(dlg->timerSingleShot(0));
    EXPECT_EQ(dlg->interval(), 600000);
    EXPECT_TRUE(dlg->running());
    EXPECT_EQ(startText(), "Stop");
    EXPECT_FALSE(intervalEdit()->isEnabled());
    EXPECT_FALSE(dlg->control(Dlg::IDC_INTERVAL_SPIN)->isEnabled());
    for (int id = 1; id < Dlg::kTimerCount; ++id)
        EXPECT_FALSE(dlg->timerArmed(id)) << id;
}

// Each refused entry leaves the dialog stopped, Start shown and the edit enabled. The limit comes
// from milliseconds held in 32 bits: 35791 × 60000 = 2147460000 fits below 2147483647, while 35792
// × 60000 = 2147520000 does not, so 35792 is the first minute count refused. Zero, empty, negative
// and non-numeric text are refused as well.
TEST_F(Automation, StartRefusesAnUnusableInterval)
{
    Open();
    for (const char* typed : {"0", "", "-5", "abc", "35792", "99999", "2147483647", "9999999999"}) {
        Start(typed);
        EXPECT_FALSE(dlg->running()) << typed;
        EXPECT_FALSE(dlg->timerArmed(0)) << typed;
        EXPECT_EQ(startText(), "Start") << typed;
        EXPECT_TRUE(intervalEdit()->isEnabled()) << typed;
    }
    Start("35791");  // the longest interval that fits a 32-bit period
    EXPECT_TRUE(dlg->running());
    EXPECT_EQ(dlg->interval(), 35791 * 60000);
}

// Work timers are armed by hand here so that Stop is seen to disarm all of them, not just timers 0
// and 1. The empty call log shows that stopping runs no work.
TEST_F(Automation, StopKillsEveryTimer)
{
    Open();
    Start("10");
    for (int id = 1; id < Dlg::kTimerCount; ++id)
        dlg->SetTimer(id, 60000);
    dlg->control<QPushButton>(Dlg::IDC_START_STOP)->click();
    for (int id = 0; id < Dlg::kTimerCount; ++id)
        EXPECT_FALSE(dlg->timerArmed(id)) << id;
    EXPECT_FALSE(dlg->running());
    EXPECT_EQ(startText(), "Start");
    EXPECT_TRUE(intervalEdit()->isEnabled());
    EXPECT_TRUE(dlg->control(Dlg::IDC_INTERVAL_SPIN)->isEnabled());
    EXPECT_TRUE(recorded.log->calls().empty());
}

// With no work checked, the cycle arms nothing else, leaving just the hand-off: timer 0 disarms
// itself and arms timer 1 as a repeating timer of 3 × 60000 = 180000 ms.
TEST_F(Automation, TheFirstTimerArmsTheCycle)
{
    Open();
    CheckOnly({});
    Start("3");
    dlg->OnTimer(0);
    EXPECT_FALSE(dlg->timerArmed(0));
    EXPECT_TRUE(dlg->timerArmed(1));
    EXPECT_EQ(dlg->timerPeriod(1), 180000);
    EXPECT_FALSE(dlg->timerSingleShot(1));
}

TEST_F(Automation, CycleSchedulesTheCheckedWork)
{
    Open();
    struct Case {
        const char* name;
        std::initializer_list<int> boxes;
        std::map<int, int> timers;  // id -> delay in ms
    };
    // Occupancy, when checked, goes to timer 2 after 2 ms. Every other checked kind takes the next
    // slot in the fixed order maid status 4, voice 6, text 7, inventory 5, wake-ups 3, with delays
    // doubling from 30000 ms. So voice and wake-ups alone get 30000 and 60000. Occupancy takes no
    // doubling slot, so maid status still starts at 30000 when both are checked.
    const Case cases[] = {
        {"every kind",
         {Dlg::IDC_OCCUPANCY, Dlg::IDC_MAID_STATUS, Dlg::IDC_VOICE_MESSAGES, Dlg::IDC_TEXT_MESSAGES, Dlg::IDC_INVENTORY,
          Dlg::IDC_WAKEUP_CALLS},
         {{2, 2}, {4, 30000}, {6, 60000}, {7, 120000}, {5, 240000}, {3, 480000}}},
        {"voice and wake-ups", {Dlg::IDC_VOICE_MESSAGES, Dlg::IDC_WAKEUP_CALLS}, {{6, 30000}, {3, 60000}}},
        {"the defaults", {Dlg::IDC_OCCUPANCY, Dlg::IDC_MAID_STATUS, Dlg::IDC_WAKEUP_CALLS},
         {{2, 2}, {4, 30000}, {3, 60000}}},
        {"text and inventory", {Dlg::IDC_TEXT_MESSAGES, Dlg::IDC_INVENTORY}, {{7, 30000}, {5, 60000}}},
        {"maid status and inventory", {Dlg::IDC_MAID_STATUS, Dlg::IDC_INVENTORY}, {{4, 30000}, {5, 60000}}},
        {"occupancy only", {Dlg::IDC_OCCUPANCY}, {{2, 2}}},
        {"nothing", {}, {}},
    };
    // "5" minutes makes the cycle period 300000 ms, which is checked again after every case.
    Start("5");
    for (const Case& c : cases) {
        KillAll();
        CheckOnly(c.boxes);
        // Calling the cycle handler directly runs one cycle at once. Every expected work timer
        // must also be single-shot.
        dlg->OnTimer(1);
        EXPECT_EQ(WorkTimers(), c.timers) << c.name;
        for (const auto& t : c.timers)
            EXPECT_TRUE(dlg->timerSingleShot(t.first)) << c.name << " " << t.first;
        EXPECT_TRUE(dlg->timerArmed(1)) << c.name << ": the cycle re-arms itself while running";
        EXPECT_EQ(dlg->timerPeriod(1), 300000) << c.name;
    }
    EXPECT_TRUE(recorded.log->calls().empty()) << "a cycle only schedules";
}

// A cycle that finds the service stopped arms no work and shows no message box, but it still keeps
// the repeating cycle timer armed.
TEST_F(Automation, CycleWithTheServiceStoppedSchedulesNothing)
{
    Open();
    Start("5");
    *recorded.service = false;
    dlg->OnTimer(0);
    EXPECT_TRUE(WorkTimers().empty());
    EXPECT_TRUE(dlg->timerArmed(1));
    EXPECT_EQ(dlg->timerPeriod(1), 300000);
    EXPECT_TRUE(prompts.boxes.empty());
}

// A cycle message still queued when Stop is clicked must not re-arm timer 1; otherwise cycles
// would continue after Stop.
TEST_F(Automation, CycleAfterStopDoesNotRearm)
{
    Open();
    Start("5");
    dlg->control<QPushButton>(Dlg::IDC_START_STOP)->click();
    dlg->OnTimer(1);  // a cycle message already queued when Stop came
    EXPECT_FALSE(dlg->timerArmed(1));
}

// Firing a work timer disarms it and records the call the case names. Timer 4 runs maid status
// with false, so it asks nothing, and an unknown id such as 9 records nothing.
TEST_F(Automation, EachTimerRunsItsWork)
{
    Open();
    dlg->control<QCheckBox>(Dlg::IDC_GUEST_ID)->setChecked(true);
    dlg->control<QCheckBox>(Dlg::IDC_VIP)->setChecked(false);
    struct Case {
        int id;
        const char* call;
    };
    const Case cases[] = {{2, "occupancy(automation)"}, {3, "wakeups"},  {4, "maidStatus(false)"},
                          {5, "inventory"},             {6, "messages"}, {7, "textMessages"}};
    for (const Case& c : cases) {
        dlg->SetTimer(c.id, 60000);
        dlg->OnTimer(c.id);
        EXPECT_FALSE(dlg->timerArmed(c.id)) << c.id;
        ASSERT_FALSE(recorded.log->calls().empty());
        EXPECT_EQ(recorded.log->calls().back(), c.call) << c.id;
    }
    EXPECT_TRUE(prompts.boxes.empty()) << "the timer's maid-status pass asks nothing";
    const size_t calls = recorded.log->calls().size();
    dlg->OnTimer(9);
    EXPECT_EQ(recorded.log->calls().size(), calls);

    // The automation pass takes the main dialog's boxes and never records or posts messages.
    const ROOMSEED::OccupancyChoices& c = *recorded.lastChoices;
    // Guest ID on and VIP off come from the setup above. Departure date, group, DND and maid
    // status match those boxes' start state, and arrival date is off because it starts unchecked.
    EXPECT_TRUE(c.maidStatus);
    EXPECT_TRUE(c.dnd);
    EXPECT_FALSE(c.vip);
    EXPECT_TRUE(c.departureDate);
    EXPECT_TRUE(c.group);
    EXPECT_FALSE(c.arrivalDate);
    EXPECT_TRUE(c.guestId);
    EXPECT_FALSE(c.nameRecording);
    EXPECT_FALSE(c.greeting);
    EXPECT_FALSE(c.voiceMessage);
    EXPECT_FALSE(c.textMessage);
}

// The fake pass re-arms timer 2, as a nested cycle could, and then calls onRoom. The dialog's
// onRoom callback is expected to disarm timer 2 again each time it runs.
TEST_F(Automation, TheOccupancyPassKillsItsTimerAtEveryRoom)
{
    bool armedAfterRoom = true;
    work.occupancy = [&](ROOMSEED::OperationHost&, ROOMSEED::OccupancyPass, const ROOMSEED::OccupancyChoices&,
                         const std::function<void()>& onRoom) {
        dlg->SetTimer(2, 2);  // a cycle inside the pass armed it again
        if (onRoom)
            onRoom();
        armedAfterRoom = dlg->timerArmed(2);
        return RunEnd::Finished;
    };
    Open();
    dlg->OnTimer(2);
    EXPECT_FALSE(armedAfterRoom);
}

// Uses the real event loop: timer 0 fires after a second, its cycle arms occupancy for 2 ms, and
// that work's call is awaited for up to 10 s.
TEST_F(Automation, TimersFireThroughTheEventLoop)
{
    Open();
    CheckOnly({Dlg::IDC_OCCUPANCY});
    Start("3");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !recorded.log->calls().empty(); }, 10000));
    EXPECT_EQ(recorded.log->calls().front(), "occupancy(automation)");
    EXPECT_FALSE(dlg->timerArmed(0));
    EXPECT_TRUE(dlg->timerArmed(1));
    EXPECT_EQ(dlg->timerPeriod(1), 180000);
}

// "Post random messages" runs; inside its room steps timer 7 comes due and "Post random text
// messages" runs to its end with a progress window of its own. Cancel on the inner window ends
// only the inner work.
TEST_F(Automation, NestedWorkInsideAnotherOperationsPump)
{
    std::vector<std::string> events;
    int outerSteps = 0;
    bool outerCancelled = false;
    bool innerRanNested = false;
    bool dialogDisabledInside = false, ownerStillDisabledAfterInner = false;
    CProgressDlg* outerWindow = nullptr;

    // The outer fake arms timer 7 with zero delay, so its first PumpMessages call runs the
    // text-message work nested inside this loop.
    work.messages = [&](ROOMSEED::OperationHost& host) {
        events.push_back("outer start");
        auto progress = host.MakeProgress("Posting random messages");
        outerWindow = dynamic_cast<CProgressDlg*>(progress.get());
        progress->Show();
        progress->SetRange(6);
        dlg->SetTimer(7, 0);  // comes due at the next pump
        for (int room = 0; room < 6; ++room) {
            progress->StepIt();
            progress->PumpMessages();
            if (progress->TakeCancelled()) {
                outerCancelled = true;
                break;
            }
            ++outerSteps;
            progress->SetStatus("Posting to " + std::to_string(1200 + room));
            // More than one event means the inner work has already returned, so this samples
            // whether the outer window still keeps the dialog disabled.
            if (room == 0 && events.size() > 1)
                ownerStillDisabledAfterInner = !dlg->isEnabled();
        }
        progress->Close();
        events.push_back("outer end");
        return RunEnd::Finished;
    };
    work.textMessages = [&](ROOMSEED::OperationHost& host) {
        events.push_back("inner start");
        // A busy() value of 2 shows the outer operation is still open around this one.
        innerRanNested = dlg->busy() == 2;
        auto progress = host.MakeProgress("Posting random text messages");
        auto* window = dynamic_cast<CProgressDlg*>(progress.get());
        progress->Show();
        progress->SetRange(100);
        dialogDisabledInside = !dlg->isEnabled();
        QPushButton* cancel = window->control<QPushButton>(CProgressDlg::IDCANCEL);
        int rooms = 0;
        for (; rooms < 100; ++rooms) {
            progress->StepIt();
            progress->PumpMessages();
            if (progress->TakeCancelled())
                break;
            // The click is queued, so the next pump delivers it: rooms 0 to 2 pass, the click is
            // queued at 2, and the pump at 3 takes it, so the loop breaks with rooms at 3.
            if (rooms == 2)
                QTimer::singleShot(0, cancel, [cancel] { cancel->click(); });  // the user presses Cancel
        }
        progress->Close();
        events.push_back("inner cancelled after " + std::to_string(rooms));
        return rooms < 100 ? RunEnd::Cancelled : RunEnd::Finished;
    };
    Open();
    ASSERT_TRUE(dlg->isEnabled());
    // The click returns only after the outer work has finished, so every check below sees the
    // final state.
    dlg->control<QPushButton>(Dlg::IDC_POST_MESSAGES)->click();

    EXPECT_EQ(events, std::vector<std::string>({"outer start", "inner start", "inner cancelled after 3", "outer end"}));
    EXPECT_TRUE(innerRanNested);
    EXPECT_TRUE(dialogDisabledInside);
    EXPECT_TRUE(ownerStillDisabledAfterInner) << "the inner window must not give the dialog back while the outer runs";
    EXPECT_FALSE(outerCancelled) << "Cancel on the inner window reached the outer one";
    EXPECT_EQ(outerSteps, 6);
    EXPECT_NE(outerWindow, nullptr);
    // After both windows have closed, the dialog is enabled again, no operation is counted busy,
    // and timer 7 has been consumed.
    EXPECT_TRUE(dlg->isEnabled());
    EXPECT_EQ(dlg->busy(), 0);
    EXPECT_FALSE(dlg->timerArmed(7));
}

}  // namespace
