// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/encoder.h"

#include "engine/util/c_locale.h"

#include <vector>

#include "engine/io/input.h"
#include "engine/options/option_text.h"
#include "engine/pipeline/task.h"
#include "engine/scheduler/task_pool.h"

namespace engine {

// Holds every member's state behind the public class. The tasks and their plans live here; a run
// works on copies handed to the pool.
struct Encoder::Impl {
    // The hub is shared because start() hands it to each TaskPool while the encoder keeps it for
    // detach() at destruction.
    explicit Impl(Dispatcher& dispatcher)
        : dispatcher(dispatcher), hub(std::make_shared<scheduler::EventHub>(dispatcher))
    {
    }

    // Records the message for lastErrMsg() and returns false, so that callers can write `return
    // fail(...)`.
    bool fail(const std::string& message)
    {
        lastError = message;
        return false;
    }
    bool validIndex(int task)
    {
        if (task >= 0 && task < int(tasks.size()))
            return true;
        return fail("There is no task " + std::to_string(task));
    }
    // Changes are refused only while the pool still works; a pool whose run ended counts as idle.
    // When refused, lastErrMsg() holds the reason.
    bool idle()
    {
        if (pool && pool->working())
            return fail("The tasks cannot be changed while a conversion runs");
        return true;
    }
    // Fills `input` from the option text and the file's kind, and fails with the parser's or the
    // unavailability message.
    bool checkInput(const std::string& file, const InputOptions& options, pipeline::TaskInput& input)
    {
        std::string error;
        if (!options::parseInputOptions(options.options, input.spec, error))
            return fail(error);
        input.source = pipeline::classifyInput(file, input.spec);
        if (std::string why = pipeline::unavailableReason(input.source, input.spec); !why.empty())
            return fail(why);
        // The file is opened once, by the task on its worker: a slow or broken file must not hold the
        // program's thread, and one that went away after loading fails its own task only.
        input.file = file;
        return true;
    }

    // hasOutput stays false until setOutput succeeds; start() refuses any task without it.
    struct Task {
        pipeline::TaskPlan plan;
        bool hasOutput = false;
    };
    Dispatcher& dispatcher;
    std::shared_ptr<scheduler::EventHub> hub;
    std::vector<Task> tasks;
    std::unique_ptr<scheduler::TaskPool> pool;
    std::function<void(const ProgressInfo&)> onProgress;
    std::function<void(const TerminateInfo&)> onTerminate;
    std::function<void(HookInfo&)> onHook;
    std::function<bool(const OutputWrittenInfo&, std::string&)> onOutputWritten;
    std::string lastError;
};

Encoder::Encoder(Dispatcher& dispatcher) : m(std::make_unique<Impl>(dispatcher)) {}

// Stop then join, so no worker still runs when the hub is detached; after that no handler is
// called.
Encoder::~Encoder()
{
    if (m->pool) {
        m->pool->stop();
        m->pool->join();
    }
    m->hub->detach();
}

void Encoder::setOnProgress(std::function<void(const ProgressInfo&)> handler)
{
    m->onProgress = std::move(handler);
}

void Encoder::setOnTerminate(std::function<void(const TerminateInfo&)> handler)
{
    m->onTerminate = std::move(handler);
}

void Encoder::setOnVideoInputHook(std::function<void(HookInfo&)> handler)
{
    m->onHook = std::move(handler);
}

void Encoder::setOnOutputWritten(std::function<bool(const OutputWrittenInfo&, std::string& error)> handler)
{
    m->onOutputWritten = std::move(handler);
}

int Encoder::addTask(const std::string& inputFile, const InputOptions& options)
{
    // Kept alive for the whole call, around the option parsing below.
    util::CNumericLocale numbers;
    if (!m->idle())
        return -1;
    pipeline::TaskInput input;
    if (!m->checkInput(inputFile, options, input))
        return -1;
    Impl::Task task;
    task.plan.inputs.push_back(std::move(input));
    m->tasks.push_back(std::move(task));
    return int(m->tasks.size()) - 1;
}

int Encoder::addInput(int task, const std::string& file, const InputOptions& options)
{
    util::CNumericLocale numbers;
    if (!m->idle() || !m->validIndex(task))
        return -1;
    pipeline::TaskInput input;
    if (!m->checkInput(file, options, input))
        return -1;
    auto& inputs = m->tasks[size_t(task)].plan.inputs;
    inputs.push_back(std::move(input));
    return int(inputs.size()) - 1;
}

int Encoder::setOutput(int task, const std::string& file, const OutputOptions& options)
{
    util::CNumericLocale numbers;
    if (!m->idle() || !m->validIndex(task))
        return -1;
    // Works on a copy: when parsing or validation fails, the task keeps its earlier plan and
    // hasOutput.
    pipeline::TaskPlan plan = m->tasks[size_t(task)].plan;
    plan.output = {};
    plan.output.file = file;
    plan.output.videoInputHook = options.videoInputHook;
    plan.output.hookBitsPerPixel = options.videoHookBitsPixel;
    plan.output.join = options.join;
    plan.output.measureLoudness = options.measureLoudness;
    plan.output.split.enabled = options.splitLongAudio;
    plan.output.modifiedTime = options.modifiedTime;
    plan.output.normalizeLufs = options.normalizeLufs;
    // Normalising changes the level, so the source's level tags are always left out then.
    plan.output.dropLevelTags = options.dropLevelTags || options.normalizeLufs.has_value();
    std::string error;
    if (!options::parseOutputOptions(options.options, plan.output.spec, error) ||
        !pipeline::validateTask(plan, error)) {
        m->fail(error);
        return -1;
    }
    m->tasks[size_t(task)].plan = std::move(plan);
    m->tasks[size_t(task)].hasOutput = true;
    return task;
}

bool Encoder::removeTask(int task)
{
    if (!m->idle() || !m->validIndex(task))
        return false;
    // Later tasks move down by one: removing task 1 of 0, 1, 2 makes the old task 2 become task 1.
    m->tasks.erase(m->tasks.begin() + task);
    return true;
}

void Encoder::clearTasks()
{
    // During a run idle() records the error and nothing is cleared.
    if (m->idle())
        m->tasks.clear();
}

int Encoder::tasksCount() const
{
    return int(m->tasks.size());
}

bool Encoder::start(int maxParallel)
{
    if (!m->idle())
        return false;
    if (m->tasks.empty())
        return m->fail("There is no task to start");
    std::vector<pipeline::TaskPlan> plans;
    // Each plan gets its position as its index, the taskIndex its events will carry.
    for (size_t i = 0; i < m->tasks.size(); ++i) {
        if (!m->tasks[i].hasOutput)
            return m->fail("Task " + std::to_string(i) + " has no output file");
        plans.push_back(m->tasks[i].plan);
        plans.back().index = int(i);
    }
    // A finished earlier pool is joined before it is replaced, so its threads have ended when it
    // is destroyed.
    if (m->pool)
        m->pool->join();
    // Handlers are copied here: setting one during a run takes effect at the next start().
    m->hub->setHandlers(m->onProgress, m->onTerminate);
    pipeline::TaskCallbacks callbacks;
    callbacks.hook = m->onHook;
    callbacks.outputWritten = m->onOutputWritten;
    m->pool = std::make_unique<scheduler::TaskPool>(std::move(plans), m->hub, std::move(callbacks));
    // Returns at once; the run goes on in the pool's threads.
    m->pool->start(maxParallel);
    return true;
}

void Encoder::pause()
{
    if (m->pool)
        m->pool->pause();
}

void Encoder::resume()
{
    if (m->pool)
        m->pool->resume();
}

bool Encoder::paused() const
{
    // False when no run was ever started.
    return m->pool && m->pool->paused();
}

// Without `wait` the pool's threads are joined later, by the next start() or by the destructor.
void Encoder::stop(bool wait)
{
    if (!m->pool)
        return;
    m->pool->stop();
    if (wait)
        m->pool->join();
}

void Encoder::finish(bool wait)
{
    if (!m->pool)
        return;
    m->pool->finish();
    if (wait)
        m->pool->join();
}

bool Encoder::working() const
{
    return m->pool && m->pool->working();
}

const std::string& Encoder::lastErrMsg() const
{
    return m->lastError;
}

Dispatcher& Encoder::dispatcher() const
{
    return m->dispatcher;
}

} // namespace engine
