// The device identity generator: a digest of the branch and application fields, a random part
// and the time, so that two generations never give the same value.

export const CREDENTIAL_ALPHABET = 'ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz23456789';

// n characters of the alphabet from the web view's cryptographic random source.
export function randomChars(n) {
  const numbers = crypto.getRandomValues(new Uint32Array(n));
  return Array.from(numbers, (number) => CREDENTIAL_ALPHABET[number % CREDENTIAL_ALPHABET.length]).join('');
}

export async function sha256Hex(text) {
  const digest = await crypto.subtle.digest('SHA-256', new TextEncoder().encode(text));
  return Array.from(new Uint8Array(digest), (byte) => byte.toString(16).padStart(2, '0')).join('');
}

// 64 hexadecimal digits, "_" and 12 random characters, cut to the length asked for.
export async function generateDeviceCredential(
  branchName,
  branchConnectionCode,
  appName,
  appConnectionCode,
  type,
  minLength = 20,
  maxLength = 100,
) {
  const random = randomChars(12);
  const source = [
    branchName.trim(),
    branchConnectionCode.trim(),
    appName.trim(),
    appConnectionCode.trim(),
    type,
    random,
    String(Date.now()),
  ].join('|');
  const value = `${await sha256Hex(source)}_${random}`;
  const length = Math.max(minLength, Math.min(maxLength, 100));
  return value.slice(0, length);
}

export const CREDENTIAL_TYPES = Object.freeze({
  uid: { key: 'device_uid', minLength: 24, maxLength: 32 },
  secret: { key: 'device_secret', minLength: 40, maxLength: 100 },
});
