// Start-up of the program against a bare web-view window: the time from process start until
// the window shows the main screen, and the resident memory of the process and its web-view
// children once settled. Run under a display (xvfb-run -a).
//
// The main screen is known by a few pixels of elements it always draws: the sidebar, the volume
// slider's filled part in the accent colour, and the player list's panel. Each is only painted
// once the front end has rendered, so the first frame that shows all three is the first real
// screen, not a blank page. The peer paints the same colours at the same places.
//
//   shell_startup_bench PROGRAM PEER [RUNS] [IDLE SECONDS]

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Probe {
  int x;
  int y;
  unsigned long colour;
};

// Keep in step with the main screen's layout and startup_peer.cpp.
constexpr Probe kFirstScreen[] = {
    {3, 240, 0x17181c},    // the sidebar's background
    {560, 380, 0xc9400e},  // the volume slider's filled part (accent)
    {200, 300, 0x25282e},  // the player list's panel
};
constexpr auto kGiveUp = std::chrono::seconds(30);

int ignore_x_errors(Display*, XErrorEvent*) { return 0; }

Window find_named(Display* display, Window root, const char* name) {
  Window parent = 0;
  Window* children = nullptr;
  unsigned int count = 0;
  if (!XQueryTree(display, root, &root, &parent, &children, &count)) return 0;
  Window found = 0;
  for (unsigned int i = 0; i < count && found == 0; ++i) {
    char* window_name = nullptr;
    if (XFetchName(display, children[i], &window_name) && window_name != nullptr) {
      if (std::string(window_name) == name) found = children[i];
      XFree(window_name);
    }
    if (found == 0) found = find_named(display, children[i], name);
  }
  if (children != nullptr) XFree(children);
  return found;
}

std::optional<unsigned long> pixel(Display* display, Window window, int x, int y) {
  XImage* image = XGetImage(display, window, x, y, 1, 1, AllPlanes, ZPixmap);
  if (image == nullptr) return std::nullopt;
  const unsigned long value = XGetPixel(image, 0, 0) & 0xffffff;
  XDestroyImage(image);
  return value;
}

bool shows_first_screen(Display* display, Window window) {
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(display, window, &attributes) || attributes.map_state != IsViewable) {
    return false;
  }
  for (const Probe& probe : kFirstScreen) {
    const auto value = pixel(display, window, probe.x, probe.y);
    if (!value || *value != probe.colour) return false;
  }
  return true;
}

long rss_kib(int pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  }
  return 0;
}

std::vector<int> children_of(int parent) {
  std::vector<int> found;
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return found;
  while (dirent* entry = readdir(proc)) {
    const int pid = std::atoi(entry->d_name);
    if (pid <= 0) continue;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const auto close = text.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(text.substr(close + 2));
    char state;
    int ppid = 0;
    rest >> state >> ppid;
    if (ppid == parent) found.push_back(pid);
  }
  closedir(proc);
  return found;
}

std::string process_name(int pid) {
  std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  std::getline(comm, name);
  return name;
}

struct Run {
  double window_ms = -1;  // the window is mapped
  double first_frame_ms = -1;
  long program_kib = 0;
  long web_kib = 0;
  long network_kib = 0;
  long other_kib = 0;

  long total_kib() const { return program_kib + web_kib + network_kib + other_kib; }
};

Run measure(Display* display, const std::string& program, const std::string& home, int idle_seconds) {
  Run run;
  const auto start = Clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    setpgid(0, 0);
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_DATA_HOME", (home + "/data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home + "/config").c_str(), 1);
    setenv("XDG_CACHE_HOME", (home + "/cache").c_str(), 1);
    // Their lines would only interleave with the table.
    const int null = open("/dev/null", O_WRONLY);
    if (null >= 0) {
      dup2(null, STDOUT_FILENO);
      dup2(null, STDERR_FILENO);
    }
    execl(program.c_str(), program.c_str(), nullptr);
    _exit(127);
  }
  // The window is looked for by name until found, then only its pixels: walking the window
  // tree every few milliseconds would load the X server that both sides draw through.
  Window window = 0;
  while (Clock::now() - start < kGiveUp) {
    if (window == 0) window = find_named(display, DefaultRootWindow(display), "Velmar Player");
    if (window != 0 && run.window_ms < 0) {
      XWindowAttributes attributes;
      if (XGetWindowAttributes(display, window, &attributes) && attributes.map_state == IsViewable) {
        run.window_ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
      }
    }
    if (run.window_ms >= 0 && shows_first_screen(display, window)) {
      run.first_frame_ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  // Memory once the screen has settled: its first data, timers and collections.
  std::this_thread::sleep_for(std::chrono::seconds(idle_seconds));
  run.program_kib = rss_kib(pid);
  // Every descendant counts: the web and network processes, and anything they start.
  std::vector<int> pending = children_of(pid);
  while (!pending.empty()) {
    const int child = pending.back();
    pending.pop_back();
    for (const int grandchild : children_of(child)) pending.push_back(grandchild);
    const std::string name = process_name(child);
    if (name.find("WebProces") != std::string::npos) {
      run.web_kib += rss_kib(child);
    } else if (name.find("Network") != std::string::npos) {
      run.network_kib += rss_kib(child);
    } else {
      run.other_kib += rss_kib(child);
    }
  }
  kill(-pid, SIGTERM);
  kill(pid, SIGTERM);
  int status = 0;
  waitpid(pid, &status, 0);
  kill(-pid, SIGKILL);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  return run;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s PROGRAM PEER [RUNS] [IDLE SECONDS]\n", argv[0]);
    return 2;
  }
  const int runs = argc > 3 ? std::max(1, std::atoi(argv[3])) : 5;
  const int idle_seconds = argc > 4 ? std::max(0, std::atoi(argv[4])) : 5;
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    std::fprintf(stderr, "no display: run under xvfb-run -a\n");
    return 2;
  }
  XSetErrorHandler(ignore_x_errors);
  char pattern[] = "/tmp/velmar-bench-XXXXXX";
  const std::string home = mkdtemp(pattern);

  std::vector<double> program_ms, peer_ms, program_window_ms, peer_window_ms, program_rss, peer_rss, pair_ratios;
  Run last_program, last_peer;
  // Alternate the two so that the machine's noise falls on both alike.
  for (int i = 0; i < runs; ++i) {
    last_program = measure(display, argv[1], home, idle_seconds);
    last_peer = measure(display, argv[2], home, idle_seconds);
    if (last_program.first_frame_ms < 0 || last_peer.first_frame_ms < 0) {
      std::fprintf(stderr, "a window never showed its first screen\n");
      return 1;
    }
    program_ms.push_back(last_program.first_frame_ms);
    peer_ms.push_back(last_peer.first_frame_ms);
    pair_ratios.push_back(last_program.first_frame_ms / last_peer.first_frame_ms);
    program_window_ms.push_back(last_program.window_ms);
    peer_window_ms.push_back(last_peer.window_ms);
    program_rss.push_back(last_program.total_kib());
    peer_rss.push_back(last_peer.total_kib());
  }
  std::printf("start to window shown, median of %d: program %.0f ms, bare web view %.0f ms\n", runs,
              median(program_window_ms), median(peer_window_ms));
  std::printf("start to first frame, median of %d: program %.0f ms, bare web view %.0f ms, ratio %.2f\n", runs,
              median(program_ms), median(peer_ms), median(program_ms) / median(peer_ms));
  std::printf("start to first frame, median of the %d ratios of neighbouring starts: %.2f\n", runs,
              median(pair_ratios));
  std::printf("resident memory (last run): program %ld KiB + web process %ld KiB + network process %ld KiB"
              " + other %ld KiB\n",
              last_program.program_kib, last_program.web_kib, last_program.network_kib, last_program.other_kib);
  std::printf("resident memory (last run): peer    %ld KiB + web process %ld KiB + network process %ld KiB"
              " + other %ld KiB\n",
              last_peer.program_kib, last_peer.web_kib, last_peer.network_kib, last_peer.other_kib);
  std::printf("resident memory total, median: program %.0f KiB, bare web view %.0f KiB, ratio %.2f\n",
              median(program_rss), median(peer_rss), median(program_rss) / median(peer_rss));
  std::string remove = "rm -rf '" + home + "'";
  (void)std::system(remove.c_str());
  XCloseDisplay(display);
  return 0;
}
