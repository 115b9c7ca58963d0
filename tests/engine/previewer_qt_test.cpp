// The built-in preview window: a stay-on-top tool window showing the picture with its time.
#include "engine/qt/previewer_qt.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QWidget>

#include "engine/previewer.h"
#include "media/ff_headers.h"

namespace tovi {
namespace {

QWidget* PreviewWidget() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->isVisible()) return w;
  return nullptr;
}

TEST(PreviewerQt, ShowsThePictureAndStopsWhenClosed) {
  int argc = 1;
  char name[] = "previewer_qt_test";
  char* argv[] = {name, nullptr};
  QApplication app(argc, argv);
  InstallQtPreviewWindow();

  TBitmap bitmap(40, 30);
  bitmap.Fill(255, 0, 0);  // blue, in BGR order
  {
    TPreviewer previewer;
    ASSERT_TRUE(previewer.Show(bitmap, 1, 3723004000LL));
    QWidget* w = PreviewWidget();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->windowTitle(), "01:02:03.004");
    EXPECT_EQ(w->size(), QSize(40, 30));
    EXPECT_TRUE(w->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(w->windowFlags() & Qt::Tool);
    QImage shot = w->grab().toImage();
    EXPECT_EQ(shot.pixelColor(20, 15), QColor(0, 0, 255));

    // The next picture replaces the first one.
    bitmap.Fill(0, 255, 0);
    ASSERT_TRUE(previewer.Show(bitmap, 2, AV_NOPTS_VALUE));
    EXPECT_EQ(w->windowTitle(), "N/A");
    EXPECT_EQ(w->grab().toImage().pixelColor(5, 5), QColor(0, 255, 0));

    // Closed by the user: no more pictures for this previewer.
    w->close();
    EXPECT_FALSE(previewer.Show(bitmap, 3, 0));
    EXPECT_TRUE(previewer.Closed());
  }
  EXPECT_EQ(PreviewWidget(), nullptr);
  RegisterPreviewWindowFactory(nullptr);
}

}  // namespace
}  // namespace tovi
