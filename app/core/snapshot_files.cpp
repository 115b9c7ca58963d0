/*
 * Turns snapshot pictures into files. WriteSnapshots reads the size and kind switches and the JPEG
 * quality from the settings INI. It then asks SnapshotFolder for the folder, which may be made or
 * replaced by the default one. FreeSnapshotName picks an unused name for each file, and the file
 * is written as BMP through QImage or as JPEG through SaveJpeg. Written files, failures and a made
 * folder collect in a TSnapshotOutcome, which SnapshotStatusText turns into one status line.
 */
#include "app/core/snapshot_files.h"

#include <turbojpeg.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>

#include "jobs/data_folder.h"
#include "jobs/ini_file.h"
#include "jobs/message_box.h"
#include "jobs/settings_keys.h"

namespace tovi {

namespace fs = std::filesystem;

QImage ImageOfBitmap(const TBitmap& ABitmap) {
  // An empty bitmap gives a null image, which SaveJpeg reports as "no picture".
  if (ABitmap.Width() <= 0 || ABitmap.Height() <= 0) return {};
  return QImage(ABitmap.Bits(), ABitmap.Width(), ABitmap.Height(), ABitmap.Stride(),
                QImage::Format_BGR888)
      .copy();
}

std::string FreeSnapshotName(const std::string& AFolder, const std::string& ABase,
                             const std::string& AExt) {
  std::error_code ec;
  std::string name = AFolder + ABase + AExt;
  // Symbolic links are checked too, because exists follows a link and reports a dangling one as
  // missing; names go Snapshot_full.jpg, Snapshot_full_1.jpg, Snapshot_full_2.jpg and so on until
  // one is free.
  for (int n = 1; fs::exists(name, ec) || fs::is_symlink(name, ec); ++n)
    name = AFolder + ABase + "_" + std::to_string(n) + AExt;
  return name;
}

bool SaveJpeg(const QImage& AImage, const std::string& AFileName, int AQuality,
              std::string& AError) {
  if (AImage.isNull()) {
    AError = "no picture";
    return false;
  }
  // TurboJPEG is given TJPF_RGB with the image's bytesPerLine as pitch, so whatever its format the
  // image becomes 3-byte RGB first.
  const QImage rgb = AImage.convertToFormat(QImage::Format_RGB888);
  std::unique_ptr<void, int (*)(tjhandle)> jpeg(tjInitCompress(), tjDestroy);
  if (!jpeg) {
    AError = "the JPEG library cannot start";
    return false;
  }
  unsigned char* data = nullptr;
  unsigned long size = 0;
  // A quality outside 1..100 is clamped: 0 becomes 1 and 150 becomes 100.
  const int quality = std::clamp(AQuality, 1, 100);
  if (tjCompress2(jpeg.get(), rgb.constBits(), rgb.width(), int(rgb.bytesPerLine()), rgb.height(),
                  TJPF_RGB, &data, &size, TJSAMP_420, quality, 0) != 0) {
    AError = tjGetErrorStr2(jpeg.get());
    // No owner holds the output buffer on this path, so it is freed here before returning.
    tjFree(data);
    return false;
  }
  // From here both the compressed buffer and the file are released on every return, including
  // after a short write.
  std::unique_ptr<unsigned char, void (*)(unsigned char*)> buffer(data, tjFree);
  std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(AFileName.c_str(), "wb"), std::fclose);
  if (!file || std::fwrite(data, 1, size, file.get()) != size) {
    AError = "cannot write " + AFileName;
    return false;
  }
  return true;
}

std::string SnapshotFolder(const std::string& ASettingsIniPath, TMessageBoxes* ABoxes,
                           bool* AMade) {
  TIniFile settings(ASettingsIniPath);
  const std::string fallback = DefaultOutputFolder();
  std::string folder =
      settings.ReadString(keys::SnapOutputDir.Section, keys::SnapOutputDir.Key, fallback);
  std::error_code ec;
  bool made = false;
  // A missing folder is made together with its parents; made records whether create_directories
  // created it.
  if (!folder.empty() && !fs::is_directory(folder, ec)) made = fs::create_directories(folder, ec);
  // When the setting is empty or the folder could not be made, the user is warned. The default
  // folder is then made if missing, stored back into the settings and used. After this, made only
  // tells about the default folder.
  if (folder.empty() || !fs::is_directory(folder, ec)) {
    if (ABoxes)
      ABoxes->Show("Cannot create output directory:" + folder +
                       ".It will create default directory " + fallback + "!",
                   "Warning", TMsgButtons::mbOk, TMsgIcon::miWarning);
    made = !fs::is_directory(fallback, ec) && fs::create_directories(fallback, ec);
    WriteSetting(settings, keys::SnapOutputDir, fallback);
    folder = fallback;
  }
  if (AMade) *AMade = made;
  // The trailing slash lets a file name be appended directly, as FreeSnapshotName does.
  if (folder.back() != '/') folder += '/';
  return folder;
}

TSnapshotOutcome WriteSnapshots(const QImage& AFull, const QImage& ASmall,
                                const std::string& ASettingsIniPath, TMessageBoxes* ABoxes) {
  TSnapshotOutcome outcome;
  const TIniFile settings(ASettingsIniPath);
  const bool full = ReadSettingFlag(settings, keys::SnapFullSize);
  const bool small = ReadSettingFlag(settings, keys::SnapSmallSize);
  const bool bmp = ReadSettingFlag(settings, keys::SnapBmp);
  const bool jpg = ReadSettingFlag(settings, keys::SnapJpg);
  // The JPEG quality is 30 when the key is missing.
  const int quality = settings.ReadInteger(keys::JpgQuality.Section, keys::JpgQuality.Key, 30);
  if (!(full || small) || !(bmp || jpg)) {
    // No file to write: no folder to make either.
    outcome.NothingAsked = true;
    return outcome;
  }
  bool made = false;
  const std::string folder = SnapshotFolder(ASettingsIniPath, ABoxes, &made);
  // The trailing slash is cut off for the status text.
  if (made) outcome.MadeFolder = folder.substr(0, folder.size() - 1);

  auto write = [&](const QImage& AImage, const char* ABase, bool AJpeg) {
    const std::string name = FreeSnapshotName(folder, ABase, AJpeg ? ".jpg" : ".bmp");
    std::string error;
    const bool ok = AJpeg ? SaveJpeg(AImage, name, quality, error)
                          : AImage.save(QString::fromStdString(name), "BMP");
    if (ok)
      outcome.Written.push_back(name);
    else
      outcome.Problems += (outcome.Problems.empty() ? "" : "\n") +
                          ("Cannot write the snapshot " + name + (error.empty() ? "" : ": " + error));
  };
  // BMPs come first, then JPEGs, and each file gets its own free name, so earlier snapshots stay
  // as they are.
  if (full && bmp) write(AFull, "Snapshot_full", false);
  if (small && bmp) write(ASmall, "Snapshot_small", false);
  if (full && jpg) write(AFull, "Snapshot_full", true);
  if (small && jpg) write(ASmall, "Snapshot_small", true);
  return outcome;
}

std::string SnapshotStatusText(const TSnapshotOutcome& AOutcome) {
  if (AOutcome.NothingAsked)
    return "No snapshot written: the preferences choose no picture size or no file kind.";
  std::string text;
  if (!AOutcome.Written.empty()) {
    const std::string& first = AOutcome.Written.front();
    text = "Snapshot saved: " + first;
    for (std::size_t i = 1; i < AOutcome.Written.size(); ++i)
      text += ", " + fs::path(AOutcome.Written[i]).filename().string();
    if (!AOutcome.MadeFolder.empty()) text += " (created the folder " + AOutcome.MadeFolder + ")";
  } else if (!AOutcome.MadeFolder.empty()) {
    text = "Created the folder " + AOutcome.MadeFolder;
  }
  // Problems follow after "; ", or stand alone when nothing was written.
  if (!AOutcome.Problems.empty()) text += (text.empty() ? "" : "; ") + AOutcome.Problems;
  return text;
}

}  // namespace tovi
