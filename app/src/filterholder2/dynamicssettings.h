#pragma once
// The settings of the dynamics processor: four stages (limiter, compressor, expander,
// noise gate), each with its on switch, threshold and time constants, as the dynamics
// panel's dialog shows them. The record maps one to one onto the eighteen parameters of
// the engine filter "dynamics": the switches as int32 0/1, everything else as double.
// Units are the dialog's: thresholds in dB, attack times in microseconds, release times
// in milliseconds, ratios as X (compressor X:1, expander 1:X).

#include "kxplugcore/any.h"

struct DynamicsSettings {
    // limiter
    bool limiterActive = false;
    float limiterLevel = -5.0f;
    float limiterAttack = 1.0f;
    float limiterRelease = 1000.0f;
    // compressor
    bool compressorActive = false;
    float compressorLevel = -10.0f;
    float compressorRatio = 3.0f;
    float compressorAttack = 1.0f;
    float compressorRelease = 1000.0f;
    // expander
    bool expanderActive = false;
    float expanderLevel = -20.0f;
    float expanderRatio = 3.0f;
    float expanderAttack = 1.0f;
    float expanderRelease = 1000.0f;
    // noise gate
    bool noisegateActive = false;
    float noisegateLevel = -35.0f;
    float noisegateAttack = 1.0f;
    float noisegateRelease = 1000.0f;

    // The eighteen engine parameters in the order they are written into the filter
    // (limiter, compressor, expander, noise gate; within a stage: switch, threshold,
    // ratio, attack, release).
    AnyDict toParams() const;
    // Takes each field from the parameter of its name in `params` (a filter's stored
    // state, say); a missing parameter, or one that is no number, leaves its field.
    void load(const AnyDict& params);
};
