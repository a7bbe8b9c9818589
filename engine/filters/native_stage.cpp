#include "engine/filters/native_stage.h"

namespace engine::filters {

NativeStage::~NativeStage() = default;

bool NativeStage::isNative(std::string_view filterName)
{
    return filterName == "nativeeq" || filterName == "nativehue";
}

std::unique_ptr<NativeStage> NativeStage::create(std::string_view filterName, std::string_view, std::string& error)
{
    error = std::string(filterName) + ": not implemented yet";
    return nullptr;
}

const std::vector<AVPixelFormat>& NativeStage::acceptedFormats()
{
    static const std::vector<AVPixelFormat> formats{
        AV_PIX_FMT_YUV420P,  AV_PIX_FMT_YUV422P,  AV_PIX_FMT_YUV444P,  AV_PIX_FMT_YUV410P,
        AV_PIX_FMT_YUV411P,  AV_PIX_FMT_YUV440P,  AV_PIX_FMT_YUVJ420P, AV_PIX_FMT_YUVJ422P,
        AV_PIX_FMT_YUVJ444P, AV_PIX_FMT_YUVJ411P, AV_PIX_FMT_YUVJ440P,
    };
    return formats;
}

int LiveValues::add(std::shared_ptr<std::atomic<int>>) { return 1; }
void LiveValues::remove(int) {}
int LiveValues::read(int, int fallback) { return fallback; }

} // namespace engine::filters
