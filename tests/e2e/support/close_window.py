#!/usr/bin/python3
"""Asks a window to close the way a window manager does: a WM_DELETE_WINDOW client message.

Usage: close_window.py DISPLAY TITLE. Exits 1 when no window has that title.
"""
import sys

from Xlib import X, display, protocol


def find(window, title):
    try:
        if window.get_wm_name() == title:
            return window
        for child in window.query_tree().children:
            found = find(child, title)
            if found:
                return found
    except Exception:  # a window that went away while we looked
        return None
    return None


def main():
    screen = display.Display(sys.argv[1])
    window = find(screen.screen().root, sys.argv[2])
    if window is None:
        print(f"no window titled {sys.argv[2]!r}", file=sys.stderr)
        return 1
    protocols = screen.intern_atom("WM_PROTOCOLS")
    delete = screen.intern_atom("WM_DELETE_WINDOW")
    message = protocol.event.ClientMessage(
        window=window, client_type=protocols, data=(32, [delete, X.CurrentTime, 0, 0, 0]))
    window.send_event(message, event_mask=X.NoEventMask)
    screen.flush()
    return 0


if __name__ == "__main__":
    sys.exit(main())
