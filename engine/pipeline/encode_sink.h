// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The encode and mux end of a task: the output's muxer and encoders, its file under a temporary
// name, and the last steps that put the file in place. Fed frames by one thread (the task's sink
// thread); a recording or a conversion alike puts a source in front of it.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/av/ptr.h"
#include "engine/filters/graph.h"
#include "engine/options/encoder_names.h"
#include "engine/output/output_file.h"
#include "engine/pipeline/task.h"

namespace engine::pipeline {

// Opens the muxer the output asks for (by -f or by the file's name). False with `error` in words.
bool openMuxer(const TaskOutput& output, av::OutputFormatPtr& muxer, std::string& error);

// The encoders an output takes and whether its options apply to them: what can be told before
// any input is read. Shared by the check before a run and by the run itself.
struct EncoderChoices {
    options::EncoderChoice audio;
    options::EncoderChoice video;
};
bool chooseEncoders(const TaskOutput& output, const AVOutputFormat& format, EncoderChoices& choices,
                    std::string& error);

class EncodeSink {
public:
    explicit EncodeSink(const TaskOutput& output);
    ~EncodeSink();
    EncodeSink(const EncodeSink&) = delete;
    EncodeSink& operator=(const EncodeSink&) = delete;

    // Opens the muxer and chooses the encoders.
    bool prepare(std::string& error);
    bool wantsAudio() const { return m_choices.audio.codec != nullptr; }
    bool wantsVideo() const { return m_choices.video.codec != nullptr; }

    bool openAudio(const AVCodecContext& decoder, std::string& error);
    // The pixel formats the video encoder takes, for the end of the filter chain.
    std::vector<AVPixelFormat> videoFormats(std::string& error) const;
    // `picture` is what the filter chain hands out; its time base is the one of the frames to come.
    bool openVideo(const filters::VideoParams& picture, int threads, std::string& error);
    const AVCodecContext* audioEncoder() const { return m_audioEnc.get(); }
    const AVOutputFormat* format() const { return m_muxer ? m_muxer->oformat : nullptr; }

    // For a task whose audio is encoded elsewhere (on several encoders at once): another encoder set
    // up exactly as the sink's own; packets in its time base written in order; frames counted for
    // progress. The sink's own audio encoder then only describes the stream.
    bool openAudioInstance(av::CodecContextPtr& encoder, std::string& error) const;
    void setAudioEncodedElsewhere() { m_audioElsewhere = true; }
    // The sink's own audio encoder, to encode with elsewhere while the sink keeps it. Only for an
    // encoder whose frames stand alone and that is never flushed: the stream's description (time
    // base, header, extradata) then stays as it was opened.
    AVCodecContext* lendAudioEncoder() { return m_audioEnc.get(); }
    void countAudioFrame()
    {
        ++m_frames;
        ++m_framesSent;
    }
    bool writeAudioPacket(AVPacket* packet, std::string& error);
    // An option for the muxer beside the output's own, before openFile().
    void addMuxerOption(const std::string& name, const std::string& value);
    const AVCodecContext* videoEncoder() const { return m_videoEnc.get(); }

    // Adds the streams, the metadata (the source's, then the output's own) and writes the header of
    // the file under its temporary name.
    bool openFile(const AVDictionary* sourceMetadata, std::string& error);
    // The source's level tags (ReplayGain, R128 gains) stay out of the file's metadata.
    void setDropLevelTags(bool drop) { m_dropLevelTags = drop; }

    // Encodes one frame (null: flush that encoder) and writes what comes out.
    bool write(bool video, AVFrame* frame, std::string& error);
    // Flushes the encoders, writes the trailer and closes the file, still under its temporary name.
    bool finish(std::string& error);
    const std::string& tempPath() const { return m_file.tempPath(); }
    // Puts the finished file in place of the output's name.
    bool commit(std::string& error) { return m_file.commit(error, m_output.modifiedTime); }

    int64_t framesSent() const { return m_framesSent; }
    int64_t frames() const { return m_frames; }
    int64_t doneUs() const { return m_doneUs; }
    double quality() const { return m_quality; }
    int64_t bytesWritten() const;

private:
    const TaskOutput& m_output;
    av::OutputFormatPtr m_muxer;
    EncoderChoices m_choices;
    output::OutputFile m_file;
    av::CodecContextPtr m_audioEnc, m_videoEnc;
    av::CodecContextPtr m_audioSource; // the decoder's sample rate, layout and format, for openAudioInstance
    std::vector<std::pair<std::string, std::string>> m_extraMuxerOptions;
    bool m_audioElsewhere = false;
    AVStream* m_audioStream = nullptr;
    AVStream* m_videoStream = nullptr;
    AVRational m_videoInTimeBase{1, 25};
    int64_t m_lastVideoPts = AV_NOPTS_VALUE;
    int64_t m_frames = 0;
    int64_t m_framesSent = 0; // audio and video frames given to the encoders
    int64_t m_doneUs = 0;
    int64_t m_finalBytes = 0; // the size once the file is closed
    double m_quality = 0;
    bool m_dropLevelTags = false;
};

} // namespace engine::pipeline
