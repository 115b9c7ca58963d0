/* A libswscale stand-in from before the frame interface: every function the loader requires,
   none of the optional ones. Never called. */
#include "media/ff_entries.h"

#define TOVI_STUB(name) \
  void name(void);      \
  void name(void) {}
TOVI_SWSCALE_ENTRIES(TOVI_STUB)
