// tovi-play: a small window that plays one file with the preview player.
//   space pause/resume · left/right seek 10 s · period one picture on · s snapshot · q quit
#include <unistd.h>

#include <QApplication>
#include <QKeyEvent>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>
#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "media/main_thread.h"
#include "media/main_thread_qt.h"
#include "player/player.h"
#include "player/qt/player_widget.h"

using namespace tovi;

namespace {

struct TOptions {
  std::string File;
  bool ExitAtEnd = false;
  double SeekSeconds = -1;
  std::string Snapshot;
  bool Mute = false;
  bool Stats = false;
};

// Builds the folder of the running program, with a trailing slash, from the /proc/self/exe link,
// so "/opt/tovi/tovi-play" gives "/opt/tovi/". readlink adds no terminating zero, so the string is
// built from the returned length n. If the link cannot be read, it falls back to "./".
std::string ExecutableFolder() {
  char buf[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return "./";
  std::string path(buf, std::size_t(n));
  return path.substr(0, path.find_last_of('/') + 1);
}

int Usage() {
  std::fprintf(stderr,
               "usage: tovi-play [--exit-at-end] [--seek SECONDS] [--snapshot FILE.bmp] [--mute] "
               "[--stats] FILE\n");
  return 2;
}

// Returns false on an unknown flag, on a flag with no value after it, on a second file name, or
// when no file is given. main then prints the usage text and exits with code 2.
bool ParseOptions(int argc, char** argv, TOptions& AOptions) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // Moves i past the flag's argument so the loop does not read it again as a file name. It gives
    // nullptr when the flag is the last argument.
    auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
    if (a == "--exit-at-end") {
      AOptions.ExitAtEnd = true;
    } else if (a == "--mute") {
      AOptions.Mute = true;
    } else if (a == "--stats") {
      AOptions.Stats = true;
    } else if (a == "--seek") {
      const char* v = value();
      char* end = nullptr;
      // The whole argument must be a number: "12.5" passes, while "12s" leaves end on 's' and
      // fails. Negative seconds also fail, so -1 keeps meaning "no seek".
      if (!v || (AOptions.SeekSeconds = std::strtod(v, &end), *end != '\0') ||
          AOptions.SeekSeconds < 0)
        return false;
    } else if (a == "--snapshot") {
      const char* v = value();
      if (!v) return false;
      AOptions.Snapshot = v;
    } else if (!a.empty() && a[0] == '-') {
      return false;
    } else if (AOptions.File.empty()) {
      AOptions.File = a;
    } else {
      return false;
    }
  }
  return !AOptions.File.empty();
}

// The window: the picture area and the keys.
class TPlayWindow : public QWidget {
 public:
  // The window keeps only a reference to the player. main declares the player first in the same
  // block, so the player outlives the window.
  explicit TPlayWindow(TFFPlayer& APlayer) : FPlayer(APlayer) {
    setWindowTitle("tovi-play");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    Picture = new TPlayerWidget(this);
    layout->addWidget(Picture);
    resize(640, 480);
  }

  TPlayerWidget* Picture;

 protected:
  void keyPressEvent(QKeyEvent* AEvent) override {
    // Times are in microseconds, so 10000000 is 10 s. A negative current position counts as 0.
    const std::int64_t position = std::max<std::int64_t>(FPlayer.CurrentPosition(), 0);
    switch (AEvent->key()) {
      case Qt::Key_Space:
        if (FPlayer.IsPausedOrIdle())
          FPlayer.Resume();
        else
          FPlayer.Pause();
        break;
      case Qt::Key_Left:
        // Seeking back is clamped at 0, so at 4 s the left key goes to 0 instead of -6 s. Seeking
        // forward has no upper clamp.
        FPlayer.Seek(0, false, std::max<std::int64_t>(position - 10000000, 0));
        break;
      case Qt::Key_Right:
        FPlayer.Seek(0, false, position + 10000000);
        break;
      case Qt::Key_Period:
        FPlayer.StepFrame();
        break;
      case Qt::Key_S: {
        std::int64_t pts = 0;
        const TBitmap& frame = FPlayer.CurrentFrameWithPTS(pts);
        // The name uses the pts in milliseconds: pts 12345678 gives snapshot_12345.bmp in the
        // working folder.
        const std::string name =
            "snapshot_" + std::to_string(std::max<std::int64_t>(pts, 0) / 1000) + ".bmp";
        if (frame.SaveToBMP(name))
          std::printf("saved %s\n", name.c_str());
        else
          std::fprintf(stderr, "tovi-play: no picture to save\n");
        break;
      }
      case Qt::Key_Q:
      case Qt::Key_Escape:
        close();
        break;
      default:
        QWidget::keyPressEvent(AEvent);
    }
  }

 private:
  TFFPlayer& FPlayer;
};

// Prints one "name value" line per measure. The mean divides only when there were sync samples and
// prints 0.0 otherwise. When playback never ended, main passes -1 as the wall time.
void PrintStats(const TFFPlayer& APlayer, double AWallSeconds, std::int64_t ADuration) {
  const TPlaybackStats s = APlayer.Stats();
  std::printf("duration_seconds %.3f\n", ADuration / 1e6);
  std::printf("wall_seconds %.3f\n", AWallSeconds);
  std::printf("pictures_queued %lld\n", static_cast<long long>(s.PicturesQueued));
  std::printf("pictures_shown %lld\n", static_cast<long long>(s.PicturesShown));
  std::printf("pictures_dropped %lld\n", static_cast<long long>(s.PicturesDropped));
  std::printf("pictures_skipped %lld\n", static_cast<long long>(s.PicturesSkipped));
  std::printf("av_sync_samples %lld\n", static_cast<long long>(s.AVSyncSamples));
  std::printf("av_diff_max_ms %.1f\n", s.MaxAVDiff * 1000);
  std::printf("av_diff_mean_ms %.1f\n",
              s.AVSyncSamples ? s.SumAVDiff / double(s.AVSyncSamples) * 1000 : 0.0);
}

}  // namespace

int main(int argc, char** argv) {
  TOptions options;
  if (!ParseOptions(argc, argv, options)) return Usage();

  // Arguments are checked before QApplication is made, so bad arguments exit without opening a
  // window.
  QApplication app(argc, argv);
  InstallQtMainThreadHooks();
  int exitCode = 0;
  {
    TFFPlayer player;
    // The media libraries are looked up in a LibAV folder beside the executable, not in the
    // working folder.
    if (!player.LoadMediaLibraries(ExecutableFolder() + "LibAV")) {
      std::fprintf(stderr, "tovi-play: %s\n", player.LastErrMsg().c_str());
      return 1;
    }
    player.SetMute(options.Mute);
    TPlayWindow window(player);
    window.show();

    std::int64_t duration = -1;
    auto started = std::chrono::steady_clock::now();
    double wallSeconds = 0;
    bool ended = false;
    // duration stays -1 until a file opens. Each side of the window is capped on its own, so
    // 1920x1080 becomes 1280x720 and 800x1000 becomes 800x720.
    player.SetOnFileOpen(
        [&](TCustomPlayer*, std::int64_t ADuration, int AWidth, int AHeight, int&, int&) {
          duration = ADuration;
          if (AWidth > 0 && AHeight > 0)
            window.resize(std::min(AWidth, 1280), std::min(AHeight, 720));
        });
    player.SetOnState([&](TCustomPlayer*, TPlayState AState) {
      // The ended flag makes wall time measure the first end only. Quitting goes through a
      // zero-delay timer, so it waits until the event loop handles it. A stop quits whether or not
      // --exit-at-end was given.
      if (AState == psEnd && !ended) {
        ended = true;
        wallSeconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        if (options.ExitAtEnd) QTimer::singleShot(0, &app, [&] { app.quit(); });
      } else if (AState == psStop) {
        QTimer::singleShot(0, &app, [&] { app.quit(); });
      }
    });

    // started is reset right before Open, so library loading and window setup are left out of the
    // wall time.
    started = std::chrono::steady_clock::now();
    if (!player.Open(options.File, window.Picture)) {
      std::fprintf(stderr, "tovi-play: %s\n", player.LastErrMsg().c_str());
      return 1;
    }

    if (options.SeekSeconds >= 0 || !options.Snapshot.empty()) {
      // This runs once the event loop starts, after Open has returned.
      QTimer::singleShot(0, &app, [&] {
        // A snapshot wants the picture the seek lands on, so the playback holds still.
        if (!options.Snapshot.empty()) player.Pause();
        // The count is taken before any seek. Without --seek, only a picture drawn after this
        // point counts for the snapshot.
        const std::int64_t shownBefore = player.Stats().PicturesShown;
        if (options.SeekSeconds >= 0)
          player.Seek(sfExact, true, std::llrint(options.SeekSeconds * 1000000.0));
        if (options.Snapshot.empty()) return;
        if (!player.HasVideo()) {
          std::fprintf(stderr, "tovi-play: could not save a snapshot: %s has no picture\n",
                       options.File.c_str());
          exitCode = 1;
          app.quit();
          return;
        }
        // A slow machine may take long to decode up to the time; a snapshot of another
        // picture would be a wrong answer, so no picture in time is an error. The seek's own
        // picture may already be drawn when the seek returns, so it is counted by the player.
        if (!WaitWithMessages(
                [&] {
                  const TPlaybackStats stats = player.Stats();
                  return options.SeekSeconds >= 0 ? stats.PicturesShownSinceSeek > 0
                                                  : stats.PicturesShown > shownBefore;
                },
                10, 120000)) {
          std::fprintf(stderr, "tovi-play: could not save a snapshot: no picture was shown\n");
          exitCode = 1;
          app.quit();
          return;
        }
        std::int64_t pts = 0;
        const TBitmap& frame = player.CurrentFrameWithPTS(pts);
        if (frame.SaveToBMP(options.Snapshot)) {
          std::printf("snapshot %s at %.3f s\n", options.Snapshot.c_str(), pts / 1e6);
        } else {
          std::fprintf(stderr, "tovi-play: could not save a snapshot to %s\n",
                       options.Snapshot.c_str());
          exitCode = 1;
        }
        app.quit();
      });
    }
    app.exec();
    // The state callback is cleared before Stop. The callback captures locals of this block, and
    // the loop it would post a quit to has already ended.
    player.SetOnState(nullptr);
    player.Stop(true);
    // Stats are printed only after Stop, once the playback counters are final.
    if (options.Stats) PrintStats(player, ended ? wallSeconds : -1, duration);
  }
  // exitCode is 0 unless the snapshot path set it to 1. Failed loading or opening returns 1
  // earlier, and bad arguments return 2.
  return exitCode;
}
