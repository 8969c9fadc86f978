/*
 * Runs a fixed set of worker threads, each with its own job record and three events. Under the
 * pool mutex, a post writes each chosen worker's record, sets its start event, and waits for taken
 * and then for done. The worker clears done before it sets taken, so the poster never sees a done
 * left from the previous job. Bodies are found by code in an atomic table when each job runs.
 * Stopping sets the stopping flag, wakes every worker and joins it.
 */
#include "core/threads/worker_pool.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <system_error>
#include <thread>

#include "core/errors/error_report.h"
#include "core/threads/thread_state.h"
#include "platform/threads/threads.h"

namespace {

// "[エラー]\n\nイベントが作成できませんでした。"
constexpr const char* kEventFailedText =
    "[\x83G\x83\x89\x81[]\n\n\x83" "C\x83x\x83\x93\x83g\x82\xaa\x8d\xec\x90\xac\x82\xc5\x82\xab\x82\xdc\x82\xb9"
    "\x82\xf1\x82\xc5\x82\xb5\x82\xbd\x81" "B";
// "[エラー]\n\nスレッドが起動できませんでした。"
constexpr const char* kThreadFailedText =
    "[\x83G\x83\x89\x81[]\n\n\x83X\x83\x8c\x83" "b\x83h\x82\xaa\x8bN\x93\xae\x82\xc5\x82\xab\x82\xdc\x82\xb9"
    "\x82\xf1\x82\xc5\x82\xb5\x82\xbd\x81" "B";

struct Worker {
    WorkerJob job;  // written by the poster between jobs, read by the worker while it runs
    Event start{false, false};  // auto-reset events
    Event taken{false, false};
    Event done{false, true};
    std::thread thread;
};

// workers[0..count) exist. runningCount is nonzero only after a fully successful start, and posts
// and GetWorkerCount test it.
struct WorkerPool {
    std::mutex lock;  // held by a whole post and by start and stop
    std::array<std::unique_ptr<Worker>, kMaxWorkers> workers;
    int count = 0;                   // workers made, under lock
    std::atomic<int> runningCount{0};
    std::atomic<bool> stopping{false};
};

WorkerPool g_Pool;
// Indexed by job code; an empty slot makes the worker skip the job but still set done.
std::array<std::atomic<WorkerJobFn>, kMaxWorkerJobCode + 1> g_JobTable{};
// Marks worker threads, so a post made from a job body is refused instead of waiting on itself.
thread_local bool t_OnWorker = false;

// Each turn raises the sleep flag while waiting for start, then clears done and sets taken. A code
// outside 0..1023, or one without a body, is skipped but still reports done.
void WorkerThreadMain(Worker* w, int index) {
    t_OnWorker = true;
    SetThreadName(("qk-worker" + std::to_string(index)).c_str());
    for (;;) {
        g_WorkerSleepFlag.store(1);
        w->start.Wait();
        g_WorkerSleepFlag.store(0);
        w->done.Reset();
        w->taken.Set();
        // Stop is checked after taken, so a stopping wake still answers, and the record is not
        // read. The done set after the loop marks the worker ended.
        if (g_Pool.stopping.load()) break;
        int32_t code = w->job.code();
        if (code >= 0 && code <= kMaxWorkerJobCode) {
            if (WorkerJobFn fn = g_JobTable[code].load()) fn(w->job);
        }
        w->done.Set();
    }
    w->done.Set();
}

// Joins and frees every worker made so far. Called with the pool lock held.
void JoinWorkersLocked() {
    // runningCount drops to 0 first so posts fail, and the held pool mutex means no post is
    // half-way through.
    g_Pool.runningCount.store(0);
    g_Pool.stopping.store(true);
    // Every worker is woken before any is joined, so they end in parallel. A slot whose thread
    // never started is only freed.
    for (int i = 0; i < g_Pool.count; ++i)
        if (g_Pool.workers[i] && g_Pool.workers[i]->thread.joinable()) g_Pool.workers[i]->start.Set();
    for (int i = 0; i < g_Pool.count; ++i) {
        if (g_Pool.workers[i] && g_Pool.workers[i]->thread.joinable()) g_Pool.workers[i]->thread.join();
        g_Pool.workers[i].reset();
    }
    g_Pool.count = 0;
    // Cleared so workers started later run jobs instead of leaving at once.
    g_Pool.stopping.store(false);
}

}  // namespace

bool RegisterWorkerJob(int32_t code, WorkerJobFn fn) {
    if (code < 0 || code > kMaxWorkerJobCode) return false;
    g_JobTable[code].store(fn);
    return true;
}

// 64-bit arithmetic keeps worker*rows from overflowing. Rows 0..10 over 3 workers give [0,3),
// [3,6) and [6,10), so each row falls in exactly one band.
RowBand WorkerRowBand(int32_t first, int32_t end, int worker, int workerCount) {
    int64_t rows = int64_t(end) - first;
    return {static_cast<int32_t>(first + worker * rows / workerCount),
            static_cast<int32_t>(first + (worker + 1) * rows / workerCount)};
}

int StartWorkerThreads() { return StartWorkerThreads(g_SystemInfo.workerCount); }

// Refuses a second start while workers exist. count is clamped, so 0 gives one worker and 9 gives
// four.
int StartWorkerThreads(int count) {
    std::lock_guard<std::mutex> g(g_Pool.lock);
    if (g_Pool.count > 0) return -1;
    count = count < 1 ? 1 : count > kMaxWorkers ? kMaxWorkers : count;

    bool eventsFailed = false;
    // Every record is made before any thread starts, so a failed allocation leaves nothing
    // running.
    for (int i = 0; i < count; ++i) {
        try {
            g_Pool.workers[i] = std::make_unique<Worker>();
        } catch (const std::exception&) {
            eventsFailed = true;  // keep making the rest, then report once
        }
    }
    if (eventsFailed) {
        for (auto& w : g_Pool.workers) w.reset();
        ShowMessage("", kEventFailedText);
        return -1;
    }

    bool threadFailed = false;
    for (int i = 0; i < count; ++i) {
        Worker* w = g_Pool.workers[i].get();
        // The index is written before the thread starts; each post writes it again.
        w->job.word[0] = i;
        try {
            w->thread = std::thread(WorkerThreadMain, w, i);
        } catch (const std::system_error&) {
            threadFailed = true;
        }
    }
    // Set even after a thread failure so JoinWorkersLocked visits every slot made.
    g_Pool.count = count;
    if (threadFailed) {
        JoinWorkersLocked();
        ShowMessage("", kThreadFailedText);
        return -1;
    }
    // Posts stay refused until this point, when every thread exists.
    g_Pool.runningCount.store(count);
    return 0;
}

void StopWorkerThreads() {
    std::lock_guard<std::mutex> g(g_Pool.lock);
    JoinWorkersLocked();
    // Leaves the shared sleep flag at 0 once no worker runs.
    g_WorkerSleepFlag.store(0);
}

bool WorkerThreadsRunning() { return g_Pool.runningCount.load() > 0; }

// Never returns 0: it returns 1 when the pool is stopped.
int GetWorkerCount() {
    int n = g_Pool.runningCount.load();
    return n > 0 ? n : 1;
}

namespace {

using FillWithCount = void (*)(void* context, WorkerJob& job, int workerCount);

// A worker is refused before the mutex is taken. n is the smaller of workers and the pool's size,
// so 0 or less posts nothing and returns 0, while fill still receives the full pool size as the
// worker count.
int PostToWorkers(int workers, int32_t code, FillWithCount fill, void* context) {
    if (t_OnWorker) return -1;
    std::lock_guard<std::mutex> g(g_Pool.lock);
    if (g_Pool.runningCount.load() == 0) return -1;
    int n = workers < g_Pool.count ? workers : g_Pool.count;
    for (int i = 0; i < n; ++i) {
        Worker* w = g_Pool.workers[i].get();
        // The record is cleared, and index and code are set both before fill and after it, so fill
        // can read them but cannot change them.
        w->job.word.fill(0);
        w->job.word[0] = i;
        w->job.word[1] = code;
        fill(context, w->job, g_Pool.count);
        w->job.word[0] = i;  // the index never changes
        w->job.word[1] = code;
        w->start.Set();
    }
    // Every worker is started before the first hand-over is awaited, so they wake in parallel. Each
    // worker clears its done event before it signals taken, so done is waited for only after taken.
    for (int i = 0; i < n; ++i) g_Pool.workers[i]->taken.Wait();
    for (int i = 0; i < n; ++i) g_Pool.workers[i]->done.Wait();
    return 0;
}

}  // namespace

// Adapts a fill that takes no worker count. A null fill sends records holding only index and code.
int PostWorkerJobRecords(int workers, int32_t code, WorkerJobFill fill, void* context) {
    struct Context {
        WorkerJobFill fill;
        void* context;
    } ctx{fill, context};
    return PostToWorkers(workers, code,
                         [](void* c, WorkerJob& job, int) {
                             auto* x = static_cast<Context*>(c);
                             if (x->fill) x->fill(x->context, job);
                         },
                         &ctx);
}

// Both slots must lie in 2..24 so they cannot overwrite index or code; otherwise it returns -1
// without posting. Bands use the pool's size, so together they cover [first, end) exactly.
int PostWorkerJob(int32_t code, int32_t first, int32_t end, BandSlots slots, const WorkerJob& params) {
    if (slots.first < 2 || slots.first >= kWorkerJobWords || slots.end < 2 || slots.end >= kWorkerJobWords)
        return -1;
    struct Context {
        const WorkerJob* params;
        BandSlots slots;
        int32_t first, end;
    } ctx{&params, slots, first, end};
    return PostToWorkers(kMaxWorkers, code,
                         [](void* c, WorkerJob& job, int workerCount) {
                             auto* x = static_cast<Context*>(c);
                             // The index is read before the copy below replaces word 0;
                             // PostToWorkers restores words 0 and 1 after fill returns.
                             int32_t index = job.workerIndex();
                             job.word = x->params->word;
                             RowBand band = WorkerRowBand(x->first, x->end, index, workerCount);
                             job.word[x->slots.first] = band.first;
                             job.word[x->slots.end] = band.end;
                         },
                         &ctx);
}
