#pragma once
// Sample-rate conversion with libsoxr.

#include <memory>

#include "audio/sample_source.h"
#include "common/result.h"

namespace velmar::audio {

// The source at the given rate. A source already at that rate comes back untouched, so its
// samples pass bit for bit.
Result<std::unique_ptr<SampleSource>> resample_to(std::unique_ptr<SampleSource> source,
                                                  uint32_t rate);

}  // namespace velmar::audio
