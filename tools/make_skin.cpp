// tovi-make-skin FOLDER: draws the application's pictures into FOLDER (the shipped skin/).
#include <QGuiApplication>
#include <QImage>
#include <cstdio>
#include <string>

#include "app/windows/skin_art.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: tovi-make-skin FOLDER\n");
    return 2;
  }
  QGuiApplication app(argc, argv);
  const std::string folder = argv[1];
  int failed = 0;
  for (const std::string& name : tovi::SkinPictureNames()) {
    QImage img = tovi::DrawSkinPicture(name);
    // BMP and JPEG have no alpha: flatten onto white.
    if (name.ends_with(".bmp") || name.ends_with(".jpg"))
      img = img.convertToFormat(QImage::Format_RGB888);
    const std::string path = folder + "/" + name;
    const int quality = name.ends_with(".jpg") ? 92 : -1;
    if (!img.save(QString::fromStdString(path), nullptr, quality)) {
      std::fprintf(stderr, "cannot write %s\n", path.c_str());
      ++failed;
    }
  }
  return failed ? 1 : 0;
}
