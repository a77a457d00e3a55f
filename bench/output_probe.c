// Watches a rectangle of an X display's screen for the output benchmark (bench_output.mjs):
// how often what it shows changes while a script's lines stream in, and when a given colour
// first shows in it (the run's last line). Much cheaper than taking screenshots with a tool,
// so the watching takes little of the machine from the app being measured.
//
// Usage: output_probe <x> <y> <width> <height> <last rrggbb> <lines rrggbb>
// Prints "ready" once connected. Then, for each line "go" on standard input, polls the
// rectangle every 2 ms until the last colour shows (or 10 minutes pass) and prints
//   "seen <ns> changes <n> longest <ms> first <ns>"
// with times on CLOCK_MONOTONIC (the clock of node's process.hrtime): when the last colour
// showed, how many times the rectangle changed from the first look with the lines' colour in
// it on, the longest time between two of those changes (the longest the output stood still
// while lines were coming: an upper bound of the page's longest frame; the wait for the
// script to start is not in it), and when the lines' colour first showed; "timeout" if the
// last colour never showed. "quit" ends it. Single-threaded.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

enum { kPollEveryUs = 2000, kTimeoutMs = 600000 };

static long long now_ns(void) {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (long long)ts.tv_sec * 1000000000LL + ts.tv_nsec;
}

// FNV-1a over the image's rows, and whether any pixel has either colour.
static uint64_t look(XImage* image, unsigned long last, int* last_found, unsigned long lines, int* lines_found) {
  uint64_t hash = 1469598103934665603ULL;
  *last_found = *lines_found = 0;
  for (int y = 0; y < image->height; y++) {
    const unsigned char* row = (const unsigned char*)image->data + (size_t)y * image->bytes_per_line;
    for (int x = 0; x < image->width; x++) {
      const uint32_t pixel = ((const uint32_t*)row)[x] & 0xffffff;
      if (pixel == last) *last_found = 1;
      if (pixel == lines) *lines_found = 1;
      hash = (hash ^ pixel) * 1099511628211ULL;
    }
  }
  return hash;
}

int main(int argc, char** argv) {
  if (argc != 7) {
    fprintf(stderr, "usage: output_probe <x> <y> <width> <height> <last rrggbb> <lines rrggbb>\n");
    return 2;
  }
  const int x = atoi(argv[1]), y = atoi(argv[2]), width = atoi(argv[3]), height = atoi(argv[4]);
  const unsigned long last = strtoul(argv[5], NULL, 16), lines = strtoul(argv[6], NULL, 16);
  setvbuf(stdout, NULL, _IOLBF, 0);
  Display* display = XOpenDisplay(NULL);
  if (!display) {
    fprintf(stderr, "output_probe: cannot open the display\n");
    return 1;
  }
  const Window root = DefaultRootWindow(display);
  printf("ready\n");

  char command[64];
  while (fgets(command, sizeof command, stdin)) {
    if (strncmp(command, "quit", 4) == 0) break;
    if (strncmp(command, "go", 2) != 0) continue;
    const long long start = now_ns();
    long long first = 0, last_change = 0, longest = 0, seen = 0;
    long changes = 0;
    uint64_t previous = 0;
    while (!seen && now_ns() - start < (long long)kTimeoutMs * 1000000LL) {
      XImage* image = XGetImage(display, root, x, y, (unsigned)width, (unsigned)height, AllPlanes, ZPixmap);
      const long long at = now_ns();
      if (image && image->bits_per_pixel == 32) {
        int last_found, lines_found;
        const uint64_t hash = look(image, last, &last_found, lines, &lines_found);
        if (!first && lines_found) {
          first = last_change = at;
        } else if (first && hash != previous) {
          if (at - last_change > longest) longest = at - last_change;
          last_change = at;
          changes++;
        }
        previous = hash;
        if (last_found) seen = at;
      }
      if (image) XDestroyImage(image);
      struct timespec pause = {0, kPollEveryUs * 1000L};
      nanosleep(&pause, NULL);
    }
    if (seen)
      printf("seen %lld changes %ld longest %.1f first %lld\n", seen, changes, (double)longest / 1e6, first);
    else
      printf("timeout\n");
  }
  XCloseDisplay(display);
  return 0;
}
