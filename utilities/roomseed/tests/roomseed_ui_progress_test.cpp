// The progress window alone: percent text, Cancel, and its owner disabled and enabled again.
#include "progress_dlg.h"

#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QtTest/QTest>
#include <gtest/gtest.h>

#include <memory>

namespace {

// Each test gets a fresh owner widget; the QApplication is made once for the whole suite and
// shared by every test.
class ProgressTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Qt allows one QApplication per process, and the static argc and argv outlive it because
        // QApplication keeps references to them.
        if (!QApplication::instance()) {
            static int argc = 1;
            static char name[] = "roomseed_ui_progress_test";
            static char* argv[] = {name, nullptr};
            new QApplication(argc, argv);  // lives until the process ends
        }
    }

    void SetUp() override { owner.show(); }

    // Both helpers find a control by its numeric id, which the dialog stores as the child's object
    // name "id<number>".
    QString Percent(CProgressDlg& p) { return p.control<QLabel>(CProgressDlg::IDC_PERCENT)->text(); }
    void ClickCancel(CProgressDlg& p) { p.control<QPushButton>(CProgressDlg::IDCANCEL)->click(); }

    QWidget owner;
};

TEST_F(ProgressTest, StartState)
{
    CProgressDlg p("Checking in all rooms", &owner);
    EXPECT_EQ(p.windowTitle(), "Checking in all rooms");
    // The window has no parent; the owner is only kept aside so it can be disabled, so its state
    // cannot spread into the window's controls.
    EXPECT_EQ(p.parentWidget(), nullptr);
    EXPECT_FALSE(p.isModal());
    // The start text is spaced differently from the "N%" form that each step writes.
    EXPECT_EQ(Percent(p), " 0 %");
    EXPECT_EQ(p.control<QLabel>(CProgressDlg::IDC_STATUS)->text(), "");
    ASSERT_NE(p.control<QProgressBar>(CProgressDlg::IDC_PROGRESS), nullptr);
    QPushButton* cancel = p.control<QPushButton>(CProgressDlg::IDCANCEL);
    ASSERT_NE(cancel, nullptr);
    EXPECT_EQ(cancel->text(), "Cancel");
    EXPECT_TRUE(cancel->isDefault());
    EXPECT_TRUE(owner.isEnabled());  // not yet shown

    p.Show();
    EXPECT_TRUE(p.isVisible());
    EXPECT_TRUE(cancel->isVisible());
    EXPECT_FALSE(owner.isEnabled());
    // This holds only because the window is not the owner's child.
    EXPECT_TRUE(cancel->isEnabled()) << "the owner's state must not reach the progress window";
    p.SetStatus("Check in 1201 as <b>Ann</b> Lee");
    EXPECT_EQ(p.control<QLabel>(CProgressDlg::IDC_STATUS)->text(), "Check in 1201 as <b>Ann</b> Lee");
    // Plain text means markup in the status is shown as typed, tags and all.
    EXPECT_EQ(p.control<QLabel>(CProgressDlg::IDC_STATUS)->textFormat(), Qt::PlainText);
}

TEST_F(ProgressTest, PercentTextAfterSteps)
{
    struct Case {
        int32_t range;
        int steps;
        const char* text;
        int32_t previous;  // StepIt's answer on the last step
    };
    // Worked case {3, 2}: the second StepIt returns 1 and the new position 2 gives 2 * 100 / 3 =
    // 66 by integer division; {7, 5} gives 500 / 7 = 71, and {100, 100} reaches exactly 100.
    const Case cases[] = {
        {100, 1, "1%", 0}, {100, 50, "50%", 49}, {100, 99, "99%", 98}, {100, 100, "100%", 99},
        {3, 1, "33%", 0},  {3, 2, "66%", 1},     {3, 3, "100%", 2},    {7, 5, "71%", 4},
        {1, 1, "100%", 0},
    };
    for (const Case& c : cases) {
        CProgressDlg p("Posting Inventory", &owner);
        p.Show();
        p.SetRange(c.range);
        int32_t previous = -1;
        for (int i = 0; i < c.steps; ++i)
            previous = p.StepIt();
        EXPECT_EQ(Percent(p), c.text) << c.range << " / " << c.steps;
        EXPECT_EQ(previous, c.previous) << c.range << " / " << c.steps;
        // No case steps past the bar's maximum, so the bar never wraps and its value equals the
        // number of steps.
        EXPECT_EQ(p.control<QProgressBar>(CProgressDlg::IDC_PROGRESS)->value(), c.steps);
        p.Close();
    }
}

TEST_F(ProgressTest, LargeRangeKeepsSixteenBitsOfTheBar)
{
    CProgressDlg p("Creating rooms if they don't exists.", &owner);
    p.Show();
    p.SetRange(70000);  // 70000 modulo 65536
    // The bar keeps only the low 16 bits: 70000 & 0xFFFF = 4464.
    EXPECT_EQ(p.control<QProgressBar>(CProgressDlg::IDC_PROGRESS)->maximum(), 70000 - 65536);
    p.StepIt();
    // The percent uses the full 32-bit range, not the bar's: 1 * 100 / 70000 = 0.
    EXPECT_EQ(Percent(p), "0%");  // 1 of 70000
}

TEST_F(ProgressTest, StepWithoutRangeLeavesThePercentAlone)
{
    CProgressDlg p("Cancel all wakeups", &owner);
    p.Show();
    p.SetRange(0);
    p.StepIt();
    // With a span of 0 the percent is not computed, so the start text stays.
    EXPECT_EQ(Percent(p), " 0 %");
}

TEST_F(ProgressTest, CancelSetsTheFlagOnceAndTheWindowStays)
{
    CProgressDlg p("Randomize Maid status", &owner);
    p.Show();
    p.SetRange(10);
    EXPECT_FALSE(p.TakeCancelled());

    ClickCancel(p);
    // Cancel only sets a flag, so two presses read the same as one.
    ClickCancel(p);  // a second press before the next step changes nothing
    EXPECT_TRUE(p.isVisible());
    EXPECT_TRUE(p.TakeCancelled());
    EXPECT_FALSE(p.TakeCancelled()) << "reading the flag clears it";

    // The close box and Escape are Cancel too.
    p.close();
    // The close event is ignored, so the window stays shown.
    EXPECT_TRUE(p.isVisible());
    EXPECT_TRUE(p.TakeCancelled());
    QTest::keyClick(&p, Qt::Key_Escape);
    EXPECT_TRUE(p.isVisible());
    EXPECT_TRUE(p.TakeCancelled());
}

TEST_F(ProgressTest, CancelPressedDuringTheStepPump)
{
    CProgressDlg p("Posting random messages", &owner);
    p.Show();
    p.SetRange(5);
    QPushButton* cancel = p.control<QPushButton>(CProgressDlg::IDCANCEL);
    // The zero timer fires only while events are processed; the first StepIt pumps them, so the
    // flag is already set when the loop first checks it and the break comes before rooms is
    // increased.
    QTimer::singleShot(0, cancel, [cancel] { cancel->click(); });
    int rooms = 0;
    for (; rooms < 5; ++rooms) {
        p.StepIt();
        p.PumpMessages();
        if (p.TakeCancelled())
            break;
    }
    EXPECT_EQ(rooms, 0) << "the click queued before the first step ends the loop there";
}

TEST_F(ProgressTest, OwnerEnabledAgain)
{
    struct Case {
        const char* name;
        bool cancel;
        bool destroyWithoutClose;
    };
    // The three endings are Close alone, Cancel then Close, and the destructor alone, which calls
    // Close itself.
    for (const Case c : {Case{"closed", false, false}, Case{"cancelled", true, false}, Case{"destroyed", false, true}}) {
        auto p = std::make_unique<CProgressDlg>("Checking out all rooms", &owner);
        p->Show();
        p->SetRange(2);
        ASSERT_FALSE(owner.isEnabled()) << c.name;
        p->StepIt();
        if (c.cancel) {
            ClickCancel(*p);
            EXPECT_TRUE(p->TakeCancelled());
            // TakeCancelled only reads and clears the flag; it neither hides the window nor gives
            // the owner back.
            EXPECT_FALSE(owner.isEnabled()) << "Cancel alone does not end the window";
        }
        if (!c.destroyWithoutClose) {
            p->Close();
            EXPECT_FALSE(p->isVisible()) << c.name;
        }
        p.reset();
        EXPECT_TRUE(owner.isEnabled()) << c.name;
    }
}

TEST_F(ProgressTest, AnOwnerDisabledBeforeStaysDisabled)
{
    owner.setEnabled(false);
    {
        CProgressDlg p("Randomize EAS", &owner);
        p.Show();
        // Show records that it disabled the owner only when the owner was enabled, so Close has
        // nothing to restore here.
        EXPECT_FALSE(p.ownerDisabled());
        p.Close();
    }
    EXPECT_FALSE(owner.isEnabled());
    owner.setEnabled(true);
}

TEST_F(ProgressTest, NestedWindowsGiveTheOwnerBackOnlyWhenTheOuterGoes)
{
    CProgressDlg outer("Posting random messages", &owner);
    outer.Show();
    {
        CProgressDlg inner("Posting random text messages", &owner);
        inner.Show();
        // The outer window disabled the owner already, so the inner one does not record it and its
        // Close leaves the owner disabled.
        EXPECT_FALSE(inner.ownerDisabled());
        inner.Close();
    }
    EXPECT_FALSE(owner.isEnabled()) << "the outer window still runs";
    outer.Close();
    EXPECT_TRUE(owner.isEnabled());
}

}  // namespace
