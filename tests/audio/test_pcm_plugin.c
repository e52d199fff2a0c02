/* A real-time paced ALSA playback device for tests: it consumes frames at the configured rate,
 * appends what it is given to a capture file and can log every transfer, fail or stall, run dry
 * (an underrun) or be suspended once, and answer "busy" while it is open already.
 *
 * pcm.NAME { type velmar_test capture PATH log PATH events PATH format FMT rate N channels N
 *            fail_after_frames N stall_after_frames N underrun_at_frames N suspend_at_frames N
 *            exclusive BOOL unplugged PATH paced BOOL }   (every field optional)
 *
 * With paced false the device takes every frame at once, as ALSA's null device does, but in
 * its one format and without a conversion layer in front: a bench's stand-in for a 16-bit card
 * whose pacing it does not want.
 *
 * While the file at the unplugged PATH exists the device is unplugged: an open device fails for
 * good and no new one opens (ENODEV); once the file is gone the device opens again.
 *
 * The events file gets one line per underrun, suspend, prepare and resume: the event's name,
 * then the frames taken in and played so far.
 *
 * Like a hardware device, its descriptor is readable exactly while the device is ready (room for
 * avail_min frames, or an error to report): a one-shot timer is set for the moment it next becomes
 * so, which makes an application wake as often as it would on real hardware.
 */
#include <alsa/asoundlib.h>
#include <alsa/pcm_external.h>
#include <errno.h>
#include <poll.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/timerfd.h>
#include <time.h>
#include <unistd.h>

typedef struct {
  snd_pcm_ioplug_t io;
  int timer_fd;
  FILE *capture;
  FILE *log;
  FILE *events;
  long long fail_after;
  long long stall_after;
  long long underrun_at;
  long long suspend_at;
  /* The underrun has happened and the pointer has yet to report it. */
  int xrun_pending;
  /* The name held in the open list of exclusive devices; NULL when not exclusive. */
  char *exclusive_name;
  unsigned long long transferred;
  unsigned long long consumed;
  unsigned long long consumed_at_start;
  snd_pcm_uframes_t avail_min;
  /* When the timer fires, absolute (ns); 0 when it is off. */
  long long armed_at;
  struct timespec start;
  int running;
  int gone;
  int paced;
  char *unplugged;
} testdev_t;

/* Exclusive devices open in this process, by name: a second opening answers "busy", as a
 * hardware device does. */
#define MAX_EXCLUSIVE 64
static pthread_mutex_t exclusive_lock = PTHREAD_MUTEX_INITIALIZER;
static char *exclusive_open[MAX_EXCLUSIVE];

static int claim_exclusive(const char *name, char **claimed) {
  int rc = -EBUSY;
  pthread_mutex_lock(&exclusive_lock);
  int free_slot = -1;
  for (int i = 0; i < MAX_EXCLUSIVE; ++i) {
    if (exclusive_open[i] && !strcmp(exclusive_open[i], name)) goto out;
    if (!exclusive_open[i] && free_slot < 0) free_slot = i;
  }
  rc = -ENOMEM;
  if (free_slot < 0 || !(exclusive_open[free_slot] = strdup(name))) goto out;
  *claimed = exclusive_open[free_slot];
  rc = 0;
out:
  pthread_mutex_unlock(&exclusive_lock);
  return rc;
}

static void release_exclusive(char *claimed) {
  if (!claimed) return;
  pthread_mutex_lock(&exclusive_lock);
  for (int i = 0; i < MAX_EXCLUSIVE; ++i)
    if (exclusive_open[i] == claimed) exclusive_open[i] = NULL;
  pthread_mutex_unlock(&exclusive_lock);
  free(claimed);
}

static long long now_ns(void) {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (long long)ts.tv_sec * 1000000000LL + ts.tv_nsec;
}

/* Once it has taken fail_after frames the device is gone, as if unplugged. */
static int failed(testdev_t *dev) {
  if (dev->fail_after >= 0 && (long long)dev->transferred >= dev->fail_after) dev->gone = 1;
  if (dev->unplugged && access(dev->unplugged, F_OK) == 0) dev->gone = 1;
  return dev->gone;
}

static void event(testdev_t *dev, const char *what) {
  if (!dev->events) return;
  fprintf(dev->events, "%s %llu %llu\n", what, dev->transferred, dev->consumed);
  fflush(dev->events);
}

/* Once it has played the chosen frame the device runs dry or is suspended, each once. Either
 * way what it was given counts as played: the capture holds it already, and the app cannot
 * give it again. */
static void interrupt_at_chosen_frame(testdev_t *dev) {
  if (dev->underrun_at >= 0 && (long long)dev->consumed >= dev->underrun_at) {
    dev->underrun_at = -1;
    dev->consumed = dev->transferred;
    dev->running = 0;
    dev->xrun_pending = 1;
    event(dev, "underrun");
  }
  if (dev->suspend_at >= 0 && (long long)dev->consumed >= dev->suspend_at) {
    dev->suspend_at = -1;
    dev->consumed = dev->transferred;
    dev->running = 0;
    snd_pcm_ioplug_set_state(&dev->io, SND_PCM_STATE_SUSPENDED);
    event(dev, "suspend");
  }
}

static void rearm(testdev_t *dev);

static void update_consumed(testdev_t *dev) {
  if (!dev->paced) {
    dev->consumed = dev->transferred;
    return;
  }
  if (!dev->running) return;
  long long start = (long long)dev->start.tv_sec * 1000000000LL + dev->start.tv_nsec;
  unsigned long long elapsed = (unsigned long long)((now_ns() - start) * (double)dev->io.rate / 1e9);
  unsigned long long consumed = dev->consumed_at_start + elapsed;
  if (consumed > dev->transferred) consumed = dev->transferred;
  if (dev->stall_after >= 0 && consumed > (unsigned long long)dev->stall_after)
    consumed = dev->consumed > (unsigned long long)dev->stall_after ? dev->consumed : (unsigned long long)dev->stall_after;
  if (consumed > dev->consumed) dev->consumed = consumed;
  int was_running = dev->running;
  interrupt_at_chosen_frame(dev);
  if (was_running && !dev->running) rearm(dev);
}

/* Room for avail_min frames, or something to report. */
static int ready(testdev_t *dev) {
  if (dev->gone || dev->xrun_pending || dev->io.state == SND_PCM_STATE_SUSPENDED) return 1;
  snd_pcm_uframes_t queued = (snd_pcm_uframes_t)(dev->transferred - dev->consumed);
  snd_pcm_uframes_t avail_min = dev->avail_min ? dev->avail_min : dev->io.period_size;
  return dev->io.buffer_size >= queued + avail_min;
}

/* Sets the timer for the moment the device next becomes ready: now when it is, otherwise when
 * enough frames have played or a chosen interruption is due; never while it cannot change. */
static void rearm(testdev_t *dev) {
  struct itimerspec when = {{0, 0}, {0, 0}};
  int flags = 0;
  long long at = 0;
  if (ready(dev)) {
    /* Fired already: the descriptor stays readable as it is. */
    if (dev->armed_at && dev->armed_at <= now_ns()) return;
    when.it_value.tv_nsec = 1;
    at = now_ns();
  } else if (dev->running && dev->io.rate) {
    snd_pcm_uframes_t avail_min = dev->avail_min ? dev->avail_min : dev->io.period_size;
    /* Frames played at which each event happens; only those the device can reach count. */
    long long targets[3] = {(long long)dev->transferred + (long long)avail_min - (long long)dev->io.buffer_size,
                            dev->underrun_at, dev->suspend_at};
    long long target = -1;
    for (int i = 0; i < 3; ++i) {
      long long t = targets[i];
      if (t < 0 || t > (long long)dev->transferred) continue;
      if (dev->stall_after >= 0 && t > dev->stall_after) continue;
      if (target < 0 || t < target) target = t;
    }
    if (target >= 0) {
      long long frames = target - (long long)dev->consumed_at_start;
      if (frames < 0) frames = 0;
      long long start = (long long)dev->start.tv_sec * 1000000000LL + dev->start.tv_nsec;
      /* Rounded up, so that the pointer read at the firing has reached the target. */
      at = start + (long long)(((double)frames * 1e9 + dev->io.rate - 1) / dev->io.rate) + 1;
      when.it_value.tv_sec = at / 1000000000LL;
      when.it_value.tv_nsec = at % 1000000000LL;
      flags = TFD_TIMER_ABSTIME;
    }
  }
  /* Setting the timer also clears a firing nobody has read. */
  if (timerfd_settime(dev->timer_fd, flags, &when, NULL) == 0) dev->armed_at = at;
}

static int testdev_start(snd_pcm_ioplug_t *io) {
  testdev_t *dev = io->private_data;
  clock_gettime(CLOCK_MONOTONIC, &dev->start);
  dev->consumed_at_start = dev->consumed;
  dev->running = 1;
  rearm(dev);
  return 0;
}

static int testdev_stop(snd_pcm_ioplug_t *io) {
  testdev_t *dev = io->private_data;
  update_consumed(dev);
  dev->running = 0;
  rearm(dev);
  return 0;
}

static int testdev_prepare(snd_pcm_ioplug_t *io) {
  testdev_t *dev = io->private_data;
  if (failed(dev)) return -ENODEV;
  /* A new run starts with an empty ring. */
  dev->transferred = dev->consumed;
  dev->running = 0;
  dev->xrun_pending = 0;
  event(dev, "prepare");
  rearm(dev);
  return 0;
}

/* Back from a suspend as a device that was powered down: stopped, with an empty ring. The
 * state is set here because the plugin layer takes a resume as done whatever this returns. */
static int testdev_resume(snd_pcm_ioplug_t *io) {
  testdev_t *dev = io->private_data;
  dev->transferred = dev->consumed;
  dev->running = 0;
  snd_pcm_ioplug_set_state(io, SND_PCM_STATE_PREPARED);
  event(dev, "resume");
  rearm(dev);
  return 0;
}

static snd_pcm_sframes_t testdev_pointer(snd_pcm_ioplug_t *io) {
  testdev_t *dev = io->private_data;
  if (failed(dev)) return -ENODEV;
  update_consumed(dev);
  /* A negative pointer puts the stream into the XRUN state. */
  if (dev->xrun_pending) return -EPIPE;
  return (snd_pcm_sframes_t)(dev->consumed % io->buffer_size);
}

static snd_pcm_sframes_t testdev_transfer(snd_pcm_ioplug_t *io, const snd_pcm_channel_area_t *areas,
                                          snd_pcm_uframes_t offset, snd_pcm_uframes_t size) {
  testdev_t *dev = io->private_data;
  if (failed(dev)) return -ENODEV;
  size_t frame_bytes = snd_pcm_format_physical_width(io->format) / 8 * io->channels;
  const char *data = (const char *)areas[0].addr + (areas[0].first + offset * areas[0].step) / 8;
  if (dev->capture) {
    fwrite(data, frame_bytes, size, dev->capture);
    fflush(dev->capture);
  }
  update_consumed(dev);
  dev->transferred += size;
  if (dev->log) {
    /* time, frames taken in so far, frames played so far */
    fprintf(dev->log, "%lld %llu %llu\n", now_ns(), dev->transferred, dev->consumed);
    fflush(dev->log);
  }
  /* Gone once this transfer reached fail_after: the descriptor tells at once. */
  failed(dev);
  rearm(dev);
  return (snd_pcm_sframes_t)size;
}

static int testdev_poll_revents(snd_pcm_ioplug_t *io, struct pollfd *pfd, unsigned int nfds,
                                unsigned short *revents) {
  testdev_t *dev = io->private_data;
  (void)pfd;
  (void)nfds;
  if (failed(dev)) {
    *revents = POLLERR;
  } else {
    update_consumed(dev);
    /* A pending underrun shows as room: the app then asks for the pointer, which reports it. */
    if (io->state == SND_PCM_STATE_SUSPENDED) *revents = POLLERR;
    else *revents = ready(dev) ? POLLOUT : 0;
  }
  /* Readable again only when the device is (still) ready. */
  rearm(dev);
  return 0;
}

static int testdev_sw_params(snd_pcm_ioplug_t *io, snd_pcm_sw_params_t *params) {
  testdev_t *dev = io->private_data;
  snd_pcm_sw_params_get_avail_min(params, &dev->avail_min);
  rearm(dev);
  return 0;
}

static int testdev_close(snd_pcm_ioplug_t *io) {
  testdev_t *dev = io->private_data;
  if (dev->capture) fclose(dev->capture);
  if (dev->log) fclose(dev->log);
  if (dev->events) fclose(dev->events);
  release_exclusive(dev->exclusive_name);
  free(dev->unplugged);
  close(dev->timer_fd);
  free(dev);
  return 0;
}

static const snd_pcm_ioplug_callback_t testdev_callback = {
    .start = testdev_start,
    .stop = testdev_stop,
    .prepare = testdev_prepare,
    .resume = testdev_resume,
    .pointer = testdev_pointer,
    .transfer = testdev_transfer,
    .poll_revents = testdev_poll_revents,
    .sw_params = testdev_sw_params,
    .close = testdev_close,
};

SND_PCM_PLUGIN_DEFINE_FUNC(velmar_test) {
  snd_config_iterator_t i, next;
  const char *capture = NULL, *log = NULL, *events = NULL, *format = NULL, *unplugged = NULL;
  long rate = 0, channels = 0, fail_after = -1, stall_after = -1, underrun_at = -1, suspend_at = -1;
  int exclusive = 0, paced = 1;
  snd_config_for_each(i, next, conf) {
    snd_config_t *n = snd_config_iterator_entry(i);
    const char *id;
    if (snd_config_get_id(n, &id) < 0) continue;
    if (!strcmp(id, "comment") || !strcmp(id, "type") || !strcmp(id, "hint")) continue;
    if (!strcmp(id, "capture")) { snd_config_get_string(n, &capture); continue; }
    if (!strcmp(id, "log")) { snd_config_get_string(n, &log); continue; }
    if (!strcmp(id, "events")) { snd_config_get_string(n, &events); continue; }
    if (!strcmp(id, "format")) { snd_config_get_string(n, &format); continue; }
    if (!strcmp(id, "unplugged")) { snd_config_get_string(n, &unplugged); continue; }
    if (!strcmp(id, "rate")) { snd_config_get_integer(n, &rate); continue; }
    if (!strcmp(id, "channels")) { snd_config_get_integer(n, &channels); continue; }
    if (!strcmp(id, "fail_after_frames")) { snd_config_get_integer(n, &fail_after); continue; }
    if (!strcmp(id, "stall_after_frames")) { snd_config_get_integer(n, &stall_after); continue; }
    if (!strcmp(id, "underrun_at_frames")) { snd_config_get_integer(n, &underrun_at); continue; }
    if (!strcmp(id, "suspend_at_frames")) { snd_config_get_integer(n, &suspend_at); continue; }
    if (!strcmp(id, "exclusive")) {
      if ((exclusive = snd_config_get_bool(n)) < 0) return -EINVAL;
      continue;
    }
    if (!strcmp(id, "paced")) {
      if ((paced = snd_config_get_bool(n)) < 0) return -EINVAL;
      continue;
    }
    SNDERR("Unknown field %s", id);
    return -EINVAL;
  }
  if (stream != SND_PCM_STREAM_PLAYBACK) return -EINVAL;
  if (unplugged && access(unplugged, F_OK) == 0) return -ENODEV;

  char *claimed = NULL;
  if (exclusive) {
    int err = claim_exclusive(name, &claimed);
    if (err < 0) return err;
  }
  testdev_t *dev = calloc(1, sizeof *dev);
  if (!dev) {
    release_exclusive(claimed);
    return -ENOMEM;
  }
  dev->exclusive_name = claimed;
  dev->paced = paced;
  dev->fail_after = fail_after;
  dev->stall_after = stall_after;
  dev->underrun_at = underrun_at;
  dev->suspend_at = suspend_at;
  dev->timer_fd = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
  if (capture) dev->capture = fopen(capture, "ab");
  if (log) dev->log = fopen(log, "a");
  if (events) dev->events = fopen(events, "a");
  if (unplugged && !(dev->unplugged = strdup(unplugged))) {
    testdev_close(&dev->io);
    return -ENOMEM;
  }

  dev->io.version = SND_PCM_IOPLUG_VERSION;
  dev->io.name = "velmar test device";
  dev->io.callback = &testdev_callback;
  dev->io.private_data = dev;
  dev->io.poll_fd = dev->timer_fd;
  dev->io.poll_events = POLLIN;
  dev->io.mmap_rw = 0;
  int err = snd_pcm_ioplug_create(&dev->io, name, stream, mode);
  if (err < 0) {
    testdev_close(&dev->io);
    return err;
  }

  unsigned int access[] = {SND_PCM_ACCESS_RW_INTERLEAVED};
  unsigned int formats[3] = {SND_PCM_FORMAT_FLOAT_LE, SND_PCM_FORMAT_S16_LE, SND_PCM_FORMAT_U16_LE};
  unsigned int format_count = 3;
  if (format) {
    formats[0] = snd_pcm_format_value(format);
    format_count = 1;
  }
  snd_pcm_ioplug_set_param_list(&dev->io, SND_PCM_IOPLUG_HW_ACCESS, 1, access);
  snd_pcm_ioplug_set_param_list(&dev->io, SND_PCM_IOPLUG_HW_FORMAT, format_count, formats);
  snd_pcm_ioplug_set_param_minmax(&dev->io, SND_PCM_IOPLUG_HW_CHANNELS,
                                  channels ? channels : 1, channels ? channels : 8);
  snd_pcm_ioplug_set_param_minmax(&dev->io, SND_PCM_IOPLUG_HW_RATE, rate ? rate : 8000,
                                  rate ? rate : 192000);
  snd_pcm_ioplug_set_param_minmax(&dev->io, SND_PCM_IOPLUG_HW_PERIODS, 2, 64);
  snd_pcm_ioplug_set_param_minmax(&dev->io, SND_PCM_IOPLUG_HW_PERIOD_BYTES, 64, 1 << 20);
  snd_pcm_ioplug_set_param_minmax(&dev->io, SND_PCM_IOPLUG_HW_BUFFER_BYTES, 128, 1 << 22);
  *pcmp = dev->io.pcm;
  return 0;
}

SND_PCM_PLUGIN_SYMBOL(velmar_test);
