#!/usr/bin/python3
"""A window to drag things from, as a file manager or a browser offers them.

Usage: drag_source.py X Y URI [URI...]  (on $DISPLAY)

Shows one 200 x 100 box per URI, one under the other, in a window at X, Y (no window manager:
the position holds). Dragging a box offers its URI as text/uri-list and as text/plain; a URI
written "text-only:TEXT" offers TEXT as text/plain only, as an editor's selection is dragged.
Prints "ready" once the window is on screen, "sent URI" each time the target takes a box's data
(while the pointer moves over it, or on the drop), "failed URI REASON" when the target refused
the drag or its drop (REASON: no-target, user-cancelled, timeout-expired, ...), and "ended URI
dropped|not taken" when a drag ends (a drag the target never let be dropped can say "dropped"
all the same: "failed" is the word to trust), URI as given on the command line.
"""
import sys

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("Gdk", "3.0")
gi.require_version("Pango", "1.0")
from gi.repository import Gdk, Gtk, Pango  # noqa: E402

URI_LIST, TEXT = 0, 1
TEXT_ONLY = "text-only:"


def box_for(argument):
    text_only = argument.startswith(TEXT_ONLY)
    uri = argument[len(TEXT_ONLY):] if text_only else argument
    box = Gtk.EventBox()
    box.set_size_request(200, 100)
    label = Gtk.Label(label=uri)
    label.set_ellipsize(Pango.EllipsizeMode.END)
    label.set_max_width_chars(24)
    box.add(label)
    box.drag_source_set(Gdk.ModifierType.BUTTON1_MASK, [], Gdk.DragAction.COPY | Gdk.DragAction.LINK)
    targets = Gtk.TargetList.new([])
    if not text_only:
        targets.add_uri_targets(URI_LIST)
    targets.add_text_targets(TEXT)
    box.drag_source_set_target_list(targets)

    def give(_widget, _context, data, info, _time):
        if info == URI_LIST:
            data.set_uris([uri])
        else:
            data.set_text(uri, -1)
        print(f"sent {argument}", flush=True)

    def failed(_widget, _context, result):
        print(f"failed {argument} {result.value_nick}", flush=True)
        return False

    box.connect("drag-data-get", give)
    box.connect("drag-failed", failed)
    box.connect("drag-end", lambda _widget, context: print(
        f"ended {argument} {'dropped' if Gdk.drag_drop_succeeded(context) else 'not taken'}", flush=True))
    return box


def main():
    x, y, uris = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3:]
    window = Gtk.Window(title="Mavlin drag source")
    window.move(x, y)
    column = Gtk.Box(orientation=Gtk.Orientation.VERTICAL)
    for uri in uris:
        column.pack_start(box_for(uri), False, False, 0)
    window.add(column)
    window.connect("destroy", Gtk.main_quit)
    window.connect("map-event", lambda *_: print("ready", flush=True))
    window.show_all()
    Gtk.main()


if __name__ == "__main__":
    main()
