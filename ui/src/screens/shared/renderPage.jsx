import { act, render } from '@testing-library/react';
import { MemoryRouter } from 'react-router';
import { AppRoot } from '../../frame/App.jsx';

// Opens the page of `path` as its window would and lets its first answers arrive.
export async function renderPage(path) {
  const view = render(<AppRoot router={MemoryRouter} routerProps={{ initialEntries: [path] }} />);
  await settle();
  return view;
}

// Lets pending answers of the fake bridge arrive and render.
export async function settle() {
  for (let i = 0; i < 5; i += 1) await act(async () => {});
}
