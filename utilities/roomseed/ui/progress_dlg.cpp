/*
 * A modeless progress window, made without a parent, that disables a separate owner widget while
 * it is shown. Show disables the owner only if it was enabled and records that; Close, which the
 * destructor also calls, re-enables it only in that case, so on nested windows only the one that
 * disabled the owner gives it back. SetRange sets the range; StepIt processes events, advances the
 * bar, rewrites the percent and returns the old position. Cancel, the close box and Escape only
 * set a flag that TakeCancelled reads and clears, and the window stays until Close. Callers loop
 * over StepIt, PumpMessages and TakeCancelled.
 */
#include "progress_dlg.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <cstdio>

namespace {

// The bar keeps 16 bits of its range.
int BarValue(int32_t n) { return static_cast<int>(static_cast<uint32_t>(n) & 0xFFFFu); }

}  // namespace

// No Qt parent, so disabling the owner does not disable this window's Cancel.
CProgressDlg::CProgressDlg(const std::string& caption, QWidget* owner) : QDialog(nullptr), m_owner(owner)
{
    setObjectName(QStringLiteral("id101"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setModal(false);
    setWindowTitle(QString::fromStdString(caption));

    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("id%1").arg(IDC_STATUS));
    m_status->setTextFormat(Qt::PlainText);
    m_status->setMinimumWidth(fontMetrics().averageCharWidth() * 40);
    // The start text uses a different form from the "N%" that UpdatePercent writes.
    m_percent = new QLabel(QStringLiteral(" 0 %"), this);
    m_percent->setObjectName(QStringLiteral("id%1").arg(IDC_PERCENT));
    m_percent->setTextFormat(Qt::PlainText);
    m_percent->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // The label is wide enough for "100%", so the row does not shift as the percent grows.
    m_percent->setMinimumWidth(fontMetrics().horizontalAdvance(QStringLiteral("100%")) + 4);
    m_bar = new QProgressBar(this);
    m_bar->setObjectName(QStringLiteral("id%1").arg(IDC_PROGRESS));
    m_bar->setTextVisible(false);
    m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_cancel->setObjectName(QStringLiteral("id%1").arg(IDCANCEL));
    // Default, so Enter presses Cancel.
    m_cancel->setDefault(true);

    auto* barRow = new QHBoxLayout;
    barRow->addWidget(m_bar, 1);
    barRow->addWidget(m_percent);
    auto* buttonRow = new QHBoxLayout;
    buttonRow->addStretch(1);
    buttonRow->addWidget(m_cancel);
    buttonRow->addStretch(1);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_status);
    layout->addLayout(barRow);
    layout->addLayout(buttonRow);

    connect(m_cancel, &QAbstractButton::clicked, this, [this] { OnCancel(); });
}

CProgressDlg::~CProgressDlg()
{
    // The owner is given back even when the caller never calls Close.
    Close();
}

QWidget* CProgressDlg::control(int id) const
{
    return findChild<QWidget*>(QStringLiteral("id%1").arg(id));
}

void CProgressDlg::Show()
{
    // The owner and bar are set up on the first Show only; later calls just show the window.
    if (!m_shown) {
        if (m_owner && m_owner->isEnabled()) {
            m_owner->setEnabled(false);
            m_ownerDisabled = true;
        }
        m_bar->setRange(BarValue(m_lower), BarValue(m_upper));
        m_bar->setValue(BarValue(m_lower));
        m_cancel->setVisible(m_cancelVisible);
        m_shown = true;
    }
    show();
}

void CProgressDlg::SetRange(int32_t upper)
{
    m_lower = 0;
    m_upper = upper;
    // Only the bar's copy is cut to 16 bits; m_upper keeps the full value for the percent, so
    // 70000 gives a bar maximum of 4464.
    m_bar->setRange(0, BarValue(upper));
}

int32_t CProgressDlg::StepIt()
{
    // Events are processed first, so a Cancel click queued earlier is already flagged when the
    // caller checks after this step.
    PumpMessages();
    // A negative value, as a bar with no value set can report, counts as the minimum.
    const int32_t previous = m_bar->value() < 0 ? m_bar->minimum() : m_bar->value();
    int next = previous + m_step;
    if (next > m_bar->maximum())
        next = m_bar->minimum();  // the bar starts over, as a stepped bar does past its end
    m_bar->setValue(next);
    // The percent uses the position before wrapping, so the last step of a range still reaches
    // 100%.
    UpdatePercent(previous + m_step);
    return previous;
}

void CProgressDlg::PumpMessages()
{
    // Runs every pending event, including button clicks and zero timers.
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

bool CProgressDlg::TakeCancelled()
{
    // Read and clear, so each press is seen once.
    const bool was = m_cancelled;
    m_cancelled = false;
    return was;
}

void CProgressDlg::SetStatus(const std::string& text)
{
    m_status->setText(QString::fromStdString(text));
}

void CProgressDlg::Close()
{
    // Only the window that disabled the owner enables it again, which keeps an owner disabled by
    // someone else disabled.
    if (m_ownerDisabled) {
        if (m_owner)
            m_owner->setEnabled(true);
        m_ownerDisabled = false;
    }
    hide();
}

void CProgressDlg::OnCancel()
{
    m_cancelled = true;
}

void CProgressDlg::closeEvent(QCloseEvent* event)
{
    // The close box is Cancel: the window stays until the operation ends.
    event->ignore();
    OnCancel();
}

void CProgressDlg::reject()
{
    // Escape lands here; the window stays and only the flag is set.
    OnCancel();
}

void CProgressDlg::UpdatePercent(int32_t position)
{
    // 64-bit, so upper minus lower cannot overflow an int32_t range.
    const int64_t span = static_cast<int64_t>(m_upper) - m_lower;
    if (span <= 0)
        return;  // no range to measure against
    const int64_t percent = (static_cast<int64_t>(position) - m_lower) * 100 / span;
    char text[32];
    // Exactly 100 shows as "100%"; any other value shows modulo 100, so 2 of 3 gives 200 / 3 = 66
    // and shows "66%".
    std::snprintf(text, sizeof text, "%d%c", static_cast<int>(percent == 100 ? 100 : percent % 100), '%');
    const QString shown = QString::fromLatin1(text);
    // The text is set only when it changes, so a step that keeps the same percent does not
    // relabel.
    if (m_percent->text() != shown)
        m_percent->setText(shown);
}
