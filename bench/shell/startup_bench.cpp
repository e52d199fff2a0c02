// Start-up of the program against a bare web-view window: the time from process start until
// the window shows the main screen, and the resident memory of the process and its web-view
// children once settled. Run under a display (xvfb-run -a).
//
// The main screen is known by a few pixels of elements it always draws: the sidebar, the volume
// slider's filled part in the accent colour, and the player list's panel. Each is only painted
// once the front end has rendered, so the first frame that shows all three is the first real
// screen, not a blank page. The peer paints the same colours at the same places. A second peer,
// when given, is the program's own front end in a bare web view: it tells the shell's share of
// the difference from the front end's.
//
//   shell_startup_bench PROGRAM PEER [RUNS] [IDLE SECONDS] [FRONT-END PEER]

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
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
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

// The whole of a /proc file, or "" when the process is gone. The stream library throws when a
// read fails midway (the process exits between open and read), so plain reads.
std::string proc_file(int pid, const char* name) {
  const std::string path = "/proc/" + std::to_string(pid) + "/" + name;
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  std::string text;
  char buffer[4096];
  ssize_t got = 0;
  while ((got = read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(got));
  close(fd);
  return got < 0 ? std::string() : text;
}

long rss_kib(int pid) {
  std::istringstream status(proc_file(pid, "status"));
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
    const std::string text = proc_file(pid, "stat");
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
  std::istringstream comm(proc_file(pid, "comm"));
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


// One contestant's starts.
struct Series {
  Series(std::string label_text, std::string program_path)
      : label(std::move(label_text)), program(std::move(program_path)) {}

  std::string label;
  std::string program;
  std::vector<double> window_ms, first_frame_ms, rss_kib;
  Run last;
};

void print_pair(const Series& a, const Series& b) {
  std::vector<double> pairs;
  for (size_t i = 0; i < a.first_frame_ms.size(); ++i) pairs.push_back(a.first_frame_ms[i] / b.first_frame_ms[i]);
  std::printf("%s / %s: first frame, ratio of medians %.2f, median of neighbouring starts' ratios %.2f; "
              "resident memory ratio %.2f\n",
              a.label.c_str(), b.label.c_str(), median(a.first_frame_ms) / median(b.first_frame_ms), median(pairs),
              median(a.rss_kib) / median(b.rss_kib));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s PROGRAM PEER [RUNS] [IDLE SECONDS] [FRONT-END PEER]\n", argv[0]);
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

  std::vector<Series> all = {Series("program", argv[1]), Series("bare web view", argv[2])};
  if (argc > 5) all.emplace_back("front end in a bare web view", argv[5]);
  // Alternated so that the machine's noise falls on all alike.
  for (int i = 0; i < runs; ++i) {
    for (Series& series : all) {
      series.last = measure(display, series.program, home, idle_seconds);
      if (series.last.first_frame_ms < 0) {
        std::fprintf(stderr, "%s: the window never showed its first screen\n", series.label.c_str());
        return 1;
      }
      series.window_ms.push_back(series.last.window_ms);
      series.first_frame_ms.push_back(series.last.first_frame_ms);
      series.rss_kib.push_back(static_cast<double>(series.last.total_kib()));
    }
  }
  for (const Series& series : all) {
    std::printf("%s, medians of %d: window shown %.0f ms, first frame %.0f ms, resident memory %.0f KiB "
                "(last run: process %ld + web %ld + network %ld + other %ld KiB)\n",
                series.label.c_str(), runs, median(series.window_ms), median(series.first_frame_ms),
                median(series.rss_kib), series.last.program_kib, series.last.web_kib, series.last.network_kib,
                series.last.other_kib);
  }
  print_pair(all[0], all[1]);
  if (all.size() > 2) {
    print_pair(all[0], all[2]);
    print_pair(all[2], all[1]);
  }
  std::filesystem::remove_all(home);
  XCloseDisplay(display);
  return 0;
}
