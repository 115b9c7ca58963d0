// One conversion through the engine component, with or without the conversion hook (brightness,
// contrast, saturation and exposure, one text item and one image item shown throughout):
//   hook_convert [--hook] INPUT OUTPUT [NAME=VALUE]...
// The options are the output's option lines. Exit status 0 when the conversion finished.
#include <QGuiApplication>
#include <cstdio>
#include <filesystem>
#include <string>

#include "bench/bench_watermarks.h"
#include "editing/conversion_hook.h"
#include "engine_component/ffmpeg_component.h"
#include "media/loader.h"
#include "media/main_thread.h"

int main(int argc, char** argv) {
  using namespace tovi;
  if (qgetenv("QT_QPA_PLATFORM").isEmpty()) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  int first = 1;
  const bool withHook = argc > 1 && std::string(argv[1]) == "--hook";
  if (withHook) ++first;
  if (argc - first < 2) {
    std::fprintf(stderr, "usage: hook_convert [--hook] INPUT OUTPUT [NAME=VALUE]...\n");
    return 2;
  }
  std::string lines;
  for (int i = first + 2; i < argc; ++i) lines += std::string(argv[i]) + "\n";

  const std::string logo =
      (std::filesystem::temp_directory_path() /
       ("tovi_hook_convert_" + std::to_string(QCoreApplication::applicationPid()) + ".png"))
          .string();
  TConversionHook hook({300, 20, 300, 100}, BenchWatermarks(logo),
                       [](const std::string& AMsg) { std::fprintf(stderr, "%s\n", AMsg.c_str()); });

  TFFmpegComponent component;
  if (!component.LoadMediaLibraries("")) {
    std::fprintf(stderr, "%s\n", component.LastErrMsg().c_str());
    return 1;
  }
  bool finished = false;
  std::string error;
  component.SetOnTerminate([&](TCustomFFmpegComponent*, const TTerminateInfo& AInfo) {
    if (AInfo.TaskIndex == 0) {
      finished = AInfo.Finished && !AInfo.Exception;
      error = AInfo.ExceptionMsg;
    }
  });
  if (withHook)
    component.SetOnCustomHook([&](TCustomFFmpegComponent*, PHookInfo AInfo) {
      hook.Process(*AInfo->Bitmap, AInfo->PTS);
      AInfo->Update = true;
    });
  if (component.AddTask(argv[first]) != 0) {
    std::fprintf(stderr, "%s\n", component.LastErrMsg().c_str());
    return 1;
  }
  TOutputOptions options;
  InitOutputOptions(options);
  options.ExtOptions = lines;
  options.CustomHook = withHook;
  if (!component.SetOutputFile(0, argv[first + 1], &options)) {
    std::fprintf(stderr, "%s\n", component.LastErrMsg().c_str());
    return 1;
  }
  // On a worker, as the programs run it: inside this call it would all run on one thread.
  component.StartTask(1);
  WaitWithMessages([&] { return component.AllDone(); }, 20);
  std::filesystem::remove(logo);
  if (!finished) std::fprintf(stderr, "conversion failed: %s\n", error.c_str());
  return finished ? 0 : 1;
}
