#pragma once
// Message boxes of apiprobe behind an interface, so tests can answer them.
#include <QString>

class QWidget;

class Prompts {
public:
    virtual ~Prompts() = default;
    // A box owned by owner with the caption "Attention", the text shown as plain text, and an OK button.
    virtual void Attention(QWidget* owner, const QString& text) = 0;
};

class MessageBoxPrompts : public Prompts {
public:
    void Attention(QWidget* owner, const QString& text) override;
};
