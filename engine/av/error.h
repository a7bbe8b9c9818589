#pragma once

#include <string>

namespace engine::av {

// The words for an FFmpeg error code. EAGAIN and EOF are flow control and never reach a user.
std::string errorText(int code);

bool isFlowControl(int code);

} // namespace engine::av
