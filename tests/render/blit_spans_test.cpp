/*
 * Tests the clipping of a source rectangle against a clip rectangle. ClipBlitSpans works on a
 * BlitSpans filled with a position plus width and height per axis. ClipToRect instead takes the
 * clip as inclusive corners. Each result holds, for each axis, a case number, the offset into the
 * source, the destination start and the clipped size. Visible() turns false once a clipped size is
 * not positive.
 */
#include "render/blit_spans.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace {

struct SpanCase {
    const char* what;
    int64_t sx, sy;
    int32_t sw, sh;
    int64_t cx, cy;
    int32_t cw, ch;
    // Expected case for each axis, as the table shows: 0 means inside, 1 means past the far edge,
    // 2 means before the near edge, and 3 means both.
    uint8_t hcase, vcase;
    int64_t offX, offY, dstX, dstY, w, h;
};

// Clip (10, 20) 100 x 50 unless a case says otherwise.
const SpanCase kCases[] = {
    {"inside", 30, 30, 20, 10, 10, 20, 100, 50, 0, 0, 0, 0, 30, 30, 20, 10},
    {"ends after", 100, 60, 20, 20, 10, 20, 100, 50, 1, 1, 0, 0, 100, 60, 10, 10},
    {"starts before", 0, 10, 20, 20, 10, 20, 100, 50, 2, 2, 10, 10, 10, 20, 10, 10},
    {"both sides", 0, 0, 200, 100, 10, 20, 100, 50, 3, 3, 10, 20, 10, 20, 100, 50},
    {"touching right edge", 109, 20, 5, 1, 10, 20, 100, 50, 1, 0, 0, 0, 109, 20, 1, 1},
    {"just right of clip", 110, 20, 5, 1, 10, 20, 100, 50, 1, 0, 0, 0, 10, 20, 0, 1},
    {"just left of clip", 5, 20, 5, 1, 10, 20, 100, 50, 2, 0, 0, 0, 10, 20, 0, 1},
};

TEST(ClipBlitSpans, CasesPerAxis) {
    for (const SpanCase& c : kCases) {
        SCOPED_TRACE(c.what);
        BlitSpans s;
        s.sourceX = c.sx, s.sourceY = c.sy, s.sourceWidth = c.sw, s.sourceHeight = c.sh;
        s.clipX = c.cx, s.clipY = c.cy, s.clipWidth = c.cw, s.clipHeight = c.ch;
        ClipBlitSpans(s);
        EXPECT_EQ(s.horizontalCase, c.hcase);
        EXPECT_EQ(s.verticalCase, c.vcase);
        // Empty results are checked only for invisibility and a non-positive width; their offsets
        // and destination are left unchecked.
        if (c.w > 0 && c.h > 0) {
            EXPECT_EQ(s.offsetX, c.offX);
            EXPECT_EQ(s.offsetY, c.offY);
            EXPECT_EQ(s.destX, c.dstX);
            EXPECT_EQ(s.destY, c.dstY);
            EXPECT_EQ(s.width, c.w);
            EXPECT_EQ(s.height, c.h);
            EXPECT_TRUE(s.Visible());
        } else {
            EXPECT_FALSE(s.Visible());
            EXPECT_LE(s.width, 0);
        }
    }
}

// Positions whose low 32 bits would land inside the clip are still far away.
TEST(ClipBlitSpans, FarAwaySourcesAreInvisible) {
    const int64_t far[] = {int64_t{1} << 32,
                           -(int64_t{1} << 32),
                           (int64_t{1} << 40) + 5,
                           std::numeric_limits<int64_t>::max() - 3,
                           std::numeric_limits<int64_t>::min() + 3};
    for (int64_t x : far) {
        SCOPED_TRACE(x);
        const BlitSpans s = ClipToRect(x, 0, 640, 480, 0, 0, 639, 479);
        EXPECT_FALSE(s.Visible());
        const BlitSpans t = ClipToRect(0, x, 640, 480, 0, 0, 639, 479);
        EXPECT_FALSE(t.Visible());
    }
    // A huge clip around a far source still clips exactly.
    const BlitSpans s = ClipToRect((int64_t{1} << 40) + 7, 0, 10, 1, int64_t{1} << 40, 0, (int64_t{1} << 40) + 9, 0);
    EXPECT_EQ(s.destX, (int64_t{1} << 40) + 7);
    EXPECT_EQ(s.width, 3);
    EXPECT_EQ(s.offsetX, 0);
}

TEST(ClipBlitSpans, InclusiveRectangleAndEmptyClip) {
    // The clip 0..9 is inclusive, so the source starting at -5 loses 5 columns and keeps 10.
    const BlitSpans s = ClipToRect(-5, -5, 20, 20, 0, 0, 9, 9);
    EXPECT_EQ(s.offsetX, 5);
    EXPECT_EQ(s.offsetY, 5);
    EXPECT_EQ(s.destX, 0);
    EXPECT_EQ(s.width, 10);
    EXPECT_EQ(s.height, 10);
    // The empty rectangle of a frame reset clips everything away.
    EXPECT_FALSE(ClipToRect(0, 0, 20, 20, 999999999, 999999999, -999999999, -999999999).Visible());
}

}  // namespace
