// What the watermark editor decides, without its widgets: the list rows with their layers, the
// item controls' values, the commands, the preview hook's work and what "Ok" stores.
//
// Threads: everything runs on the main thread except PreviewFrame (the player's thread). Every
// change of the rows, their layers or their times is made under the busy flag, which the
// preview takes for each row while it changes that row's visibility.
#pragma once

#include <QImage>
#include <QRectF>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "jobs/job_record.h"
#include "jobs/watermark_item.h"
#include "editing/watermark_preview.h"
#include "media/bitmap.h"

namespace tovi {

// One layer of the view: a picture stretched to a place in source-frame pixels.
struct TWmLayer {
  QImage Bitmap;      // premultiplied ARGB
  QRectF Location;    // left, top, right, bottom in source-frame pixels
  int Opacity = 255;  // master opacity, 0..255
  int Kind = TWmRec::wkText;
  std::atomic<bool> Visible{true};  // set by the preview thread
};

// One list row: the item's values (the caption stands for Text) and its layer.
struct TWmItemRec {
  std::string Caption;
  TWmFont Font;
  int Left = 0, Top = 0, Width = 0, Height = 0;
  int Opacity = 125;
  TColorRGB BackColor = 0x00FF00;
  bool BackColorOn = false;
  std::string ImageFile;
  int ImageLeft = 0, ImageTop = 0, ImageWidth = 0, ImageHeight = 0;
  int Kind = TWmRec::wkText;
  int StartTime = 0, EndTime = 0;
  std::shared_ptr<TWmLayer> Layer;  // none for a text row without a caption
};

// The values the item controls show.
struct TWmControls {
  std::string FontName;
  int FontSize = 26;
  TColorRGB FontColor = 0x0000FF;  // blue
  TColorRGB BackColor = 0x00FF00;  // green
  bool BackColorOn = true;         // "Background color" rather than "Transparent"
  bool Bold = false, Italic = false, Underline = false, StrikeOut = false;
  int Transparency = 125;
  int HPos = 0, VPos = 0, HMax = 100, VMax = 100;
  int RangeMax = 0, RangeL = 0, RangeU = 0;
};

class TWatermarkEditorModel {
 public:
  // Draws a text layer's picture (the text's own size when ASize is empty).
  using TTextRenderer = std::function<QImage(const TWmFont& AFont, const std::string& AText,
                                             bool ABackColorOn, TColorRGB ABackColor, QSize ASize)>;
  // What a wait for the busy flag does between its checks on the main thread.
  using TWaitSlice = std::function<void()>;

  enum TStyle { stBold = 1, stItalic = 2, stUnderline = 4, stStrikeOut = 8 };
  // The selection frame's handles: sides, corners, inside (a move).
  enum THandle {
    hLeft,
    hRight,
    hTop,
    hBottom,
    hTopLeft,
    hTopRight,
    hBottomLeft,
    hBottomRight,
    hMove,
    hNone
  };

  explicit TWatermarkEditorModel(TTextRenderer ARenderer = {});
  ~TWatermarkEditorModel();
  TWatermarkEditorModel(const TWatermarkEditorModel&) = delete;
  TWatermarkEditorModel& operator=(const TWatermarkEditorModel&) = delete;

  // Opening: the defaults, an empty list, nothing opened yet. AFontName: the font list's first.
  void Open(TlvFilesRecord* ARecord, const std::string& AFontName);
  // The player opened the job's file: times, slider ranges, and the rows rebuilt from the job's
  // items. Returns one message per item that could not be rebuilt (its row is left out).
  std::vector<std::string> FileOpened(std::int64_t ADuration, int AFrameWidth, int AFrameHeight);
  bool FileOpen() const { return FOpened; }
  std::int64_t Total() const { return FTotal; }
  int FrameWidth() const { return FFrameWidth; }
  int FrameHeight() const { return FFrameHeight; }
  int SeekMax() const { return FSeekMax; }

  // Commands. ACentreX/Y: the view's centre in source-frame pixels.
  void AddText(double ACentreX, double ACentreY);
  // False with AError (naming the file) when the picture cannot be read; no row is added then.
  bool AddImage(const std::string& AFileName, double ACentreX, double ACentreY,
                std::string& AError);
  void Delete(const TWaitSlice& AWait = {});
  void Up();
  void Down();
  void SelectRow(int ARow);

  // Item controls.
  void SetHorizontal(int AValue);
  void SetVertical(int AValue);
  void SetTransparency(int AValue);
  void SetRange(int ALower, int AUpper);
  void SetBackColorOn(bool AOn);
  void SetBackColor(TColorRGB AColor);
  void SetFontColor(TColorRGB AColor);
  void SetFontName(const std::string& AName);
  void SetFontSize(int ASize);
  void SetStyle(TStyle AStyle, bool AOn);
  void SetCaption(const std::string& ACaption);

  // The selection frame moved or resized the selected layer to ALocation (kept in whole frame
  // pixels, as stored).
  void PlaceSelected(const QRectF& ALocation);
  // A drag keeps at least this many frame pixels of a layer's width and height on the picture
  // (all of a smaller layer or picture), so that the layer stays visible, can be grabbed again
  // and is drawn by the conversion.
  static constexpr double kKeepOnPicture = 16;
  // ALocation, as a drag by AHandle left it, kept partly on the picture: a move is pushed back,
  // a resize stops the sides it moves.
  QRectF KeptOnPicture(const QRectF& ALocation, THandle AHandle) const;
  // Typed place of the selected layer in frame pixels: the size is kept to 1..the frame's and
  // the layer inside the frame.
  void TypePlace(int ALeft, int ATop, int AWidth, int AHeight);
  // With Ctrl held: the resize by AHandle from AOld to ANew made symmetric about AOld's centre.
  static QRectF SymmetricResize(const QRectF& AOld, const QRectF& ANew, THandle AHandle);
  // The pointer moved over the view: the sliders take the selected layer's rounded place.
  void PointerMoved();

  // Writes the rows into the job's WaterMarks; False (and the job untouched) when the job's
  // file was never opened, so nothing was shown that could replace its items.
  bool Ok(TlvFilesRecord& ARecord) const;

  // Player thread: one shown frame. Does nothing while no frame copy exists.
  void PreviewFrame(const TBitmap& AFrame, std::int64_t APTS, bool AViewVisible);
  void SetFrameCopy(bool AOn);
  bool FrameCopy() const { return FFrameCopy.load(); }
  // The last previewed frame (with the crop guide) with the visible layers over it; without a
  // frame the layers over transparency of the frame's size.
  QImage Compose() const;
  // Of the last previewed frame: the position label's seconds and the seek bar's position.
  std::int64_t PreviewSecond() const { return FPreviewSecond.load(); }
  int PreviewSeek() const { return FPreviewSeek.load(); }

  TBusyFlag& Busy() { return FBusy; }

  // Reading.
  int Count() const { return int(FRows.size()); }
  const TWmItemRec& Row(int ARow) const { return *FRows[std::size_t(ARow)]; }
  int Selected() const { return FSelected; }
  int Current() const { return FCurrent; }
  const TWmLayer* SelectedLayer() const;
  const TWmControls& Controls() const { return FControls; }
  bool ItemsEnabled() const { return !FRows.empty(); }
  bool TextControlsEnabled() const;
  bool BackColorBoxEnabled() const { return TextControlsEnabled() && FControls.BackColorOn; }

 private:
  class THold;
  TWmItemRec* SelectedRow();
  std::shared_ptr<TWmLayer> TextLayer(const TWmItemRec& ARow, QSize ASize) const;
  void RenderSelected();
  void ShowRow(int ARow);
  void MoveRow(int AStep);
  void Clear();

  TTextRenderer FRenderer;
  TlvFilesRecord* FRecord = nullptr;
  bool FOpened = false;
  std::int64_t FTotal = 0;
  int FFrameWidth = 0, FFrameHeight = 0, FSeekMax = 0;
  std::vector<std::unique_ptr<TWmItemRec>> FRows;
  int FSelected = -1;  // the row whose layer is selected
  int FCurrent = -1;   // the list's current row
  TWmControls FControls;
  TBusyFlag FBusy;

  std::atomic<bool> FFrameCopy{false};
  mutable std::mutex FFrameLock;
  QImage FBackground;  // guarded by FFrameLock
  std::atomic<std::int64_t> FPreviewSecond{0};
  std::atomic<int> FPreviewSeek{0};
};

}  // namespace tovi
