/*
 * Queues an inventory post for one server as a task record and then signals that server's task
 * queue, whose name ISITaskSemaphoreName derives from the server number.
 */
#include "dbaccess/isipostrequest.h"

#include "dbaccess/isisettings.h"

namespace DBACCESS {

// Server 3 gives "isi-task-3".
std::string ISITaskSemaphoreName(uint32_t serverNumber) { return "isi-task-" + std::to_string(serverNumber); }

ISIPostRequest::ISIPostRequest() : TaskDB("isi-task") {}

int ISIPostRequest::Post(uint32_t serverNumber, const std::string& postId) {
    if (postId.empty()) return DB_NO_KEY;
    ISIConfigServer server(serverNumber);
    // A disabled server gets no task and the same status as an empty post id.
    if (!server.enabled.value) return DB_NO_KEY;
    tasktype.Set(static_cast<int32_t>(serverNumber), true);
    taskref = postId;
    maxretries.Set(server.maxattempts.value, true);
    interval.Set(server.interval.value, true);
    // The error text is not passed on; RealWrite logs a driver failure itself.
    std::string error;
    if (RealWrite(error) != DB_OK) return DB_NO_KEY;
    // Signalled only after the task is stored.
    SignalTaskQueue(ISITaskSemaphoreName(serverNumber));
    return DB_OK;
}

}  // namespace DBACCESS
