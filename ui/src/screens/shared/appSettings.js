// The general settings as the back end gives them when none are stored.
export const DEFAULT_SETTINGS = Object.freeze({
  branch_name: '',
  branch_connection_code: '',
  app_name: '',
  app_connection_code: '',
  device_uid: '',
  device_secret: '',
  restart_status: 0,
  restart_time: '',
});

// The 14 opening and closing keys of a player, Monday first.
export const DAY_KEYS = Object.freeze(
  ['monday', 'tuesday', 'wednesday', 'thursday', 'friday', 'saturday', 'sunday'].flatMap((day) => [
    `${day}_open`,
    `${day}_close`,
  ]),
);

export const isBlank = (value) => String(value ?? '').trim() === '';

// A failure as the screens show it: the bridge rejects with a plain text.
export const failureText = (error) => (typeof error === 'string' ? error : String(error?.message ?? error));

// A line of an edited table that cannot be saved; its message names the line.
export class RowCheckError extends Error {}
