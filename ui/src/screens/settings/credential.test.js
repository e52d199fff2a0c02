import { createHash } from 'node:crypto';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { CREDENTIAL_ALPHABET, generateDeviceCredential, randomChars, sha256Hex } from './credential.js';

// The random source fixed: each call fills its array from this sequence.
const fixRandom = (numbers) =>
  vi.spyOn(crypto, 'getRandomValues').mockImplementation((array) => {
    array.set(numbers.slice(0, array.length));
    return array;
  });
const NUMBERS = [0, 56, 57, 8, 23, 24, 48, 49, 4294967295, 114, 1000, 33];
// 0→A, 56→9, 57→A, 8→J, 23→Z, 24→a, 48→z, 49→2, 2^32-1→a, 114→A, 1000→h, 33→j
const CHARS = 'A9AJZaz2aAhj';
const hex = (text) => createHash('sha256').update(text, 'utf8').digest('hex');

afterEach(() => vi.restoreAllMocks());

describe('randomChars', () => {
  it('maps each number modulo 57 onto the alphabet', () => {
    expect(CREDENTIAL_ALPHABET).toHaveLength(57);
    expect(CREDENTIAL_ALPHABET).not.toMatch(/[IOl01]/);
    fixRandom(NUMBERS);
    expect(randomChars(12)).toBe(CHARS);
  });

  it('draws from the cryptographic source', () => {
    const spy = vi.spyOn(crypto, 'getRandomValues');
    expect(randomChars(12)).toMatch(/^[A-HJ-NP-Za-km-z2-9]{12}$/);
    expect(spy).toHaveBeenCalledWith(expect.any(Uint32Array));
  });
});

describe('sha256Hex', () => {
  it.each(['abc', '', 'Şube|Kadıköy|İç'])('gives the digest of the UTF-8 bytes of %j', async (text) => {
    expect(await sha256Hex(text)).toBe(hex(text));
  });
});

describe('generateDeviceCredential', () => {
  const fields = [' Kadıköy Şube ', ' KDK-01 ', ' Kasa 2 ', ' APP-9 '];
  const source = (type) => `Kadıköy Şube|KDK-01|Kasa 2|APP-9|${type}|${CHARS}|1765432100123`;

  it.each([
    ['uid', 24, 32, 32],
    ['secret', 40, 100, 77],
    ['other', undefined, undefined, 77],
    ['short', 10, 12, 12],
    ['beyond 100', 20, 500, 77],
  ])('%s cut to its length', async (type, min, max, length) => {
    fixRandom(NUMBERS);
    vi.spyOn(Date, 'now').mockReturnValue(1765432100123);
    const value = await generateDeviceCredential(...fields, type, min, max);
    expect(value).toBe(`${hex(source(type))}_${CHARS}`.slice(0, length));
  });

  it('gives a 32-digit uid and a 77-character secret', async () => {
    const uid = await generateDeviceCredential(...fields, 'uid', 24, 32);
    const secret = await generateDeviceCredential(...fields, 'secret', 40, 100);
    expect(uid).toMatch(/^[0-9a-f]{32}$/);
    expect(secret).toMatch(/^[0-9a-f]{64}_[A-HJ-NP-Za-km-z2-9]{12}$/);
  });
});
