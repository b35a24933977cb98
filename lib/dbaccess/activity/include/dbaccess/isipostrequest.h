#pragma once
// Forwarding of one inventory posting to inventory server n: one document of "isi-task" with
// task type n and the post id as its reference, then the semaphore "isi-task-" + n.
#include <cstdint>
#include <string>

#include "dbaccess/tasks.h"

namespace DBACCESS {

// "isi-task-" + n: the semaphore of server n's posting worker.
std::string ISITaskSemaphoreName(uint32_t serverNumber);

class ISIPostRequest : public TaskDB {
public:
    ISIPostRequest();
    ISIPostRequest(const ISIPostRequest&) = default;
    ISIPostRequest& operator=(const ISIPostRequest&) = default;
    ~ISIPostRequest() override = default;

    // Queues the posting for server n when its settings ("config" "isi" + n) are enabled, with
    // the server's retry settings, and wakes its worker. 0 written; 3 for every failure (no
    // post id, server disabled or not configured, write failed). One object may post for
    // several servers: each write inserts a further task with the times of the first.
    int Post(uint32_t serverNumber, const std::string& postId);
};

}  // namespace DBACCESS
