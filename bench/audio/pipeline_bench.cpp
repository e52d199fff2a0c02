// CPU time per second of audio: the whole playback pipeline (MP3 decode, channel-mode and
// volume sources, resampling 44100 -> 48000 Hz, conversion, output thread) into ALSA devices
// that never block, against bare `mpg123` decoding the same file to /dev/null, in alternating
// rounds of the same run; the 44100 Hz file also against `ffmpeg -ar 48000 -f null -`, which
// decodes and resamples it to the device's rate: the whole command, and what it takes beyond a
// run on a 1 s file of the same kind (ffmpeg spends about 0.2 s of CPU loading its libraries,
// which the program does once and not per file). Prints each round and the median ratios.
//
//   pipeline_bench [seconds of audio, default 240] [rounds, default 5]
#include <fstream>

#include "bench_tools.h"
#include "engine/play_file_once.h"

namespace {

using namespace velmar::bench;

double play(const std::string& device, const std::filesystem::path& file, const char* mode) {
  velmar::PlayerOutput player;
  player.name = device;
  player.channel_mode = std::string(mode);
  double before = self_cpu();
  auto played = velmar::play_file_once(player, file.string(), velmar::make_flag(), velmar::make_flag(),
                                       velmar::make_sink_slot(), velmar::make_volume(80),
                                       velmar::make_progress_slot(), velmar::make_flag());
  double used = self_cpu() - before;
  if (!played) {
    fmt::print(stderr, "play_file_once: {}\n", played.error());
    std::exit(1);
  }
  return used;
}


}  // namespace

int main(int argc, char** argv) {
  const int seconds = argc > 1 ? std::atoi(argv[1]) : 240;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 5;

  const auto dir = private_home();
  const int cpu = pin_to_one_cpu();
  // "null" takes 32-bit float. "s16" takes only 16-bit at once, as a 16-bit card does: the
  // pipeline converts to it itself. "linear16" is ALSA's linear plugin over "null", which also
  // makes the pipeline write 16-bit, and then converts it once more for its slave.
  std::string asoundrc = "pcm.linear16 { type linear slave { pcm \"null\" format S16_LE } }\n";
#ifdef VELMAR_TEST_PCM_PLUGIN
  asoundrc += fmt::format("pcm_type.velmar_test {{ lib \"{}\" }}\n"
                          "pcm.s16 {{ type velmar_test format S16_LE paced false }}\n",
                          VELMAR_TEST_PCM_PLUGIN);
#endif
  std::ofstream(dir / ".asoundrc") << asoundrc;

  const auto mp3_48 = dir / "music48.mp3";
  const auto mp3_44 = dir / "music44.mp3";
  make_mp3(mp3_48, 48000, seconds);
  make_mp3(mp3_44, 44100, seconds);
  const auto clip_44 = dir / "clip44.mp3";
  make_mp3(clip_44, 44100, 1);
  auto ffmpeg = [](const std::filesystem::path& file) {
    return run_child({"ffmpeg", "-nostdin", "-loglevel", "error", "-i", file.string(), "-ar", "48000", "-f",
                      "null", "-"});
  };
  // The least of three runs: loading ffmpeg's libraries is most of a short run and varies.
  auto ffmpeg_clip = [&] {
    return std::min({ffmpeg(clip_44), ffmpeg(clip_44), ffmpeg(clip_44)});
  };

  // Each pipeline run against bare mpg123 on the same file, in the same round.
  // Players keep their left channel ("L", one zone of a card split in two), but for one column
  // that keeps both ("LR"): a source with one sounding channel is resampled on it alone.
  struct Column {
    const char* title;
    const std::filesystem::path* file;
    const char* device;
    const char* mode;
    std::vector<double> ratios;
    std::vector<double> ffmpeg_ratios;
    std::vector<double> ffmpeg_work_ratios;
  };
  std::vector<Column> columns = {
      {"48k f32", &mp3_48, "null", "L", {}, {}, {}},
      {"44.1k f32", &mp3_44, "null", "L", {}, {}, {}},
      {"44.1k f32 LR", &mp3_44, "null", "LR", {}, {}, {}},
#ifdef VELMAR_TEST_PCM_PLUGIN
      {"44.1k s16", &mp3_44, "s16", "L", {}, {}, {}},
#endif
      {"44.1k linear", &mp3_44, "linear16", "L", {}, {}, {}},
  };
  fmt::print("CPU ms per second of audio, stereo VBR MP3 of {} s into ALSA devices that never block; "
             "all on CPU {}\n",
             seconds, cpu);
  fmt::print("{:>5} {:>12} {:>12} {:>12} {:>12}", "round", "mpg123 48k", "mpg123 44.1k", "ffmpeg 44.1k",
             "beyond start");
  for (const auto& column : columns) fmt::print(" {:>12}", column.title);
  fmt::print("\n");
  for (int round = 0; round < rounds; ++round) {
    double peer_48 = mpg123_cpu(mp3_48);
    double peer_44 = mpg123_cpu(mp3_44);
    double ffmpeg_44 = ffmpeg(mp3_44);
    double ffmpeg_44_work = (ffmpeg_44 - ffmpeg_clip()) * seconds / (seconds - 1);
    fmt::print("{:>5} {:>12.2f} {:>12.2f} {:>12.2f} {:>12.2f}", round + 1, peer_48 * 1000 / seconds,
               peer_44 * 1000 / seconds, ffmpeg_44 * 1000 / seconds, ffmpeg_44_work * 1000 / seconds);
    for (auto& column : columns) {
      double used = play(column.device, *column.file, column.mode);
      double peer = column.file == &mp3_48 ? peer_48 : peer_44;
      column.ratios.push_back(used / peer);
      if (column.file == &mp3_44) {
        column.ffmpeg_ratios.push_back(used / ffmpeg_44);
        column.ffmpeg_work_ratios.push_back(used / ffmpeg_44_work);
      }
      fmt::print(" {:>12.2f}", used * 1000 / seconds);
    }
    fmt::print("\n");
  }
  fmt::print("median ratio to bare mpg123 on the same file:");
  for (const auto& column : columns) fmt::print("  {} {:.2f}", column.title, median(column.ratios));
  fmt::print("\n");
  fmt::print("median ratio to ffmpeg -ar 48000 on the same file, whole / beyond its start:");
  for (const auto& column : columns) {
    if (!column.ffmpeg_ratios.empty())
      fmt::print("  {} {:.2f} / {:.2f}", column.title, median(column.ffmpeg_ratios), median(column.ffmpeg_work_ratios));
  }
  fmt::print("\n");
  std::filesystem::remove_all(dir);
  return 0;
}
