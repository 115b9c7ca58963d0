/* A video-hook module for the tests: counts its calls. */
#include <stdint.h>
#include <string.h>

/* Counts its calls in global counters that the tests read by symbol name; Configure records argc,
   hands out one static context and returns nonzero when argv[1] is "fail". */
int ConfiguredArgc = 0;
int ProcessCount = 0;
int ReleaseCount = 0;
static int Context;

int Configure(void** ctx, int argc, char* argv[]) {
  ConfiguredArgc = argc;
  *ctx = &Context;
  return argc > 1 && strcmp(argv[1], "fail") == 0;
}

void Process(void* ctx, void* picture, int pix_fmt, int width, int height, int64_t pts) {
  (void)ctx, (void)picture, (void)pix_fmt, (void)width, (void)height, (void)pts;
  ++ProcessCount;
}

void Release(void* ctx) {
  if (ctx == &Context) ++ReleaseCount;
}
