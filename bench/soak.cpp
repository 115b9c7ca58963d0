// Soak of the engine component: many short conversions through StartTask(2), batch after
// batch, with pauses, resumes and stops mixed in, the way the progress window drives them.
// Resident memory (VmRSS), the heap in use and the number of open descriptors are sampled
// between batches, when the component is idle again, and must stay flat once warmed up.
//
//   soak [-n CONVERSIONS] [-s SAMPLE_EVERY] [-w WARMUP] [-l RSS_LIMIT_KB] [-m HEAP_LIMIT_KB]
//        OUTPUT_FOLDER INPUT...
//
// Flat means, over the samples from the first one after WARMUP conversions on: the descriptor
// count never rises above that first sample's, and from the first half of the samples to the
// second (compared by their medians, as single samples swing) the resident memory grows by no
// more than RSS_LIMIT_KB and the heap in use by no more than HEAP_LIMIT_KB. The resident memory
// is taken after the allocator has returned its free pages: the raw figure, printed as well,
// swings by megabytes with the allocator's and the threads' caches. Prints every sample, the
// figures and PASS or FAIL (exit status 0 or 1); every conversion must end as asked, none with
// an error.
#include <dirent.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "engine_component/ffmpeg_component.h"
#include "media/main_thread.h"

namespace tovi {
namespace {

struct TSample {
  int Conversions = 0;
  long RssKB = 0;
  long TrimmedKB = 0;  // after the allocator handed its free memory back
  long HeapKB = 0;     // allocated and not freed
  int Descriptors = 0;
};

long ResidentKB() {
  std::ifstream status("/proc/self/status");
  std::string key;
  long value = -1;
  while (status >> key)
    if (key == "VmRSS:") {
      status >> value;
      break;
    }
  return value;
}

int OpenDescriptors() {
  int count = 0;
  if (DIR* dir = opendir("/proc/self/fd")) {
    while (dirent* entry = readdir(dir)) count += entry->d_name[0] != '.';
    closedir(dir);
    --count;  // the one reading the folder
  }
  return count;
}

// Taken while the component is idle: resident memory as it is and once more after the
// allocator has handed its free pages back, then the heap still allocated (every arena).
TSample Sample(int AConversions) {
  TSample s{AConversions, ResidentKB(), 0, 0, OpenDescriptors()};
  malloc_trim(0);
  s.TrimmedKB = ResidentKB();
  const struct mallinfo2 heap = mallinfo2();
  s.HeapKB = long((heap.uordblks + heap.hblkhd) / 1024);
  return s;
}

// What happens to a batch while it runs.
enum TAction { acRun, acPauseResume, acStopWaiting, acPauseThenStop };

struct TOptions {
  int Conversions = 200;
  int SampleEvery = 8;
  int Warmup = 40;
  long RssLimitKB = 4096;
  long HeapLimitKB = 1024;
  std::string OutputFolder;
  std::vector<std::string> Inputs;
};

class TSoak {
 public:
  explicit TSoak(const TOptions& AOptions) : FOpt(AOptions) {
    FComponent.SetProgressInterval(100);
    FComponent.SetOnProgress([this](TCustomFFmpegComponent*, PProgressInfo) { ++FProgress; });
    FComponent.SetOnPreviewBitmap(
        [this](TCustomFFmpegComponent*, const TPreviewInfo&) { ++FPreviews; });
    FComponent.SetOnCustomHook([](TCustomFFmpegComponent*, PHookInfo AInfo) {
      if (AInfo->Bitmap->Width() > 0 && AInfo->Bitmap->Height() > 0) {
        AInfo->Bitmap->Pixel(0, 0)[1] ^= 0xff;
        AInfo->Update = true;
      }
    });
    FComponent.SetOnTerminate([this](TCustomFFmpegComponent*, const TTerminateInfo& AInfo) {
      if (AInfo.TaskIndex == -1) {
        FClosed = true;
      } else {
        ++(AInfo.Exception ? FFailed : AInfo.Finished ? FFinished : FStopped);
        if (AInfo.Exception) {
          std::lock_guard lk(FLock);
          FLastError = AInfo.ExceptionMsg;
        }
      }
    });
  }

  // False when a batch could not be set up or did not end, or a conversion failed.
  bool Run(std::vector<TSample>& ASamples) {
    if (!FComponent.LoadMediaLibraries("")) {
      std::fprintf(stderr, "%s\n", FComponent.LastErrMsg().c_str());
      return false;
    }
    int done = 0;
    ASamples.push_back(Sample(0));
    for (int batch = 0; done < FOpt.Conversions; ++batch) {
      const int count = std::min(BatchSize, FOpt.Conversions - done);
      if (!RunBatch(batch, done, count)) return false;
      const int before = done;
      done += count;
      if (done / FOpt.SampleEvery != before / FOpt.SampleEvery || done == FOpt.Conversions)
        ASamples.push_back(Sample(done));
    }
    std::printf(
        "conversions: %d finished, %d stopped, %d failed; %d progress reports, "
        "%d previews\n",
        FFinished.load(), FStopped.load(), FFailed.load(), FProgress.load(), FPreviews.load());
    if (FFailed > 0) std::printf("last failure: %s\n", FLastError.c_str());
    return FFailed == 0;
  }

 private:
  static constexpr int BatchSize = 4;

  bool RunBatch(int ABatch, int AFirst, int ACount) {
    const TAction action = TAction(ABatch % 4);
    // Stream copies cannot be previewed, so the two kinds go in batches of their own.
    const bool copy = (ABatch / 4) % 2 == 1;
    FComponent.SetPreviewBitmap(!copy);
    for (int i = 0; i < ACount; ++i) {
      const int n = AFirst + i;
      const std::string& input = FOpt.Inputs[n % FOpt.Inputs.size()];
      const int task = FComponent.AddTask(input);
      TOutputOptions record;
      InitOutputOptions(record);
      record.VideoCodec = copy ? "copy" : "mpeg4";
      record.AudioCodec = copy ? "copy" : "aac";
      record.CustomHook = !copy;
      if (task < 0 || !FComponent.SetOutputFile(task, Output(i), &record)) {
        std::fprintf(stderr, "set-up of conversion %d failed: %s\n", n,
                     FComponent.LastErrMsg().c_str());
        return false;
      }
    }
    FClosed = false;
    FComponent.StartTask(2);
    const auto closed = [this] { return FClosed.load(); };
    switch (action) {
      case acRun:
        break;
      case acPauseResume:
        WaitWithMessages(closed, 5, 40);
        FComponent.Pause();
        WaitWithMessages(closed, 5, 80);
        FComponent.Resume();
        break;
      case acStopWaiting:
        WaitWithMessages(closed, 5, 60);
        FComponent.Stop(true);
        break;
      case acPauseThenStop:
        WaitWithMessages(closed, 5, 30);
        FComponent.Pause();
        WaitWithMessages(closed, 5, 30);
        FComponent.Resume();
        WaitWithMessages(closed, 5, 30);
        FComponent.Stop(false);
        break;
    }
    if (!WaitWithMessages(closed, 5, 120000)) {
      std::fprintf(stderr, "batch %d did not end within 120 s\n", ABatch);
      return false;
    }
    FComponent.ClearTasks();
    for (int i = 0; i < ACount; ++i) std::remove(Output(i).c_str());
    return true;
  }

  std::string Output(int AIndex) const {
    return FOpt.OutputFolder + "/soak" + std::to_string(AIndex) + ".mkv";
  }

  const TOptions FOpt;
  TFFmpegComponent FComponent;
  std::atomic<bool> FClosed{false};
  std::atomic<int> FFinished{0}, FStopped{0}, FFailed{0}, FProgress{0}, FPreviews{0};
  std::mutex FLock;
  std::string FLastError;
};

// The growth of a figure over the samples from AFrom on: the median of their second half less
// the median of their first half. A leak grows it steadily; the swings of single samples do not.
long MedianGrowth(const std::vector<TSample>& ASamples, std::size_t AFrom, long TSample::*AFigure) {
  const auto median = [&](std::size_t ABegin, std::size_t AEnd) {
    std::vector<long> values;
    for (std::size_t i = ABegin; i < AEnd; ++i) values.push_back(ASamples[i].*AFigure);
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
  };
  const std::size_t middle = AFrom + (ASamples.size() - AFrom) / 2;
  return median(middle, ASamples.size()) - median(AFrom, middle);
}

bool ParseOptions(int argc, char** argv, TOptions& AOpt) {
  int c;
  while ((c = getopt(argc, argv, "n:s:w:l:m:")) != -1) {
    switch (c) {
      case 'n':
        AOpt.Conversions = std::atoi(optarg);
        break;
      case 's':
        AOpt.SampleEvery = std::atoi(optarg);
        break;
      case 'w':
        AOpt.Warmup = std::atoi(optarg);
        break;
      case 'l':
        AOpt.RssLimitKB = std::atol(optarg);
        break;
      case 'm':
        AOpt.HeapLimitKB = std::atol(optarg);
        break;
      default:
        return false;
    }
  }
  if (argc - optind < 2 || AOpt.Conversions < 1 || AOpt.SampleEvery < 1 || AOpt.Warmup < 0 ||
      AOpt.Warmup >= AOpt.Conversions)
    return false;
  AOpt.OutputFolder = argv[optind];
  AOpt.Inputs.assign(argv + optind + 1, argv + argc);
  return true;
}

// One figure's line of the summary; True when it grew by no more than ALimitKB (none: < 0).
bool Summarise(const char* AName, const std::vector<TSample>& ASamples, std::size_t ABase,
               long TSample::*AFigure, long ALimitKB) {
  const long first = ASamples[ABase].*AFigure, last = ASamples.back().*AFigure;
  const long growth = MedianGrowth(ASamples, ABase, AFigure);
  std::printf(
      "%s: %ld kB at start, %ld kB after warm-up, %ld kB at the end (%+ld kB); median "
      "growth %+ld kB",
      AName, ASamples.front().*AFigure, first, last, last - first, growth);
  if (ALimitKB < 0) {
    std::printf("\n");
    return true;
  }
  std::printf(" (limit %ld kB)\n", ALimitKB);
  return growth <= ALimitKB;
}

}  // namespace
}  // namespace tovi

int main(int argc, char** argv) {
  using namespace tovi;
  TOptions opt;
  if (!ParseOptions(argc, argv, opt)) {
    std::fprintf(stderr,
                 "usage: soak [-n CONVERSIONS] [-s SAMPLE_EVERY] [-w WARMUP] [-l RSS_LIMIT_KB] "
                 "[-m HEAP_LIMIT_KB] OUTPUT_FOLDER INPUT...\n");
    return 2;
  }
  FFLogger().TriggerEventInMainThread = false;
  FFLogger().SetLogLevel(llQuiet);

  std::vector<TSample> samples;
  bool ran;
  {
    TSoak soak(opt);
    ran = soak.Run(samples);
  }
  if (samples.size() < 2) return 1;
  std::printf("%12s %10s %11s %10s %12s\n", "conversions", "VmRSS kB", "trimmed kB", "heap kB",
              "descriptors");
  for (const TSample& s : samples)
    std::printf("%12d %10ld %11ld %10ld %12d\n", s.Conversions, s.RssKB, s.TrimmedKB, s.HeapKB,
                s.Descriptors);

  std::size_t base = 0;
  while (base + 1 < samples.size() && samples[base].Conversions < opt.Warmup) ++base;
  std::printf("warm-up: %d conversions; after it, %d more\n", samples[base].Conversions,
              samples.back().Conversions - samples[base].Conversions);
  Summarise("VmRSS", samples, base, &TSample::RssKB, -1);
  bool pass = Summarise("VmRSS trimmed", samples, base, &TSample::TrimmedKB, opt.RssLimitKB);
  pass = Summarise("heap in use", samples, base, &TSample::HeapKB, opt.HeapLimitKB) && pass;
  int most = 0;
  for (std::size_t i = base; i < samples.size(); ++i) most = std::max(most, samples[i].Descriptors);
  std::printf(
      "descriptors: %d at start, %d after warm-up, %d at the end, at most %d after "
      "warm-up\n",
      samples.front().Descriptors, samples[base].Descriptors, samples.back().Descriptors, most);
  pass = pass && ran && most <= samples[base].Descriptors;
  std::printf("%s\n", pass ? "PASS" : "FAIL");
  return pass ? 0 : 1;
}
