#pragma once
// Helpers of the kernel-object stand-in; not part of the public interface.
#include "platform/kernel.h"

#include <sys/file.h>

#include <string>

namespace PLATFORM {
namespace kernel {

// The text KernelErrorText gives on this thread, and setting it.
std::string ErrorText();
void SetErrorText(std::string text);
// text + ": " + strerror(error).
std::string WithReason(const std::string& text, int error);

// Opens the kernel object folder (creating it mode 0770 when missing). Refuses a symlink, a
// non-folder and a folder writable by others. -1 with status and the error text set on failure.
int OpenObjectDir(KernelStatus& status);
// Opens the folder's guard file and takes it exclusively; closing the descriptor releases it.
int LockGuard(int dirFd);
bool FlockRetry(int fd, int operation);

}  // namespace kernel
}  // namespace PLATFORM
