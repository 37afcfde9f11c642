// Every signal-processing primitive in one include.
#pragma once

#include "engine/dsp/cpu.h"
#include "engine/dsp/fft.h"
#include "engine/dsp/fir.h"
#include "engine/dsp/iir.h"
#include "engine/dsp/memory.h"
#include "engine/dsp/resampler.h"
#include "engine/dsp/sampling.h"
#include "engine/dsp/status.h"
#include "engine/dsp/vector.h"
