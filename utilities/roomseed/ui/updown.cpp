/*
 * Builds a spin control from two auto-repeating arrow buttons stacked beside a line edit; each
 * click or arrow key goes through stepBy, which reads the edit's number, clamps it to the range
 * and writes it back.
 */
#include "updown.h"

#include "platform/crt.h"

#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

CUpDown::CUpDown(QWidget* parent) : QWidget(parent)
{
    m_up = new QToolButton(this);
    m_down = new QToolButton(this);
    m_up->setArrowType(Qt::UpArrow);
    m_down->setArrowType(Qt::DownArrow);
    // NoFocus keeps keyboard focus in the buddy while an arrow is clicked, so the Up and Down keys
    // go on working there.
    for (QToolButton* b : {m_up, m_down}) {
        b->setAutoRepeat(true);
        b->setFocusPolicy(Qt::NoFocus);
        b->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
        b->setFixedWidth(16);
    }
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_up);
    layout->addWidget(m_down);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    connect(m_up, &QAbstractButton::clicked, this, [this] { stepBy(1); });
    connect(m_down, &QAbstractButton::clicked, this, [this] { stepBy(-1); });
}

void CUpDown::setRange(int lower, int upper)
{
    // Bounds given in either order are stored sorted: setRange(10, 1) gives the range 1 to 10.
    m_lower = std::min(lower, upper);
    m_upper = std::max(lower, upper);
}

void CUpDown::setBuddy(QLineEdit* buddy)
{
    // The old buddy loses the filter, so its arrow keys no longer step this control.
    if (m_buddy)
        m_buddy->removeEventFilter(this);
    m_buddy = buddy;
    if (m_buddy) {
        m_buddy->installEventFilter(this);
        setFixedHeight(m_buddy->sizeHint().height());
    }
}

void CUpDown::stepBy(int steps)
{
    if (!m_buddy || !isEnabled())
        return;
    // long long keeps current + steps from overflowing at the int limits; text "12abc" reads as
    // 12, so with range 0 to 100 a step up writes "13", while a typed "500" steps to 100.
    const long long current = PLATFORM::Atoi(m_buddy->text().toStdString());
    const long long next = std::clamp<long long>(current + steps, m_lower, m_upper);
    const QString text = QString::number(next);
    if (m_buddy->text() != text)
        m_buddy->setText(text);
}

bool CUpDown::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_buddy && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Up || key == Qt::Key_Down) {
            stepBy(key == Qt::Key_Up ? 1 : -1);
            // Returning true eats the key, so the line edit never sees it; all other keys and
            // events pass on.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}
