/*
 * Builds the Randomize Occupancy window: eleven check boxes in a grid plus OK and Cancel, each
 * named "id" with its control number so control() can find it. OK reads the boxes into
 * OccupancyChoices and runs the pass given at construction at once, inside the dialog's event
 * loop; an exception is caught and passed to the host's Report. While the pass runs, m_passRunning
 * turns away a second OK, the close box, Cancel and Escape. After the pass the dialog accepts
 * unless the pass ended Cancelled.
 */
#include "occupancy_dlg.h"

#include "program_icon.h"
#include "room_frame.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include <exception>

COccupancyDlg::COccupancyDlg(ROOMSEED::OperationHost& host, Pass pass, QWidget* parent)
    : QDialog(parent), m_host(host), m_pass(std::move(pass))
{
    setObjectName(QStringLiteral("id106"));
    setWindowTitle(QStringLiteral("Randomize Occupancy"));
    setWindowIcon(ProgramIcon());
    // Blocks its parent only: the pass's progress window must take its Cancel.
    setWindowModality(Qt::WindowModal);

    // The third field is each box's starting check state.
    const struct {
        const char* caption;
        int id;
        bool checked;
    } boxes[] = {
        {"Set departure date", IDC_DEPARTURE_DATE, true}, {"Set arrival date", IDC_ARRIVAL_DATE, false},
        {"Set guest ID", IDC_GUEST_ID, false},            {"Random group", IDC_GROUP, true},
        {"Randomize DND", IDC_DND, true},                 {"Randomize VIP", IDC_VIP, true},
        {"Randomize maid status", IDC_MAID_STATUS, true}, {"Create name recording", IDC_NAME_RECORDING, false},
        {"Create greeting", IDC_GREETING, false},         {"Random voice message", IDC_VOICE_MESSAGE, false},
        {"Random text message", IDC_TEXT_MESSAGE, false},
    };
    auto* grid = new QGridLayout;
    int row = 0;
    for (const auto& b : boxes) {
        auto* box = new QCheckBox(QString::fromLatin1(b.caption), this);
        box->setObjectName(QStringLiteral("id%1").arg(b.id));
        box->setChecked(b.checked);
        // Six boxes per column: indices 0 to 5 fill column 0, and index 10, the eleventh box,
        // lands at row 4 of column 1.
        grid->addWidget(box, row % 6, row / 6);
        ++row;
    }

    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("id%1").arg(IDOK));
    ok->setDefault(true);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("id%1").arg(IDCANCEL));
    // Cancel is not auto-default, so Enter still goes to OK.
    cancel->setAutoDefault(false);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addSpacing(8);
    layout->addLayout(buttons);

    connect(ok, &QAbstractButton::clicked, this, [this] { OnOK(); });
    connect(cancel, &QAbstractButton::clicked, this, [this] { reject(); });
}

QWidget* COccupancyDlg::control(int id) const
{
    // Returns nullptr when no child has that id.
    return findChild<QWidget*>(QStringLiteral("id%1").arg(id));
}

bool COccupancyDlg::Checked(int id) const
{
    const auto* box = control<QCheckBox>(id);
    // A missing box reads as unchecked.
    return box && box->isChecked();
}

ROOMSEED::OccupancyChoices COccupancyDlg::Choices() const
{
    ROOMSEED::OccupancyChoices c;
    c.departureDate = Checked(IDC_DEPARTURE_DATE);
    c.nameRecording = Checked(IDC_NAME_RECORDING);
    c.greeting = Checked(IDC_GREETING);
    c.guestId = Checked(IDC_GUEST_ID);
    c.dnd = Checked(IDC_DND);
    c.vip = Checked(IDC_VIP);
    c.maidStatus = Checked(IDC_MAID_STATUS);
    c.voiceMessage = Checked(IDC_VOICE_MESSAGE);
    c.textMessage = Checked(IDC_TEXT_MESSAGE);
    c.group = Checked(IDC_GROUP);
    c.arrivalDate = Checked(IDC_ARRIVAL_DATE);
    return c;
}

void COccupancyDlg::OnOK()
{
    // The pass processes events through its progress window, so a second OK click can arrive while
    // it runs.
    if (m_passRunning)
        return;
    m_passRunning = true;
    ROOMSEED::RunEnd end = ROOMSEED::RunEnd::NotRun;
    // The pass runs inside this dialog's event loop: a failure must not leave it through Qt.
    try {
        // With no pass set, end stays NotRun, and the dialog still accepts.
        if (m_pass)
            end = m_pass(m_host, ROOMSEED::OccupancyPass::Dialog, Choices(), {});
    } catch (const std::exception& e) {
        m_host.Report(ROOMSEED::ShownError(std::string(e.what())));
    } catch (...) {
        m_host.Report("The operation ended with an unknown failure.");
    }
    m_passRunning = false;
    // A cancelled pass leaves the dialog open with its choices as they were.
    if (end != ROOMSEED::RunEnd::Cancelled)
        accept();
}

void COccupancyDlg::closeEvent(QCloseEvent* event)
{
    // Closing while the pass runs is ignored; otherwise the normal close applies.
    if (m_passRunning)
        event->ignore();
    else
        QDialog::closeEvent(event);
}

void COccupancyDlg::reject()
{
    // Both the Cancel button and Escape come here, and both are ignored mid-pass.
    if (!m_passRunning)
        QDialog::reject();
}
