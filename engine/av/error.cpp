#include "engine/av/error.h"

extern "C" {
#include <libavutil/error.h>
}

namespace engine::av {

std::string errorText(int code)
{
    char buf[AV_ERROR_MAX_STRING_SIZE] = {};
    if (av_strerror(code, buf, sizeof buf) < 0)
        return "unknown error " + std::to_string(code);
    return buf;
}

bool isFlowControl(int code)
{
    return code == AVERROR(EAGAIN) || code == AVERROR_EOF;
}

} // namespace engine::av
