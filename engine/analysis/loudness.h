// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// EBU R128 loudness of the samples a task hands its encoder: integrated loudness, true peak and
// sample peak. Fed on the task's sink thread, read once the task has ended; the finished measure is
// immutable and may be shared with the program, which combines several into an album's loudness.

#include <memory>
#include <optional>
#include <string>
#include <vector>

struct AVFrame;

namespace engine::analysis {

class LoudnessMeter {
public:
    LoudnessMeter();
    ~LoudnessMeter();
    LoudnessMeter(const LoudnessMeter&) = delete;
    LoudnessMeter& operator=(const LoudnessMeter&) = delete;

    // False with `error` when the measurement cannot be set up for this many channels at this rate.
    // The true peak costs an oversampling filter, several times the rest of the measure: without it,
    // truePeak() is the sample peak.
    enum class Peak { Sample, True };
    bool init(int channels, int sampleRate, Peak peak, std::string& error);
    // Any sample format libavutil knows, packed or planar, with the channels given to init().
    void add(const AVFrame& frame);
    // Ends the measurement. Integrated loudness is empty when the sound stayed below the absolute gate
    // (silence) or nothing was added.
    void finish();

    bool ready() const { return m_state != nullptr; }
    std::optional<double> integratedLufs() const { return m_integrated; }
    // Linear, 1.0 = full scale; the largest over the channels.
    double truePeak() const { return m_truePeak; }
    bool hasTruePeak() const { return m_peak == Peak::True; }
    double samplePeak() const { return m_samplePeak; }

    // The integrated loudness of several finished measures taken as one programme (an album): the
    // gating runs over all their blocks, not an average of their results. Measures of other kinds or
    // not ready are left out; empty when nothing is left or all is below the gate.
    static std::optional<double> combinedLufs(const std::vector<const LoudnessMeter*>& measures);

private:
    struct State; // the library's measuring state
    std::unique_ptr<State> m_state;
    int m_channels = 0;
    Peak m_peak = Peak::Sample;
    std::vector<float> m_interleaved;
    std::optional<double> m_integrated;
    double m_truePeak = 0;
    double m_samplePeak = 0;
};

// Gain in dB that brings `lufs` to `targetLufs`, lowered so that `truePeak` (linear) times the gain
// stays at or below `ceilingDbtp`. A constant gain only: nothing is compressed.
double normalizeGainDb(double lufs, double truePeak, double targetLufs, double ceilingDbtp = -1.0);

} // namespace engine::analysis
