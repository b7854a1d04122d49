// The mix shared out by hand, for the test (split_test.js) and the
// benchmark (bench/web_split_bench.js) of what workers that each take a
// share of a mix would give and cost: the page's entry points
// (web/corvalen_wasm.cpp) and these, in a module of their own, which the
// site does not hold.

#include "web/module_field.h"

#include "sound/mix_split.h"

#include <emscripten/emscripten.h>

#include <algorithm>
#include <memory>
#include <new>

namespace
{
ModuleField& g_module = TheModuleField();
std::unique_ptr<MixSplit> g_split;
// The field the split was made for: a field started since makes it stale.
unsigned long long g_splitGeneration = 0;
MixSplit::Stretch g_stretch{0, g_module.output, false};
// The field step whose voice parameters the split has read (0: none).
unsigned long long g_splitReadStep = 0;

// The split, if it was made for the field there is now.
bool Split()
{
    return g_split && g_module.field && g_splitGeneration == g_module.generation;
}
}

extern "C" {

// The mix shared out by hand (sound/mix_split.h), for workers that take
// shares of it: between them the same samples as corvalen_mix. Stretch by
// stretch: one caller runs corvalen_split_stretch, then the groups of
// voices are walked (corvalen_split_walk, each walker its own number and
// its own groups), then, once every walk is done, the frames are added up
// (corvalen_split_accumulate, each caller its own frames); once every frame
// is, one caller runs corvalen_split_done. Workers with one memory share
// the walks; workers each with an instance of their own each walk every
// group, and share only the frames.

// Makes the split for this field, for up to `walkers` walkers at once;
// returns 0 when the memory for it cannot be had.
EMSCRIPTEN_KEEPALIVE int corvalen_split_start(int walkers)
{
    g_split.reset();
    if (!g_module.field || walkers < 1)
        return 0;
    g_split.reset(new (std::nothrow) MixSplit(g_module.field->Voices().count, walkers));
    g_splitGeneration = g_module.generation;
    g_splitReadStep = 0;
    return g_split ? 1 : 0;
}

// The groups of voices to walk, numbered from 0.
EMSCRIPTEN_KEEPALIVE int corvalen_split_groups()
{
    return Split() ? g_split->Groups() : 0;
}

// The frame ranges' alignment: every range given to
// corvalen_split_accumulate starts at a multiple of it.
EMSCRIPTEN_KEEPALIVE int corvalen_split_frame_alignment()
{
    return MixSplit::kFrameAlignment;
}

// Runs the field steps due and begins the next stretch: at most `frames`
// sample frames, and never past a field step or a stretch of 256. Returns
// its length (0 without a split).
EMSCRIPTEN_KEEPALIVE int corvalen_split_stretch(int frames)
{
    if (!Split() || frames < 1)
        return 0;
    const unsigned long most = std::min<unsigned long>(static_cast<unsigned long>(frames), mixer::kStretchFrames);
    g_stretch.frames = static_cast<int>(std::min(most, g_module.field->PrepareFor(g_module.field->Position())));
    // The first stretch after a field step reads the voices it left.
    g_stretch.readsParameters = g_splitReadStep != g_module.field->FieldSteps();
    g_splitReadStep = g_module.field->FieldSteps();
    g_split->Begin(g_module.path, g_module.field->Voices());
    return g_stretch.frames;
}

// Walks groups [first, end) of the stretch as walker `walker`; 0 for a
// range or walker out of bounds.
EMSCRIPTEN_KEEPALIVE int corvalen_split_walk(int walker, int first, int end)
{
    if (!Split() || g_stretch.frames == 0 || walker < 0 || walker >= g_split->Walkers() || first < 0 ||
        first > end || end > g_split->Groups())
        return 0;
    g_split->WalkGroups(walker, g_stretch, first, end);
    return 1;
}

// Adds up frames [first, end) of the stretch into corvalen_output(), from
// its start; 0 for a range out of bounds or not aligned.
EMSCRIPTEN_KEEPALIVE int corvalen_split_accumulate(int first, int end)
{
    if (!Split() || first < 0 || first > end || end > g_stretch.frames || first % MixSplit::kFrameAlignment != 0)
        return 0;
    g_split->AccumulateFrames(g_stretch, first, end);
    return 1;
}

// The stretch is mixed: the field's clock moves past it. Returns the number
// of field steps run so far.
EMSCRIPTEN_KEEPALIVE double corvalen_split_done()
{
    if (!Split() || g_stretch.frames == 0)
        return 0;
    g_module.field->MixedElsewhere(static_cast<unsigned long>(g_stretch.frames));
    g_stretch.frames = 0;
    return static_cast<double>(g_module.field->FieldSteps());
}
}
