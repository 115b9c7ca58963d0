// tovi-screenshots OUTDIR FIXTURES: renders the application's windows with real media files
// into PNG files (offscreen; no display needed).
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QPixmap>
#include <QProgressBar>
#include <QTest>
#include <QTimer>
#include <cstdio>
#include <filesystem>
#include <string>

#include "jobs/app_folder.h"
#include "jobs/global_object.h"
#include "jobs/ini_file.h"
#include "app/windows/about_window.h"
#include "app/windows/cover_window.h"
#include "app/windows/directory_window.h"
#include "app/windows/file_info_window.h"
#include "app/windows/format_list.h"
#include "app/windows/job_list_view.h"
#include "app/windows/main_window.h"
#include "app/windows/preference_window.h"
#include "app/windows/preview_pane.h"
#include "app/windows/progress_window.h"
#include "app/windows/qt_message_boxes.h"
#include "app/windows/settings_window.h"
#include "editing/windows/crop_window.h"
#include "editing/windows/trim_window.h"
#include "editing/windows/watermark_window.h"
#include "media/main_thread.h"
#include "media/main_thread_qt.h"

using namespace tovi;

namespace {

bool Save(QWidget& AWidget, const std::string& AFile) {
  QApplication::processEvents();
  const bool ok = AWidget.grab().save(QString::fromStdString(AFile));
  std::printf("%s %s\n", ok ? "wrote" : "cannot write", AFile.c_str());
  return ok;
}

// Waits until ADone holds; a picture taken after a wait in vain may show a window not yet
// ready, so the wait says so.
template <typename F>
void WaitUntil(F ADone, int ATimeoutMs, const char* AWhat) {
  if (!QTest::qWaitFor(ADone, ATimeoutMs)) std::printf("waited in vain for %s\n", AWhat);
}

// Until every row's Estimated Size cell holds its figure.
void WaitForEstimates(TfrmMain& AMain) {
  WaitUntil(
      [&] {
        for (int r = 0; r < AMain.Jobs().Count(); ++r)
          if (AMain.Jobs().Row(r).SizePending) return false;
        return true;
      },
      120000, "the estimates");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: tovi-screenshots OUTDIR FIXTURES\n");
    return 2;
  }
  QApplication app(argc, argv);
  QApplication::setApplicationDisplayName("Tovi Video Converter");
  SetMainThread();
  InstallQtMainThreadHooks();
  TAnswerQuestionsYes boxes;  // the exit question
  SetAppMessageBoxes(&boxes);
  const std::string out = argv[1], fx = std::string(argv[2]) + "/";
  int failed = 0;

  {
    TfrmMain main;
    main.resize(1000, 620);
    main.show();
    if (!QTest::qWaitForWindowExposed(&main)) std::printf("waited in vain for the main window\n");
    failed += !Save(main, out + "/main_empty.png");

    main.AddFiles({fx + "mp4_h264_aac.mp4", fx + "avi_mpeg4_mp3.avi", fx + "audio.mp3"});
    WaitForEstimates(main);
    main.JobView()->SelectRow(1);
    main.JobView()->setFocus();
    failed += !Save(main, out + "/main_three_jobs.png");

    {
      // The preview pane playing the selected job.
      TPreviewPane& pane = *main.Preview();
      main.Player().SetMute(true);
      QMetaObject::invokeMethod(pane.findChild<QObject*>("btnPlay"), "click");
      WaitUntil([&] { return main.Player().CurrentPosition() > 1'500'000; }, 10000,
                "the preview to play 1.5 s");
      failed += !Save(main, out + "/main_preview_playing.png");
      QMetaObject::invokeMethod(pane.findChild<QObject*>("btnStop"), "click");
    }
    {
      // The progress window during the first job, then the batch is cancelled.
      bool shot = false;
      QTimer tick;
      tick.setInterval(50);
      QObject::connect(&tick, &QTimer::timeout, [&] {
        TfrmProgress* progress = main.ProgressWindow();
        if (shot || !progress || !progress->isVisible()) return;
        const auto* bar = progress->findChild<QProgressBar*>("pbProgress");
        if (bar->value() < 30 || main.Batch().PreviewPicture().Width() == 0) return;
        QTest::qWait(150);  // the preview timer draws the latest frame
        failed += !Save(*progress, out + "/progress_window.png");
        shot = true;
        QMetaObject::invokeMethod(progress->findChild<QObject*>("btnCancel"), "click",
                                  Qt::QueuedConnection);
      });
      tick.start();
      main.btnStartClick();
      tick.stop();
      failed += !shot;
      // The list after the cancelled batch (done and cancelled rows as it left them), its last
      // job shown as one that failed.
      for (int row = main.Jobs().Count() - 1; row >= 0; --row)
        if (main.Jobs().Record(row).State != TJobState::Done) {
          main.Jobs().SetState(row, TJobState::Error,
                               "The source file " + main.Jobs().Record(row).SourceFile +
                                   " was deleted before its conversion.");
          break;
        }
      main.JobView()->clearSelection();
      failed += !Save(main, out + "/main_job_states.png");
    }

    TFormatChooser* chooser = main.FormatChooser();
    chooser->ToggleList(false);
    chooser->List()->Toggle(1);  // General Video formates expanded
    chooser->HideList();
    chooser->ToggleList(false);
    chooser->List()->setCurrentRow(6);
    failed += !Save(main, out + "/main_format_list.png");
    chooser->HideList();

    {
      // The watermark editor with a text and a picture over the first job's frame.
      TfrmWaterMark editor(&main, &boxes);
      editor.Player().SetMute(true);
      editor.Prepare(&main.Jobs().Record(0), LibraryFolder());
      editor.show();
      WaitUntil([&] { return editor.FramesShown() > 10; }, 10000, "the watermark editor's pictures");
      editor.findChild<QWidget*>("btnAddText")->setFocus();
      QMetaObject::invokeMethod(editor.findChild<QObject*>("btnAddText"), "click");
      QImage logo(96, 48, QImage::Format_RGB888);
      logo.fill(QColor(240, 160, 0));
      const QString logoFile = QDir::temp().filePath("tovi_screenshot_logo.png");
      logo.save(logoFile);
      editor.AddImageFile(logoFile.toStdString());
      QTest::qWait(300);
      failed += !Save(editor, out + "/watermark_editor.png");
      editor.reject();
      QFile::remove(logoFile);
    }

    {
      // The settings of the chosen profile, as stored or as the profile offers them.
      TfrmSettings settings(main.Global().SettingsIniPath(), main.Global().ProfileIniPath(), &main);
      settings.Prepare();
      settings.show();
      failed += !Save(settings, out + "/settings.png");

      TfrmPreference preferences(main.Global().SettingsIniPath(),
                                 {&TGlobalObject::IsFolderWritable, &TGlobalObject::UserName},
                                 &main);
      preferences.Prepare();
      preferences.show();
      failed += !Save(preferences, out + "/preferences.png");

      TfrmFileInfo info(&main);
      info.Prepare(false, fx + "mp4_h264_aac.mp4");
      info.show();
      failed += !Save(info, out + "/file_info.png");
    }
    {
      // The trim window over a 10 s clip, keeping 0:00:03 to 0:00:07.
      TlvFilesRecord job;
      job.SourceFile = fx + "play10s.mp4";
      job.TrimStart = 3000000;
      job.TrimDuration = 4000000;
      TfrmTrim trim(&main);
      trim.Player().SetMute(true);
      trim.Prepare(&job, LibraryFolder());
      trim.show();
      QTest::qWait(1500);
      QMetaObject::invokeMethod(trim.findChild<QObject*>("btnPause"), "click");
      QTest::qWait(300);
      failed += !Save(trim, out + "/trim_window.png");
      // The same with times typed into the start and end boxes: 0:00:02 to 0:08.
      for (const auto& [box, text] :
           {std::pair("edtStart", "0:00:02"), std::pair("edtEnd", "0:08")}) {
        auto* edit = trim.findChild<QLineEdit*>(box);
        edit->selectAll();
        QTest::keyClicks(edit, text);
        QTest::keyClick(edit, Qt::Key_Return);
      }
      QTest::qWait(800);
      failed += !Save(trim, out + "/trim_window_typed.png");
      trim.reject();
    }
    {
      // The crop window over a 1280 x 720 clip: a rectangle inside the picture, brighter.
      TlvFilesRecord job;
      job.SourceFile = fx + "hd_1280x720.mp4";
      job.CropUpView = 20, job.CropDownView = 30, job.CropLeftView = 40, job.CropRightView = 60;
      job.Brightness = 320;
      job.Saturation = 330;
      TfrmCrop crop(&main);
      crop.Player().SetMute(true);
      crop.Prepare(&job, LibraryFolder());
      crop.show();
      WaitUntil(
          [&] {
            crop.Redraw();
            return !crop.OutputPicture().isNull();
          },
          10000, "the crop window's picture");
      QTest::qWait(800);
      crop.Redraw();
      failed += !Save(crop, out + "/crop_window.png");
      crop.reject();
    }

    TfrmAbout about(main.Global(), &main);
    about.show();
    failed += !Save(about, out + "/about.png");

    {
      // A long list: a hundred files added at once, three of them selected.
      const std::string folder = QDir::homePath().toStdString() + "/videos/";
      std::filesystem::create_directories(folder);
      std::vector<std::string> files;
      for (int i = 1; i <= 100; ++i) {
        char name[64];
        std::snprintf(name, sizeof name, "holiday_2026_clip_%03d.mp4", i);
        files.push_back(folder + name);
        std::filesystem::copy_file(fx + "mp4_h264_aac.mp4", files.back(),
                                   std::filesystem::copy_options::overwrite_existing);
      }
      main.btnClearClick();
      main.AddFiles(files);
      WaitForEstimates(main);
      main.JobView()->SelectRow(4);
      for (int row : {5, 6})
        main.JobView()->selectionModel()->select(
            main.Jobs().index(row, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
      main.JobView()->setFocus();
      failed += !Save(main, out + "/main_hundred_jobs.png");
    }

    TfmDirectory chooserWindow(&main);
    chooserWindow.show();
    failed += !Save(chooserWindow, out + "/directory.png");

    TfrmCover cover(nullptr);
    cover.show();
    failed += !Save(cover, out + "/splash.png");
    main.close();
  }
  SetAppMessageBoxes(nullptr);
  return failed ? 1 : 0;
}
