// The demo game as the build made it, run headless on the test clock for a number of frames, with the
// test's own task pass when given. Each run plays a copy of its own: the game writes its log, saves
// and screenshots into its folder, and tests run side by side, so a run in the build's folder would
// write there while another run copies it. prepare runs after the test switches are reset and before
// the start (presets of input, menus and the test's own state). The run happens in the constructor;
// the destructor puts the switches back.
#pragma once
#include <filesystem>
#include <functional>
#include <string>

#include "app/engine_startup.h"
#include "app/frame_loop.h"
#include "core/errors/error_report.h"
#include "platform/backend.h"
#include "platform/clock/clock.h"
#include "platform/env_override.h"
#include "platform/input/input_source.h"
#include "platform/temp_folder.h"
#include "platform/window/window_headless.h"

class DemoRun {
public:
    // copyFrom: the folder the copy is made from (another run's game, with what it wrote), when not
    // the build's.
    explicit DemoRun(int frames, int (*taskPass)() = nullptr, const std::function<void()>& prepare = {},
                     const std::string& copyFrom = {}) {
        std::filesystem::copy(copyFrom.empty() ? BuildFolder() : copyFrom, game_.path(),
                              std::filesystem::copy_options::recursive);
        ForceHeadless(true);
        ResetHeadlessWindows();
        ResetHeadlessInput();
        ResetErrorReporting();
        UseTestClock(true);
        if (prepare) prepare();
        EnvOverride limit("QOKARI_MAX_FRAMES", std::to_string(frames).c_str());
        FrameStepOverrides overrides;
        overrides.taskPass = taskPass;
        SetFrameStepOverrides(overrides);
        MainOptions o;
        o.programName = "qokari";
        o.args = {GameFolder()};
        o.lockDir = locks_.path();
        status = QokariMain(o);
        SetFrameStepOverrides({});
    }
    ~DemoRun() {
        ResetHeadlessInput();
        UseTestClock(false);
        ForceHeadless(false);
    }
    DemoRun(const DemoRun&) = delete;
    DemoRun& operator=(const DemoRun&) = delete;

    static std::string BuildFolder() { return std::string(QOKARI_TEST_BINARY_DIR) + "/demo-game"; }
    std::string GameFolder() const { return game_.path(); }

    int status = -1;

private:
    TempFolder locks_, game_;
};
