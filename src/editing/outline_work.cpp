// SPDX-License-Identifier: GPL-3.0-or-later
#include "editing/outline_work.h"

#include "engine/analysis/sound_peaks.h"
#include "support/file_names.h"

#include <QMetaObject>

#include <utility>

namespace wavelorn {

OutlineWork::OutlineWork(QObject* parent) : QObject(parent)
{
    // With one thread in the pool, a decode started after a cancel waits until the cancelled one
    // returns, so two decodes never run side by side.
    m_pool.setMaxThreadCount(1);
}

OutlineWork::~OutlineWork()
{
    // Setting the flag first lets the running decode return early, so the wait below does not last
    // through a whole file.
    cancel();
    // Waiting keeps the pool's task, which uses this object, from outliving it.
    m_pool.waitForDone();
}

void OutlineWork::cancel()
{
    // The flag is shared with the running task, which keeps its own copy of the pointer, so
    // setting it here reaches that task even after the reset below.
    if (m_cancel)
        m_cancel->store(true);
    m_cancel.reset();
    // A result already queued for this object's thread compares the generation it captured with
    // this one and drops itself once they differ.
    ++m_generation;
    m_busy = false;
}

void OutlineWork::start(const Request& request, Done done)
{
    cancel();
    // Each start gets a new flag, so the cancelled task keeps its own flag set while this one
    // starts clear.
    m_cancel = std::make_shared<std::atomic<bool>>(false);
    m_busy = true;
    m_running = request;
    const uint64_t generation = m_generation;
    m_pool.start([this, request, done = std::move(done), cancelled = m_cancel, generation] {
        engine::analysis::PeakRequest peaks;
        peaks.path = filenames::toStd(request.input);
        peaks.buckets = request.slices;
        peaks.startUs = request.startUs;
        peaks.spanUs = request.spanUs;
        // The raw pointer stays valid for the whole decode because the lambda holds `cancelled`.
        peaks.cancel = cancelled.get();
        const engine::analysis::SoundPeaks made = engine::analysis::computeSoundPeaks(peaks);
        // A cancelled decode hands nothing over, not even an error.
        if (made.cancelled)
            return;
        SoundOutline outline;
        // On failure the outline stays empty and `error` carries the engine's words.
        if (made.ok()) {
            outline.Input = request.input;
            outline.StartUs = request.startUs;
            outline.SpanUs = request.spanUs;
            outline.Peaks.reserve(made.peaks.size());
            for (const engine::analysis::PeakPair& pair : made.peaks)
                outline.Peaks.push_back({pair.low, pair.high});
        }
        const QString error = QString::fromStdString(made.error);
        // Queued with this object as context, the hand-over runs on the thread that owns this
        // object, not on the pool's thread.
        QMetaObject::invokeMethod(
            this,
            [this, request, done, outline = std::move(outline), error, generation] {
                // A result that was cancelled after it was made belongs to no one.
                if (generation != m_generation)
                    return;
                // Only this hand-over and cancel() clear the busy flag.
                m_busy = false;
                done(request, outline, error);
            },
            Qt::QueuedConnection);
    });
}

} // namespace wavelorn
