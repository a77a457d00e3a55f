// Watches the screen of an X display for a start-up benchmark (bench_startup.mjs) and acts as
// the person waiting in front of it: it clicks into the editor area and types "1" every 40 ms,
// and reports, in CLOCK_MONOTONIC nanoseconds (the clock of node's process.hrtime), when
//   paint: the sidebar shows its colour AND the editor's first line shows placeholder text
//          (grey glyph pixels), i.e. the page's layout and its editor have been painted;
//   keys:  a typed "1" shows in the editor's first line (glyph pixels in the code colour
//          #79c0ff, which neither the placeholder nor the caret has).
// Only pixels on the screen count, so both pages (the app and the bare web view) are judged
// alike, and a page cannot claim to be ready: a typed key only shows up in a working editor.
//
// Usage: startup_probe   (then on standard input: "go" starts watching and typing; "quit" ends)
// Prints "ready" once connected, then "window <ns>", "paint <ns>" and "keys <ns>" as they
// happen, then "done".
// Single-threaded.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

// Geometry of the 800 x 600 window at the screen's top-left corner (no window manager).
enum {
  kSidebarX = 60,
  kSidebarY = 300,        // middle of the sidebar, below its first entry
  kLineX = 172,           // the editor's first line: right of the 170 px sidebar ...
  kLineY = 0,
  kLineWidth = 420,       // ... wide enough for the placeholder's first words
  kLineHeight = 30,       // one line of 16 px text at line height 1.4, plus padding
  kClickX = 600,          // a click here puts the caret at the end of the first line; every
  kClickShift = 100,      // other click lands this far right, so no two make a double click
  kClickY = 14,
  kWindowWidth = 800,
  kWindowHeight = 600,
  kTypeEveryMs = 40,
  kPollEveryMs = 4,
  kTimeoutMs = 30000,
};

static long long now_ns(void) {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (long long)ts.tv_sec * 1000000000LL + ts.tv_nsec;
}

static void sleep_ms(int ms) {
  struct timespec ts = {ms / 1000, (long)(ms % 1000) * 1000000L};
  nanosleep(&ts, NULL);
}

static int is_sidebar(unsigned long pixel) { return (pixel & 0xffffff) == 0x171717; }

// Antialiased grey text of the placeholder (#888 on a near-black page).
static int is_grey_glyph(unsigned r, unsigned g, unsigned b) {
  return r > 0x50 && g > 0x50 && b > 0x50 && abs((int)r - (int)b) < 0x18 && abs((int)r - (int)g) < 0x18;
}

// Text in #79c0ff: clearly blue, which the grey placeholder, the caret and the page are not.
static int is_code_glyph(unsigned r, unsigned g, unsigned b) {
  (void)g;
  return b > 0xb0 && (int)b - (int)r > 0x50;
}

// A window can go between listing it and asking for its attributes (BadWindow); Xlib's default
// handler would end the probe for that.
static int ignore_x_error(Display* display, XErrorEvent* error) {
  (void)display;
  (void)error;
  return 0;
}

// Whether a top-level window of the app's size is mapped and viewable.
static int window_mapped(Display* display, Window root) {
  Window root_return, parent, *children = NULL;
  unsigned count = 0;
  int found = 0;
  if (!XQueryTree(display, root, &root_return, &parent, &children, &count)) return 0;
  for (unsigned i = 0; i < count && !found; i++) {
    XWindowAttributes attributes;
    if (XGetWindowAttributes(display, children[i], &attributes))
      found = attributes.map_state == IsViewable && attributes.width == kWindowWidth &&
              attributes.height == kWindowHeight;
  }
  if (children) XFree(children);
  return found;
}

// Reads one line from standard input if one is waiting (or waits up to `wait_ms`).
static int read_command(char* buffer, size_t size, int wait_ms) {
  struct pollfd input = {STDIN_FILENO, POLLIN, 0};
  if (poll(&input, 1, wait_ms) <= 0) return 0;
  if (!fgets(buffer, (int)size, stdin)) {
    strcpy(buffer, "quit");
    return 1;
  }
  return 1;
}

int main(void) {
  setvbuf(stdout, NULL, _IOLBF, 0);
  Display* display = XOpenDisplay(NULL);
  if (!display) {
    fprintf(stderr, "startup_probe: cannot open the display\n");
    return 1;
  }
  int event_base, error_base, major, minor;
  if (!XTestQueryExtension(display, &event_base, &error_base, &major, &minor)) {
    fprintf(stderr, "startup_probe: the display has no XTEST extension\n");
    return 1;
  }
  XSetErrorHandler(ignore_x_error);
  const Window root = DefaultRootWindow(display);
  const KeyCode one = XKeysymToKeycode(display, XK_1);
  printf("ready\n");

  char command[64];
  for (;;) {
    if (!read_command(command, sizeof command, 1000)) continue;
    if (strncmp(command, "quit", 4) == 0) break;
    if (strncmp(command, "go", 2) != 0) continue;

    const long long start = now_ns();
    long long painted = 0, keyed = 0, typed_at = 0, shown = 0;
    int clicks = 0;
    while ((!painted || !keyed) && now_ns() - start < (long long)kTimeoutMs * 1000000LL) {
      const long long now = now_ns();
      if (now - typed_at >= (long long)kTypeEveryMs * 1000000LL) {
        typed_at = now;
        XTestFakeMotionEvent(display, -1, kClickX + (clicks++ % 2) * kClickShift, kClickY, CurrentTime);
        XTestFakeButtonEvent(display, 1, True, CurrentTime);
        XTestFakeButtonEvent(display, 1, False, CurrentTime);
        XTestFakeKeyEvent(display, one, True, CurrentTime);
        XTestFakeKeyEvent(display, one, False, CurrentTime);
        XFlush(display);
      }

      XImage* line = XGetImage(display, root, kLineX, kLineY, kLineWidth, kLineHeight, AllPlanes, ZPixmap);
      XImage* side = XGetImage(display, root, kSidebarX, kSidebarY, 1, 1, AllPlanes, ZPixmap);
      const int mapped = !shown && window_mapped(display, root);
      const long long seen = now_ns();
      if (mapped) printf("window %lld\n", shown = seen);
      if (line && side) {
        int grey = 0, code = 0;
        for (int y = 0; y < kLineHeight; y++) {
          for (int x = 0; x < kLineWidth; x++) {
            const unsigned long pixel = XGetPixel(line, x, y);
            const unsigned r = (pixel >> 16) & 0xff, g = (pixel >> 8) & 0xff, b = pixel & 0xff;
            grey += is_grey_glyph(r, g, b);
            code += is_code_glyph(r, g, b);
          }
        }
        const int sidebar = is_sidebar(XGetPixel(side, 0, 0));
        if (!painted && sidebar && grey >= 20) {
          painted = seen;
          if (!shown) printf("window %lld\n", shown = seen);
          printf("paint %lld\n", painted);
        }
        if (!keyed && sidebar && code >= 5) {
          keyed = seen;
          // A key that shows before the placeholder was ever seen also proves the paint.
          if (!shown) printf("window %lld\n", shown = seen);
          if (!painted) printf("paint %lld\n", painted = seen);
          printf("keys %lld\n", keyed);
        }
      }
      if (line) XDestroyImage(line);
      if (side) XDestroyImage(side);
      sleep_ms(kPollEveryMs);
    }
    printf("done\n");
  }
  XCloseDisplay(display);
  return 0;
}
