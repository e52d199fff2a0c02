/*
 * Checks how AlsaHost lists, names and probes devices, using ALSA devices configured in a
 * temporary home instead of real hardware. A test describes its devices, calls write() to put the
 * configuration in place, and only then creates the host and queries it. The helpers ask the host
 * for a new listing on each call, which lets tests compare listings and look devices up again
 * while one is in use.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "audio/alsa_host.h"
#include "audio/audio_fixture.h"
#include "audio/playback_output.h"
#include "support/temp_home.h"

namespace velmar::audio {
namespace {

using testing::AlsaTestDevices;

// A device whose name fails is kept as an empty string, so the list still has one entry per device
// and positions stay comparable.
std::vector<std::string> listed_names(AudioHost& host) {
  auto devices = host.output_devices();
  EXPECT_TRUE(devices.ok());
  // EXPECT does not stop the function, so the failed result is checked again before it is
  // dereferenced.
  std::vector<std::string> result;
  if (!devices) return result;
  for (auto& device : *devices) result.push_back(device->name().ok() ? *device->name() : "");
  return result;
}

// Null stands for both a failed listing and an absent name.
std::shared_ptr<AudioDevice> find(AudioHost& host, const std::string& name) {
  auto devices = host.output_devices();
  if (!devices) return nullptr;
  for (auto& device : *devices)
    if (device->name().ok() && *device->name() == name) return device;
  return nullptr;
}

class AlsaHostTest : public ::testing::Test {
 protected:
  // Must stay above devices, whose initialiser calls home.root(); members are built in declaration
  // order and destroyed in reverse.
  testing::TempHome home;
  AlsaTestDevices devices{home.root() / "home"};
};

TEST_F(AlsaHostTest, ListsTheConfiguredDevicesInAStableOrder) {
  devices.add_capture_device("zoneA", "Zone A");
  devices.add_capture_device("zoneB");
  // The hint gets the device listed although its card cannot be opened, so being listed and being
  // playable are tested apart.
  devices.add_raw("pcm.broken { type hw card 42 hint { show on description \"gone\" } }");
  devices.set_default("zoneA");
  devices.write();
  AlsaHost host;
  auto first = listed_names(host);
  auto position = [&](const std::string& name) {
    // A missing name gives first.size(). The chain of comparisons ends below that size, so it
    // proves the order and also that all three devices are present.
    return std::find(first.begin(), first.end(), name) - first.begin();
  };
  ASSERT_LT(position("zoneA"), position("zoneB"));
  ASSERT_LT(position("zoneB"), position("broken"));
  ASSERT_LT(position("broken"), static_cast<long>(first.size()));
  // A second listing from the same host, then one from the default host, must match name for name.
  EXPECT_EQ(first, listed_names(host));
  EXPECT_EQ(first, listed_names(*default_audio_host()));

  EXPECT_TRUE(find(host, "zoneA")->can_play());
  EXPECT_FALSE(find(host, "broken")->can_play());
  EXPECT_FALSE(find(host, "broken")->default_output_config().ok());
}

TEST_F(AlsaHostTest, TheDefaultDeviceIsCalledDefault) {
  devices.add_capture_device("zoneA");
  devices.set_default("zoneA");
  devices.write();
  AlsaHost host;
  auto device = host.default_output_device();
  ASSERT_TRUE(device);
  // The default entry is a device of its own that leads to zoneA, and it reports its own name, not
  // that of its target.
  EXPECT_EQ(*device->name(), "default");
  EXPECT_TRUE(device->can_play());
}

TEST_F(AlsaHostTest, DefaultConfigurationPrefersStereo48kFloat) {
  struct Case {
    const char* options;
    uint16_t channels;
    uint32_t rate;
    SampleFormat format;
    const char* format_name;
  };
  // The empty options show the preferred configuration; the other rows each restrict the device
  // and expect only the restricted parts to move. With "rate 22050" the rate follows the device
  // while stereo float stays. S32_LE has no SampleFormat of its own here, so it maps to Other and
  // only format_name still identifies it.
  const Case cases[] = {
      {"", 2, 48000, SampleFormat::F32, "FLOAT_LE"},
      {"format S16_LE rate 44100 channels 1", 1, 44100, SampleFormat::S16, "S16_LE"},
      {"format U16_LE", 2, 48000, SampleFormat::U16, "U16_LE"},
      {"rate 44100", 2, 44100, SampleFormat::F32, "FLOAT_LE"},
      {"rate 22050", 2, 22050, SampleFormat::F32, "FLOAT_LE"},
      {"channels 6", 6, 48000, SampleFormat::F32, "FLOAT_LE"},
      {"format S32_LE", 2, 48000, SampleFormat::Other, "S32_LE"},
  };
  // All devices go into one configuration as dev0, dev1 and so on; the index ties a device to its
  // row.
  for (size_t i = 0; i < std::size(cases); ++i)
    devices.add_test_device("dev" + std::to_string(i), cases[i].options);
  devices.write();
  AlsaHost host;
  for (size_t i = 0; i < std::size(cases); ++i) {
    // Adds the options to failure messages, which would otherwise not tell the rows apart.
    SCOPED_TRACE(cases[i].options);
    auto device = find(host, "dev" + std::to_string(i));
    ASSERT_TRUE(device);
    auto config = device->default_output_config();
    ASSERT_TRUE(config.ok()) << config.error();
    EXPECT_EQ(config->channels, cases[i].channels);
    EXPECT_EQ(config->sample_rate, cases[i].rate);
    EXPECT_EQ(config->format, cases[i].format);
    EXPECT_EQ(config->format_name, cases[i].format_name);
  }
}

// A device that one of our own streams holds (the other zone of the same card) answers "busy"
// to every other opening: it is still there, with the configuration it is held with.
TEST_F(AlsaHostTest, ABusyDeviceIsThereWithTheConfigurationItIsHeldWith) {
  devices.add_test_device("card", "exclusive true rate 44100 channels 6 format S16_LE");
  devices.add_raw("pcm.broken { type hw card 42 hint { show on description \"gone\" } }");
  devices.write();
  AlsaHost host;
  auto card = find(host, "card");
  ASSERT_TRUE(card);
  // Taken while the device is free, to compare with the probe after release.
  auto free_config = card->default_output_config();
  ASSERT_TRUE(free_config.ok()) << free_config.error();

  auto held = PlaybackOutput::prepare(card);
  ASSERT_TRUE(held.ok()) << held.error();
  ASSERT_TRUE((*held)->open().ok());
  // Another opening is refused as busy, which is what every probe meets now.
  auto second = PlaybackOutput::prepare(card);
  // Preparing succeeds even while the device is held; the refusal comes only from open().
  ASSERT_TRUE(second.ok()) << second.error();
  auto opened = (*second)->open();
  ASSERT_FALSE(opened.ok());
  EXPECT_EQ(opened.error(), "card: Device or resource busy");

  // Covers both the object found before the device was taken and one from a listing made while it
  // is held.
  for (auto& device : {card, find(host, "card")}) {
    EXPECT_TRUE(device->can_play());
    auto config = device->default_output_config();
    ASSERT_TRUE(config.ok()) << config.error();
    EXPECT_EQ(config->channels, 6);
    EXPECT_EQ(config->sample_rate, 44100u);
    EXPECT_EQ(config->format, SampleFormat::S16);
    EXPECT_EQ(config->format_name, "S16_LE");
  }
  // Busy must not blur into absent: a device that cannot be opened at all stays unplayable.
  EXPECT_FALSE(find(host, "broken")->can_play());

  // Destroys the holding output, which frees the device. The second output still exists, so its
  // refused opening must not keep the device busy either.
  held->reset();
  EXPECT_TRUE(card->can_play());
  auto again = card->default_output_config();
  ASSERT_TRUE(again.ok()) << again.error();
  EXPECT_EQ(again->channels, free_config->channels);
  EXPECT_EQ(again->sample_rate, free_config->sample_rate);
  EXPECT_EQ(again->format_name, free_config->format_name);
}

}  // namespace
}  // namespace velmar::audio
