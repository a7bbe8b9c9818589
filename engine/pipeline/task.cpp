// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/pipeline/task.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <pthread.h>
#include <thread>

#include "engine/analysis/loudness.h"
#include "engine/capture/capture_input.h"
#include "engine/pipeline/encode_sink.h"
#include "engine/pipeline/progress.h"
#include "engine/pipeline/source_stage.h"
#include "engine/pipeline/split_encode.h"
#include "engine/util/c_locale.h"

namespace engine::pipeline {

namespace {

using Clock = std::chrono::steady_clock;

// Checks made before anything is opened, shared by setup() and validateTask(): at least one input,
// several inputs only when they are joined or are all capture devices, and then the output target
// checked against the list of every input file.
bool prepare(const TaskPlan& plan, std::string& error)
{
    if (plan.inputs.empty()) {
        error = "The task has no input";
        return false;
    }
    // Capture devices are the exception: a screen and its sound are recorded side by side.
    const bool devices = std::all_of(plan.inputs.begin(), plan.inputs.end(), [](const TaskInput& in) {
        return capture::isCaptureFormat(in.spec.formatName);
    });
    if (plan.inputs.size() > 1 && !plan.output.join && !devices) {
        error = "A task with several inputs must join them (Join)";
        return false;
    }
    std::vector<std::string> files;
    for (const auto& in : plan.inputs)
        files.push_back(in.file);
    return output::checkTarget(plan.output.file, files, error);
}

// "3:00" or "1:02:03"; "0.01 s" under a minute when `seconds`.
std::string lengthText(int64_t us, bool seconds)
{
    // A 32-byte buffer covers both forms: for 45,250,000 µs with `seconds` the text is "45.25 s",
    // for 180,000,000 µs it is "3:00", and for 3,723,000,000 µs it is 3723 s, which gives
    // "1:02:03".
    char text[32];
    if (seconds && us < 60'000'000) {
        std::snprintf(text, sizeof text, "%.2f s", double(us) / 1e6);
        return text;
    }
    const int64_t s = us / 1'000'000;
    if (s < 3600)
        std::snprintf(text, sizeof text, "%lld:%02lld", (long long)(s / 60), (long long)(s % 60));
    else
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", (long long)(s / 3600),
                      (long long)(s / 60 % 60), (long long)(s % 60));
    return text;
}

// Joins the source thread on every way out of the sink loop, a throwing callback included: a thread
// left joinable would end the program.
class SourceThread {
public:
    // The thread holds `source` and `queue` by reference, so both must outlive it; the
    // destructor's join() ensures that. An exception thrown by the source is turned into its own
    // failure text, and the queue is aborted so the loop popping from it ends.
    SourceThread(SourceStage& source, FrameQueue& queue) : m_queue(queue)
    {
        m_thread = std::thread([&source, &queue] {
            pthread_setname_np(pthread_self(), "wl-source");
            util::CNumericLocale numbers;
            try {
                source.run(queue);
            } catch (const std::exception& e) {
                source.fail(std::string("The conversion failed: ") + e.what());
                queue.abort();
            }
        });
    }
    ~SourceThread() { join(); }
    SourceThread(const SourceThread&) = delete;
    SourceThread& operator=(const SourceThread&) = delete;
    // Can be called more than once: run() and normalizeGain() join explicitly before reading the
    // source's error, and the destructor's call then returns at once.
    void join()
    {
        if (!m_thread.joinable())
            return;
        m_queue.abort(); // the source may be waiting to push
        m_thread.join();
    }

private:
    FrameQueue& m_queue;
    std::thread m_thread;
};

// One conversion from plan to committed file: setup() opens the source and sink, run() pumps
// decoded frames from the source thread through `m_queue` to the sink or to `m_split`, and
// finish() completes the output. The plan, callbacks and control are held by reference and must
// outlive the task.
class Task {
public:
    Task(const TaskPlan& plan, const TaskCallbacks& callbacks, RunControl& control)
        : m_plan(plan), m_callbacks(callbacks), m_control(control),
          m_source(plan.inputs, plan.index, control), m_sink(plan.output),
          m_queue(kFrameQueueItems, kConvertQueueBytes)
    {
    }
    bool run(std::string& error);
    std::shared_ptr<const analysis::LoudnessMeter> loudness() const { return m_meter; }
    FailureCause cause() const { return m_cause; }
    const std::string& warning() const { return m_warning; }

private:
    bool setup(std::string& error);
    bool normalizeGain(const AVCodecContext& encoder, double volume, int64_t maxSamples, double& gainDb,
                       std::string& error);
    bool finish(std::string& error);
    std::string nothingDecodedText() const;
    std::string shortOutputText(int64_t doneUs) const;
    void report(bool final);

    const TaskPlan& m_plan;
    const TaskCallbacks& m_callbacks;
    RunControl& m_control;
    SourceStage m_source;
    EncodeSink m_sink;
    std::unique_ptr<SplitEncoder> m_split; // set when the audio is encoded on several cores
    FrameQueue m_queue;
    std::shared_ptr<analysis::LoudnessMeter> m_meter;
    int64_t m_totalUs = 0;
    std::string m_warning;
    // `m_started` feeds the elapsed time in progress; `m_lastReport` starts at the clock's epoch,
    // so the first report passes the 100 ms throttle.
    Clock::time_point m_started = Clock::now();
    Clock::time_point m_lastReport{};
    // Stays Other unless a step below names a more specific cause; runTask reads it only after a
    // failed run.
    FailureCause m_cause = FailureCause::Other;
};

// The order matters: the audio encoder must be open before the volume, normalisation gain and
// audio target can be set from it, and splitting is decided before openFile() because
// prepareFile() sets muxer options the file needs when it opens.
bool Task::setup(std::string& error)
{
    if (!prepare(m_plan, error) || !m_sink.prepare(error))
        return false;
    const options::OutputSpec& spec = m_plan.output.spec;
    StreamChoice choice;
    choice.wantAudio = m_sink.wantsAudio();
    choice.wantVideo = m_sink.wantsVideo();
    // A thread count in the output options takes precedence over the plan's default.
    const int videoThreads = spec.threads.value_or(m_plan.videoThreads);
    choice.videoThreads = videoThreads;
    choice.maps = &spec.maps;
    // A start given with the output options trims the (single) input the same way.
    const std::optional<int64_t> outputStart = m_plan.output.join ? std::nullopt : spec.startUs;
    if (!m_source.open(choice, outputStart, error)) {
        m_cause = FailureCause::SourceUnreadable;
        return false;
    }
    m_totalUs = m_source.totalUs();
    // The length used for progress is capped by an output duration: a 10-minute source with a
    // 3-minute duration gives 3 minutes, and a source of unknown length (0) takes the duration
    // outright.
    if (spec.durationUs && (m_totalUs == 0 || *spec.durationUs < m_totalUs))
        m_totalUs = *spec.durationUs;

    const InputReader& first = m_source.first();
    if (first.hasAudio()) {
        if (!m_sink.openAudio(*first.audioDecoder(), error))
            return false;
        const AVCodecContext& enc = *m_sink.audioEncoder();
        // Duration in encoder samples, -1 meaning no limit: 2,000,000 µs at 44100 Hz gives 88200
        // samples.
        const int64_t maxSamples =
            spec.durationUs ? av_rescale(*spec.durationUs, enc.sample_rate, AV_TIME_BASE) : -1;
        // Volume is given in 256ths: 512 gives a factor of 2.0, and no volume gives 1.0.
        double volume = spec.volume ? *spec.volume / 256.0 : 1.0;
        if (m_plan.output.normalizeLufs) {
            double gainDb = 0;
            if (!normalizeGain(enc, volume, maxSamples, gainDb, error))
                return false;
            // The first pass measured the audio with `volume` already applied, so its gain in dB
            // is converted to a linear factor and multiplied in: -6 dB gives about 0.501.
            volume *= std::pow(10.0, gainDb / 20.0);
        }
        if (!m_source.setAudioTarget(enc, volume, maxSamples, error))
            return false;
        if (m_plan.output.measureLoudness) {
            // Unlike the normalisation pass, this meter reads the sample peak, measuring the audio
            // as the encoder receives it.
            m_meter = std::make_shared<analysis::LoudnessMeter>();
            if (!m_meter->init(enc.ch_layout.nb_channels, enc.sample_rate,
                               analysis::LoudnessMeter::Peak::Sample, error))
                return false;
            m_source.setAudioMeter(m_meter.get());
        }
    }
    if (first.hasVideo()) {
        VideoTarget target;
        target.formats = m_sink.videoFormats(error);
        // videoFormats() reports failure through `error` alone, not through a return value.
        if (!error.empty())
            return false;
        target.filter = spec.videoFilter;
        if (spec.frameRate)
            target.frameRate = AVRational{spec.frameRate->num, spec.frameRate->den};
        target.size = spec.size;
        target.threads = videoThreads;
        // The hook is passed on only when the plan asks for it and a callback exists.
        if (m_plan.output.videoInputHook && m_callbacks.hook)
            target.hook = m_callbacks.hook;
        target.hookBitsPerPixel = m_plan.output.hookBitsPerPixel;
        if (!m_source.setVideoTarget(target, spec.durationUs, error))
            return false;
        filters::VideoParams picture = m_source.videoOutput();
        picture.frameRate = target.frameRate ? *target.frameRate : first.videoFrameRate();
        if (!m_sink.openVideo(picture, videoThreads, error))
            return false;
    }
    // Neither stream produced an encoder. Cover art (an attached picture) is not counted as video
    // when naming what the file lacks.
    if (!m_sink.audioEncoder() && !m_sink.videoEncoder()) {
        // Name what is missing: a video-only file converted to a sound format lacks audio.
        const options::InputSpec& in = m_plan.inputs.front().spec;
        const bool videoWanted = choice.wantVideo && !in.noVideo;
        const bool audioWanted = choice.wantAudio && !in.noAudio;
        bool fileHasAudio = false, fileHasVideo = false;
        for (unsigned i = 0; i < first.format()->nb_streams; ++i) {
            const AVStream& st = *first.format()->streams[i];
            fileHasAudio |= st.codecpar->codec_type == AVMEDIA_TYPE_AUDIO;
            fileHasVideo |= st.codecpar->codec_type == AVMEDIA_TYPE_VIDEO &&
                            !(st.disposition & AV_DISPOSITION_ATTACHED_PIC);
        }
        // When video was not wanted and the file has no audio, the audio is what is missing; when
        // audio was not wanted and the file has no video, the video is; otherwise both are named.
        const char* missing = !videoWanted && !fileHasAudio   ? "no audio stream"
                              : !audioWanted && !fileHasVideo ? "no video stream"
                                                              : "no audio or video stream";
        m_cause = !videoWanted && !fileHasAudio   ? FailureCause::NoAudio
                  : !audioWanted && !fileHasVideo ? FailureCause::NoVideo
                                                  : FailureCause::NoStream;
        error = "\"" + first.file() + "\" has " + missing + " to convert";
        return false;
    }
    // Level tags describe one whole source at its own level: a join, a cut or another volume makes
    // them wrong. A few milliseconds short of the container's length is no cut.
    bool levelChanged = m_plan.output.dropLevelTags || m_plan.inputs.size() > 1 ||
                        spec.volume.value_or(256) != 256 || spec.startUs.value_or(0) > 0;
    for (const TaskInput& input : m_plan.inputs)
        levelChanged =
            levelChanged || input.spec.startUs.value_or(0) > 0 || input.spec.durationUs.has_value();
    // 50,000 µs is the tolerance: a duration of 180.00 s on a 180.03 s source is no cut, but 179.9
    // s is; a source of unknown length always counts as changed.
    if (spec.durationUs)
        levelChanged =
            levelChanged || m_source.totalUs() <= 0 || *spec.durationUs + 50000 < m_source.totalUs();
    m_sink.setDropLevelTags(levelChanged);
    // Splitting needs the opened audio encoder and the knowledge of whether there is a video
    // encoder; once chosen, the sink is told not to encode the audio itself.
    if (m_sink.audioEncoder() && shouldSplit(m_plan, *m_sink.audioEncoder(), m_sink.videoEncoder() != nullptr,
                                             *m_sink.format(), m_totalUs)) {
        m_split = std::make_unique<SplitEncoder>(m_plan.output, m_sink, m_control, m_plan.splitWorkers,
                                                 splitCodecFor(*m_sink.audioEncoder(), *m_sink.format()));
        m_split->prepareFile();
        m_sink.setAudioEncodedElsewhere();
        if (m_callbacks.split)
            m_callbacks.split(m_plan.splitWorkers);
    }
    // The file is opened last, carrying the first input's metadata.
    return m_sink.openFile(first.format()->metadata, error);
}

// The first pass of a normalised task: the audio exactly as the encoder would get it (same rate,
// channels, volume and length), measured and dropped. False with `error` empty when the run was stopped.
bool Task::normalizeGain(const AVCodecContext& encoder, double volume, int64_t maxSamples, double& gainDb,
                         std::string& error)
{
    const options::OutputSpec& spec = m_plan.output.spec;
    // A separate source over the same inputs, audio only, with the same start, so the measured
    // audio matches what the real pass will encode.
    SourceStage pass(m_plan.inputs, m_plan.index, m_control);
    StreamChoice choice;
    choice.wantAudio = true;
    choice.wantVideo = false;
    choice.maps = &spec.maps;
    const std::optional<int64_t> outputStart = m_plan.output.join ? std::nullopt : spec.startUs;
    analysis::LoudnessMeter meter;
    if (!pass.open(choice, outputStart, error) || !pass.setAudioTarget(encoder, volume, maxSamples, error) ||
        !meter.init(encoder.ch_layout.nb_channels, encoder.sample_rate, analysis::LoudnessMeter::Peak::True,
                    error))
        return false;
    FrameQueue queue(kFrameQueueItems, kConvertQueueBytes);
    {
        SourceThread thread(pass, queue);
        while (auto item = queue.pop()) {
            // A false return means a stop; leaving the loop is enough, because join() aborts the
            // queue so the source thread stops too.
            if (!m_control.waitWhilePaused())
                break;
            for (const av::FramePtr& frame : item->frames)
                meter.add(*frame);
        }
        thread.join();
    }
    // A source error is checked before the stop, so a failed read reports its own text and cause;
    // a plain stop returns false with `error` empty.
    if (!pass.error().empty()) {
        error = pass.error();
        m_cause = FailureCause::SourceUnreadable;
        return false;
    }
    if (m_control.stopped())
        return false;
    meter.finish();
    // Silence has no loudness to bring anywhere: it stays as it is. The ceiling is aimed half a dB
    // under -1 dBTP: the measure oversamples four times, and meters that oversample further read the
    // inter-sample peaks of sharp transients up to a few tenths of a dB higher.
    gainDb = meter.integratedLufs() ? analysis::normalizeGainDb(*meter.integratedLufs(), meter.truePeak(),
                                                                *m_plan.output.normalizeLufs, -1.5)
                                    : 0.0;
    return true;
}

// Throttled to once per 100 ms unless `final`. While splitting, the encoded time comes from
// `m_split`, since the sink does not encode the audio.
void Task::report(bool final)
{
    if (!m_callbacks.progress)
        return;
    const auto now = Clock::now();
    if (!final && now - m_lastReport < std::chrono::milliseconds(100))
        return;
    m_lastReport = now;
    ProgressState state;
    state.taskIndex = m_plan.index;
    state.fileIndex = m_source.fileIndex();
    state.frames = m_sink.frames();
    state.elapsedSeconds = std::chrono::duration<double>(now - m_started).count();
    state.quality = m_sink.quality();
    state.bytesWritten = m_sink.bytesWritten();
    state.doneUs = m_split ? m_split->doneUs() : m_sink.doneUs();
    state.totalUs = m_totalUs;
    m_callbacks.progress(makeProgress(state, final));
}

std::string Task::nothingDecodedText() const
{
    std::string names;
    // Names are listed quoted and comma-separated, such as "a.wav", "b.wav"; the hint about the
    // start is added when either the output or any input set one.
    for (const TaskInput& input : m_plan.inputs)
        names += (names.empty() ? "\"" : ", \"") + input.file + "\"";
    bool startGiven = m_plan.output.spec.startUs.value_or(0) > 0;
    for (const TaskInput& input : m_plan.inputs)
        startGiven = startGiven || input.spec.startUs.value_or(0) > 0;
    return "Nothing could be decoded from " + names +
           (startGiven ? " from the asked start on; the start may lie past the end" : "");
}

// A damaged file may decode to a fraction of the length its container states, the decoders
// skipping what they cannot read as the ffmpeg tool does: the output is kept, but not passed off as
// the whole source. A stated length that is only a guess from the bit rate says nothing; small
// differences (a video's sound ending a little early) are no damage, and neither is an input ended
// early on purpose (finish()).
std::string Task::shortOutputText(int64_t doneUs) const
{
    // No warning when the length is unknown, the run was ended early through finish(), an input is
    // a capture device, or the stated length was only guessed.
    if (m_totalUs <= 0 || m_control.finishing())
        return {};
    for (const TaskInput& input : m_plan.inputs)
        if (capture::isCaptureFormat(input.spec.formatName))
            return {};
    if (m_source.lengthGuessed())
        return {};
    // The allowed shortfall is the larger of 1 s and a tenth of the length: for 60 s, 6 s may be
    // missing, so 50 s decoded gives "only 50.00 s of 1:00 could be decoded".
    const int64_t shortfall = m_totalUs - doneUs;
    if (shortfall <= std::max<int64_t>(1'000'000, m_totalUs / 10))
        return {};
    return "only " + lengthText(std::max<int64_t>(0, doneUs), true) + " of " + lengthText(m_totalUs, false) +
           " could be decoded";
}

bool Task::finish(std::string& error)
{
    if (m_sink.framesSent() == 0) {
        // An output without a single frame is no conversion, whatever else went right.
        error = nothingDecodedText();
        m_cause = FailureCause::NothingDecoded;
        return false;
    }
    // Order matters: the split encoder muxes its pieces while the file is still open, the sink
    // then closes the file, and only after that can fixFile() rewrite the header on the temporary
    // path.
    if ((m_split && !m_split->finish(error)) || !m_sink.finish(error) ||
        (m_split && !m_split->fixFile(m_sink.tempPath(), error)))
        return false;
    if (m_meter)
        m_meter->finish();
    m_warning = shortOutputText(m_split ? m_split->doneUs() : m_sink.doneUs());
    if (m_callbacks.outputWritten) {
        OutputWrittenInfo info;
        info.taskIndex = m_plan.index;
        info.loudness = m_meter;
        info.tempFile = m_sink.tempPath();
        info.outputFile = m_plan.output.file;
        std::string why;
        // The callback may veto the output; its own reason is used when it gives one.
        if (!m_callbacks.outputWritten(info, why)) {
            error = why.empty() ? "Cannot finish \"" + m_plan.output.file + "\"" : why;
            return false;
        }
    }
    // A stop that came while the output was being finished still cancels it: only a run that was
    // not stopped puts its file in place.
    if (m_control.stopped() || !m_sink.commit(error))
        return false;
    report(true);
    return true;
}

// Workers start before the source thread, so the first dispatched pieces have threads to take
// them. Each queue item holds frames of one kind; the video flag routes them.
bool Task::run(std::string& error)
{
    if (!setup(error))
        return false;
    std::string sinkError;
    bool stopped = false;
    if (m_split)
        m_split->start();
    {
        SourceThread thread(m_source, m_queue);
        while (auto item = m_queue.pop()) {
            if (!m_control.waitWhilePaused())
                break;
            bool written = true;
            for (av::FramePtr& frame : item->frames) {
                if (m_split && !item->video) {
                    // Audio frames handed to `m_split` bypass the sink's write(), so the sink is
                    // told of each one here.
                    m_sink.countAudioFrame();
                    written = m_split->add(std::move(frame), sinkError);
                } else {
                    written = m_sink.write(item->video, frame.get(), sinkError);
                }
                if (!written)
                    break;
            }
            if (!written)
                break;
            report(false);
        }
        // The stop is read before join() and checked again afterwards, so a stop arriving at
        // either moment ends the run without finishing the file.
        stopped = m_control.stopped();
        thread.join();
    }
    // A sink error takes precedence over a source error, and only a source error sets
    // SourceUnreadable.
    if (!sinkError.empty() || !m_source.error().empty()) {
        error = sinkError.empty() ? m_source.error() : sinkError;
        if (sinkError.empty())
            m_cause = FailureCause::SourceUnreadable;
        return false;
    }
    if (stopped || m_control.stopped())
        return false;
    return finish(error);
}

} // namespace

// Checks a plan without decoding anything: opening the muxer and choosing encoders catches
// unusable formats early, and then the options that cannot work together are rejected.
bool validateTask(const TaskPlan& plan, std::string& error)
{
    if (!prepare(plan, error))
        return false;
    av::OutputFormatPtr muxer;
    EncoderChoices choices;
    if (!openMuxer(plan.output, muxer, error) ||
        !chooseEncoders(plan.output, *muxer->oformat, choices, error))
        return false;
    const options::OutputSpec& spec = plan.output.spec;
    if (!spec.audioFilter.empty()) {
        error = "Audio filter graphs (option -af) are not supported; use -vol for the volume";
        return false;
    }
    if (spec.startUs && plan.output.join) {
        error = "A joined task takes its start times with each input's options, not with the output's";
        return false;
    }
    // Written as a negated range test so that a NaN target, which fails both comparisons, is
    // rejected too.
    if (plan.output.normalizeLufs &&
        !(*plan.output.normalizeLufs >= -70.0 && *plan.output.normalizeLufs <= 0.0)) {
        error = "The loudness target must lie between -70 and 0 LUFS";
        return false;
    }
    if (plan.output.hookBitsPerPixel != 24 && plan.output.hookBitsPerPixel != 32) {
        error = "The hook picture must have 24 or 32 bits per pixel";
        return false;
    }
    if (!spec.videoFilter.empty()) {
        // The graph is only parsed here, to reject a malformed filter before any file is opened.
        filters::SplitGraph graph;
        if (!filters::splitGraph(spec.videoFilter, graph, error))
            return false;
    }
    return true;
}

// Each out-pointer may be null. Loudness and warning are filled only on success, and the cause is
// Other on success, otherwise whatever the task recorded.
bool runTask(const TaskPlan& plan, const TaskCallbacks& callbacks, RunControl& control, std::string& error,
             std::shared_ptr<const analysis::LoudnessMeter>* loudness, std::string* warning,
             FailureCause* cause)
{
    Task task(plan, callbacks, control);
    const bool finished = task.run(error);
    if (finished && loudness)
        *loudness = task.loudness();
    if (finished && warning)
        *warning = task.warning();
    if (cause)
        *cause = finished ? FailureCause::Other : task.cause();
    return finished;
}

} // namespace engine::pipeline
