import { useEffect, useState } from 'react';

export const FILTER_DELAY_MS = 500;

// The filter text follows the search text once typing has paused; each change starts the wait anew.
export function useFilterText(search, delay = FILTER_DELAY_MS) {
  const [filter, setFilter] = useState(() => search.trim().toLowerCase());
  useEffect(() => {
    const timer = setTimeout(() => setFilter(search.trim().toLowerCase()), delay);
    return () => clearTimeout(timer);
  }, [search, delay]);
  return filter;
}
