#pragma once
// Work on a mailbox for the product's mailbox task scheduler: one document of "tasksmailbox"
// of task type 1. The queue has no semaphore; the scheduler finds the task by its times.
#include <cstdint>
#include <string>

#include "dbaccess/tasks.h"

namespace DBACCESS {

class MailboxPostRequest : public TaskDB {
public:
    // A task for the mailbox (none when empty), "scheduled" and "start" the delay in minutes
    // from now; a negative delay sets neither (the write then schedules it for its own time).
    // No database access.
    MailboxPostRequest(const std::string& mailboxNumber, int32_t delayMinutes);
    MailboxPostRequest(const MailboxPostRequest&) = default;
    MailboxPostRequest& operator=(const MailboxPostRequest&) = default;
    ~MailboxPostRequest() override = default;

    // The shared fields, "tasktype" with default 1.
    void Init() override;
    // 3 without a mailbox (nothing written); a new task gets "expire" 24 hours ahead unless
    // set. Else the result of RealWrite (0, -46, -50). No semaphore.
    int Write(std::string& error) override;
};

}  // namespace DBACCESS
