/*
 * Keeps the watermark editor's state apart from its widgets: the list rows with their layers, the
 * values the item controls show, and the picture the view shows. Open resets everything and
 * forgets any frame, FileOpened rebuilds the rows from the job record, the commands and setters
 * then change the selected row and copy its values into the controls, and Ok writes the rows back
 * into a record. PreviewFrame runs on the player's thread: it stores a copy of each shown frame
 * under FFrameLock and updates the layers' visibility, and Compose paints the visible layers over
 * that copy. Changes to the row list and to the rows' times are made while THold holds the busy
 * flag.
 */
#include "editing/watermark_editor_model.h"

#include <QPainter>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

#include "editing/rendering.h"
#include "editing/watermark_layer.h"

namespace tovi {

namespace {

// Each frame-pixel double that becomes a stored or shown int goes through here, so the view, the
// sliders and Ok round the same way.
int Round(double AValue) {
  return int(RoundHalfEven(AValue));
}

// A layer's place in whole frame pixels: the numbers "Ok" stores and the conversion draws at,
// so the view shows exactly that (a half-pixel shift of sharp text costs the match dearly).
QRectF WholePixels(const QRectF& APlace) {
  // Left, top, width and height are rounded one by one, so the right edge is the rounded left plus
  // the rounded width. For example, left 10.6 and width 20.6 give 11 and 21, so the right edge is
  // 32, not the rounded 31.2.
  return QRectF(Round(APlace.left()), Round(APlace.top()), Round(APlace.width()),
                Round(APlace.height()));
}

QRectF Centred(double ACentreX, double ACentreY, QSize ASize) {
  // A 100x40 picture centred at (320, 180) gets the place (270, 160, 100, 40).
  return WholePixels(QRectF(ACentreX - ASize.width() / 2.0, ACentreY - ASize.height() / 2.0,
                            ASize.width(), ASize.height()));
}

}  // namespace

// Holds the busy flag for one change of the rows; the preview thread holds it only briefly.
class TWatermarkEditorModel::THold {
 public:
  // Tries the flag every millisecond until it gets it. Between tries it calls AWait, if one is
  // given, so the main thread can do other work while the preview thread holds the flag.
  THold(TBusyFlag& AFlag, const TWaitSlice& AWait = {}) : FFlag(AFlag) {
    while (!FFlag.TryAcquire()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      if (AWait) AWait();
    }
  }
  // The flag is released on every way out of the holding scope, early returns included.
  ~THold() { FFlag.Release(); }
  // A copy would release the same flag a second time.
  THold(const THold&) = delete;
  THold& operator=(const THold&) = delete;

 private:
  TBusyFlag& FFlag;
};

// An empty renderer falls back to RenderWatermarkText. Any renderer that is given replaces it for
// every text layer.
TWatermarkEditorModel::TWatermarkEditorModel(TTextRenderer ARenderer)
    : FRenderer(ARenderer ? std::move(ARenderer) : TTextRenderer(RenderWatermarkText)) {}

TWatermarkEditorModel::~TWatermarkEditorModel() = default;

// Only the rows and both indices are reset. The control values are left as they are.
void TWatermarkEditorModel::Clear() {
  THold hold(FBusy);
  FRows.clear();
  FSelected = FCurrent = -1;
}

// The record is kept as a pointer, not a copy. PreviewFrame and FileOpened read it later, so it
// must stay valid while the model uses it.
void TWatermarkEditorModel::Open(TlvFilesRecord* ARecord, const std::string& AFontName) {
  Clear();
  FRecord = ARecord;
  FOpened = false;
  FTotal = 0;
  FFrameWidth = FFrameHeight = FSeekMax = 0;
  FControls = TWmControls{};
  FControls.FontName = AFontName;
  // Drops any stored frame. PreviewFrame then ignores frames and Compose shows transparency until
  // FileOpened turns the copy back on.
  SetFrameCopy(false);
}

std::vector<std::string> TWatermarkEditorModel::FileOpened(std::int64_t ADuration, int AFrameWidth,
                                                           int AFrameHeight) {
  FOpened = true;
  // A negative duration counts as 0.
  FTotal = std::max<std::int64_t>(ADuration, 0);
  FFrameWidth = AFrameWidth;
  FFrameHeight = AFrameHeight;
  // The seek bar's maximum is the rounded number of seconds, but the range bar's maximum is the
  // truncated number. For a duration of 90.6 s the seek maximum is 91 and RangeMax is 90.
  FSeekMax = Round(double(FTotal) / 1000000.0);
  FControls.RangeMax = int(FTotal / 1000000);
  FControls.RangeL = 0;
  FControls.RangeU = FControls.RangeMax;
  FControls.HMax = AFrameWidth;
  FControls.VMax = AFrameHeight;
  // Frames may arrive from here on, while the rows are still being rebuilt below.
  SetFrameCopy(true);

  std::vector<std::string> problems;
  // Clear takes the busy flag itself, so it runs before the hold taken below.
  Clear();
  // Without a record the list stays empty and there are no messages.
  if (!FRecord) return problems;
  THold hold(FBusy);  // the rows are filled while the player may show a frame
  for (const TWmRec& item : FRecord->WaterMarks) {
    auto row = std::make_unique<TWmItemRec>();
    row->Kind = item.Kind;
    row->StartTime = item.StartTime;
    row->EndTime = item.EndTime;
    if (item.Kind == TWmRec::wkImage) {
      row->Caption = row->ImageFile = item.ImageFile;
      // An image item with an empty file name keeps its row and stored values but gets no layer.
      // An unreadable file drops the whole row.
      if (!item.ImageFile.empty()) {
        std::string error;
        QImage picture = LoadWatermarkPicture(item.ImageFile, error);
        if (picture.isNull()) {
          problems.push_back(error + " The item is left out.");
          continue;
        }
        auto layer = std::make_shared<TWmLayer>();
        // The stored box, as the conversion draws it.
        layer->Location =
            QRectF(QPointF(item.ImageLeft, item.ImageTop),
                   QSizeF(WatermarkBoxSize(item.ImageWidth, item.ImageHeight, picture.size())));
        layer->Bitmap = std::move(picture);
        layer->Opacity = item.ImageOpacity;
        layer->Kind = TWmRec::wkImage;
        row->Layer = std::move(layer);
      }
      row->ImageLeft = item.ImageLeft;
      row->ImageTop = item.ImageTop;
      row->ImageWidth = item.ImageWidth;
      row->ImageHeight = item.ImageHeight;
      row->Opacity = item.ImageOpacity;
    } else {
      row->Caption = item.Text;
      row->Font = item.Font;
      row->BackColor = item.BackColor;
      row->BackColorOn = item.BackColorOn;
      row->Left = item.Left;
      row->Top = item.Top;
      row->Width = item.Width;
      row->Height = item.Height;
      row->Opacity = item.Opacity;
      // A text item with empty text gets no layer, so nothing is drawn for it.
      if (!item.Text.empty()) {
        // The text at its own size, stretched to the stored box as when it was resized.
        row->Layer = TextLayer(*row, {});
        row->Layer->Location =
            QRectF(QPointF(item.Left, item.Top),
                   QSizeF(WatermarkBoxSize(item.Width, item.Height, row->Layer->Bitmap.size())));
      }
    }
    FRows.push_back(std::move(row));
  }
  // The last row becomes both selected and current, and its values go to the controls. With no
  // rows both indices stay -1 and ShowRow does nothing.
  if (!FRows.empty()) FSelected = FCurrent = int(FRows.size()) - 1;
  ShowRow(FSelected);
  return problems;
}

std::shared_ptr<TWmLayer> TWatermarkEditorModel::TextLayer(const TWmItemRec& ARow,
                                                           QSize ASize) const {
  // Each call makes a new layer. The caller sets its Location, which starts empty, and Visible
  // starts true.
  auto layer = std::make_shared<TWmLayer>();
  layer->Bitmap = FRenderer(ARow.Font, ARow.Caption, ARow.BackColorOn, ARow.BackColor, ASize);
  layer->Opacity = ARow.Opacity;
  layer->Kind = TWmRec::wkText;
  return layer;
}

// The new text takes its font and opacity from the current control values.
void TWatermarkEditorModel::AddText(double ACentreX, double ACentreY) {
  auto row = std::make_unique<TWmItemRec>();
  row->Caption = "Add Text";
  row->Font.Name = FControls.FontName;
  row->Font.Size = FControls.FontSize;
  row->Font.Color = FControls.FontColor;
  row->Font.Bold = FControls.Bold;
  row->Font.Italic = FControls.Italic;
  row->Font.Underline = FControls.Underline;
  row->Font.StrikeOut = FControls.StrikeOut;
  row->Opacity = FControls.Transparency;
  row->BackColor = FControls.BackColor;
  row->BackColorOn = false;  // a new text starts on a transparent background
  row->Kind = TWmRec::wkText;
  row->StartTime = 0;
  // Truncated whole seconds, so a 90.6 s file gives an end time of 90.
  row->EndTime = int(FTotal / 1000000);
  row->Layer = TextLayer(*row, {});
  row->Layer->Location = Centred(ACentreX, ACentreY, row->Layer->Bitmap.size());
  const QRectF& at = row->Layer->Location;
  // The stored box matches the layer's place, so Ok gives the same numbers whether it reads the
  // layer or these fields.
  row->Left = Round(at.left());
  row->Top = Round(at.top());
  row->Width = Round(at.width());
  row->Height = Round(at.height());
  {
    // Only the change to the list needs the flag. The row is built before the flag is taken.
    THold hold(FBusy);
    FRows.push_back(std::move(row));
    FSelected = FCurrent = int(FRows.size()) - 1;
  }
  ShowRow(FSelected);
}

bool TWatermarkEditorModel::AddImage(const std::string& AFileName, double ACentreX, double ACentreY,
                                     std::string& AError) {
  // The picture is loaded before anything changes, so a failure leaves the list and the indices as
  // they were.
  QImage picture = LoadWatermarkPicture(AFileName, AError);
  if (picture.isNull()) return false;
  auto row = std::make_unique<TWmItemRec>();
  row->Caption = row->ImageFile = AFileName;
  row->Kind = TWmRec::wkImage;
  row->Opacity = FControls.Transparency;
  row->StartTime = 0;
  row->EndTime = int(FTotal / 1000000);
  auto layer = std::make_shared<TWmLayer>();
  layer->Location = Centred(ACentreX, ACentreY, picture.size());
  layer->Bitmap = std::move(picture);
  layer->Opacity = FControls.Transparency;
  layer->Kind = TWmRec::wkImage;
  row->ImageLeft = Round(layer->Location.left());
  row->ImageTop = Round(layer->Location.top());
  row->ImageWidth = Round(layer->Location.width());
  row->ImageHeight = Round(layer->Location.height());
  row->Layer = std::move(layer);
  {
    THold hold(FBusy);
    FRows.push_back(std::move(row));
    FSelected = FCurrent = int(FRows.size()) - 1;
  }
  ShowRow(FSelected);
  return true;
}

void TWatermarkEditorModel::Delete(const TWaitSlice& AWait) {
  // Removes the current row, not the selected one.
  if (FCurrent < 0 || FCurrent >= Count()) return;
  THold hold(FBusy, AWait);
  const int removed = FCurrent;
  FRows.erase(FRows.begin() + removed);
  FSelected = -1;
  // The row above becomes current, or row 0 when the first row was removed. Deleting row 2 of four
  // rows makes row 1 current, and deleting row 0 makes the old row 1 current. Nothing stays
  // selected and the controls are not refreshed.
  FCurrent = FRows.empty() ? -1 : std::max(removed - 1, 0);
}

void TWatermarkEditorModel::MoveRow(int AStep) {
  if (FSelected < 0) return;
  const int to = FSelected + AStep;
  // A step past either end does nothing. For example, Up on row 0 gives -1 and returns.
  if (to < 0 || to >= Count()) return;
  THold hold(FBusy);
  // Rows are drawn in list order, so the layer's stacking moves with its row.
  std::swap(FRows[std::size_t(FSelected)], FRows[std::size_t(to)]);
  FSelected = FCurrent = to;
}

void TWatermarkEditorModel::Up() {
  MoveRow(-1);
}
void TWatermarkEditorModel::Down() {
  MoveRow(1);
}

void TWatermarkEditorModel::SelectRow(int ARow) {
  // An index outside the list is ignored. It does not clear the selection.
  if (ARow < 0 || ARow >= Count()) return;
  FSelected = FCurrent = ARow;
  ShowRow(ARow);
}

void TWatermarkEditorModel::ShowRow(int ARow) {
  if (ARow < 0 || ARow >= Count()) return;
  const TWmItemRec& row = *FRows[std::size_t(ARow)];
  // A row without a layer leaves the position and transparency controls unchanged. An image row
  // leaves every font and background control as it was.
  if (row.Layer) {
    FControls.HPos = Round(row.Layer->Location.left());
    FControls.VPos = Round(row.Layer->Location.top());
    FControls.Transparency = row.Layer->Opacity;
  }
  // The row keeps its own times even where the range bar limits its thumbs.
  FControls.RangeL = row.StartTime;
  FControls.RangeU = row.EndTime;
  if (row.Kind == TWmRec::wkText) {
    FControls.BackColor = row.BackColor;
    FControls.FontColor = row.Font.Color;
    FControls.FontSize = row.Font.Size;
    FControls.FontName = row.Font.Name;
    FControls.Bold = row.Font.Bold;
    FControls.Italic = row.Font.Italic;
    FControls.Underline = row.Font.Underline;
    FControls.StrikeOut = row.Font.StrikeOut;
    FControls.BackColorOn = row.BackColorOn;
  }
}

TWmItemRec* TWatermarkEditorModel::SelectedRow() {
  return FSelected >= 0 && FSelected < Count() ? FRows[std::size_t(FSelected)].get() : nullptr;
}

const TWmLayer* TWatermarkEditorModel::SelectedLayer() const {
  return FSelected >= 0 && FSelected < Count() ? FRows[std::size_t(FSelected)]->Layer.get()
                                               : nullptr;
}

bool TWatermarkEditorModel::TextControlsEnabled() const {
  if (FRows.empty()) return false;
  // Uses the selected row, or the current row when nothing is selected. When both are -1 while
  // rows exist, this returns true.
  const int row = FSelected >= 0 ? FSelected : FCurrent;
  return row < 0 || FRows[std::size_t(row)]->Kind == TWmRec::wkText;
}

void TWatermarkEditorModel::RenderSelected() {
  TWmItemRec* row = SelectedRow();
  // An empty caption returns here and keeps the existing layer.
  if (!row || row->Kind != TWmRec::wkText || row->Caption.empty()) return;
  // The top-left corner stays; a previous resize gives way to the text's own size.
  QPointF corner(row->Left, row->Top);
  int opacity = row->Opacity;
  if (row->Layer) {
    corner = row->Layer->Location.topLeft();
    opacity = row->Layer->Opacity;
  }
  auto layer = TextLayer(*row, {});
  layer->Opacity = opacity;
  // The new size is the rendered text's own size, so a box that was stretched earlier shrinks back
  // to it.
  layer->Location = QRectF(corner, QSizeF(layer->Bitmap.size()));
  layer->Visible = !row->Layer || row->Layer->Visible.load();
  // The layer is swapped under the flag, so the preview thread never reads a half-replaced row.
  THold hold(FBusy);
  row->Layer = std::move(layer);
}

void TWatermarkEditorModel::SetHorizontal(int AValue) {
  // The control always takes the value, even when no layer moves.
  FControls.HPos = AValue;
  TWmItemRec* row = SelectedRow();
  if (!row || !row->Layer) return;
  QRectF& at = row->Layer->Location;
  // A layer dragged partly out of the frame stays where it is.
  const int left = Round(at.left());
  // With HMax 1920, a layer whose rounded left is -30 or 1950 is not moved by the slider.
  if (left < 0 || left > FControls.HMax) return;
  at.moveLeft(AValue);
}

void TWatermarkEditorModel::SetVertical(int AValue) {
  FControls.VPos = AValue;
  TWmItemRec* row = SelectedRow();
  if (!row || !row->Layer) return;
  QRectF& at = row->Layer->Location;
  const int top = Round(at.top());
  if (top < 0 || top > FControls.VMax) return;
  at.moveTop(AValue);
}

void TWatermarkEditorModel::SetTransparency(int AValue) {
  FControls.Transparency = AValue;
  // Only the layer's opacity changes, not the row's stored Opacity. Ok reads the layer's opacity
  // whenever a layer exists.
  if (TWmItemRec* row = SelectedRow(); row && row->Layer) row->Layer->Opacity = AValue;
}

void TWatermarkEditorModel::SetRange(int ALower, int AUpper) {
  FControls.RangeL = ALower;
  FControls.RangeU = AUpper;
  TWmItemRec* row = SelectedRow();
  if (!row) return;
  // The preview thread reads the rows' times, so they are changed only under the flag.
  THold hold(FBusy);
  row->StartTime = ALower;
  row->EndTime = AUpper;
}

void TWatermarkEditorModel::SetBackColorOn(bool AOn) {
  FControls.BackColorOn = AOn;
  if (TWmItemRec* row = SelectedRow(); row && row->Kind == TWmRec::wkText) {
    row->BackColorOn = AOn;
    RenderSelected();
  }
}

void TWatermarkEditorModel::SetBackColor(TColorRGB AColor) {
  FControls.BackColor = AColor;
  if (TWmItemRec* row = SelectedRow(); row && row->Kind == TWmRec::wkText) {
    row->BackColor = AColor;
    RenderSelected();
  }
}

void TWatermarkEditorModel::SetFontColor(TColorRGB AColor) {
  FControls.FontColor = AColor;
  if (TWmItemRec* row = SelectedRow(); row && row->Kind == TWmRec::wkText) {
    row->Font.Color = AColor;
    RenderSelected();
  }
}

void TWatermarkEditorModel::SetFontName(const std::string& AName) {
  FControls.FontName = AName;
  if (TWmItemRec* row = SelectedRow(); row && row->Kind == TWmRec::wkText) {
    row->Font.Name = AName;
    RenderSelected();
  }
}

void TWatermarkEditorModel::SetFontSize(int ASize) {
  FControls.FontSize = ASize;
  if (TWmItemRec* row = SelectedRow(); row && row->Kind == TWmRec::wkText) {
    row->Font.Size = ASize;
    RenderSelected();
    // After the new render, moves the layer's left edge to the slider's value, subject to the same
    // 0..HMax check as the slider.
    SetHorizontal(FControls.HPos);
  }
}

void TWatermarkEditorModel::SetStyle(TStyle AStyle, bool AOn) {
  const auto apply = [&](TWmFont& AFont, bool& AControl) {
    // Any value other than bold, italic or underline selects StrikeOut.
    bool* flag = AStyle == stBold        ? &AFont.Bold
                 : AStyle == stItalic    ? &AFont.Italic
                 : AStyle == stUnderline ? &AFont.Underline
                                         : &AFont.StrikeOut;
    *flag = AOn;
    AControl = AOn;
  };
  bool& control = AStyle == stBold        ? FControls.Bold
                  : AStyle == stItalic    ? FControls.Italic
                  : AStyle == stUnderline ? FControls.Underline
                                          : FControls.StrikeOut;
  // The control changes even when no text row is selected. apply sets it again together with the
  // font.
  control = AOn;
  if (TWmItemRec* row = SelectedRow(); row && row->Kind == TWmRec::wkText) {
    apply(row->Font, control);
    RenderSelected();
  }
}

void TWatermarkEditorModel::SetCaption(const std::string& ACaption) {
  TWmItemRec* row = SelectedRow();
  if (!row || row->Kind != TWmRec::wkText) return;
  row->Caption = ACaption;
  RenderSelected();
}

void TWatermarkEditorModel::PlaceSelected(const QRectF& ALocation) {
  TWmItemRec* row = SelectedRow();
  if (!row || !row->Layer) return;
  // Rounded to whole pixels before it is stored, so the stored place matches what the conversion
  // draws.
  row->Layer->Location = WholePixels(ALocation);
  PointerMoved();  // the pointer is over the view while it drags
}

QRectF TWatermarkEditorModel::KeptOnPicture(const QRectF& ALocation, THandle AHandle) const {
  // A frame of unknown size, or a drag with no handle, leaves the place unchanged.
  if (FFrameWidth <= 0 || FFrameHeight <= 0 || AHandle == hNone) return ALocation;
  const double fw = FFrameWidth, fh = FFrameHeight;
  QRectF r = ALocation;
  const auto keep = [](double ASide, double AFrame) {
    return std::min({kKeepOnPicture, ASide, AFrame});
  };
  if (AHandle == hMove) {
    const double kx = keep(r.width(), fw), ky = keep(r.height(), fh);
    // The left edge is clamped so that kx pixels of the width stay inside. For a frame 1920 wide
    // and a layer 200 wide, kx is 16 and the left edge stays within -184..1904. A layer 10 wide
    // gets kx 10 and stays fully inside, within 0..1910.
    r.moveLeft(std::clamp(r.left(), kx - r.width(), fw - kx));
    r.moveTop(std::clamp(r.top(), ky - r.height(), fh - ky));
    return r;
  }
  // A resize: a layer reaching past one edge keeps its other side that far inside.
  const double kx = std::min(kKeepOnPicture, fw), ky = std::min(kKeepOnPicture, fh);
  // For a frame 1920 wide, a layer from 1910 to 2000 has its left edge pulled back to 1904.
  if (r.right() > fw) r.setLeft(std::min(r.left(), fw - kx));
  if (r.left() < 0) r.setRight(std::max(r.right(), kx));
  if (r.bottom() > fh) r.setTop(std::min(r.top(), fh - ky));
  if (r.top() < 0) r.setBottom(std::max(r.bottom(), ky));
  return r;
}

void TWatermarkEditorModel::TypePlace(int ALeft, int ATop, int AWidth, int AHeight) {
  // A frame of unknown size counts as 1x1.
  const int fw = std::max(FFrameWidth, 1), fh = std::max(FFrameHeight, 1);
  const int w = std::clamp(AWidth, 1, fw), h = std::clamp(AHeight, 1, fh);
  // For a frame of 1920x1080, the typed place (1900, 10, 100, 50) keeps its size, and its left
  // edge moves to 1820.
  PlaceSelected(QRectF(std::clamp(ALeft, 0, fw - w), std::clamp(ATop, 0, fh - h), w, h));
}

QRectF TWatermarkEditorModel::SymmetricResize(const QRectF& AOld, const QRectF& ANew,
                                              THandle AHandle) {
  if (AHandle == hMove || AHandle == hNone) return ANew;
  const QPointF c = AOld.center();
  double hw = AOld.width() / 2, hh = AOld.height() / 2;
  // A side the handle moves sets that axis's half size measured from the old centre. The opposite
  // side is mirrored. An axis the handle does not touch keeps its old half size.
  if (AHandle == hLeft || AHandle == hTopLeft || AHandle == hBottomLeft) hw = c.x() - ANew.left();
  if (AHandle == hRight || AHandle == hTopRight || AHandle == hBottomRight)
    hw = ANew.right() - c.x();
  if (AHandle == hTop || AHandle == hTopLeft || AHandle == hTopRight) hh = c.y() - ANew.top();
  if (AHandle == hBottom || AHandle == hBottomLeft || AHandle == hBottomRight)
    hh = ANew.bottom() - c.y();
  // A half size of at least 2 keeps the result at least 4 pixels wide and 4 pixels high.
  hw = std::max(hw, 2.0);
  hh = std::max(hh, 2.0);
  // The old place (100, 100, 200, 100) has its centre at (200, 150). Dragging its right edge to
  // 320 gives a half width of 120 and the place (80, 100, 240, 100).
  return QRectF(c.x() - hw, c.y() - hh, 2 * hw, 2 * hh);
}

void TWatermarkEditorModel::PointerMoved() {
  if (const TWmLayer* layer = SelectedLayer()) {
    FControls.HPos = Round(layer->Location.left());
    FControls.VPos = Round(layer->Location.top());
  }
}

bool TWatermarkEditorModel::Ok(TlvFilesRecord& ARecord) const {
  if (!FOpened) return false;
  // Items are overwritten by index, and the list is cut or grown to the number of rows.
  ARecord.WaterMarks.resize(FRows.size());
  for (std::size_t i = 0; i < FRows.size(); ++i) {
    const TWmItemRec& row = *FRows[i];
    TWmRec& item = ARecord.WaterMarks[i];
    if (row.Kind == TWmRec::wkImage) {
      item.ImageFile = row.ImageFile;
      // Rows with a layer store the layer's rounded place and opacity. Rows without one store
      // their own fields.
      if (row.Layer) {
        const QRectF& at = row.Layer->Location;
        item.ImageLeft = Round(at.left());
        item.ImageTop = Round(at.top());
        item.ImageWidth = Round(at.right() - at.left());
        item.ImageHeight = Round(at.bottom() - at.top());
        item.ImageOpacity = row.Layer->Opacity;
      } else {
        item.ImageLeft = row.ImageLeft;
        item.ImageTop = row.ImageTop;
        item.ImageWidth = row.ImageWidth;
        item.ImageHeight = row.ImageHeight;
        item.ImageOpacity = row.Opacity;
      }
      item.Kind = TWmRec::wkImage;
    } else {
      item.Text = row.Caption;
      if (row.Layer) {
        const QRectF& at = row.Layer->Location;
        item.Left = Round(at.left());
        item.Top = Round(at.top());
        item.Width = Round(at.right() - at.left());
        item.Height = Round(at.bottom() - at.top());
        item.Opacity = row.Layer->Opacity;
      } else {
        item.Left = row.Left;
        item.Top = row.Top;
        item.Width = row.Width;
        item.Height = row.Height;
        item.Opacity = row.Opacity;
      }
      item.Kind = TWmRec::wkText;
      item.Font = row.Font;
      item.BackColor = row.BackColor;
      item.BackColorOn = row.BackColorOn;
    }
    item.StartTime = row.StartTime;
    item.EndTime = row.EndTime;
  }
  return true;
}

void TWatermarkEditorModel::SetFrameCopy(bool AOn) {
  FFrameCopy = AOn;
  // Clearing the stored frame under the lock makes Compose fall back to transparency.
  if (!AOn) {
    std::lock_guard lock(FFrameLock);
    FBackground = QImage();
  }
}

void TWatermarkEditorModel::PreviewFrame(const TBitmap& AFrame, std::int64_t APTS,
                                         bool AViewVisible) {
  // The position values are updated even when no frame is copied.
  FPreviewSecond = PreviewSeconds(APTS);
  FPreviewSeek = PreviewSeekPosition(FSeekMax, APTS, FTotal);
  if (!FFrameCopy.load() || AFrame.Width() <= 0 || AFrame.Height() <= 0) return;
  if (AViewVisible) {
    std::vector<TLayerTimes> times;
    {
      THold hold(FBusy);
      // The times are read as a snapshot under the flag, so they are not read while the main
      // thread changes the rows.
      for (const auto& row : FRows) times.push_back({row->StartTime, row->EndTime});
    }
    // The rows may change between two of them: each call checks its row under the flag.
    UpdateLayerVisibility(
        times, APTS, FBusy,
        [this](int ARow) {
          // Rows may have been deleted since the snapshot was taken, so each callback checks its
          // index against the current count.
          return ARow < Count() && FRows[std::size_t(ARow)]->Layer &&
                 FRows[std::size_t(ARow)]->Layer->Visible.load();
        },
        [this](int ARow, bool AVisible) {
          if (ARow < Count() && FRows[std::size_t(ARow)]->Layer)
            FRows[std::size_t(ARow)]->Layer->Visible = AVisible;
        });
  }
  // The crop guide is drawn on a copy, so the player's bitmap is not changed.
  TBitmap copy(AFrame.Width(), AFrame.Height());
  std::copy(AFrame.Bits(), AFrame.Bits() + std::size_t(AFrame.Stride()) * AFrame.Height(),
            copy.Bits());
  if (FRecord)
    DrawCropGuide(copy, FRecord->CropLeft, FRecord->CropTop, FRecord->CropRight,
                  FRecord->CropBottom);
  // This QImage uses copy's buffer without owning it. convertToFormat makes an image with its own
  // pixels before copy is destroyed.
  QImage background(copy.Bits(), copy.Width(), copy.Height(), copy.Stride(), QImage::Format_BGR888);
  // The lock is held only for the assignment, not for the copy or the conversion.
  std::lock_guard lock(FFrameLock);
  FBackground = background.convertToFormat(QImage::Format_RGB32);
}

QImage TWatermarkEditorModel::Compose() const {
  QImage out;
  {
    std::lock_guard lock(FFrameLock);
    // The frame is copied under the lock, so the player thread can replace it while the layers are
    // painted.
    out = FBackground.copy();
  }
  if (out.isNull()) {
    out = QImage(std::max(FFrameWidth, 1), std::max(FFrameHeight, 1),
                 QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::transparent);
  }
  QPainter painter(&out);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  // Rows are painted in list order, so later rows cover earlier ones.
  for (const auto& row : FRows) {
    const TWmLayer* layer = row->Layer.get();
    if (!layer || !layer->Visible.load() || layer->Bitmap.isNull()) continue;
    // Opacity is clamped to 0..255 and scaled to 0..1. For example, the default of 125 paints at
    // about 0.49.
    painter.setOpacity(std::clamp(layer->Opacity, 0, 255) / 255.0);
    painter.drawImage(layer->Location, layer->Bitmap);
  }
  return out;
}

}  // namespace tovi
