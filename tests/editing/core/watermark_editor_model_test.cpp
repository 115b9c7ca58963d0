// The watermark editor's model: rows and layers, the commands, the controls' rules and what
// "Ok" stores, checked against numbers worked out by hand and against the conversion hook.
#include "editing/watermark_editor_model.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <thread>

#include "editing/conversion_hook.h"
#include "editing/watermark_layer.h"
#include "tests/support/image_psnr.h"

namespace tovi {
namespace {

// Microseconds per second, the unit of the PTS values and durations.
constexpr std::int64_t kSec = 1000000;

// A renderer whose sizes are known: 5 pixels per point wide, 2 per point high (or ASize).
QImage FakeText(const TWmFont& AFont, const std::string&, bool, TColorRGB, QSize ASize) {
  // An empty requested size means "measure": the width is 5 and the height 2 pixels per point, so
  // 26 pt gives 130 × 52. Otherwise the image is made at the size asked for.
  if (ASize.isEmpty()) ASize = QSize(5 * AFont.Size, 2 * AFont.Size);
  QImage image(ASize, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::red);
  return image;
}

// A renderer that measures every text 101 x 20.
QImage Text101x20(const TWmFont&, const std::string&, bool, TColorRGB, QSize ASize) {
  // Fills with opaque red so a drawn layer is easy to tell from the frame.
  QImage image(ASize.isEmpty() ? QSize(101, 20) : ASize, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::red);
  return image;
}

class WatermarkEditorModelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The directory name holds the process id and the test name, so concurrent runs and different
    // tests do not share picture files.
    Dir = std::filesystem::temp_directory_path() /
          ("tovi_wm_model_" + std::to_string(::getpid()) + "_" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(Dir);
  }
  // Removes the pictures the test saved.
  void TearDown() override { std::filesystem::remove_all(Dir); }

  // An opaque picture file of one colour.
  std::string Picture(const char* AName, int AWidth, int AHeight, QColor AColor) {
    // RGB888 has no alpha, so every pixel of the saved picture is opaque.
    QImage image(AWidth, AHeight, QImage::Format_RGB888);
    image.fill(AColor);
    const std::string path = (Dir / AName).string();
    EXPECT_TRUE(image.save(QString::fromStdString(path)));
    return path;
  }

  // Opens the editor on Job as if a 640 x 480 file of 10.5 s had been opened.
  void OpenEditor(TWatermarkEditorModel& AModel, std::vector<std::string>* AProblems = nullptr) {
    // The model needs Open first and then FileOpened with the file's duration in microseconds and
    // its frame size. FileOpened returns the problems met while rebuilding the stored items.
    AModel.Open(&Job, "DejaVu Sans");
    auto problems = AModel.FileOpened(10500000, 640, 480);
    if (AProblems) *AProblems = problems;
  }

  // Per-test scratch directory, removed again in TearDown.
  std::filesystem::path Dir;
  // The job whose items Open reads and Ok writes.
  TlvFilesRecord Job;
};

TEST_F(WatermarkEditorModelTest, AddTextCentresTheTextAndOkRoundsItsPlaceTiesToEven) {
  TWatermarkEditorModel model(Text101x20);
  OpenEditor(model);
  // With no rows yet, the item controls are disabled.
  EXPECT_FALSE(model.ItemsEnabled());
  model.AddText(320, 240);
  ASSERT_EQ(model.Count(), 1);
  EXPECT_TRUE(model.ItemsEnabled());
  EXPECT_EQ(model.Selected(), 0);
  const TWmLayer* layer = model.SelectedLayer();
  ASSERT_NE(layer, nullptr);
  // (269.5, 230) - (370.5, 250) kept in whole pixels as "Ok" stores it: the view shows the
  // place the conversion draws at.
  EXPECT_EQ(layer->Location, QRectF(270, 230, 101, 20));
  EXPECT_EQ(model.Controls().HPos, 270);  // the slider shows the rounded left
  EXPECT_FALSE(model.Controls().BackColorOn);

  ASSERT_TRUE(model.Ok(Job));
  ASSERT_EQ(Job.WaterMarks.size(), 1u);
  const TWmRec& item = Job.WaterMarks[0];
  EXPECT_EQ(item.Text, "Add Text");
  EXPECT_EQ(item.Kind, TWmRec::wkText);
  EXPECT_EQ(item.Left, 270);
  EXPECT_EQ(item.Top, 230);
  EXPECT_EQ(item.Width, 101);
  EXPECT_EQ(item.Height, 20);
  // Defaults for a new text: opacity 125, green background switched off, 26 pt blue font.
  EXPECT_EQ(item.Opacity, 125);
  EXPECT_FALSE(item.BackColorOn);
  EXPECT_EQ(item.BackColor, 0x00FF00u);
  EXPECT_EQ(item.Font.Name, "DejaVu Sans");
  EXPECT_EQ(item.Font.Size, 26);
  EXPECT_EQ(item.Font.Color, 0x0000FFu);
  EXPECT_EQ(item.StartTime, 0);
  EXPECT_EQ(item.EndTime, 10);  // 10.5 s div 1 s
}

TEST_F(WatermarkEditorModelTest, ARealTextLayerHasTheTextInTheFontColour) {
  TWatermarkEditorModel model;
  OpenEditor(model);
  model.AddText(320, 240);
  const TWmLayer* layer = model.SelectedLayer();
  ASSERT_NE(layer, nullptr);
  ASSERT_FALSE(layer->Bitmap.isNull());
  EXPECT_GT(layer->Bitmap.width(), layer->Bitmap.height());
  int blue = 0, other = 0;
  for (int y = 0; y < layer->Bitmap.height(); ++y)
    for (int x = 0; x < layer->Bitmap.width(); ++x) {
      const QColor c = layer->Bitmap.pixelColor(x, y);
      // Only fully opaque pixels are counted, so anti-aliased glyph edges fall under neither
      // count.
      if (c.alpha() == 255) (c.red() == 0 && c.green() == 0 && c.blue() == 255 ? blue : other)++;
    }
  EXPECT_GT(blue, 50);  // glyph cores in blue, no background
  EXPECT_EQ(other, 0);
}

TEST_F(WatermarkEditorModelTest, AResizedTextGivenAnotherSizeIsRenderedAtItsOwnSizeAtItsCorner) {
  TWatermarkEditorModel model(FakeText);
  OpenEditor(model);
  // 130 × 52 centred on (320, 240) gives the corner (255, 214).
  model.AddText(320, 240);  // 26 pt: 130 x 52 around the centre
  EXPECT_EQ(model.SelectedLayer()->Location, QRectF(255, 214, 130, 52));
  model.PlaceSelected(QRectF(10, 20, 300, 90));  // stretched with the selection frame
  // A new font size re-renders at the measured size 5 × 40 by 2 × 40 and drops the stretched 300 ×
  // 90, keeping the top-left corner.
  model.SetFontSize(40);
  EXPECT_EQ(model.SelectedLayer()->Location, QRectF(10, 20, 200, 80));
  EXPECT_EQ(model.SelectedLayer()->Bitmap.size(), QSize(200, 80));
  ASSERT_TRUE(model.Ok(Job));
  EXPECT_EQ(Job.WaterMarks[0].Font.Size, 40);
  EXPECT_EQ(Job.WaterMarks[0].Width, 200);
}

TEST_F(WatermarkEditorModelTest, RangeThumbsAt3And7DrawFrom3To8SecondsInTheConversion) {
  TWatermarkEditorModel model;
  OpenEditor(model);
  model.AddText(320, 240);
  // The transparency is set to 255 next.
  model.SetBackColorOn(true);  // an opaque box: every pixel of it changes where drawn
  model.SetTransparency(255);
  // Whole seconds, inclusive: 3 to 7 covers PTS 3,000,000 up to 7,999,999, as the cases below
  // check.
  model.SetRange(3, 7);
  ASSERT_TRUE(model.Ok(Job));
  ASSERT_EQ(Job.WaterMarks[0].StartTime, 3);
  ASSERT_EQ(Job.WaterMarks[0].EndTime, 7);

  // Default picture adjustments, so only the items can change a pixel.
  TConversionHook hook(TPictureAdjustments{}, Job.WaterMarks);
  const TWmRec& item = Job.WaterMarks[0];
  struct {
    std::int64_t PTS;
    bool Drawn;
  } cases[] = {{0, false},       {2999999, false}, {3000000, true},
               {5 * kSec, true}, {7999999, true},  {8000000, false}};
  for (const auto& c : cases) {
    TBitmap frame(640, 480);
    frame.Fill(10, 20, 30);
    hook.Process(frame, c.PTS);
    // One pixel in from the item's corner lies inside its box.
    const std::uint8_t* p = frame.Pixel(item.Left + 1, item.Top + 1);
    const bool changed = p[0] != 10 || p[1] != 20 || p[2] != 30;
    EXPECT_EQ(changed, c.Drawn) << c.PTS;
  }
}

TEST_F(WatermarkEditorModelTest, UpAndDownMoveTheRowAndItsStackingButNotPastTheEnds) {
  TWatermarkEditorModel model;
  OpenEditor(model);
  std::string error;
  // Both pictures cover (100, 100), so the sampled pixel shows whichever is drawn later.
  ASSERT_TRUE(model.AddImage(Picture("red.bmp", 40, 40, Qt::red), 100, 100, error)) << error;
  ASSERT_TRUE(model.AddImage(Picture("blue.bmp", 40, 40, Qt::blue), 100, 100, error)) << error;
  // The just-added blue row is selected, so this makes it opaque; the red row is then selected and
  // made opaque too.
  model.SetTransparency(255);
  model.SelectRow(0);
  model.SetTransparency(255);
  const auto top = [&] {
    const QColor c = model.Compose().pixelColor(100, 100);
    return c.red() > 200 ? 'r' : c.blue() > 200 ? 'b' : '?';
  };
  EXPECT_EQ(top(), 'b');  // the last row is drawn last

  // Up on the first row changes neither the order nor the selection.
  model.Up();  // row 0: nothing
  EXPECT_EQ(model.Selected(), 0);
  EXPECT_NE(model.Row(0).ImageFile.find("red"), std::string::npos);
  EXPECT_EQ(top(), 'b');

  // Down swaps the selected row with the next one. The selection follows it, and red, now last, is
  // drawn on top.
  model.Down();
  EXPECT_EQ(model.Selected(), 1);
  EXPECT_NE(model.Row(1).ImageFile.find("red"), std::string::npos);
  EXPECT_EQ(top(), 'r');

  model.Down();  // the last row: nothing
  EXPECT_EQ(model.Selected(), 1);
  EXPECT_EQ(top(), 'r');
  // Ok writes the items in row order, so red is stored second.
  ASSERT_TRUE(model.Ok(Job));
  EXPECT_NE(Job.WaterMarks[1].ImageFile.find("red"), std::string::npos);
}

TEST_F(WatermarkEditorModelTest, DeleteMakesThePreviousRowCurrentAndTheOnlyRowLeavesAnEmptyList) {
  TWmRec old;
  old.Text = "old";
  Job.WaterMarks = {old};
  TWatermarkEditorModel model(FakeText);
  OpenEditor(model);
  ASSERT_EQ(model.Count(), 1);
  // Deleting the only row leaves nothing selected and nothing current.
  model.Delete();
  EXPECT_EQ(model.Count(), 0);
  EXPECT_EQ(model.Selected(), -1);
  EXPECT_EQ(model.Current(), -1);
  EXPECT_FALSE(model.ItemsEnabled());
  // An empty list is still stored, replacing the job's old item.
  ASSERT_TRUE(model.Ok(Job));
  EXPECT_TRUE(Job.WaterMarks.empty());

  for (int i = 0; i < 3; ++i) model.AddText(100, 100);
  model.SelectRow(1);
  // Deleting row 1 makes row 0 current but selects no layer.
  model.Delete();
  EXPECT_EQ(model.Count(), 2);
  EXPECT_EQ(model.Selected(), -1);  // no layer selected afterwards
  EXPECT_EQ(model.Current(), 0);
  model.Delete();  // the first row: the new first row becomes current
  EXPECT_EQ(model.Count(), 1);
  EXPECT_EQ(model.Current(), 0);
}

TEST_F(WatermarkEditorModelTest, ReopeningRebuildsTextAndImageAtTheirStoredSizes) {
  TWmRec text;
  text.Text = "Hello";
  text.Left = -12, text.Top = 20, text.Width = 150, text.Height = 40;
  text.Opacity = 200;
  text.Font.Size = 18;
  text.Font.Bold = true;
  text.StartTime = 2, text.EndTime = 4;
  TWmRec image;
  image.Kind = TWmRec::wkImage;
  // A 16 × 8 picture stored as 32 × 24, so the stored box and the file's size can be told apart.
  image.ImageFile = Picture("logo.png", 16, 8, Qt::yellow);
  image.ImageLeft = 300, image.ImageTop = 200, image.ImageWidth = 32, image.ImageHeight = 24;
  image.ImageOpacity = 90;
  image.StartTime = 1, image.EndTime = 9;
  Job.WaterMarks = {text, image};

  TWatermarkEditorModel model;
  std::vector<std::string> problems;
  OpenEditor(model, &problems);
  EXPECT_TRUE(problems.empty());
  ASSERT_EQ(model.Count(), 2);
  // After opening, the last row is selected, so the controls show the image.
  EXPECT_EQ(model.Selected(), 1);  // the last row
  EXPECT_EQ(model.Row(0).Caption, "Hello");
  EXPECT_EQ(model.Row(0).Layer->Location, QRectF(-12, 20, 150, 40));
  // The text at its own size, stretched to the stored box as the conversion draws it.
  EXPECT_EQ(model.Row(0).Layer->Bitmap.size(), MeasureWatermarkText(text.Font, "Hello"));
  EXPECT_EQ(model.Row(1).Caption, image.ImageFile);
  EXPECT_EQ(model.Row(1).Layer->Location, QRectF(300, 200, 32, 24));
  // The picture is loaded at its file size, and Location holds the stored box.
  EXPECT_EQ(model.Row(1).Layer->Bitmap.size(), QSize(16, 8));
  EXPECT_FALSE(model.TextControlsEnabled());  // an image row is selected
  EXPECT_EQ(model.Controls().RangeL, 1);
  EXPECT_EQ(model.Controls().RangeU, 9);

  // Cleared so that everything found afterwards was written by Ok.
  Job.WaterMarks.clear();
  ASSERT_TRUE(model.Ok(Job));
  ASSERT_EQ(Job.WaterMarks.size(), 2u);
  const TWmRec& t = Job.WaterMarks[0];
  EXPECT_EQ(std::tie(t.Left, t.Top, t.Width, t.Height, t.Opacity, t.StartTime, t.EndTime),
            std::make_tuple(-12, 20, 150, 40, 200, 2, 4));
  EXPECT_TRUE(t.Font.Bold);
  EXPECT_EQ(t.Font.Size, 18);
  const TWmRec& i = Job.WaterMarks[1];
  EXPECT_EQ(i.Kind, TWmRec::wkImage);
  EXPECT_EQ(std::tie(i.ImageLeft, i.ImageTop, i.ImageWidth, i.ImageHeight, i.ImageOpacity),
            std::make_tuple(300, 200, 32, 24, 90));
}

TEST_F(WatermarkEditorModelTest, TheHorizontalSliderLeavesALayerWithANegativeLeftWhereItIs) {
  TWatermarkEditorModel model(FakeText);
  OpenEditor(model);
  model.AddText(320, 240);
  // Moves only the left edge.
  model.SetHorizontal(50);
  EXPECT_EQ(model.SelectedLayer()->Location, QRectF(50, 214, 130, 52));  // width kept
  model.SetVertical(7);
  EXPECT_EQ(model.SelectedLayer()->Location, QRectF(50, 7, 130, 52));
  // Placed rectangles are rounded to whole pixels, so −10.4 becomes −10.
  model.PlaceSelected(QRectF(-10.4, 7, 130, 52));  // dragged partly out of the frame
  EXPECT_EQ(model.SelectedLayer()->Location, QRectF(-10, 7, 130, 52));  // whole pixels
  // A left outside the slider's 0..640 is not moved by the slider, on either side.
  model.SetHorizontal(60);
  EXPECT_EQ(model.SelectedLayer()->Location.left(), -10);
  model.PlaceSelected(QRectF(700, 7, 130, 52));  // beyond the slider's 0..640
  model.SetHorizontal(60);
  EXPECT_EQ(model.SelectedLayer()->Location.left(), 700);
}

TEST_F(WatermarkEditorModelTest, CtrlResizeIsSymmetricAboutTheCentreAndNeverBelowTwoPixels) {
  using M = TWatermarkEditorModel;
  // Each case moves the opposite edge by the same amount in mirror image, so the centre stays at
  // (200, 125). For example, hLeft moves the left edge 20 out, so the right one moves 20 out too.
  const QRectF old(100, 100, 200, 50);  // centre (200, 125)
  struct {
    M::THandle Handle;
    QRectF Dragged;
    QRectF Expected;
  } cases[] = {
      {M::hLeft, QRectF(80, 100, 220, 50), QRectF(80, 100, 240, 50)},
      {M::hRight, QRectF(100, 100, 230, 50), QRectF(70, 100, 260, 50)},
      {M::hTop, QRectF(100, 110, 200, 40), QRectF(100, 110, 200, 30)},
      {M::hBottom, QRectF(100, 100, 200, 60), QRectF(100, 90, 200, 70)},
      {M::hBottomRight, QRectF(100, 100, 220, 60), QRectF(80, 90, 240, 70)},
      {M::hTopLeft, QRectF(199, 124, 101, 26), QRectF(198, 123, 4, 4)},  // past the minimum
      {M::hMove, QRectF(130, 90, 200, 50), QRectF(130, 90, 200, 50)},
  };
  for (const auto& c : cases)
    EXPECT_EQ(M::SymmetricResize(old, c.Dragged, c.Handle), c.Expected) << int(c.Handle);
}

TEST_F(WatermarkEditorModelTest, OkKeepsTheJobsItemsWhenItsFileWasNeverOpened) {
  TWmRec kept;
  kept.Text = "kept";
  Job.WaterMarks = {kept};
  TWatermarkEditorModel model(FakeText);
  // Without FileOpened no rows are built, and Ok returns false without writing to the job.
  model.Open(&Job, "DejaVu Sans");  // the libraries or the file failed: no FileOpened
  EXPECT_EQ(model.Count(), 0);
  EXPECT_FALSE(model.Ok(Job));
  ASSERT_EQ(Job.WaterMarks.size(), 1u);
  EXPECT_EQ(Job.WaterMarks[0].Text, "kept");
}

TEST_F(WatermarkEditorModelTest, AnUnreadablePictureIsNamedAndLeavesNoRowWithoutItsLayer) {
  const std::string broken = (Dir / "broken.bmp").string();
  {
    std::FILE* f = std::fopen(broken.c_str(), "wb");
    // The bytes begin like a bitmap file but cannot be decoded.
    std::fputs("BM not a picture", f);
    std::fclose(f);
  }
  const std::string missing = (Dir / "missing.png").string();

  TWatermarkEditorModel model(FakeText);
  OpenEditor(model);
  for (const std::string& file : {broken, missing}) {
    std::string error;
    // A failed load reports the path in error and adds no row.
    EXPECT_FALSE(model.AddImage(file, 10, 10, error));
    EXPECT_NE(error.find(file), std::string::npos) << error;
    EXPECT_EQ(model.Count(), 0);
  }

  TWmRec a, gone, b;
  a.Text = "a";
  gone.Kind = TWmRec::wkImage;
  gone.ImageFile = missing;
  b.Text = "b";
  Job.WaterMarks = {a, gone, b};
  TWatermarkEditorModel reopened(FakeText);
  std::vector<std::string> problems;
  OpenEditor(reopened, &problems);
  // On reopening, the unreadable item gives one problem naming its file and is dropped; the rows
  // around it keep their layers.
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_NE(problems[0].find(missing), std::string::npos);
  ASSERT_EQ(reopened.Count(), 2);
  EXPECT_EQ(reopened.Row(0).Caption, "a");
  EXPECT_EQ(reopened.Row(1).Caption, "b");
  for (int i = 0; i < 2; ++i) EXPECT_NE(reopened.Row(i).Layer, nullptr);
}

TEST_F(WatermarkEditorModelTest, ThePreviewShowsLayersInTheirSecondsOnlyWhileAFrameCopyExists) {
  TWatermarkEditorModel model(FakeText);
  OpenEditor(model);
  model.AddText(320, 240);
  model.SetTransparency(255);
  model.SetRange(3, 7);
  TBitmap frame(640, 480);
  frame.Fill(0, 0, 0);
  const auto visibleAt = [&](std::int64_t APTS) {
    // The last argument tells the model that a frame copy exists. Visibility follows the layer's 3
    // to 7 second range as in the conversion.
    model.PreviewFrame(frame, APTS, true);
    return model.SelectedLayer()->Visible.load();
  };
  EXPECT_FALSE(visibleAt(2999999));
  EXPECT_TRUE(visibleAt(7999999));
  EXPECT_EQ(model.PreviewSecond(), 8);
  EXPECT_EQ(model.PreviewSeek(), 7);  // (10 x 7,999,999) div 10,500,000; 10 = Round(10.5)
  EXPECT_FALSE(visibleAt(8000000));

  // With no frame copy, layers stay hidden whatever the PTS.
  model.SetFrameCopy(false);  // playback ended
  EXPECT_FALSE(visibleAt(5 * kSec));
  model.SetFrameCopy(true);  // playing again: the layers follow
  EXPECT_TRUE(visibleAt(5 * kSec));
  // The crop guide is on the view's picture; the layer over it.
  const QImage shown = model.Compose();
  // The crop guide shows at (0, 0), the red layer covers the centre, and the frame's black shows
  // elsewhere.
  EXPECT_EQ(shown.pixelColor(0, 0), QColor(0, 128, 0));
  EXPECT_EQ(shown.pixelColor(320, 240), QColor(Qt::red));
  EXPECT_EQ(shown.pixelColor(100, 100), QColor(Qt::black));
}

TEST_F(WatermarkEditorModelTest, CommandsAndThePreviewThreadShareTheRowsSafely) {
  TWatermarkEditorModel model(FakeText);
  OpenEditor(model);
  std::atomic<bool> stop{false};
  // The player thread keeps previewing frames at PTS 0 to 10 s while the main thread adds, edits,
  // moves and deletes rows.
  std::thread player([&] {
    TBitmap frame(64, 48);
    frame.Fill(1, 2, 3);
    std::int64_t t = 0;
    while (!stop) model.PreviewFrame(frame, (t++ % 11) * kSec, true);
  });
  // 150 rows are added and the 38 iterations with i divisible by 4 delete one, so rows remain at
  // the end.
  for (int i = 0; i < 150; ++i) {
    model.AddText(30, 20);
    model.SetRange(i % 5, 5 + i % 5);
    model.SetFontSize(7 + i % 20);
    if (i % 3 == 0) model.Up();
    if (i % 4 == 0) model.Delete();
  }
  stop = true;
  player.join();
  // Once the player has stopped, the model reports no work in progress.
  EXPECT_FALSE(model.Busy().Busy());
  EXPECT_GT(model.Count(), 0);
}

}  // namespace
}  // namespace tovi

namespace tovi {
namespace {

using test::ImagePsnr;

QImage AsImage(const TBitmap& ABitmap) {
  // The bitmap's bytes are read as blue, green, red per pixel, using its stride. copy() gives the
  // image its own pixels, so it outlives the bitmap.
  return QImage(ABitmap.Bits(), ABitmap.Width(), ABitmap.Height(), ABitmap.Stride(),
                QImage::Format_BGR888)
      .copy();
}

TEST_F(WatermarkEditorModelTest, ThePreviewShowsWhatTheConversionDrawsAtEachTime) {
  TWatermarkEditorModel editor;
  OpenEditor(editor);
  // The view's centre point for the text.
  editor.AddText(200, 100);  // seconds 0..4, transparent background
  editor.SetCaption("First");
  editor.SetRange(0, 4);
  editor.AddText(400, 300);  // seconds 3..9, on its background colour
  editor.SetCaption("Second");
  editor.SetBackColorOn(true);
  editor.SetTransparency(200);
  editor.SetRange(3, 9);
  std::string error;
  // The picture is drawn at the file's 60 × 40 and shown from 6 to 10 s.
  ASSERT_TRUE(editor.AddImage(Picture("logo.png", 60, 40, QColor(250, 120, 10)), 500, 120, error));
  editor.SetRange(6, 10);
  ASSERT_TRUE(editor.Ok(Job));

  // A busy picture: gradients in every channel.
  TBitmap frame(640, 480);
  for (int y = 0; y < 480; ++y)
    for (int x = 0; x < 640; ++x) {
      std::uint8_t* p = frame.Pixel(x, y);
      p[0] = std::uint8_t(x * 255 / 639), p[1] = std::uint8_t(y * 255 / 479),
      p[2] = std::uint8_t((x + y) % 256);
    }
  const QImage raw = AsImage(frame);
  TConversionHook hook(TPictureAdjustments{}, Job.WaterMarks);
  // At 1.2 s only the first text is due, at 3.5 s both texts, and at 7 s the second text and the
  // picture.
  for (const std::int64_t t : {1 * kSec + 200000, 3 * kSec + 500000, 7 * kSec}) {
    TBitmap converted(640, 480);
    // The whole buffer is copied, stride included, so the conversion works on the same picture as
    // the preview.
    std::copy(frame.Bits(), frame.Bits() + std::size_t(frame.Stride()) * 480, converted.Bits());
    hook.Process(converted, t);
    const QImage out = AsImage(converted);
    // The preview takes the untouched frame and must draw the items itself.
    editor.PreviewFrame(frame, t, true);
    const QImage shown = editor.Compose().convertToFormat(QImage::Format_RGB32);
    // The PSNR value is recorded in the test output so it can be followed over runs.
    RecordProperty("psnr_at_" + std::to_string(t), std::to_string(ImagePsnr(shown, out, 2)));
    EXPECT_GE(ImagePsnr(shown, out, 2), 30.0) << t;
    // The raw frame must sit at least 3 dB further from the converted output than the preview
    // does, proving the items actually change the picture.
    EXPECT_LT(ImagePsnr(raw, out, 2), ImagePsnr(shown, out, 2) - 3) << t;  // the items do show
  }
}

}  // namespace
}  // namespace tovi
