/*
 * Checks the background picture decode thread by installing ProbeDecode as the decode function.
 * The probe counts calls, notes whether each ran on a requester thread and how many overlapped,
 * and can hold the first call at a gate. Requesters starts threads that each call
 * RequestPictureDecode with a one-byte file, and the probe copies that byte into a 1 x 1 picture,
 * so each thread can confirm it got its own answer. The fixture resets error reporting, service
 * stop and g_QuitFlag around each test and points g_Probe at a fresh Probe. TearDown stops the
 * thread before clearing the decode function.
 */
#include "layers/pictures/picture_decode_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "core/errors/error_report.h"
#include "core/system/engine_state.h"
#include "core/threads/engine_locks.h"
#include "core/threads/thread_state.h"
#include "platform/threads/threads.h"
#include "tools/lib/bmp_writer.h"

namespace {

// A decoder that records where it ran and how many ran at once, and can be held at a gate.
struct Probe {
    // Counts the decodes running right now. mostInside keeps its highest value, which stays 1 when
    // requests never overlap.
    std::atomic<int> inside{0};
    std::atomic<int> mostInside{0};
    std::atomic<int> calls{0};
    // Counts calls made on a requester thread, that is, decoded by the caller instead of by the
    // decode thread.
    std::atomic<int> onCaller{0};
    std::atomic<bool> holdFirst{false};
    // entered is set when the first call reaches the gate, and the test sets gate to let that call
    // continue.
    Event entered{true, false};
    Event gate{true, false};
};
Probe* g_Probe = nullptr;
// Set only inside Requesters threads, so it reads false on the decode thread.
thread_local bool t_Requester = false;

// Runs for every decode while a test is active. It counts the call and records overlap, can hold
// the first call, and then either fills a fatal script report for format 99 or returns a 1 x 1
// picture whose pixel is the file's first byte (0 for an empty file).
int ProbeDecode(std::span<const uint8_t> file, int formatCode, std::string_view, DecodedPicture& out,
                DecodeReport& report) {
    Probe& p = *g_Probe;
    const int now = ++p.inside;
    int seen = p.mostInside.load();
    // Raises mostInside to now unless another thread already stored an equal or larger value. A
    // failed compare_exchange_weak reloads seen, so the loop re-checks against the latest maximum.
    while (now > seen && !p.mostInside.compare_exchange_weak(seen, now)) {
    }
    if (t_Requester) ++p.onCaller;
    // The post-increment yields the count before this call, so only the first call sees 0.
    const int call = p.calls++;
    if (call == 0 && p.holdFirst.load()) {
        p.entered.Set();
        p.gate.Wait();
    }
    int result = 0;
    if (formatCode == 99) {
        report.errorCode = 100091;
        report.kind = ReportKind::kScriptErrorF;
        report.argument = "big";
        result = -1;
    } else {
        DecodeReport ignored;
        AllocDecodedPixels(out, 1, 1, "x", ignored);
        out.Pixels()[0] = file.empty() ? 0 : file[0];
    }
    --p.inside;
    return result;
}

class PictureDecodeThreadTest : public ::testing::Test {
protected:
    // The probe must exist before any decode reaches ProbeDecode, which dereferences g_Probe
    // without a check.
    void SetUp() override {
        ResetErrorReporting();
        ResetServiceStop();
        g_QuitFlag.store(0);
        probe = std::make_unique<Probe>();
        g_Probe = probe.get();
        SetPictureDecodeFunction(ProbeDecode);
    }
    void TearDown() override {
        StopPictureDecodeThread();
        ResetServiceStop();
        SetPictureDecodeFunction(nullptr);
        g_Probe = nullptr;
        ResetErrorReporting();
        g_QuitFlag.store(0);
    }

    // Requester threads, each asking for one decode of a one-byte file holding its number.
    struct Requesters {
        std::vector<std::thread> threads;
        std::vector<int> results;
        std::vector<uint32_t> pixels;
        // Results start at 12345 so that a requester which never stored its answer stands out.
        // Each thread writes only its own slot in the presized vectors.
        explicit Requesters(int n) : results(n, 12345), pixels(n, 0) {}
        void Start() {
            for (size_t i = 0; i < results.size(); ++i) {
                // The threads capture this, so Join must run before the Requesters object is
                // destroyed; a std::thread still joinable at destruction ends the program.
                threads.emplace_back([this, i] {
                    t_Requester = true;
                    const std::vector<uint8_t> file{uint8_t(i + 1)};
                    DecodedPicture out;
                    results[i] = RequestPictureDecode("pic", file, 1, out);
                    // A pixel of 0 stands for no picture.
                    pixels[i] = out.pixels ? out.Pixels()[0] : 0;
                });
            }
        }
        void Join() {
            for (auto& t : threads) t.join();
        }
    };

    std::unique_ptr<Probe> probe;
};

TEST_F(PictureDecodeThreadTest, DecodesOnTheThreadOneRequestAtATime) {
    ASSERT_EQ(StartPictureDecodeThread(), 0);
    EXPECT_TRUE(PictureDecodeThreadRunning());
    // A second start while the thread is running is refused with -1.
    EXPECT_EQ(StartPictureDecodeThread(), -1);
    Requesters r(6);
    r.Start();
    r.Join();
    for (size_t i = 0; i < r.results.size(); ++i) {
        EXPECT_EQ(r.results[i], 0);
        // Pixel i + 1 shows that each requester got the picture of its own file, not another's.
        EXPECT_EQ(r.pixels[i], i + 1);
    }
    EXPECT_EQ(probe->calls.load(), 6);
    EXPECT_EQ(probe->onCaller.load(), 0);
    EXPECT_EQ(probe->mostInside.load(), 1);
}

TEST_F(PictureDecodeThreadTest, WithoutTheThreadTheCallerDecodes) {
    EXPECT_FALSE(PictureDecodeThreadRunning());
    Requesters r(3);
    r.Start();
    r.Join();
    for (int result : r.results) EXPECT_EQ(result, 0);
    // Without the thread all three requests were decoded on their own threads, yet mostInside of 1
    // shows they still ran one after another.
    EXPECT_EQ(probe->onCaller.load(), 3);
    EXPECT_EQ(probe->mostInside.load(), 1);  // still one at a time
}

// Stopping while one request is being decoded and others wait: every requester gets its answer.
TEST_F(PictureDecodeThreadTest, StopAnswersEveryWaitingRequester) {
    for (bool byServiceStop : {false, true}) {
        SCOPED_TRACE(byServiceStop ? "service stop" : "StopPictureDecodeThread");
        // Each round gets a fresh probe so the counts and the gate start unset. The previous round
        // has already stopped the thread.
        probe = std::make_unique<Probe>();
        g_Probe = probe.get();
        probe->holdFirst = true;
        ASSERT_EQ(StartPictureDecodeThread(), 0);
        Requesters r(5);
        r.Start();
        ASSERT_TRUE(probe->entered.Wait(10000));  // the first request is inside the decoder
        std::this_thread::sleep_for(std::chrono::milliseconds(30));  // let the others queue up

        // The thread is held in the decoder when the stop comes; it must abandon neither that
        // request nor the waiting ones. (The sleeps only make that order likely; any order must
        // answer everyone.)
        std::thread stopper([byServiceStop] {
            if (byServiceStop)
                RequestServiceStop();
            else
                StopPictureDecodeThread();
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        probe->gate.Set();
        stopper.join();
        r.Join();
        // The second stop and ResetServiceStop leave no running thread and no pending stop for the
        // next round.
        StopPictureDecodeThread();
        ResetServiceStop();

        EXPECT_FALSE(PictureDecodeThreadRunning());
        for (size_t i = 0; i < r.results.size(); ++i) {
            EXPECT_EQ(r.results[i], 0);
            EXPECT_EQ(r.pixels[i], i + 1);
        }
        EXPECT_EQ(probe->calls.load(), 5);
        EXPECT_EQ(probe->mostInside.load(), 1);
        // Once the thread has stopped, the sleep flag is expected back at 0.
        EXPECT_EQ(g_DecoderSleepFlag.load(), 0);
    }
    // And it starts again.
    ASSERT_EQ(StartPictureDecodeThread(), 0);
    DecodedPicture out;
    const std::vector<uint8_t> file{7};
    EXPECT_EQ(RequestPictureDecode("again", file, 1, out), 0);
    EXPECT_EQ(out.Pixels()[0], 7u);
}

TEST_F(PictureDecodeThreadTest, QuitFlagDoesNotEndTheThread) {
    ASSERT_EQ(StartPictureDecodeThread(), 0);
    g_QuitFlag.store(1);  // a fatal report earlier in the frame
    const std::vector<uint8_t> file{3};
    DecodedPicture out;
    EXPECT_EQ(RequestPictureDecode("pic", file, 1, out), 0);
    EXPECT_EQ(RequestPictureDecode("pic", file, 1, out), 0);
    EXPECT_TRUE(PictureDecodeThreadRunning());
    // Both requests still went to the thread rather than being decoded by the caller.
    EXPECT_EQ(probe->onCaller.load(), 0);
}

TEST_F(PictureDecodeThreadTest, SleepFlagIsSetWhileWaiting) {
    ASSERT_EQ(StartPictureDecodeThread(), 0);
    // Polls for the flag, first with yields and then with up to 200 sleeps of 5 ms, about one
    // second, so a slow thread start is tolerated.
    for (int i = 0; i < 2000 && g_DecoderSleepFlag.load() == 0; ++i) std::this_thread::yield();
    for (int i = 0; i < 200 && g_DecoderSleepFlag.load() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(g_DecoderSleepFlag.load(), 1);
}

TEST_F(PictureDecodeThreadTest, FailureIsReportedAndLeavesNoPicture) {
    ASSERT_EQ(StartPictureDecodeThread(), 0);
    DecodedPicture out;
    const std::vector<uint8_t> file{1};
    // Format 99 makes the probe fail with a fatal script report.
    EXPECT_EQ(RequestPictureDecode("big", file, 99, out), -1);
    EXPECT_EQ(out.pixels, nullptr);
    auto reports = GetErrorReports();
    // The report the decoder filled reaches the error reports exactly once.
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].code, 100091);
    EXPECT_TRUE(reports[0].fatal);
}

// The engine's own decoders run when no test decoder is set.
TEST_F(PictureDecodeThreadTest, DefaultDecoderDecodesABmp) {
    SetPictureDecodeFunction(nullptr);
    InitLocks();  // the decode lock as the running engine has it
    ASSERT_EQ(StartPictureDecodeThread(), 0);
    BmpSpec spec;
    spec.width = 2;
    spec.height = 1;
    spec.bitCount = 32;
    spec.values = {0xFF102030u, 0x00405060u};
    DecodedPicture out;
    EXPECT_EQ(RequestPictureDecode("pic", EncodeBmp(spec), 1, out), 0);
    ASSERT_EQ(out.width, 2);
    EXPECT_EQ(out.Pixels()[0], 0xFF102030u);
    EXPECT_EQ(out.Pixels()[1], 0x00808080u);  // alpha 0 is normalised
    EXPECT_TRUE(out.hasAlpha);
    // The thread is stopped before DeleteCriticalSections removes the locks that InitLocks made.
    StopPictureDecodeThread();
    DeleteCriticalSections();
}

}  // namespace
