#pragma once
// What roomseed's long operations need of their surroundings. The main dialog supplies the real
// progress dialogs and message boxes; tests supply their own.
#include <cstdint>
#include <memory>
#include <string>

namespace ROOMSEED {

// The modeless progress window of one operation. Shown, it disables its owner; closed or
// destroyed, it enables the owner again when it disabled it.
class Progress {
public:
    virtual ~Progress() = default;
    virtual void Show() = 0;
    // Range 0 .. upper (the bar keeps upper modulo 65,536).
    virtual void SetRange(int32_t upper) = 0;
    // Pumps the thread's events, advances the bar by one step and updates the percent text;
    // returns the bar's previous position.
    virtual int32_t StepIt() = 0;
    virtual void PumpMessages() = 0;
    // The cancel flag, cleared by reading it.
    virtual bool TakeCancelled() = 0;
    // The status line.
    virtual void SetStatus(const std::string& text) = 0;
    virtual void Close() = 0;
};

class OperationHost {
public:
    virtual ~OperationHost() = default;
    // A progress window with the caption and a Cancel button, not yet shown.
    virtual std::unique_ptr<Progress> MakeProgress(const std::string& caption) = 0;
    // A question with Yes and No; true for Yes.
    virtual bool AskYesNo(const std::string& text, const std::string& caption) = 0;
    // Whether the product's service "corvel" runs.
    virtual bool ServiceRunning() = 0;
    // One line about an operation's outcome that the user must see after its progress window
    // has gone (rooms that failed); never blocks.
    virtual void Report(const std::string& line) = 0;
};

// How an operation ended.
enum class RunEnd { NotRun, Finished, Cancelled };

}  // namespace ROOMSEED
