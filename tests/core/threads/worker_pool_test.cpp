/*
 * Tests the worker pool: job codes are registered to functions, StartWorkerThreads starts workers,
 * and PostWorkerJob splits a row range into one band per worker, writes each band's bounds into
 * the record words named by the slot list, and returns only after every worker has run the job,
 * since results are checked right after it returns. PostWorkerJobEach instead fills one record per
 * worker for the first n workers. The tests cover the band arithmetic of WorkerRowBand, concurrent
 * posters, the quit flag, stop and restart, posts after stop and from inside a worker, and the
 * thread-state bytes and sleep flags used at shut-down.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "core/system/engine_state.h"
#include "core/threads/thread_state.h"
#include "core/threads/worker_pool.h"

namespace {

constexpr int32_t kRowJob = 901;     // marks each row of its band in a shared array
constexpr int32_t kCountJob = 902;   // counts runs per worker
constexpr int32_t kNestedJob = 903;  // tries to post from inside a worker
constexpr int32_t kSlowJob = 904;    // sleeps a little, so posts overlap with other threads' work

// kRowJob parameters: [2] band first, [3] band end, [10] row counters, [11] band log (2 words per
// worker), [12] a value added to each counter.
void RowJob(const WorkerJob& job) {
    // Int and Ptr read numbered words of the job record; here words 10 and 11 carry the row
    // counters and the band log.
    auto* rows = job.Ptr<std::atomic<int>>(10);
    auto* bands = job.Ptr<int32_t>(11);
    for (int32_t r = job.Int(2); r < job.Int(3); ++r) rows[r].fetch_add(job.Int(12));
    // Each worker logs its band in its own two words, so PostRowsAndCheck can tell which worker
    // ran which rows.
    bands[2 * job.workerIndex()] = job.Int(2);
    bands[2 * job.workerIndex() + 1] = job.Int(3);
}

// One counter per worker index; reset in SetUp and between restarts.
std::atomic<int> g_Runs[kMaxWorkers];
void CountJob(const WorkerJob& job) { g_Runs[job.workerIndex()].fetch_add(1); }

std::atomic<int> g_NestedResult{0};
// Stores the result of a post made from inside a worker; PostFromAWorkerIsRefused expects -1.
void NestedJob(const WorkerJob&) { g_NestedResult.store(PostWorkerJob(kCountJob, 0, 1, {2, 3}, WorkerJob{})); }

void SlowJob(const WorkerJob& job) {
    std::this_thread::sleep_for(std::chrono::microseconds(200));
    // Word 2 points at a shared counter, bumped after the sleep so a finished count means the job
    // really ran.
    job.Ptr<std::atomic<int>>(2)->fetch_add(1);
}

// SetUp clears the quit flag, registers the four test jobs and zeroes the counters; TearDown stops
// the workers so each test starts with no pool.
class WorkerPoolTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_QuitFlag.store(0);
        RegisterWorkerJob(kRowJob, RowJob);
        RegisterWorkerJob(kCountJob, CountJob);
        RegisterWorkerJob(kNestedJob, NestedJob);
        RegisterWorkerJob(kSlowJob, SlowJob);
        for (auto& r : g_Runs) r.store(0);
    }
    void TearDown() override {
        StopWorkerThreads();
        g_QuitFlag.store(0);
    }
    int TotalRuns() {
        int t = 0;
        for (auto& r : g_Runs) t += r.load();
        return t;
    }
};

// Posts kRowJob over rows [first, end) and checks that every row was done once, by the worker
// whose band holds it.
void PostRowsAndCheck(int32_t first, int32_t end, int workers) {
    // One row past end is allocated and must stay 0, which shows no worker runs past its band; for
    // end of 0 or less a single row is kept.
    std::vector<std::atomic<int>> rows(static_cast<size_t>(end > 0 ? end : 0) + 1);
    int32_t bands[2 * kMaxWorkers];
    // -7 marks band words that no worker wrote.
    std::fill(std::begin(bands), std::end(bands), -7);
    WorkerJob params;
    params.SetPtr(10, rows.data());
    params.SetPtr(11, bands);
    params.SetInt(12, 1);
    // kPresentScaleBandSlots puts each band into words 2 and 3, which RowJob reads.
    ASSERT_EQ(PostWorkerJob(kRowJob, first, end, kPresentScaleBandSlots, params), 0);
    for (int32_t r = 0; r < static_cast<int32_t>(rows.size()); ++r)
        EXPECT_EQ(rows[r].load(), (r >= first && r < end) ? 1 : 0) << "row " << r;
    // n is 64-bit so i * n cannot overflow. For rows 17 to 1097 on 4 workers, n = 1080 and the
    // bands start at 17, 287, 557 and 827 and end at 1097.
    int64_t n = end - first;
    for (int i = 0; i < workers; ++i) {
        EXPECT_EQ(bands[2 * i], first + i * n / workers);
        EXPECT_EQ(bands[2 * i + 1], first + (i + 1) * n / workers);
    }
    for (int i = workers; i < kMaxWorkers; ++i) EXPECT_EQ(bands[2 * i], -7);  // no such worker
}

}  // namespace

// WorkerRowBand(first, end, i, n) gives band i as first + i * (end - first) / n up to first + (i +
// 1) * (end - first) / n. For 0 to 10 on 4 workers, 10 * 1 / 4 = 2, 10 * 2 / 4 = 5 and 10 * 3 / 4
// = 7. With fewer rows than workers the leading bands are empty, and 2000000000 * 3 exceeds int32,
// so the products must be wider.
TEST(WorkerRowBand, Table) {
    struct Case {
        int32_t first, end;
        int n;
        std::vector<RowBand> bands;
    };
    const Case cases[] = {
        {0, 101, 2, {{0, 50}, {50, 101}}},
        {0, 101, 1, {{0, 101}}},
        {0, 10, 4, {{0, 2}, {2, 5}, {5, 7}, {7, 10}}},
        {0, 3, 4, {{0, 0}, {0, 1}, {1, 2}, {2, 3}}},  // fewer rows than workers
        {0, 0, 3, {{0, 0}, {0, 0}, {0, 0}}},
        {-5, 5, 2, {{-5, 0}, {0, 5}}},
        {100, 1180, 4, {{100, 370}, {370, 640}, {640, 910}, {910, 1180}}},
        // Large row counts do not overflow the products.
        {0, 2000000000, 4, {{0, 500000000}, {500000000, 1000000000}, {1000000000, 1500000000},
                            {1500000000, 2000000000}}},
    };
    for (const Case& c : cases) {
        for (int i = 0; i < c.n; ++i) {
            RowBand b = WorkerRowBand(c.first, c.end, i, c.n);
            EXPECT_EQ(b.first, c.bands[i].first) << c.first << ".." << c.end << " worker " << i;
            EXPECT_EQ(b.end, c.bands[i].end) << c.first << ".." << c.end << " worker " << i;
        }
    }
}

TEST_F(WorkerPoolTest, BandedPostsCoverEveryRowOnce) {
    // For every pool size, including an empty range 5 to 5, which must still return 0; after a
    // stop the worker count reads 1 again.
    for (int n = 1; n <= kMaxWorkers; ++n) {
        ASSERT_EQ(StartWorkerThreads(n), 0);
        EXPECT_EQ(GetWorkerCount(), n);
        PostRowsAndCheck(0, 101, n);
        PostRowsAndCheck(0, 3, n);
        PostRowsAndCheck(5, 5, n);
        PostRowsAndCheck(17, 1097, n);
        StopWorkerThreads();
        EXPECT_EQ(GetWorkerCount(), 1);
    }
}

TEST_F(WorkerPoolTest, BlendBandSlotsAndParameters) {
    // Jobs 101 to 104 keep the band in words 7 and 9; other words pass through untouched.
    static std::atomic<int> seen;
    seen.store(0);
    RegisterWorkerJob(101, [](const WorkerJob& job) {
        // The job checks that the code, both integers and the pointer arrive unchanged, and that
        // each band spans 50 rows, which is half of 0 to 100 on 2 workers.
        bool ok = job.code() == 101 && job.Int(16) == 640 && job.Int(17) == -3 && job.Ptr<int>(21) != nullptr &&
                  *job.Ptr<int>(21) == 42 && job.Int(9) - job.Int(7) == 50;
        if (ok) seen.fetch_add(1);
    });
    ASSERT_EQ(StartWorkerThreads(2), 0);
    int target = 42;
    WorkerJob params;
    params.SetInt(16, 640);
    params.SetInt(17, -3);
    params.SetPtr(21, &target);
    ASSERT_EQ(PostWorkerJob(101, 0, 100, kBlendBandSlots, params), 0);
    EXPECT_EQ(seen.load(), 2);
    // A null function unregisters the code.
    RegisterWorkerJob(101, nullptr);
    // Codes below 0 or above kMaxWorkerJobCode are refused.
    EXPECT_FALSE(RegisterWorkerJob(-1, CountJob));
    EXPECT_FALSE(RegisterWorkerJob(kMaxWorkerJobCode + 1, CountJob));
    EXPECT_EQ(PostWorkerJob(kCountJob, 0, 10, {1, 3}, params), -1);  // word 1 is the code
}

// Codes with no registered function, both 777 and 5000, still complete with 0 and run nothing.
TEST_F(WorkerPoolTest, UnknownCodeCompletesAndRecordsGoToTheFirstWorkers) {
    ASSERT_EQ(StartWorkerThreads(4), 0);
    EXPECT_EQ(PostWorkerJob(777, 0, 100, kPresentScaleBandSlots, WorkerJob{}), 0);
    EXPECT_EQ(PostWorkerJob(5000, 0, 100, kPresentScaleBandSlots, WorkerJob{}), 0);
    EXPECT_EQ(TotalRuns(), 0);
    // Two-part jobs go to workers 0 and 1 only, each with its own record.
    int parts[2] = {0, 0};
    // The fill callback sees each record with its worker index already set, so it can store
    // per-worker values.
    EXPECT_EQ(PostWorkerJobEach(2, kCountJob, [&](WorkerJob& job) { parts[job.workerIndex()] = 1; }), 0);
    EXPECT_EQ(parts[0] + parts[1], 2);
    EXPECT_EQ(g_Runs[0].load(), 1);
    EXPECT_EQ(g_Runs[1].load(), 1);
    EXPECT_EQ(g_Runs[2].load() + g_Runs[3].load(), 0);
}

// Two threads post at once with different add values and their own parameters; each post must run
// to its end before the other's starts, or one poster's words would reach the other's rows. Every
// row then holds 300 * 1 and 300 * 3.
TEST_F(WorkerPoolTest, ConcurrentPostersAreSerialised) {
    ASSERT_EQ(StartWorkerThreads(3), 0);
    constexpr int kPosts = 300;
    constexpr int32_t kRows = 64;
    auto poster = [](int add, std::vector<std::atomic<int>>* rows, std::atomic<int>* failures) {
        int32_t bands[2 * kMaxWorkers];
        WorkerJob params;
        params.SetPtr(10, rows->data());
        params.SetPtr(11, bands);
        params.SetInt(12, add);
        for (int i = 0; i < kPosts; ++i)
            if (PostWorkerJob(kRowJob, 0, kRows, kPresentScaleBandSlots, params) != 0) failures->fetch_add(1);
    };
    std::vector<std::atomic<int>> rowsA(kRows), rowsB(kRows);
    std::atomic<int> failures{0};
    std::thread a(poster, 1, &rowsA, &failures);
    std::thread b(poster, 3, &rowsB, &failures);
    a.join();
    b.join();
    EXPECT_EQ(failures.load(), 0);
    for (int32_t r = 0; r < kRows; ++r) {
        EXPECT_EQ(rowsA[r].load(), kPosts * 1) << r;
        EXPECT_EQ(rowsB[r].load(), kPosts * 3) << r;
    }
}

// A thread keeps setting the quit flag during 50 posts to 4 workers; every post must still return
// 0, all 200 slow runs must finish, and the pool must still be running.
TEST_F(WorkerPoolTest, QuitFlagDoesNotStopWorkersMidPost) {
    ASSERT_EQ(StartWorkerThreads(4), 0);
    std::atomic<int> done{0};
    std::atomic<bool> stopSetter{false};
    // The quit flag may be set at any moment of a frame; the pool keeps answering posts.
    std::thread setter([&] {
        while (!stopSetter.load()) {
            g_QuitFlag.store(1);
            std::this_thread::yield();
        }
    });
    WorkerJob params;
    params.SetPtr(2, &done);
    for (int i = 0; i < 50; ++i) ASSERT_EQ(PostWorkerJobEach(4, kSlowJob, [&](WorkerJob& j) { j.SetPtr(2, &done); }), 0);
    stopSetter.store(true);
    setter.join();
    EXPECT_EQ(done.load(), 50 * 4);
    EXPECT_TRUE(WorkerThreadsRunning());
}

TEST_F(WorkerPoolTest, IdleWorkersWakeAtStopWithoutRunningAJob) {
    ASSERT_EQ(StartWorkerThreads(4), 0);
    ASSERT_EQ(PostWorkerJob(kCountJob, 0, 8, kPresentScaleBandSlots, WorkerJob{}), 0);
    EXPECT_EQ(TotalRuns(), 4);
    // Wait until the workers are back in their wait; then stop must wake and join them all.
    for (int i = 0; i < 2000 && g_WorkerSleepFlag.load() != 1; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(g_WorkerSleepFlag.load(), 1);
    // Stop wakes the idle workers and joins them without running a job, so the total stays 4.
    StopWorkerThreads();
    EXPECT_FALSE(WorkerThreadsRunning());
    EXPECT_EQ(TotalRuns(), 4);
    // A post after the stop fails at once instead of waiting for workers that are gone.
    EXPECT_EQ(PostWorkerJob(kCountJob, 0, 8, kPresentScaleBandSlots, WorkerJob{}), -1);
    EXPECT_EQ(PostWorkerJobEach(2, kCountJob, [](WorkerJob&) {}), -1);
    EXPECT_EQ(TotalRuns(), 4);
    StopWorkerThreads();  // a second stop does nothing
}

// Two posters race a stop; each of the 400 posts is either accepted and run on both workers, or
// refused with -1, and none hangs.
TEST_F(WorkerPoolTest, StopWhilePostersRunNeverHangs) {
    ASSERT_EQ(StartWorkerThreads(2), 0);
    std::atomic<int> ok{0}, refused{0}, slowRuns{0};
    auto poster = [&] {
        for (int i = 0; i < 200; ++i) {
            int r = PostWorkerJobEach(2, kSlowJob, [&](WorkerJob& j) { j.SetPtr(2, &slowRuns); });
            (r == 0 ? ok : refused).fetch_add(1);
        }
    };
    std::thread a(poster), b(poster);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    StopWorkerThreads();
    a.join();
    b.join();
    EXPECT_EQ(ok.load() + refused.load(), 400);
    EXPECT_EQ(slowRuns.load(), ok.load() * 2);  // every accepted post ran on both workers
}

// Posting before any start fails with -1; across the loop the requested counts 0 and 9 are clamped
// to 1 and 4, and a second start while running is refused.
TEST_F(WorkerPoolTest, StartStopStartInOneProcess) {
    EXPECT_EQ(PostWorkerJob(kCountJob, 0, 1, kPresentScaleBandSlots, WorkerJob{}), -1);  // not started
    EXPECT_EQ(GetWorkerCount(), 1);
    const int counts[] = {4, 1, 2, 0, 9};
    const int want[] = {4, 1, 2, 1, 4};  // clamped to 1..4
    for (int k = 0; k < 5; ++k) {
        ASSERT_EQ(StartWorkerThreads(counts[k]), 0);
        EXPECT_EQ(StartWorkerThreads(2), -1);  // already running
        EXPECT_EQ(GetWorkerCount(), want[k]);
        for (auto& r : g_Runs) r.store(0);
        ASSERT_EQ(PostWorkerJob(kCountJob, 0, 100, kPresentScaleBandSlots, WorkerJob{}), 0);
        EXPECT_EQ(TotalRuns(), want[k]);
        StopWorkerThreads();
    }
}

// StartWorkerThreads with no argument takes its count from g_SystemInfo.workerCount, which is
// restored afterwards.
TEST_F(WorkerPoolTest, DefaultCountComesFromTheSystemMeasures) {
    const int saved = g_SystemInfo.workerCount;
    g_SystemInfo.workerCount = 3;
    ASSERT_EQ(StartWorkerThreads(), 0);
    EXPECT_EQ(GetWorkerCount(), 3);
    StopWorkerThreads();
    g_SystemInfo.workerCount = saved;
}

// The nested post returns -1, so the count job it asks for never runs.
TEST_F(WorkerPoolTest, PostFromAWorkerIsRefused) {
    ASSERT_EQ(StartWorkerThreads(1), 0);
    g_NestedResult.store(0);
    ASSERT_EQ(PostWorkerJob(kNestedJob, 0, 1, kPresentScaleBandSlots, WorkerJob{}), 0);
    EXPECT_EQ(g_NestedResult.load(), -1);
    EXPECT_EQ(TotalRuns(), 0);
}

// In the table -1 is a thread that never started; game and preload count as finished at 9 and
// running at 0, sound at 1 and at 0. StartedThreadsFinished is true only when every started thread
// reports finished.
TEST(ThreadState, BytesAndFinishRule) {
    ResetThreadStates();
    for (ThreadStateId id : {kGameThreadState, kPreloadThreadState, kSoundThreadState})
        EXPECT_EQ(GetThreadState(id), kThreadNotStarted);
    EXPECT_TRUE(StartedThreadsFinished());  // never started: nothing to wait for
    struct Case {
        int8_t game, preload, sound;
        bool finished;
    };
    const Case cases[] = {
        {0, -1, -1, false}, {9, -1, -1, true}, {-1, 0, -1, false}, {-1, 9, -1, true},
        {-1, -1, 0, false}, {-1, -1, 1, true}, {9, 9, 1, true},   {9, 9, 0, false},
    };
    for (const Case& c : cases) {
        SetThreadState(kGameThreadState, c.game);
        SetThreadState(kPreloadThreadState, c.preload);
        SetThreadState(kSoundThreadState, c.sound);
        EXPECT_EQ(StartedThreadsFinished(), c.finished) << int(c.game) << " " << int(c.preload) << " " << int(c.sound);
    }
    // Shut-down's wait returns once a running thread reports its end.
    SetThreadState(kGameThreadState, kThreadRunning);
    SetThreadState(kPreloadThreadState, kThreadNotStarted);
    SetThreadState(kSoundThreadState, kThreadNotStarted);
    // The wait must block until this thread reports finished about 10 ms later.
    std::thread game([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        SetThreadState(kGameThreadState, kGameThreadFinished);
    });
    WaitStartedThreadsFinished();
    EXPECT_EQ(GetThreadState(kGameThreadState), kGameThreadFinished);
    game.join();
    ResetThreadStates();
    EXPECT_EQ(GetThreadState(kGameThreadState), kThreadNotStarted);
}

// AllSleepFlagsSet is true only once all four flags are 1; three of four is not enough.
TEST(ThreadState, SleepFlags) {
    ResetSleepFlags();
    EXPECT_FALSE(AllSleepFlagsSet());
    g_FrameSleepFlag.store(1);
    g_WorkerSleepFlag.store(1);
    g_FileReaderSleepFlag.store(1);
    EXPECT_FALSE(AllSleepFlagsSet());
    g_DecoderSleepFlag.store(1);
    EXPECT_TRUE(AllSleepFlagsSet());
    ResetSleepFlags();
}
