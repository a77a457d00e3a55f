#!/usr/bin/python3
"""A window to drag things from, as a file manager or a browser offers them.

Usage: drag_source.py X Y URI [URI...]  (on $DISPLAY)

Shows one 200 x 100 box per URI, one under the other, in a window at X, Y (no window manager:
the position holds). Dragging a box offers its URI as text/uri-list and as text/plain. Prints
"ready" once the window is on screen, "sent URI" each time the target takes a box's data (while
the pointer moves over it, or on the drop), and "ended URI dropped|not taken" when a drag ends.
"""
import sys

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("Gdk", "3.0")
from gi.repository import Gdk, Gtk  # noqa: E402

URI_LIST, TEXT = 0, 1


def box_for(uri):
    box = Gtk.EventBox()
    box.set_size_request(200, 100)
    box.add(Gtk.Label(label=uri))
    box.drag_source_set(Gdk.ModifierType.BUTTON1_MASK, [], Gdk.DragAction.COPY | Gdk.DragAction.LINK)
    targets = Gtk.TargetList.new([])
    targets.add_uri_targets(URI_LIST)
    targets.add_text_targets(TEXT)
    box.drag_source_set_target_list(targets)

    def give(_widget, _context, data, info, _time):
        if info == URI_LIST:
            data.set_uris([uri])
        else:
            data.set_text(uri, -1)
        print(f"sent {uri}", flush=True)

    box.connect("drag-data-get", give)
    box.connect("drag-end", lambda _widget, context: print(
        f"ended {uri} {'dropped' if Gdk.drag_drop_succeeded(context) else 'not taken'}", flush=True))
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
