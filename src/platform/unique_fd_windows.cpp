// UniqueFd's close on Windows (unique_fd.h keeps <windows.h> out of its users).
#include "platform/unique_fd.h"

#include <windows.h>

namespace mavlin::platform {

void close_native_handle(NativeHandle handle) { CloseHandle(handle); }

}  // namespace mavlin::platform
