#ifndef CORVALEN_WEB_MODULE_FIELD_H
#define CORVALEN_WEB_MODULE_FIELD_H

#include "field/scheduled_field.h"
#include "sound/mixer.h"

#include <memory>

// A module instance's one field and how it is mixed: what the page's entry
// points (corvalen_wasm.cpp) run, and what a module built for a test or a
// benchmark adds entry points of its own to.
struct ModuleField
{
    // The most sample frames one mix fills: far more than an audio block
    // (128 frames) ever asks for.
    static const unsigned long kMaxFrames = 4096;

    std::unique_ptr<ScheduledField> field;
    MixPath path = MixPath::Portable;
    // Where a mix leaves its interleaved stereo samples.
    float output[kMaxFrames * 2] = {};
    // Counts the fields made, so that what was made for one field is
    // known not to fit the next.
    unsigned long long generation = 0;
};

ModuleField& TheModuleField();

#endif
