import { describe, expect, it } from 'vitest';
import { renderToStaticMarkup } from 'react-dom/server';
import { NavItem } from './NavItem';

const classOf = (isActive: boolean, small: boolean) => {
  const html = renderToStaticMarkup(
    <NavItem isActive={isActive} onSelect={() => {}} small={small}>
      x
    </NavItem>,
  );
  expect(html).toMatch(/^<a class="[^"]*">x<\/a>$/); // no href: never a link, never focusable
  return /class="([^"]*)"/.exec(html)![1];
};

describe('NavItem', () => {
  it.each([
    [true, false, 'flex flex-row hover:bg-neutral-800 select-none items-center gap-2 bg-neutral-800 font-semibold px-4 py-4'],
    [false, false, 'flex flex-row hover:bg-neutral-800 select-none items-center gap-2 cursor-pointer px-4 py-4'],
    [true, true, 'flex flex-row hover:bg-neutral-800 select-none items-center gap-2 bg-neutral-800 font-semibold px-4 py-3 text-sm'],
    [false, true, 'flex flex-row hover:bg-neutral-800 select-none items-center gap-2 cursor-pointer px-4 py-3 text-sm'],
  ])('active %s, small %s', (isActive, small, expected) => {
    expect(classOf(isActive, small)).toBe(expected);
  });
});
