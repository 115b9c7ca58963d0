// The conversion hook on pictures made in the test: adjustments, timed items, their order,
// text and image drawing, and bad items.
#include "editing/conversion_hook.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QFile>
#include <QFont>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace tovi {
namespace {

// Fonts need the application object; it is made once and closed after the last test so that
// the font library's caches are released.
class TGuiEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    if (!QCoreApplication::instance()) FApp = std::make_unique<QGuiApplication>(FArgc, FArgv);
  }
  void TearDown() override { FApp.reset(); }

 private:
  int FArgc = 1;
  char FName[19] = "editing_core_tests";
  char* FArgv[2] = {FName, nullptr};
  std::unique_ptr<QGuiApplication> FApp;
};
[[maybe_unused]] ::testing::Environment* const GuiEnvironment =
    ::testing::AddGlobalTestEnvironment(new TGuiEnvironment);

void EnsureGuiApplication() {
  ASSERT_NE(QCoreApplication::instance(), nullptr);
}

struct ConversionHookTest : ::testing::Test {
  void SetUp() override {
    EnsureGuiApplication();
    Frame.Fill(10, 20, 30);
  }
  // A picture file of one colour (0xRRGGBB) in the temporary folder.
  std::string SolidImage(const std::string& AName, int AW, int AH, QRgb AColor) {
    QImage image(AW, AH, QImage::Format_RGB32);
    image.fill(AColor);
    const std::string path = Dir.File(AName);
    EXPECT_TRUE(image.save(QString::fromStdString(path)));
    return path;
  }
  static TWmRec ImageItem(const std::string& AFile, int AX, int AY, int AOpacity, int AStart = 0,
                          int AEnd = 100) {
    TWmRec item;
    item.Kind = TWmRec::wkImage;
    item.ImageFile = AFile;
    item.ImageLeft = AX;
    item.ImageTop = AY;
    item.ImageOpacity = AOpacity;
    item.StartTime = AStart;
    item.EndTime = AEnd;
    return item;
  }
  static TWmRec TextItem(const std::string& AText, int AX, int AY, int AW, int AH) {
    TWmRec item;
    item.Kind = TWmRec::wkText;
    item.Text = AText;
    item.Font.Name = "DejaVu Sans";
    item.Font.Size = 16;
    item.Font.Color = 0xFFFFFF;
    item.Left = AX;
    item.Top = AY;
    item.Width = AW;
    item.Height = AH;
    item.Opacity = 200;
    item.EndTime = 100;
    return item;
  }
  std::vector<std::uint8_t> Bytes(const TBitmap& AB) const {
    std::vector<std::uint8_t> out;
    for (int y = 0; y < AB.Height(); ++y)
      out.insert(out.end(), AB.Row(y), AB.Row(y) + AB.Width() * 3);
    return out;
  }
  int G(int AX, int AY) const { return Frame.Pixel(AX, AY)[1]; }
  // White AText in DejaVu Sans at APoints on transparency, at the text's own size (96 dpi).
  static QImage NaturalText(const QString& AText, int APoints) {
    QFont font("DejaVu Sans");
    font.setPointSize(APoints);
    QImage probe(1, 1, QImage::Format_ARGB32_Premultiplied);
    probe.setDotsPerMeterX(3780);
    probe.setDotsPerMeterY(3780);
    const QFontMetricsF metrics(font, &probe);
    QImage glyphs(int(std::ceil(metrics.horizontalAdvance(AText))),
                  int(std::ceil(metrics.height())), QImage::Format_ARGB32_Premultiplied);
    glyphs.setDotsPerMeterX(3780);
    glyphs.setDotsPerMeterY(3780);
    glyphs.fill(Qt::transparent);
    QPainter p(&glyphs);
    p.setFont(font);
    p.setPen(Qt::white);
    p.drawText(QPointF(0, metrics.ascent()), AText);
    return glyphs;
  }
  static QImage Stretched(const QImage& APicture, QSize ASize) {
    QImage out(ASize, QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::transparent);
    QPainter p(&out);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(QRectF(QPointF(0, 0), QSizeF(ASize)), APicture);
    return out;
  }

  test::TTempDir Dir;
  TBitmap Frame{64, 48};
  std::vector<std::string> Problems;
  TConversionHook::TProblemEvent Collect = [this](const std::string& AMsg) {
    Problems.push_back(AMsg);
  };
};

TEST_F(ConversionHookTest, AdjustmentsThenExposureOnEveryPixel) {
  Frame.Fill(30, 60, 90);
  TConversionHook hook({300, 20, 300, 100}, {}, Collect);
  hook.Process(Frame, 0);
  for (auto [x, y] : {std::pair{0, 0}, {63, 47}, {31, 20}})
    EXPECT_EQ(std::vector<int>(Frame.Pixel(x, y), Frame.Pixel(x, y) + 3),
              (std::vector<int>{51, 127, 179}));
  // Exposure alone, colours neutral: L[128] = 196 for exposure 100.
  Frame.Fill(128, 128, 128);
  TConversionHook exposure({255, 0, 255, 100}, {}, Collect);
  exposure.Process(Frame, 0);
  EXPECT_EQ(G(5, 5), 196);
}

TEST_F(ConversionHookTest, NeutralColoursBesideExposureLeaveTheFrameAsTheyFindIt) {
  // Exposure 0 beside a contrast that is neutral too: brightness and saturation 255 must keep
  // every byte (at 255/256 white would become 254).
  for (int y = 0; y < Frame.Height(); ++y)
    for (int i = 0; i < Frame.Width() * 3; ++i) Frame.Row(y)[i] = std::uint8_t(i + 7 * y);
  const std::vector<std::uint8_t> before = Bytes(Frame);
  TConversionHook neutral({255, 0, 255, 0}, {}, Collect);
  neutral.Process(Frame, 0);
  EXPECT_EQ(Bytes(Frame), before);
  // Contrast 1 runs the colour routine with brightness and saturation 255: only contrast acts,
  // and a contrast of 1 moves no level by a whole step near the pivot 170.
  Frame.Fill(255, 170, 0);
  TConversionHook colours({255, 1, 255, 0}, {}, Collect);
  colours.Process(Frame, 0);
  EXPECT_EQ(std::vector<int>(Frame.Pixel(3, 3), Frame.Pixel(3, 3) + 3),
            (std::vector<int>{255, 170, 0}));
}

TEST_F(ConversionHookTest, ItemShownFromStartToEndSecondInclusive) {
  const std::string file = SolidImage("w.bmp", 4, 4, qRgb(200, 200, 200));
  TConversionHook hook({}, {ImageItem(file, 2, 2, 255, 5, 5)}, Collect);
  struct Case {
    std::int64_t PTS;
    bool Drawn;
  };
  for (const Case c : {Case{0, false},
                       {4999999, false},
                       {5000000, true},
                       {5999999, true},
                       {6000000, false},
                       {-5000000, false}}) {
    Frame.Fill(0, 0, 0);
    hook.Process(Frame, c.PTS);
    EXPECT_EQ(G(3, 3), c.Drawn ? 200 : 0) << c.PTS;
    EXPECT_EQ(G(6, 6), 0) << c.PTS;
  }
  EXPECT_TRUE(Problems.empty());
}

TEST_F(ConversionHookTest, LaterItemsAreDrawnOverEarlierOnesAfterTheAdjustments) {
  const std::string bright = SolidImage("a.bmp", 8, 8, qRgb(200, 200, 200));
  const std::string dark = SolidImage("b.png", 4, 4, qRgb(100, 100, 100));
  Frame.Fill(128, 128, 128);
  // Brightness 512 would lift 100 to 199 if the adjustments came after the items.
  TConversionHook hook({512, 0, 256, 0}, {ImageItem(bright, 0, 0, 255), ImageItem(dark, 2, 2, 255)},
                       Collect);
  hook.Process(Frame, 0);
  EXPECT_EQ(G(0, 0), 200);  // 128 lifted to 255, then 200 over it
  EXPECT_EQ(G(3, 3), 100);  // then 100 over that
  EXPECT_EQ(G(20, 20), 255);
}

TEST_F(ConversionHookTest, TransparentTextChangesOnlyGlyphPixelsOfItsBox) {
  // A frame with a different value at every pixel, so a shifted copy would show.
  for (int y = 0; y < Frame.Height(); ++y)
    for (int x = 0; x < Frame.Width(); ++x) {
      std::uint8_t* p = Frame.Pixel(x, y);
      p[0] = std::uint8_t(x * 3 + y);
      p[1] = std::uint8_t(y * 5);
      p[2] = std::uint8_t(x ^ y);
    }
  const std::vector<std::uint8_t> before = Bytes(Frame);
  const TWmRec item = TextItem("Hi", 5, 7, 40, 30);
  TConversionHook hook({}, {item}, Collect);
  hook.Process(Frame, 0);
  // Where glyphs can be: an independent rendering of the same text, stretched to the box.
  const QImage glyphs = Stretched(NaturalText("Hi", 16), QSize(40, 30));
  int changed = 0;
  for (int y = 0; y < Frame.Height(); ++y)
    for (int x = 0; x < Frame.Width(); ++x) {
      const bool inBox = x >= 5 && x < 45 && y >= 7 && y < 37;
      const bool glyph = inBox && qAlpha(glyphs.pixel(x - 5, y - 7)) > 0;
      const std::size_t i = (std::size_t(y) * Frame.Width() + x) * 3;
      const bool same = std::equal(before.begin() + i, before.begin() + i + 3, Frame.Pixel(x, y));
      if (!glyph) {
        ASSERT_TRUE(same) << x << "," << y;
      } else {
        changed += !same;
        if (qAlpha(glyphs.pixel(x - 5, y - 7)) == 255) {
          // Full glyph: white blended at 200 (weight 200 * 256 / 255 = 201) over the frame.
          for (int k = 0; k < 3; ++k)
            EXPECT_EQ(Frame.Pixel(x, y)[k], (before[i + k] * 55 + 255 * 201) >> 8);
        }
      }
    }
  EXPECT_GT(changed, 20);
}

TEST_F(ConversionHookTest, OpaqueBackgroundFillsTheWholeBoxAndIsClipped) {
  TWmRec item = TextItem("x", -10, 40, 30, 20);  // partly left of and below the frame
  item.BackColorOn = true;
  item.BackColor = 0x0000FF;  // blue
  item.Opacity = 255;
  TConversionHook hook({}, {item}, Collect);
  hook.Process(Frame, 0);
  // A box pixel away from the glyph: blue at 255 over (10, 20, 30).
  const std::uint8_t* p = Frame.Pixel(18, 47);
  EXPECT_EQ(std::vector<int>(p, p + 3), (std::vector<int>{255, 0, 0}));  // opacity 255: exact
  EXPECT_EQ(Frame.Pixel(20, 47)[0], 10);                                 // right of the box
  EXPECT_EQ(Frame.Pixel(0, 39)[0], 10);                                  // above the box
}

TEST_F(ConversionHookTest, EmptyOrUnknownFontFallsBackToTheDefault) {
  std::vector<std::vector<std::uint8_t>> results;
  for (const char* name : {"DejaVu Sans", "", "No Such Font Anywhere"}) {
    Frame.Fill(10, 20, 30);
    TWmRec item = TextItem("Wm", 0, 0, 60, 40);
    item.Font.Name = name;
    item.Font.Size = 12;
    TConversionHook hook({}, {item}, Collect);
    hook.Process(Frame, 0);
    results.push_back(Bytes(Frame));
  }
  Frame.Fill(10, 20, 30);
  EXPECT_NE(results[0], Bytes(Frame));  // something was drawn
  EXPECT_EQ(results[1], results[0]);
  EXPECT_EQ(results[2], results[0]);
}

TEST_F(ConversionHookTest, PngTransparencyIsHonoured) {
  QImage image(2, 1, QImage::Format_ARGB32);
  image.setPixel(0, 0, qRgba(255, 0, 0, 255));
  image.setPixel(1, 0, qRgba(255, 0, 0, 0));
  const std::string path = Dir.File("t.png");
  ASSERT_TRUE(image.save(QString::fromStdString(path)));
  TConversionHook hook({}, {ImageItem(path, 0, 0, 255)}, Collect);
  hook.Process(Frame, 0);
  EXPECT_EQ(std::vector<int>(Frame.Pixel(0, 0), Frame.Pixel(0, 0) + 3),
            (std::vector<int>{0, 0, 255}));  // opaque red at 255: exactly red
  EXPECT_EQ(std::vector<int>(Frame.Pixel(1, 0), Frame.Pixel(1, 0) + 3),
            (std::vector<int>{10, 20, 30}));
}

TEST_F(ConversionHookTest, BadImageReportedOnceAndTheRestOfTheFrameDrawn) {
  const std::string good = SolidImage("good.bmp", 2, 2, qRgb(200, 200, 200));
  const std::string missing = Dir.File("missing.bmp");
  const std::string junk = Dir.File("junk.bmp");
  {
    QFile f(QString::fromStdString(junk));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("BM this is not a picture");
  }
  TConversionHook hook(
      {512, 0, 256, 0},
      {ImageItem(missing, 0, 0, 255), ImageItem(junk, 0, 0, 255), ImageItem(good, 10, 10, 255)},
      Collect);
  for (int frame = 0; frame < 3; ++frame) {
    Frame.Fill(64, 64, 64);
    hook.Process(Frame, frame * 40000);
    EXPECT_EQ(G(0, 0), 127);    // adjusted
    EXPECT_EQ(G(10, 10), 200);  // the good item still drawn
  }
  ASSERT_EQ(Problems.size(), 2u);
  EXPECT_NE(Problems[0].find("missing.bmp"), std::string::npos) << Problems[0];
  EXPECT_NE(Problems[1].find("junk.bmp"), std::string::npos) << Problems[1];
}

// Trimmed jobs: frame time 0 is the trim start, and an item's seconds are source seconds.
TEST_F(ConversionHookTest, ItemSecondsAreSourceSecondsAfterATrimStart) {
  const std::string file = SolidImage("w.bmp", 4, 4, qRgb(200, 200, 200));
  TConversionHook hook({}, {ImageItem(file, 2, 2, 255, 3, 5)}, Collect, 2000000);
  struct Case {
    std::int64_t PTS;  // from the trim start at source 2 s
    bool Drawn;
  };
  for (const Case c : {Case{0, false},
                       {999999, false},
                       {1000000, true},
                       {3999999, true},
                       {4000000, false},
                       {INT64_MAX, false},
                       {INT64_MIN, false}}) {
    Frame.Fill(0, 0, 0);
    hook.Process(Frame, c.PTS);
    EXPECT_EQ(G(3, 3), c.Drawn ? 200 : 0) << c.PTS;
  }
}

// A layer resized in the editor is drawn at its stored box, the picture stretched into it.
TEST_F(ConversionHookTest, ResizedImageIsStretchedToItsStoredBox) {
  QImage image(4, 2, QImage::Format_RGB32);
  image.fill(qRgb(255, 0, 0));
  for (int y = 0; y < 2; ++y)
    for (int x = 2; x < 4; ++x) image.setPixel(x, y, qRgb(0, 0, 255));
  const std::string path = Dir.File("halves.bmp");
  ASSERT_TRUE(image.save(QString::fromStdString(path)));
  TWmRec item = ImageItem(path, 10, 10, 255);
  item.ImageWidth = 16, item.ImageHeight = 8;
  TConversionHook hook({}, {item}, Collect);
  hook.Process(Frame, 0);
  const auto at = [&](int x, int y) {
    return std::vector<int>(Frame.Pixel(x, y), Frame.Pixel(x, y) + 3);
  };
  EXPECT_EQ(at(11, 11), (std::vector<int>{0, 0, 255}));   // red half, far from the seam
  EXPECT_EQ(at(24, 16), (std::vector<int>{255, 0, 0}));   // blue half, beyond the natural size
  EXPECT_EQ(at(25, 17), (std::vector<int>{255, 0, 0}));   // the box's last pixel
  EXPECT_EQ(at(26, 10), (std::vector<int>{10, 20, 30}));  // right of the box
  EXPECT_EQ(at(10, 18), (std::vector<int>{10, 20, 30}));  // below it
}

TEST_F(ConversionHookTest, ResizedTextIsStretchedToItsStoredBox) {
  const QImage natural = NaturalText("MM", 12);
  const QSize box(natural.width() * 3, natural.height() * 2);
  TWmRec item = TextItem("MM", 0, 0, box.width(), box.height());
  item.Font.Size = 12;
  item.Opacity = 255;
  Frame.Fill(0, 0, 0);
  TConversionHook hook({}, {item}, Collect);
  hook.Process(Frame, 0);
  const QImage expected = Stretched(natural, box);
  int compared = 0;
  for (int y = 0; y < std::min(box.height(), Frame.Height()); ++y)
    for (int x = 0; x < std::min(box.width(), Frame.Width()); ++x) {
      // White glyphs over black at full opacity: the glyph's coverage is the grey level.
      const int want = qAlpha(expected.pixel(x, y));
      ASSERT_NEAR(Frame.Pixel(x, y)[1], want, 2) << x << "," << y;
      compared += want > 128 && (x >= natural.width() || y >= natural.height());
    }
  EXPECT_GT(compared, 20);  // glyph pixels beyond the text's own size
}

TEST(ConversionHookWantedTest, Cases) {
  TWmRec emptyText;
  emptyText.Text = "";
  TWmRec text;
  TWmRec image;
  image.Kind = TWmRec::wkImage;
  image.ImageFile = "a.bmp";
  TWmRec imageWithoutFile;
  imageWithoutFile.Kind = TWmRec::wkImage;
  EXPECT_FALSE(ConversionHookWanted({}, {}));
  EXPECT_FALSE(ConversionHookWanted({}, {emptyText, imageWithoutFile}));
  EXPECT_TRUE(ConversionHookWanted({254, 0, 255, 0}, {}));
  EXPECT_TRUE(ConversionHookWanted({255, 0, 255, -1}, {}));
  EXPECT_TRUE(ConversionHookWanted({}, {text}));
  // A drawable item after an empty one still needs the hook.
  EXPECT_TRUE(ConversionHookWanted({}, {emptyText, image}));
}

}  // namespace
}  // namespace tovi
