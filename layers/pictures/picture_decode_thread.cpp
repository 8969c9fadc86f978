#include "layers/pictures/picture_decode_thread.h"

#include <atomic>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

#include "core/base/lead_byte.h"
#include "core/errors/error_report.h"
#include "core/threads/engine_locks.h"
#include "core/threads/thread_state.h"
#include "layers/pictures/picture_decoders.h"
#include "platform/threads/threads.h"

namespace {

// "[エラー]\n\nスレッドが起動できませんでした。"
constexpr const char* kThreadFailedText =
    "[\x83G\x83\x89\x81[]\n\n\x83X\x83\x8c\x83" "b\x83h\x82\xaa\x8bN\x93\xae\x82\xc5\x82\xab\x82\xdc\x82\xb9"
    "\x82\xf1\x82\xc5\x82\xb5\x82\xbd\x81" "B";

// One request: filled by the requester, answered by whoever runs it.
struct DecodeSlot {
    PictureDecodeJob job = nullptr;
    void* context = nullptr;
    int result = 0;
};

struct DecodeThread {
    std::mutex life;                  // start and stop
    std::mutex requesters;            // one request at a time, also before the engine locks exist
    std::mutex slotLock;              // guards accepting and pending
    bool accepting = false;           // the thread takes requests
    DecodeSlot* pending = nullptr;    // the request handed over and not yet taken
    Event request{false, false};      // auto-reset: a request waits
    // Set once the request in hand is answered. It lives as long as the process: a waiter may
    // return while Set is still waking it, so it must not be on the requester's stack.
    Event answered{true, false};
    std::atomic<bool> stopRequested{false};
    std::thread thread;
};

DecodeThread g_Decoder;
std::atomic<PictureDecodeFn> g_DecodeFn{nullptr};
DecodeOptions g_DecodeOptions;
std::mutex g_OptionsLock;

// Takes the pending request, if any, runs it and answers it.
void ServePending() {
    DecodeSlot* slot;
    {
        std::lock_guard<std::mutex> g(g_Decoder.slotLock);
        slot = g_Decoder.pending;
        g_Decoder.pending = nullptr;
    }
    if (!slot) return;
    slot->result = slot->job(slot->context);
    g_Decoder.answered.Set();  // the slot is not touched after this
}

void PictureDecodeThreadMain() {
    SetThreadName("qk-decoder");
    for (;;) {
        g_DecoderSleepFlag.store(1);
        const bool woke = WaitEventOrStop(g_Decoder.request);
        g_DecoderSleepFlag.store(0);
        ServePending();
        if (!woke || g_Decoder.stopRequested.load()) break;
    }
    {
        std::lock_guard<std::mutex> g(g_Decoder.slotLock);
        g_Decoder.accepting = false;
    }
    ServePending();  // a request handed over while the thread was leaving
}

struct DecodeJobContext {
    std::string_view name;
    std::span<const uint8_t> file;
    int formatCode;
    DecodedPicture* out;
    DecodeReport report;
};

int DefaultDecode(std::span<const uint8_t> file, int formatCode, std::string_view name, DecodedPicture& out,
                  DecodeReport& report) {
    return DecodePicture(file, formatCode, name, GetPictureDecodeOptions(), out, report);
}

int DecodeJob(void* context) {
    auto* c = static_cast<DecodeJobContext*>(context);
    PictureDecodeFn fn = g_DecodeFn.load();
    if (!fn) fn = DefaultDecode;
    const int result = fn(c->file, c->formatCode, c->name, *c->out, c->report);
    if (result != 0) *c->out = DecodedPicture{};
    return result;
}

}  // namespace

int RunPictureDecodeJob(PictureDecodeJob job, void* context) {
    if (!job) return -1;
    EngineLockGuard decodeLock(kDecodeLock);
    std::lock_guard<std::mutex> one(g_Decoder.requesters);
    DecodeSlot slot;
    slot.job = job;
    slot.context = context;
    bool handedOver = false;
    g_Decoder.answered.Reset();
    {
        std::lock_guard<std::mutex> g(g_Decoder.slotLock);
        if (g_Decoder.accepting) {
            g_Decoder.pending = &slot;
            handedOver = true;
        }
    }
    // The thread does not run: the request is served here. Once handed over, the thread answers it
    // before it ends, whatever stops it.
    if (!handedOver) return job(context);
    g_Decoder.request.Set();
    g_Decoder.answered.Wait();
    return slot.result;
}

int RequestPictureDecode(std::string_view name, std::span<const uint8_t> file, int formatCode,
                         DecodedPicture& out) {
    out = DecodedPicture{};
    DecodeJobContext context{name.substr(0, CutAtCharBoundary(name, kDecodeRequestNameBytes - 1)), file,
                             formatCode, &out, {}};
    const int result = RunPictureDecodeJob(DecodeJob, &context);
    // Reported here: message boxes may need the thread that runs the windows, which may be the
    // requester itself.
    RaiseDecodeReport(context.report);
    return result;
}

void SetPictureDecodeFunction(PictureDecodeFn fn) { g_DecodeFn.store(fn); }

void SetPictureDecodeOptions(const DecodeOptions& options) {
    std::lock_guard<std::mutex> g(g_OptionsLock);
    g_DecodeOptions = options;
}

DecodeOptions GetPictureDecodeOptions() {
    std::lock_guard<std::mutex> g(g_OptionsLock);
    return g_DecodeOptions;
}

void RaiseDecodeReport(const DecodeReport& report) {
    if (!report.message.empty()) ShowMessage("", "%s", report.message);
    if (report.errorCode == 0) return;
    const int fatal = report.fatal ? 1 : 0;
    switch (report.kind) {
        case ReportKind::kError: ShowError(report.errorCode, fatal); break;
        case ReportKind::kErrorF: ShowErrorF(report.errorCode, fatal, report.argument); break;
        case ReportKind::kScriptErrorF: ShowScriptErrorF(report.errorCode, fatal, report.argument); break;
    }
}

int StartPictureDecodeThread() {
    std::lock_guard<std::mutex> g(g_Decoder.life);
    if (g_Decoder.thread.joinable()) {
        std::lock_guard<std::mutex> s(g_Decoder.slotLock);
        if (g_Decoder.accepting) return -1;
    }
    if (g_Decoder.thread.joinable()) g_Decoder.thread.join();  // ended on the service stop
    g_Decoder.stopRequested.store(false);
    g_Decoder.request.Reset();
    {
        std::lock_guard<std::mutex> s(g_Decoder.slotLock);
        g_Decoder.accepting = true;
    }
    try {
        g_Decoder.thread = std::thread(PictureDecodeThreadMain);
    } catch (const std::system_error&) {
        std::lock_guard<std::mutex> s(g_Decoder.slotLock);
        g_Decoder.accepting = false;
        ShowMessage("", kThreadFailedText);
        return -1;
    }
    return 0;
}

void StopPictureDecodeThread() {
    std::lock_guard<std::mutex> g(g_Decoder.life);
    if (!g_Decoder.thread.joinable()) return;
    g_Decoder.stopRequested.store(true);
    g_Decoder.request.Set();
    g_Decoder.thread.join();
    g_Decoder.stopRequested.store(false);
    g_Decoder.request.Reset();
    g_DecoderSleepFlag.store(0);
}

bool PictureDecodeThreadRunning() {
    std::lock_guard<std::mutex> s(g_Decoder.slotLock);
    return g_Decoder.accepting;
}
