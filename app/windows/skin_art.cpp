/*
 * Draws every skin picture in code with QPainter, so the program has artwork when no picture file
 * is found. SkinPicture first tries the file SkinFile names and otherwise calls DrawSkinPicture,
 * which dispatches on the name to one drawing function. SkinPictureNames lists twenty names, each
 * of which has a drawing. DrawFilm is the shared film-frame mark used by the splash, the
 * empty-list picture, the video category and the app icon.
 */
#include "app/windows/skin_art.h"

#include <QFont>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include "jobs/app_folder.h"

namespace tovi {

namespace {

// kBlue fills the video category and the start button; kDeepBlue ends the splash and icon
// gradients and draws the tree glyph's lines.
const QColor kBlue(0x2f, 0x6f, 0xc9);
const QColor kDeepBlue(0x14, 0x2f, 0x66);

// Each picture starts from a premultiplied ARGB image; the transparent default leaves icon corners
// see-through, while the empty-list picture asks for white.
QImage Canvas(int AWidth, int AHeight, QColor AFill = Qt::transparent) {
  QImage img(AWidth, AHeight, QImage::Format_ARGB32_Premultiplied);
  img.fill(AFill);
  return img;
}

void Antialias(QPainter& p) {
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::TextAntialiasing);
}

// A film frame with sprocket holes, the product's mark.
void DrawFilm(QPainter& p, QRectF r, QColor AColor) {
  // Sizes follow the height: a hole is one ninth of it, and the four holes start 1, 3, 5 and 7
  // holes down, leaving one hole of margin at top and bottom. For the splash's 150-pixel frame a
  // hole is about 16.7, placing holes at 16.7, 50, 83.3 and 116.7 below the top. Right-hand holes
  // end 0.6 hole from the right edge, mirroring the left ones.
  p.setPen(Qt::NoPen);
  p.setBrush(AColor);
  p.drawRoundedRect(r, r.width() * 0.08, r.width() * 0.08);
  p.setBrush(Qt::white);
  const double hole = r.height() / 9;
  for (int i = 0; i < 4; ++i) {
    const double y = r.top() + hole * (1 + i * 2);
    p.drawRect(QRectF(r.left() + hole * 0.6, y, hole, hole));
    p.drawRect(QRectF(r.right() - hole * 1.6, y, hole, hole));
  }
  p.setBrush(QColor(255, 255, 255, 220));
  QPainterPath play;
  const QPointF c = r.center();
  // The play triangle reaches s right of centre and 0.7 s left of it, with s at 22 percent of the
  // height.
  const double s = r.height() * 0.22;
  play.moveTo(c.x() - s * 0.7, c.y() - s);
  play.lineTo(c.x() + s, c.y());
  play.lineTo(c.x() - s * 0.7, c.y() + s);
  play.closeSubpath();
  p.drawPath(play);
}

QImage Splash() {
  QImage img = Canvas(520, 320);
  QPainter p(&img);
  Antialias(p);
  QLinearGradient g(0, 0, 0, 320);
  g.setColorAt(0, QColor(0x3d, 0x7e, 0xdb));
  g.setColorAt(1, kDeepBlue);
  p.fillRect(img.rect(), g);
  p.setPen(QPen(QColor(255, 255, 255, 40), 18));
  // Stripes every 60 pixels; starting at x = -320 makes the first one end exactly at the top-left
  // corner, so no gap is left at the left edge.
  for (int x = -320; x < 520; x += 60) p.drawLine(x, 320, x + 320, 0);
  DrawFilm(p, QRectF(36, 70, 150, 150), QColor(0xf2, 0x8c, 0x28));
  p.setPen(Qt::white);
  QFont f("DejaVu Sans", 26, QFont::Bold);
  p.setFont(f);
  p.drawText(QRectF(205, 80, 300, 50), Qt::AlignLeft | Qt::AlignVCenter, "Tovi");
  f.setPointSize(17);
  p.setFont(f);
  p.drawText(QRectF(205, 125, 300, 40), Qt::AlignLeft | Qt::AlignVCenter, "Video Converter");
  f.setPointSize(10);
  f.setBold(false);
  p.setFont(f);
  p.drawText(QRectF(205, 168, 300, 40), Qt::AlignLeft | Qt::TextWordWrap,
             "Convert, trim, crop and watermark your videos and music.");
  p.setPen(QColor(255, 255, 255, 180));
  p.drawText(QRectF(20, 280, 480, 24), Qt::AlignLeft | Qt::AlignVCenter, "Starting...");
  return img;
}

QImage EmptyList() {
  QImage img = Canvas(380, 230, Qt::white);
  QPainter p(&img);
  Antialias(p);
  DrawFilm(p, QRectF(24, 30, 90, 90), QColor(0xc8, 0xd6, 0xf0));
  p.setPen(QColor(0x6a, 0x7f, 0xa8));
  QFont f("DejaVu Sans", 13, QFont::Bold);
  p.setFont(f);
  p.drawText(QRectF(130, 40, 240, 30), Qt::AlignLeft | Qt::AlignVCenter, "No files yet");
  f.setPointSize(9);
  f.setBold(false);
  p.setFont(f);
  p.drawText(QRectF(130, 72, 240, 60), Qt::AlignLeft | Qt::TextWordWrap,
             "Click \"Add\" or drop video and audio files here to convert them.");
  p.setPen(QPen(QColor(0xc8, 0xd6, 0xf0), 2, Qt::DashLine));
  p.setBrush(Qt::NoBrush);
  p.drawRoundedRect(QRectF(12, 14, 356, 126), 8, 8);
  return img;
}

// 0 draws the bolt disc, 1 the film frame and any other number the note.
QImage Category(int ANumber) {
  QImage img = Canvas(16, 16);
  QPainter p(&img);
  Antialias(p);
  p.setPen(Qt::NoPen);
  if (ANumber == 0) {  // flash: a red disc with a bolt
    p.setBrush(QColor(0xd9, 0x30, 0x25));
    p.drawEllipse(QRectF(0.5, 0.5, 15, 15));
    p.setBrush(Qt::white);
    QPainterPath bolt;
    bolt.moveTo(9.5, 2.5);
    bolt.lineTo(4.5, 9);
    bolt.lineTo(8, 9);
    bolt.lineTo(6.5, 13.5);
    bolt.lineTo(11.5, 7);
    bolt.lineTo(8, 7);
    bolt.closeSubpath();
    p.drawPath(bolt);
  } else if (ANumber == 1) {  // video: a film frame
    DrawFilm(p, QRectF(0.5, 1.5, 15, 13), kBlue);
  } else {  // audio: a note
    p.setBrush(QColor(0x2e, 0x9e, 0x4f));
    p.drawEllipse(QRectF(1.5, 10, 5.5, 4.5));
    p.drawEllipse(QRectF(8.5, 8.5, 5.5, 4.5));
    p.setPen(QPen(QColor(0x2e, 0x9e, 0x4f), 1.6));
    p.drawLine(QPointF(6.3, 12), QPointF(6.3, 2.5));
    p.drawLine(QPointF(13.3, 10.5), QPointF(13.3, 1.5));
    p.setPen(QPen(QColor(0x2e, 0x9e, 0x4f), 2.4));
    p.drawLine(QPointF(6.3, 3), QPointF(13.3, 1.8));
  }
  return img;
}

// A 12-pixel box holding a two-pixel-thick minus on rows 5 and 6, columns 3 to 8; the collapsed
// state adds the matching vertical bar, turning it into a plus.
QImage Glyph(bool ACollapsed) {
  QImage img = Canvas(12, 12);
  QPainter p(&img);
  p.setPen(QColor(0x6a, 0x7f, 0xa8));
  p.setBrush(Qt::white);
  p.drawRect(0, 0, 11, 11);
  p.setPen(QPen(kDeepBlue, 1));
  p.drawLine(3, 5, 8, 5);
  p.drawLine(3, 6, 8, 6);
  if (ACollapsed) {
    p.drawLine(5, 3, 5, 8);
    p.drawLine(6, 3, 6, 8);
  }
  return img;
}

QImage Share(QColor AColor, const QString& ALetter) {
  QImage img = Canvas(32, 32);
  QPainter p(&img);
  Antialias(p);
  p.setPen(Qt::NoPen);
  p.setBrush(AColor);
  p.drawRoundedRect(QRectF(1, 1, 30, 30), 6, 6);
  p.setPen(Qt::white);
  QFont f("DejaVu Sans", 15, QFont::Bold);
  // The pixel size replaces the 15-point size given to the constructor, so the letter no longer
  // scales with the screen's DPI.
  f.setPixelSize(19);
  p.setFont(f);
  p.drawText(QRectF(1, 1, 30, 30), Qt::AlignCenter, ALetter);
  return img;
}

// Matches the five toolbar names exactly; any other name starting with tb_ gets the empty
// transparent 24 by 24 canvas.
QImage Tool(const std::string& AName) {
  QImage img = Canvas(24, 24);
  QPainter p(&img);
  Antialias(p);
  if (AName == "tb_add.png") {
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x2e, 0x9e, 0x4f));
    p.drawEllipse(QRectF(1, 1, 22, 22));
    p.setBrush(Qt::white);
    p.drawRect(QRectF(10.5, 5, 3, 14));
    p.drawRect(QRectF(5, 10.5, 14, 3));
  } else if (AName == "tb_remove.png") {
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xd9, 0x30, 0x25));
    p.drawEllipse(QRectF(1, 1, 22, 22));
    p.setBrush(Qt::white);
    p.drawRect(QRectF(5, 10.5, 14, 3));
  } else if (AName == "tb_clear.png") {
    p.setPen(QPen(QColor(0x6a, 0x6a, 0x6a), 1.5));
    p.setBrush(QColor(0xe8, 0xe8, 0xe8));
    p.drawRect(QRectF(6, 7, 12, 15));
    p.drawRect(QRectF(4, 4, 16, 3));
    p.drawLine(QPointF(10, 10), QPointF(10, 19));
    p.drawLine(QPointF(14, 10), QPointF(14, 19));
  } else if (AName == "tb_edit.png") {
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xf2, 0x8c, 0x28));
    QPainterPath pen;
    pen.moveTo(16, 3);
    pen.lineTo(21, 8);
    pen.lineTo(8, 21);
    pen.lineTo(3, 21);
    pen.lineTo(3, 16);
    pen.closeSubpath();
    p.drawPath(pen);
  } else if (AName == "tb_start.png") {
    p.setPen(Qt::NoPen);
    p.setBrush(kBlue);
    p.drawEllipse(QRectF(1, 1, 22, 22));
    p.setBrush(Qt::white);
    QPainterPath play;
    play.moveTo(9, 6);
    play.lineTo(18, 12);
    play.lineTo(9, 18);
    play.closeSubpath();
    p.drawPath(play);
  }
  return img;
}

QImage AppIcon() {
  QImage img = Canvas(256, 256);
  QPainter p(&img);
  Antialias(p);
  QLinearGradient g(0, 0, 0, 256);
  g.setColorAt(0, QColor(0x3d, 0x7e, 0xdb));
  g.setColorAt(1, kDeepBlue);
  p.setPen(Qt::NoPen);
  p.setBrush(g);
  p.drawRoundedRect(QRectF(8, 8, 240, 240), 44, 44);
  DrawFilm(p, QRectF(48, 48, 160, 160), QColor(0xf2, 0x8c, 0x28));
  return img;
}

}  // namespace

// Every name here has a drawing in DrawSkinPicture, so no listed name comes back as a null image.
const std::vector<std::string>& SkinPictureNames() {
  static const std::vector<std::string> names = {
      "dezivezavazed.jpg",     "lvBack.bmp",        "category0.png",       "category1.png",
      "category2.png",         "collapsed.png",     "expanded.png",        "share_facebook.png",
      "share_google.png",      "share_twitter.png", "share_delicious.png", "share_digg.png",
      "share_stumbleupon.png", "share_reddit.png",  "tb_add.png",          "tb_remove.png",
      "tb_clear.png",          "tb_edit.png",       "tb_start.png",        "tovi.png"};
  return names;
}

QImage DrawSkinPicture(const std::string& AName) {
  if (AName == "dezivezavazed.jpg") return Splash();
  if (AName == "lvBack.bmp") return EmptyList();
  // Takes only 13-character names starting with category; the character after those eight letters
  // becomes the number, so category2.png gives 2.
  if (AName.rfind("category", 0) == 0 && AName.size() == 13) return Category(AName[8] - '0');
  if (AName == "collapsed.png") return Glyph(true);
  if (AName == "expanded.png") return Glyph(false);
  if (AName == "share_facebook.png") return Share(QColor(0x3b, 0x59, 0x98), "f");
  if (AName == "share_google.png") return Share(QColor(0xdb, 0x44, 0x37), "G");
  if (AName == "share_twitter.png") return Share(QColor(0x1d, 0xa1, 0xf2), "t");
  if (AName == "share_delicious.png") return Share(QColor(0x32, 0x74, 0xd1), "d");
  if (AName == "share_digg.png") return Share(QColor(0x22, 0x22, 0x22), "D");
  if (AName == "share_stumbleupon.png") return Share(QColor(0xeb, 0x49, 0x24), "S");
  if (AName == "share_reddit.png") return Share(QColor(0xff, 0x45, 0x00), "r");
  // Tested after the fixed names; every tb_ name goes to Tool, whether or not Tool knows it.
  if (AName.rfind("tb_", 0) == 0) return Tool(AName);
  if (AName == "tovi.png") return AppIcon();
  // Unknown names give a null QImage.
  return {};
}

// A file that SkinFile finds and QImage can read wins over the drawing; an empty path or an
// unreadable file falls back to DrawSkinPicture.
QImage SkinPicture(const std::string& AName) {
  const std::string file = SkinFile(AName);
  if (!file.empty()) {
    QImage img(QString::fromStdString(file));
    if (!img.isNull()) return img;
  }
  return DrawSkinPicture(AName);
}

}  // namespace tovi
