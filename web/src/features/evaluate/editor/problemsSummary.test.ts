import { describe, expect, it } from 'vitest';
import { problemsText } from './problemsSummary';

describe('problemsText', () => {
  it.each([
    [0, ''],
    [-1, ''],
    [1, '1 problem'],
    [2, '2 problems'],
    [1234, '1,234 problems'],
  ])('%i -> "%s"', (count, text) => {
    expect(problemsText(count)).toBe(text);
  });
});
