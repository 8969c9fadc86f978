// The renderer's seams: what the compositor, the layer command and the window procedure ask of it.
#include "core/windows/window_steps.h"
#include "layers/effects/renderer_paste_capture.h"
#include "layers/layer_command.h"
#include "render/compositor.h"
#include "render/gpu/gpu_renderer.h"

// Sets the drawing switches from the engine settings, then gives the compositor, the layer command
// and the window procedure the callbacks they use to query g_GpuEnabled and g_GpuOffscreen, run a
// GPU frame, upload layer textures and request a device reset. Each hook set is read, changed and
// written back, so the hooks not set here keep their values. The reset callback only sets
// g_DeviceResetRequest, which the next RenderFrameGpu acts on.
void InstallGpuRenderer() {
    ApplyDrawingSettings();
    CompositorHooks c = GetCompositorHooks();
    c.gpuEnabled = [] { return g_GpuEnabled != 0; };
    c.renderFrameGpu = [] { RenderFrameGpu(); };
    c.gpuOffscreen = [] { return g_GpuOffscreen != 0; };
    SetCompositorHooks(c);

    LayerCommandHooks l = GetLayerCommandHooks();
    l.gpuEnabled = [] { return g_GpuEnabled != 0; };
    l.gpuOffscreen = [] { return g_GpuOffscreen != 0; };
    l.uploadLayerTexture = UploadLayerTexture;
    l.renderFrameGpu = [] { RenderFrameGpu(); };
    SetLayerCommandHooks(l);

    WindowProcedureHooks w = GetWindowProcedureHooks();
    w.direct3DDrawing = [] { return g_GpuEnabled != 0; };
    w.requestDeviceReset = [] { g_DeviceResetRequest = 1; };
    SetWindowProcedureHooks(w);

    RegisterRendererOperations();
}
