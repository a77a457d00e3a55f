import type { ReactNode } from 'react';
import { cn } from '../lib/cn';

export interface NavItemProps {
  isActive: boolean;
  onSelect: () => void;
  children: ReactNode;
  small?: boolean;
}

/** A sidebar entry. An anchor without a link target: it takes no focus and is chosen by pointer. */
export function NavItem({ isActive, onSelect, children, small = false }: NavItemProps) {
  return (
    <a
      onClick={() => onSelect()}
      className={cn(
        'flex flex-row hover:bg-neutral-800 select-none items-center gap-2',
        !isActive && 'cursor-pointer',
        isActive && 'bg-neutral-800 font-semibold',
        small ? 'px-4 py-3 text-sm' : 'px-4 py-4',
      )}
    >
      {children}
    </a>
  );
}
