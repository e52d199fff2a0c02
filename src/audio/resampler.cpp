#include "audio/resampler.h"

#include <fmt/format.h>
#include <soxr.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace velmar::audio {

namespace {

constexpr size_t kInputFrames = 1024;

// A source whose other channels are silent is resampled on its sounding channel alone (half the
// filter work of a stereo file on a one-channel player); the silent channels come out as zeros,
// which is what filtering them would give.
class ResamplingSource final : public SampleSource {
 public:
  ResamplingSource(std::unique_ptr<SampleSource> inner, soxr_t soxr, uint32_t rate,
                   std::optional<uint16_t> only)
      : inner_(std::move(inner)),
        soxr_(soxr),
        channels_(inner_->channels()),
        only_(only),
        filtered_(only ? 1 : channels_),
        rate_(rate),
        input_(kInputFrames * channels_),
        // Room for one input block at the new rate, plus the filter's own delay.
        output_capacity_frames_(kInputFrames * rate / inner_->sample_rate() + 1024),
        output_(output_capacity_frames_ * channels_) {}
  ~ResamplingSource() override { soxr_delete(soxr_); }

  size_t read(std::span<float> out) override {
    size_t filled = 0;
    while (filled < out.size()) {
      if (output_position_ == output_length_) {
        if (finished_ || !produce()) break;
        continue;
      }
      size_t count = std::min(out.size() - filled, output_length_ - output_position_);
      std::memcpy(out.data() + filled, output_.data() + output_position_, count * sizeof(float));
      filled += count;
      output_position_ += count;
    }
    return filled;
  }

  uint16_t channels() const override { return channels_; }
  uint32_t sample_rate() const override { return rate_; }
  std::optional<std::chrono::nanoseconds> total_duration() const override {
    return inner_->total_duration();
  }
  std::optional<uint16_t> sounding_channel() const override { return only_; }

 private:
  // Makes the next output block; false once everything has come out.
  bool produce() {
    output_position_ = 0;
    output_length_ = 0;
    while (output_length_ == 0) {
      if (input_position_ == input_frames_ && !input_ended_) refill();
      size_t produced = 0;
      if (input_position_ < input_frames_) {
        size_t consumed = 0;
        soxr_process(soxr_, input_.data() + input_position_ * filtered_,
                     input_frames_ - input_position_, &consumed, output_.data(),
                     output_capacity_frames_, &produced);
        input_position_ += consumed;
      } else {
        // End of input: take what the filter still holds.
        soxr_process(soxr_, nullptr, 0, nullptr, output_.data(), output_capacity_frames_, &produced);
        if (produced == 0) {
          finished_ = true;
          return false;
        }
      }
      if (only_) spread(produced);
      output_length_ = produced * channels_;
    }
    return true;
  }

  // The sounding channel's frames, packed at the front of output_, into whole frames with the
  // other channels zero; from the back, so that nothing is overwritten before it has moved.
  void spread(size_t frames) {
    for (size_t f = frames; f-- > 0;) {
      const float sample = output_[f];
      std::fill_n(output_.data() + f * channels_, channels_, 0.0f);
      output_[f * channels_ + *only_] = sample;
    }
  }

  void refill() {
    size_t samples = inner_->read(std::span<float>(input_.data(), input_.size()));
    if (samples < input_.size()) input_ended_ = true;
    size_t partial = samples % channels_;
    if (partial != 0) {
      std::fill_n(input_.data() + samples, channels_ - partial, 0.0f);
      samples += channels_ - partial;
    }
    input_frames_ = samples / channels_;
    input_position_ = 0;
    if (only_) {
      // Packed to the sounding channel alone, in place from the front.
      for (size_t f = 0; f < input_frames_; ++f) input_[f] = input_[f * channels_ + *only_];
    }
  }

  std::unique_ptr<SampleSource> inner_;
  soxr_t soxr_;
  uint16_t channels_;
  std::optional<uint16_t> only_;
  // Channels that go through the filter.
  uint16_t filtered_;
  uint32_t rate_;
  std::vector<float> input_;
  size_t input_frames_ = 0;
  size_t input_position_ = 0;
  bool input_ended_ = false;
  size_t output_capacity_frames_;
  std::vector<float> output_;
  size_t output_position_ = 0;
  size_t output_length_ = 0;
  bool finished_ = false;
};

}  // namespace

Result<std::unique_ptr<SampleSource>> resample_to(std::unique_ptr<SampleSource> source,
                                                  uint32_t rate) {
  if (source->sample_rate() == rate) return source;
  if (rate == 0 || source->sample_rate() == 0 || source->channels() == 0)
    return fail("geçersiz örnekleme hızı");
  soxr_error_t error = nullptr;
  soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
  soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
  soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
  auto only = source->sounding_channel();
  if (only && *only >= source->channels()) only.reset();
  soxr_t soxr = soxr_create(source->sample_rate(), rate, only ? 1 : source->channels(), &error, &io,
                            &quality, &runtime);
  if (error != nullptr) return fail(fmt::format("yeniden örnekleme başlatılamadı: {}", error));
  return std::unique_ptr<SampleSource>(
      std::make_unique<ResamplingSource>(std::move(source), soxr, rate, only));
}

}  // namespace velmar::audio
