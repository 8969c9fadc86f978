/*
 * Keeps the main window's client area at the logical picture's aspect through arithmetic on sizes
 * alone. WindowAspect gives the ratio the other functions take. OnSizing and OnGetMinMaxInfo shape
 * the outer rectangle while the player drags, and FitClientToAspect and KeepClientAspect choose
 * the client size after a change. PlaceChildWindow and RecentreOffset position child windows and
 * the window itself. No state is kept between calls, and a zero aspect or zero side is replaced
 * before any division.
 */
#include "core/windows/window_sizing.h"

#include <algorithm>
#include <cstdlib>

namespace {
int32_t Rounded(double v) { return static_cast<int32_t>(v + 0.5); }
int32_t Truncated(double v) { return static_cast<int32_t>(v); }
}  // namespace

double WindowAspect(int32_t logicalWidth, int32_t logicalHeight) {
    if (logicalHeight < 1) return 1.0;
    return static_cast<double>(logicalWidth) / static_cast<double>(logicalHeight);
}

EdgeRect OnSizing(EdgeRect r, int edge, double aspect, int32_t frameWidth, int32_t frameHeight) {
    if (aspect <= 0.0) aspect = 1.0;
    const int32_t cw = r.Width() - frameWidth;
    const int32_t ch = r.Height() - frameHeight;
    // dW and dH are how far the client width and height are from the aspect. At 4:3 a client of
    // 800x500 gives dW = 667 - 800 = -133 and dH = 600 - 500 = 100.
    const int32_t dW = Rounded(ch * aspect) - cw;
    const int32_t dH = Rounded(cw / aspect) - ch;
    switch (edge) {
    case kSizingLeft:
    // A side edge keeps the dragged width and corrects the height at the bottom; a top or bottom
    // edge keeps the height and corrects the width at the right. An unknown edge returns the
    // rectangle unchanged.
    case kSizingRight: r.bottom += dH; break;
    case kSizingTop:
    case kSizingBottom: r.right += dW; break;
    // A corner changes the width only when dW is positive, and otherwise the height, always at the
    // edges of the dragged corner. In the 800x500 example dW is negative, so dragging the
    // bottom-right corner adds 100 to the bottom, giving 800x600.
    case kSizingTopLeft: dW > 0 ? r.left -= dW : r.top -= dH; break;
    case kSizingTopRight: dW > 0 ? r.right += dW : r.top -= dH; break;
    case kSizingBottomLeft: dW > 0 ? r.left -= dW : r.bottom += dH; break;
    case kSizingBottomRight: dW > 0 ? r.right += dW : r.bottom += dH; break;
    default: break;
    }
    return r;
}

TrackingLimits OnGetMinMaxInfo(int32_t logicalWidth, int32_t logicalHeight, int32_t desktopWidth,
                               int32_t desktopHeight, int32_t frameWidth, int32_t frameHeight) {
    double aspect = WindowAspect(logicalWidth, logicalHeight);
    if (aspect == 0.0) aspect = 1.0;
    SizeInt fit;
    // This finds the largest aspect-correct size inside the desktop. At 1920x1080 and 4:3, 1920 /
    // 1.333 = 1440 is more than 1080, so the fit is 1440x1080.
    if (desktopWidth / aspect <= desktopHeight)
        fit = {desktopWidth, Truncated(desktopWidth / aspect)};
    else
        fit = {Truncated(desktopHeight * aspect), desktopHeight};
    // m, the shorter side of the fit, becomes the maximum client height. With the fit of
    // 1440x1080, m is 1080 and the maximum is the frame plus 1440x1080.
    const int32_t m = std::min(fit.width, fit.height);
    // For a 640x480 logical picture s is 120, so the minimum is the frame plus 160x120.
    const int32_t s = std::min(logicalWidth, logicalHeight) / 4;
    TrackingLimits t;
    t.minimum = {frameWidth + Truncated(s * aspect), frameHeight + s};
    t.maximum = {frameWidth + Truncated(m * aspect), frameHeight + m};
    return t;
}

SizeInt FitClientToAspect(int32_t availableWidth, int32_t availableHeight, double aspect) {
    if (aspect <= 0.0) aspect = 1.0;
    // A height of 0 counts as a ratio of 1, so nothing is divided by zero.
    const double available =
        availableHeight == 0 ? 1.0 : static_cast<double>(availableWidth) / static_cast<double>(availableHeight);
    // A wider area is limited by its height. At 4:3, an area of 1000x600 (ratio 1.667) gives
    // 800x600.
    if (available > aspect) return {Rounded(availableHeight * aspect), availableHeight};
    return {availableWidth, Rounded(availableWidth / aspect)};
}

SizeInt KeepClientAspect(SizeInt client, SizeInt desktop, double aspect) {
    // The client is clamped to the desktop before fitting, so the result never exceeds the
    // desktop.
    const SizeInt fit = FitClientToAspect(std::min(client.width, desktop.width),
                                          std::min(client.height, desktop.height), aspect);
    const bool inside = client.width <= desktop.width && client.height <= desktop.height;
    // A client of 801x600 at 4:3 fits to 800x600, which is one pixel off, so 801x600 is kept.
    const bool withinAPixel = std::abs(fit.width - client.width) <= 1 && std::abs(fit.height - client.height) <= 1;
    return inside && withinAPixel ? client : fit;
}

ChildPlacement PlaceChildWindow(ChildPlacement c, SizeInt client, SizeInt presented, SizeInt logical) {
    // The position scales by client / logical and then adds half the space left around the
    // presented picture. With logical 640x480, client 1000x600 and presented 800x600, sx is 1.5625
    // and ox is 100, so a child at x 64 lands at x 200.
    const double sx = logical.width != 0 ? static_cast<double>(client.width) / logical.width : 1.0;
    const double sy = logical.height != 0 ? static_cast<double>(client.height) / logical.height : 1.0;
    const int32_t ox = (client.width - presented.width) / 2;
    const int32_t oy = (client.height - presented.height) / 2;
    ChildPlacement out;
    out.x = Truncated(c.x * sx + ox);
    out.y = Truncated(c.y * sy + oy);
    // The size scales by presented / logical, and the product is taken in 64 bits so a large width
    // times a large presented side does not overflow 32 bits.
    out.width = logical.width != 0
                    ? static_cast<int32_t>(static_cast<int64_t>(c.width) * presented.width / logical.width)
                    : c.width;
    out.height = logical.height != 0
                     ? static_cast<int32_t>(static_cast<int64_t>(c.height) * presented.height / logical.height)
                     : c.height;
    return out;
}

SizeInt RecentreOffset(SizeInt oldFrame, SizeInt newFrame) {
    // Integer division truncates toward zero. An old frame of 800x600 and a new frame of 820x640
    // give {-10, -20}.
    return {(oldFrame.width - newFrame.width) / 2, (oldFrame.height - newFrame.height) / 2};
}
