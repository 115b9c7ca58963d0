/* A video-hook module without its Process entry point. */
int Configure(void** ctx, int argc, char* argv[]) {
  (void)ctx, (void)argc, (void)argv;
  return 0;
}
