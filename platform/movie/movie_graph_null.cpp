// The null movie graph: keeps the state a real graph would, shows nothing, and ends its movie a set
// time after it starts by posting the same event to the owner window that a real graph posts.
#include <mutex>

#include "platform/clock/clock.h"
#include "platform/movie/movie_graph.h"
#include "platform/window/window_system.h"

namespace {

// One mutex guards the options, the record and every null graph's own fields, so tests may read
// the record while graphs run on other threads.
std::mutex g_Mutex;
NullMovieOptions g_Options;
NullMovieRecord g_Record;

class NullMovieGraph final : public MovieGraph {
public:
    ~NullMovieGraph() override { Release(); }

    // The play is counted and the request recorded even when Play fails; a failed Play leaves
    // built_ false, so later Stop, Release and SetWindowRect do nothing.
    int Play(const MovieGraphRequest& request) override {
        std::lock_guard lock(g_Mutex);
        ++g_Record.plays;
        g_Record.last = request;
        if (g_Options.playResult != kMovieGraphOk) return g_Options.playResult;
        built_ = running_ = true;
        endPosted_ = ended_ = false;
        owner_ = request.owner;
        start_ = TimeMs();
        // The duration is taken now, so options set after Play do not change a movie already
        // running.
        duration_ = g_Options.durationMs;
        g_Record.built = g_Record.running = true;
        g_Record.x = request.x;
        g_Record.y = request.y;
        g_Record.width = request.width;
        g_Record.height = request.height;
        g_Record.volumeHundredthsDb = request.volumeHundredthsDb;
        return kMovieGraphOk;
    }
    // Clearing running_ keeps Pump from ever posting the end, so a stopped movie is only ended by
    // Release.
    void Stop() override {
        std::lock_guard lock(g_Mutex);
        if (!built_) return;
        ++g_Record.stops;
        running_ = false;
        g_Record.running = false;
    }
    void Release() override {
        std::lock_guard lock(g_Mutex);
        if (!built_) return;
        ++g_Record.releases;
        built_ = running_ = false;
        g_Record.built = g_Record.running = false;
    }
    bool DrainEvents() override {
        bool end = false;
        {
            std::lock_guard lock(g_Mutex);
            end = built_ && ended_;
        }
        // Release takes g_Mutex itself, so it runs after the lock above is dropped.
        if (end) Release();
        return end;
    }
    int SetWindowRect(int32_t x, int32_t y, int32_t width, int32_t height) override {
        std::lock_guard lock(g_Mutex);
        if (!built_) return -1;
        ++g_Record.rectChanges;
        g_Record.x = x;
        g_Record.y = y;
        g_Record.width = width;
        g_Record.height = height;
        return 0;
    }
    void SetVolume(int32_t hundredthsDb) override {
        std::lock_guard lock(g_Mutex);
        if (!built_) return;
        ++g_Record.volumeChanges;
        g_Record.volumeHundredthsDb = hundredthsDb;
    }
    void Pump() override {
        PlatformWindow owner = 0;
        {
            std::lock_guard lock(g_Mutex);
            // Elapsed time is taken in uint32_t so it survives the clock wrapping: a start of
            // 4294967000 and a now of 704 give 1000 ms. endPosted_ allows one end event per Play.
            if (!running_ || endPosted_ || static_cast<uint32_t>(TimeMs() - start_) < duration_) return;
            endPosted_ = ended_ = true;
            owner = owner_;
        }
        // The event is posted outside the lock; DrainEvents then sees ended_ and releases the
        // graph.
        PostWindowEvent(MakeWindowEvent(WindowEventKind::MovieGraphEvent, owner));
    }

private:
    bool built_ = false, running_ = false, endPosted_ = false, ended_ = false;
    PlatformWindow owner_ = 0;
    uint32_t start_ = 0, duration_ = 0;
};

}  // namespace

void SetNullMovieOptions(const NullMovieOptions& options) {
    std::lock_guard lock(g_Mutex);
    g_Options = options;
}
NullMovieRecord GetNullMovieRecord() {
    std::lock_guard lock(g_Mutex);
    return g_Record;
}
// Only the record is cleared; options set earlier stay in force.
void ResetNullMovieRecord() {
    std::lock_guard lock(g_Mutex);
    g_Record = NullMovieRecord{};
}

std::unique_ptr<MovieGraph> CreateNullMovieGraph() { return std::make_unique<NullMovieGraph>(); }
