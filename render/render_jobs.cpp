#include "render/render_jobs.h"

#include <mutex>

// Defined beside their posting code.
void RegisterCompositorJobs();
void RegisterScalerJobs();

void RegisterRenderWorkerJobs() {
    RegisterCompositorJobs();
    RegisterScalerJobs();
}

void RunBandedJob(int32_t code, WorkerJobFn body, int32_t first, int32_t end, BandSlots slots, WorkerJob params,
                  int64_t pixels) {
    if (end <= first) return;
    static std::once_flag registered;
    std::call_once(registered, RegisterRenderWorkerJobs);
    if (pixels >= kInlineJobPixels && GetWorkerCount() > 1 && PostWorkerJob(code, first, end, slots, params) == 0)
        return;
    params.word[0] = 0;
    params.word[1] = code;
    params.word[slots.first] = first;
    params.word[slots.end] = end;
    body(params);
}
