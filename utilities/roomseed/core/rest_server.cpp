// placeholder: replaced by the listener
#include "rest_server.h"
namespace ROOMSEED {
void RunRestServer(int32_t) {}
}  // namespace ROOMSEED
