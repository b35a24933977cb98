#pragma once
// A small up-down control with a buddy edit: each arrow (or the Up and Down keys in the buddy)
// reads the buddy's number, moves it by one within the range and writes it back. Typed text is
// never clamped; the code reads the edit with the leading-digits conversion.
#include <QWidget>

class QLineEdit;
class QToolButton;

class CUpDown : public QWidget {
    Q_OBJECT

public:
    explicit CUpDown(QWidget* parent = nullptr);

    void setRange(int lower, int upper);
    int lower() const { return m_lower; }
    int upper() const { return m_upper; }
    void setBuddy(QLineEdit* buddy);
    QLineEdit* buddy() const { return m_buddy; }

    // One step up (+1) or down (-1) from the buddy's value, kept within the range.
    void stepBy(int steps);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QLineEdit* m_buddy = nullptr;
    QToolButton* m_up = nullptr;
    QToolButton* m_down = nullptr;
    int m_lower = 0;
    int m_upper = 100;
};
