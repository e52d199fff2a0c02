// What reached a test sound device: the tail of its capture file (32-bit float, interleaved),
// its loudness and its tone.
import { closeSync, fstatSync, openSync, readSync } from 'node:fs';

export const RATE = 48000;
export const CHANNELS = 2;
const FRAME_BYTES = 4 * CHANNELS;

export const captureSize = (file) => {
  try {
    const fd = openSync(file, 'r');
    try {
      return fstatSync(fd).size;
    } finally {
      closeSync(fd);
    }
  } catch {
    return 0;
  }
};

// The first channel of the last `seconds` of sound written to the device.
export function lastSeconds(file, seconds) {
  const fd = openSync(file, 'r');
  try {
    const size = fstatSync(fd).size - (fstatSync(fd).size % FRAME_BYTES);
    const want = Math.min(size, Math.round(seconds * RATE) * FRAME_BYTES);
    const bytes = Buffer.alloc(want);
    readSync(fd, bytes, 0, want, size - want);
    const samples = new Float32Array(want / FRAME_BYTES);
    for (let i = 0; i < samples.length; i += 1) samples[i] = bytes.readFloatLE(i * FRAME_BYTES);
    return samples;
  } finally {
    closeSync(fd);
  }
}

export const peak = (samples) => samples.reduce((max, value) => Math.max(max, Math.abs(value)), 0);

// Frequency from the rising zero crossings.
export function toneFrequency(samples) {
  const rising = [];
  for (let i = 1; i < samples.length; i += 1) {
    if (samples[i - 1] < 0 && samples[i] >= 0) rising.push(i);
  }
  if (rising.length < 3) return 0;
  return ((rising.length - 1) * RATE) / (rising.at(-1) - rising[0]);
}
