#!/usr/bin/env python3
"""What the whole appliance costs: the CPU of all of the program's processes (the program and its
web and network processes, summed from /proc) per second of wall time, with the main screen open
under a display, once while one zone plays an MP3 on the real-time paced test device and once with
nothing playing, against bare `mpg123` decoding the same MP3 in the same run. By thread it also
shows the wake-ups per second (voluntary context switches): who wakes, and how often.

The machine is shared and noisy, so the figures that count are the ratios to the peer.

    xvfb-run -a -s "-screen 0 1200x600x24" bench/appliance/appliance_cpu.py \\
        --program build/test/src/shell/velmar-player \\
        --plugin build/test/tests/audio/libasound_module_pcm_velmar_test.so [--seconds 30]
"""

import argparse
import json
import os
import resource
import shutil
import signal
import subprocess
import sys
import tempfile
import time
from pathlib import Path

TICK_MS = 1000.0 / os.sysconf("SC_CLK_TCK")


def read_stat(path, with_children=True):
    """(parent pid, name, CPU ticks) from a /proc stat file, or None when it is gone."""
    try:
        text = Path(path).read_text()
    except OSError:
        return None
    name = text[text.index("(") + 1 : text.rindex(")")]
    fields = text[text.rindex(")") + 2 :].split()
    # After the name: state, ppid, ..., utime (12th), stime, cutime, cstime.
    ticks = sum(int(value) for value in fields[11 : 15 if with_children else 13])
    return int(fields[1]), name, ticks


def process_table():
    """pid -> (parent pid, name, CPU ticks of the process and of its reaped children)."""
    table = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit() and (stat := read_stat(f"/proc/{entry}/stat")):
            table[int(entry)] = stat
    return table


def voluntary_switches(pid, task):
    """How often the thread gave up the CPU by itself: one per wake-up."""
    try:
        for line in Path(f"/proc/{pid}/task/{task}/status").read_text().splitlines():
            if line.startswith("voluntary_ctxt_switches:"):
                return int(line.split()[1])
    except OSError:
        pass
    return 0


def thread_cpu_ms(pid, task, ticks):
    """CPU time of a thread in ms: from schedstat, to the nanosecond, where the kernel keeps it."""
    try:
        return int(Path(f"/proc/{pid}/task/{task}/schedstat").read_text().split()[0]) / 1e6
    except (OSError, ValueError, IndexError):
        return ticks * TICK_MS


def thread_figures(pid):
    """(CPU ms, wake-ups) of a process's live threads, by thread name; the main thread is "main",
    and threads of one name are summed (most unnamed ones carry the process's name)."""
    by_name = {}
    try:
        tasks = os.listdir(f"/proc/{pid}/task")
    except OSError:
        return by_name
    for task in tasks:
        if stat := read_stat(f"/proc/{pid}/task/{task}/stat", with_children=False):
            name = "main" if int(task) == pid else stat[1]
            ms, wakes = by_name.get(name, (0, 0))
            by_name[name] = (ms + thread_cpu_ms(pid, task, stat[2]), wakes + voluntary_switches(pid, task))
    return by_name


def tree_figures(root):
    """CPU ticks of the root and its descendants by process name, and the figures of the
    threads of each of them by process and thread name."""
    table = process_table()
    children = {}
    for pid, (parent, _, _) in table.items():
        children.setdefault(parent, []).append(pid)
    by_name, threads = {}, {}
    pending = [root]
    while pending:
        pid = pending.pop()
        if pid not in table:
            continue
        _, name, ticks = table[pid]
        by_name[name] = by_name.get(name, 0) + ticks
        for thread, figures in thread_figures(pid).items():
            ms_then, wakes_then = threads.get((name, thread), (0, 0))
            threads[(name, thread)] = (ms_then + figures[0], wakes_then + figures[1])
        pending.extend(children.get(pid, []))
    return by_name, threads


def make_mp3(path, seconds):
    # Pink noise under a tone, stereo VBR at 48 kHz: the device's rate, as in the pipeline bench.
    subprocess.run(
        ["ffmpeg", "-nostdin", "-loglevel", "error", "-y",
         "-f", "lavfi", "-i", f"anoisesrc=color=pink:amplitude=0.3:duration={seconds}:sample_rate=48000",
         "-f", "lavfi", "-i", f"sine=frequency=440:duration={seconds}:sample_rate=48000",
         "-filter_complex", "amix=inputs=2", "-ac", "2", "-c:a", "libmp3lame", "-q:a", "2", str(path)],
        check=True)


def mpg123_ms_per_audio_second(path, seconds):
    """CPU milliseconds of bare decoding per second of audio."""
    child = subprocess.Popen(["mpg123", "-q", "-O", "/dev/null", str(path)])
    _, status, usage = os.wait4(child.pid, 0)
    if status != 0:
        raise RuntimeError(f"mpg123 ended with status {status}")
    return (usage.ru_utime + usage.ru_stime) * 1000.0 / seconds


def player(device, active):
    week = {}
    for day in ("monday", "tuesday", "wednesday", "thursday", "friday", "saturday", "sunday"):
        week[f"{day}_open"] = "00:00"
        week[f"{day}_close"] = "23:59"
    return {
        "id": f"{device}-0", "player_name": "Bench", "channel_mode": "LR",
        "device_key": device, "name": device.split("__")[0], "channels": 2, "sample_rate": 48000,
        "is_default": False, "is_connected": True, "player_formules": "A", "player_mode": 0,
        "is_played_active": 1 if active else 0, "volume_level": 70, **week,
    }


def measure_program(args, work, music, playing):
    """CPU ms per wall second of the program's processes, by name, after the screen settled."""
    run = work / ("playing" if playing else "idle")
    home = run / "home"
    data = run / "data" / "com.velmar.player"
    for folder in (home, data, run / "config", run / "cache"):
        folder.mkdir(parents=True)
    (home / ".asoundrc").write_text(
        f'pcm_type.velmar_test {{ lib "{args.plugin}" }}\n'
        'pcm.zoneA { type velmar_test rate 48000 channels 2 hint { show on description "zoneA" } }\n'
        'pcm.!default { type plug slave.pcm "zoneA" }\n')
    document = {
        "audio_outputs": [], "players": [player("zonea__2ch__48000hz", playing)],
        "directories": [{"formula": "A", "path": str(music)}], "black_lists": [],
    }
    (data / "config_data.json").write_text(json.dumps(document, indent=2))
    env = dict(os.environ, HOME=str(home), XDG_DATA_HOME=str(run / "data"),
               XDG_CONFIG_HOME=str(run / "config"), XDG_CACHE_HOME=str(run / "cache"))
    with open(run / "program.log", "wb") as log:
        program = subprocess.Popen([args.program], env=env, stdout=log, stderr=subprocess.STDOUT)
    try:
        time.sleep(args.settle)
        if program.poll() is not None:
            raise RuntimeError(f"the program ended early; see {run / 'program.log'}")
        (before, threads_before), started = tree_figures(program.pid), time.monotonic()
        time.sleep(args.seconds)
        after, threads_after = tree_figures(program.pid)
        elapsed = time.monotonic() - started
        shown = json.loads((data / "config_data.json").read_text())["players"][0].get("is_playing")
        if shown != (1 if playing else 0):
            raise RuntimeError(f"the zone's is_playing was {shown}; see {run / 'program.log'}")
    finally:
        program.send_signal(signal.SIGTERM)
        try:
            program.wait(10)
        except subprocess.TimeoutExpired:
            program.kill()
            program.wait()
    rate = lambda now, then: {name: (now[name] - then.get(name, 0)) * TICK_MS / elapsed for name in now}
    # Threads that started within the measured time count from zero; those that ended are gone.
    threads = {key: ((ms - threads_before.get(key, (0, 0))[0]) / elapsed,
                     (wakes - threads_before.get(key, (0, 0))[1]) / elapsed)
               for key, (ms, wakes) in threads_after.items()}
    return rate(after, before), threads


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--program", required=True)
    parser.add_argument("--plugin", required=True)
    parser.add_argument("--seconds", type=float, default=30, help="measured wall seconds per run")
    parser.add_argument("--settle", type=float, default=8, help="seconds from start to measuring")
    args = parser.parse_args()
    args.program = str(Path(args.program).resolve())
    args.plugin = str(Path(args.plugin).resolve())
    if not os.environ.get("DISPLAY"):
        sys.exit("no display: run under xvfb-run")

    work = Path(tempfile.mkdtemp(prefix="velmar-appliance."))
    try:
        music = work / "music"
        music.mkdir()
        length = int(args.settle + args.seconds + 60)
        mp3 = music / "01 - Bench.mp3"
        make_mp3(mp3, length)

        peer = mpg123_ms_per_audio_second(mp3, length)
        playing = measure_program(args, work, music, True)
        idle = measure_program(args, work, music, False)
        peer = (peer + mpg123_ms_per_audio_second(mp3, length)) / 2

        print(f"bare mpg123: {peer:.2f} ms CPU per second of audio (mean of two runs)")
        listed = lambda figures: ", ".join(
            f"{name} {ms:.1f}" for name, ms in sorted(figures.items(), key=lambda x: -x[1]) if ms >= 0.05)
        for label, (figures, threads) in (("one zone playing", playing), ("nothing playing", idle)):
            total = sum(figures.values())
            print(f"{label}: {total:.1f} ms CPU per second ({listed(figures)}); "
                  f"ratio to bare mpg123 {total / peer:.1f}")
            wakes = sum(rate for _, rate in threads.values())
            print(f"  wake-ups per second, all processes: {wakes:.0f}")
            for process in sorted({process for process, _ in threads}):
                own = {thread: figures for (name, thread), figures in threads.items() if name == process}
                shown = [(thread, ms, rate) for thread, (ms, rate) in own.items() if ms >= 0.05 or rate >= 0.5]
                if shown:
                    print(f"  threads of {process} (ms CPU, wake-ups per second): " + ", ".join(
                        f"{thread} {ms:.1f} {rate:.0f}" for thread, ms, rate in sorted(shown, key=lambda x: -x[1])))
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
