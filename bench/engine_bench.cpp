// Runs one conversion task of the engine directly, without the component or the command line
// converter: engine_bench INPUT OUTPUT [NAME VALUE]... The options are applied before the
// output is added. Prints the engine's log lines to stderr with -v as the first argument.
#include <cstdio>
#include <string>

#include "engine/ffmpeg.h"
#include "media/loader.h"
#include "media/logger.h"
#include "media/main_thread.h"

int main(int argc, char** argv) {
  using namespace tovi;
  int first = 1;
  const bool verbose = argc > 1 && std::string(argv[1]) == "-v";
  if (verbose) ++first;
  if (argc - first < 2 || (argc - first) % 2 != 0) {
    std::fprintf(stderr, "usage: engine_bench [-v] INPUT OUTPUT [NAME VALUE]...\n");
    return 2;
  }
  if (!FFLoader().LoadLibs(EngineLibraries)) {
    std::fprintf(stderr, "%s\n", FFLoader().LastErrMsg().c_str());
    return 1;
  }
  FFLogger().TriggerEventInMainThread = false;
  FFLogger().SetLogLevel(verbose ? llVerbose : llError);
  FFLogger().SetOnLog([](const void*, std::uint32_t, TLogLevel, const std::string& AMsg) {
    std::fprintf(stderr, "%s\n", AMsg.c_str());
  });
  TFFmpeg task;
  task.Reset();
  if (!task.AddInputFile(argv[first])) {
    std::fprintf(stderr, "%s\n", task.LastErrMsg().c_str());
    return 1;
  }
  try {
    for (int i = first + 2; i + 1 < argc; i += 2) task.SetOption(argv[i], argv[i + 1]);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  if (task.AddOutputFile(argv[first + 1], false) < 0) {
    std::fprintf(stderr, "%s\n", task.LastErrMsg().c_str());
    return 1;
  }
  // On a worker, as the programs run it: a run on the main thread does everything on one thread.
  if (const auto worker = task.StartConvert(true)) {
    worker->Resume();
    WaitWithMessages([&] { return task.RunDone().IsSet(); }, 20);
  }
  if (task.HasError()) {
    std::fprintf(stderr, "%s\n", task.ErrorMessage().c_str());
    return 1;
  }
  return 0;
}
