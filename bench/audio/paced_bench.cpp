// One zone on a real-time paced test device: CPU per second of audio of the whole playback
// (decode, sources, output thread) and the wake-ups per second of the output thread and of all
// of the playback's threads, against bare `mpg123` decoding the same file, in alternating rounds
// of the same run. The test device is ready as a hardware device is (when avail_min frames are
// free), so the wake-ups are the program's own. A second peer is the floor of any paced output
// on this machine: a thread that only sleeps and wakes, as often as the playback's threads did.
//
//   audio_paced_bench [seconds of audio, default 20] [rounds, default 3]
#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>

#include <poll.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include "audio/alsa_output_stream.h"
#include "bench_tools.h"
#include "engine/play_file_once.h"

namespace {

using namespace velmar::bench;

struct Round {
  double cpu = 0;          // whole process but the sampler, seconds
  ThreadStats output;      // the output thread(s)
  ThreadStats all;         // wake-ups of every thread of the process but the sampler
  double seconds = 0;      // wall time
};

Round play(const std::filesystem::path& file) {
  // The output thread ends with the file: sample it while it lives, keeping the last figures.
  std::atomic<bool> done{false};
  std::map<int, ThreadStats> seen;
  std::map<int, ThreadStats> others;
  std::map<int, ThreadStats> others_before = threads_named("");
  double sampler_cpu = 0;
  std::thread sampler([&] {
    const double start = thread_cpu();
    const int self = gettid();
    while (!done.load()) {
      for (const auto& [tid, stats] : threads_named("audio-out")) seen[tid] = stats;
      for (const auto& [tid, stats] : threads_named("")) {
        if (tid != self) others[tid] = stats;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    sampler_cpu = thread_cpu() - start;
  });
  velmar::PlayerOutput player;
  player.name = "zone";
  player.channel_mode = std::string("LR");
  const auto started = std::chrono::steady_clock::now();
  const double before = self_cpu();
  auto played = velmar::play_file_once(player, file.string(), velmar::make_flag(), velmar::make_flag(),
                                       velmar::make_sink_slot(), velmar::make_volume(80),
                                       velmar::make_progress_slot(), velmar::make_flag());
  Round round;
  round.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  done.store(true);
  sampler.join();
  round.cpu = self_cpu() - before - sampler_cpu;
  if (!played) {
    fmt::print(stderr, "play_file_once: {}\n", played.error());
    std::exit(1);
  }
  for (const auto& [tid, stats] : seen) {
    round.output.cpu_ns += stats.cpu_ns;
    round.output.wakeups += stats.wakeups;
  }
  // The main thread (play_file_once's polls) and any thread started for the file.
  for (const auto& [tid, stats] : threads_named("")) others[tid] = stats;
  for (const auto& [tid, stats] : others) {
    round.all.wakeups += stats.wakeups;
    if (auto before = others_before.find(tid); before != others_before.end())
      round.all.wakeups -= before->second.wakeups;
  }
  return round;
}

// CPU seconds per second of a thread that wakes every `period_ns` and does nothing else.
double wake_floor(double seconds, long period_ns) {
  double used = 0;
  std::thread waker([&] {
    const int timer = timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC);
    itimerspec every{{0, period_ns}, {0, period_ns}};
    timerfd_settime(timer, 0, &every, nullptr);
    const double start = thread_cpu();
    const auto wakes = static_cast<long>(seconds * 1e9 / static_cast<double>(period_ns));
    for (long i = 0; i < wakes; ++i) {
      pollfd fd{timer, POLLIN, 0};
      poll(&fd, 1, -1);
      uint64_t ticks = 0;
      if (read(timer, &ticks, sizeof ticks) < 0) break;
    }
    used = (thread_cpu() - start) / seconds;
    close(timer);
  });
  waker.join();
  return used;
}

}  // namespace

int main(int argc, char** argv) {
  const int seconds = argc > 1 ? std::atoi(argv[1]) : 20;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
  const auto dir = private_home();
  const int cpu = pin_to_one_cpu();
  std::ofstream(dir / ".asoundrc") << paced_devices(VELMAR_TEST_PCM_PLUGIN, {"zone"});
  const auto mp3 = dir / "music48.mp3";
  make_mp3(mp3, 48000, seconds);

  const double periods_per_second = 1e6 / static_cast<double>(velmar::audio::kOutputPeriodTime.count());
  fmt::print("one zone, stereo 48000 Hz VBR MP3 of {} s on a real-time test device ({:.1f} periods a second); "
             "all on CPU {}\n",
             seconds, periods_per_second, cpu);
  fmt::print("{:>5} {:>12} {:>12} {:>14} {:>12} {:>10} {:>10} {:>8} {:>14}\n", "round", "mpg123 ms/s", "wake ms/s",
             "playback ms/s", "output ms/s", "out wk/s", "all wk/s", "ratio", "ratio to both");
  std::vector<double> ratios, floor_ratios, wakeups, all_wakeups, output_ms;
  for (int round = 0; round < rounds; ++round) {
    const double peer = mpg123_cpu(mp3);
    const Round played = play(mp3);
    const double wake_rate = static_cast<double>(played.output.wakeups) / played.seconds;
    const double all_rate = static_cast<double>(played.all.wakeups) / played.seconds;
    // The floor wakes as often as all of the playback's threads did.
    const double floor =
        wake_floor(std::min(seconds, 5), static_cast<long>(1e9 / std::max(all_rate, 1.0))) * seconds;
    const double out_ms = static_cast<double>(played.output.cpu_ns) / 1e6 / seconds;
    ratios.push_back(played.cpu / peer);
    floor_ratios.push_back(played.cpu / (peer + floor));
    wakeups.push_back(wake_rate);
    all_wakeups.push_back(all_rate);
    output_ms.push_back(out_ms);
    fmt::print("{:>5} {:>12.2f} {:>12.2f} {:>14.2f} {:>12.2f} {:>10.1f} {:>10.1f} {:>8.2f} {:>14.2f}\n", round + 1,
               peer * 1000 / seconds, floor * 1000 / seconds, played.cpu * 1000 / seconds, out_ms, wake_rate,
               all_rate, played.cpu / peer, played.cpu / (peer + floor));
  }
  fmt::print("median: output thread {:.1f} wake-ups a second ({:.2f} a period), all threads {:.1f}, output thread "
             "{:.2f} ms CPU a second; playback to bare mpg123 {:.2f}, to bare mpg123 plus the wake-up floor {:.2f}\n",
             median(wakeups), median(wakeups) / periods_per_second, median(all_wakeups), median(output_ms),
             median(ratios), median(floor_ratios));
  std::filesystem::remove_all(dir);
  return 0;
}
