/* A video-hook module for the tests: paints a white square into the luma plane. Arguments:
   the square's left, top and size (default 8, 8, 16). */
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

typedef struct {
  uint8_t* data[4];
  int linesize[4];
} Picture;

typedef struct {
  int left, top, size;
} Square;

static Square Context = {8, 8, 16};

int Configure(void** ctx, int argc, char* argv[]) {
  if (argc > 3) {
    Context.left = atoi(argv[1]);
    Context.top = atoi(argv[2]);
    Context.size = atoi(argv[3]);
  }
  *ctx = &Context;
  return 0;
}

void Process(void* ctx, Picture* picture, int pix_fmt, int width, int height, int64_t pts) {
  const Square* s = ctx;
  (void)pix_fmt, (void)pts;
  for (int y = s->top; y < s->top + s->size && y < height; ++y)
    for (int x = s->left; x < s->left + s->size && x < width; ++x)
      picture->data[0][y * picture->linesize[0] + x] = 235;
}
