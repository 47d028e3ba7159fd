// What a sample hands the host, kept finite: the attenuation set, the sample that gives no light,
// and the guards against a value that is not a number.
#pragma once

#include <cmath>

#include "host/light_handler.h"

// The same attenuation on every channel.
inline void setAttenuation(IlluminationSample& sample, double attenuation)
{
    sample.attenuation[0] = sample.attenuation[1] = sample.attenuation[2] = attenuation;
}

// A sample that gives no light: colour black, everything taken away.
inline void writeNoLight(IlluminationSample& sample)
{
    sample.color[0] = sample.color[1] = sample.color[2] = 0.0;
    setAttenuation(sample, 1.0);
}

// The ray, its direction, distance and cosine, and the attenuation by the angle are finite by
// construction (sampleRay); what can bring a NaN or an infinity into a sample is what comes from
// outside the module: node values, image pixels, backdrop colours. These keep the host from ever
// receiving one. Each first checks the sum of the values (not finite when any value is not, or
// when the sum overflows), so that a finished sample costs one test.

// Replaces a colour component that is not a finite number by 0.
inline void keepColorFinite(IlluminationSample& sample)
{
    if (std::isfinite(sample.color[0] + sample.color[1] + sample.color[2])) [[likely]] return;
    for (double& c : sample.color)
        if (!std::isfinite(c)) c = 0.0;
}

// Replaces whatever is not a finite number in a sample whose colour, intensity and attenuation
// may all come from outside: colour and intensity by 0, attenuation by 1.
inline void keepSampleFinite(IlluminationSample& sample)
{
    const double sum = sample.color[0] + sample.color[1] + sample.color[2] + sample.intensity +
                       sample.attenuation[0] + sample.attenuation[1] + sample.attenuation[2];
    if (std::isfinite(sum)) [[likely]] return;
    keepColorFinite(sample);
    if (!std::isfinite(sample.intensity)) sample.intensity = 0.0;
    for (double& a : sample.attenuation)
        if (!std::isfinite(a)) a = 1.0;
}
