#include "picture/recorded_dot_shapes.h"

namespace
{
// Ordered by first column, end column, first row, end row, each rising.
const char* const kRecorded[] = {
#include "recorded_dot_shapes.inc"
};

// How many clips come before those whose visible span starts at `first`
// (spans [first, end) with first < end <= kDotPixels).
constexpr int SpansBefore(int first)
{
    int spans = 0;
    for (int f = 0; f < first; ++f)
        spans += kDotPixels - f;
    return spans;
}

constexpr int SpanIndex(int first, int end)
{
    return SpansBefore(first) + end - first - 1;
}

constexpr int kSpans = SpansBefore(kDotPixels);
static_assert(sizeof kRecorded / sizeof kRecorded[0] == kSpans * kSpans, "one shape per clip");
}

DotShape RecordedDotShapes::Shape(const DotClip& clip)
{
    const char* text = kRecorded[SpanIndex(clip.firstColumn, clip.endColumn) * kSpans +
                                 SpanIndex(clip.firstRow, clip.endRow)];
    DotShape shape;
    for (int row = 0; row < kDotPixels; ++row)
    {
        for (int column = 0; column < kDotPixels; ++column)
        {
            const char mark = text[row * (kDotPixels + 1) + column];
            shape[row][column] = mark == '.' ? ' ' : mark;
        }
    }
    return shape;
}
