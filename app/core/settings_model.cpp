/*
 * Holds the settings window's lists for one output profile. The profile INI supplies the items and
 * default indexes, and the settings INI stores the user's choices in the profile's section. Show
 * and ChangeProfile refill the lists with FillLists, select items with SelectLists, then set the
 * enabled state with ApplyGroupRule, in that order because each step reads what the previous one
 * left. Select, SetText and ExitCheck follow the user's edits, and Ok checks everything before
 * building an ordered key list and writing it. Each combo keeps ProfileIndex beside its items, so
 * stored indexes refer to positions in the profile's own list even when items are hidden.
 */
#include "app/core/settings_model.h"

#include <algorithm>

#include "engine/option_values.h"
#include "jobs/job_record.h"
#include "jobs/settings_keys.h"
#include "jobs/settings_tables.h"
#include "media/loader.h"

namespace tovi {

namespace {

struct TListKeys {
  const char* ListKey;   // profile INI; '' for the fixed Zoom items
  const char* IndexKey;  // settings INI (and the profile's default index)
  const char* ParaKey;   // typed value; '' when the list has none
  // The typed value assumed when the settings hold nothing under ParaKey.
  const char* ParaDefault;
  // An empty list text in the profile disables the list instead of giving one empty item.
  bool EmptyIsNone;
  // Whether the box takes typed text; the constructor copies this into each combo.
  bool Editable;
};

// In TSettingsList order.
const TListKeys Keys[SettingsListCount] = {
    {"VideoSize", "iVideoSize", "paraVideoSize", "320x240", false, true},
    {"VideoBitRate", "iVideoBitRate", "paraVideoBitRate", "800", false, true},
    {"FrameRate", "iFrameRate", "paraFrameRate", "25", false, false},
    {"VideoEncoder", "iVideoEncoder", "", "", true, false},
    {"", "", "paraZoom", kDefaultZoomMode, false, false},
    {"SampleRate", "iSampleRate", "paraSampleRate", "44100", true, true},
    {"AudioBitRate", "iAudioBitRate", "paraAudioBitRate", "96", true, true},
    {"AudioEncoder", "iAudioEncoder", "", "", true, false},
    {"Channel", "iChannel", "", "", true, false},
    {"Volume", "iVolume", "", "", true, false},
};

// The order in which "&Ok" writes the index keys.
const TSettingsList IndexKeyOrder[] = {slVideoSize,    slVideoBitRate, slFrameRate,
                                       slVideoEncoder, slSampleRate,   slAudioBitRate,
                                       slAudioEncoder, slChannel,      slVolume};

// The lists ApplyGroupRule enables only when the profile has video encoders (VideoGroup) or audio
// encoders (AudioGroup).
const TSettingsList VideoGroup[] = {slVideoSize, slVideoBitRate, slFrameRate, slVideoEncoder,
                                    slZoom};
const TSettingsList AudioGroup[] = {slSampleRate, slAudioBitRate, slAudioEncoder, slChannel,
                                    slVolume};

// An exact, case-sensitive match against the shown items; -1 when the text is not one of them.
int IndexOfText(const TSettingsCombo& ACombo, const std::string& AText) {
  auto it = std::find(ACombo.Items.begin(), ACombo.Items.end(), AText);
  return it == ACombo.Items.end() ? -1 : int(it - ACombo.Items.begin());
}

// Keys written in order; a key written twice keeps its first place and its last value.
class TKeyList {
 public:
  // Keys are compared with SameText, so a key set twice keeps its first position. This is how the
  // GSM override in Ok replaces the sample rate and channel without moving them.
  void Set(const std::string& AKey, const std::string& AValue) {
    for (auto& kv : FValues)
      if (SameText(kv.first, AKey)) {
        kv.second = AValue;
        return;
      }
    FValues.emplace_back(AKey, AValue);
  }
  const std::vector<std::pair<std::string, std::string>>& Values() const { return FValues; }

 private:
  std::vector<std::pair<std::string, std::string>> FValues;
};

// The H.264 settings of the profile that go with the "h264" encoder.
void CopyH264Extras(const TIniFile& AProfiles, const std::string& ASection, TKeyList& AOut) {
  const std::string bitExact = AProfiles.ReadString(ASection, "paraBitExact", "");
  // paraBitExact is copied only when it reads "true" in any case, and it keeps its own spelling.
  if (LowerCase(bitExact) == "true") AOut.Set("paraBitExact", bitExact);
  auto copyInteger = [&](const char* AKey, int AMin) {
    const std::string text = AProfiles.ReadString(ASection, AKey, "");
    int value;
    // A value is copied as its original text only when it parses as an integer of at least AMin.
    // AMin is 1 for the five keys below and 0 for paraCoder. Empty or smaller values are not
    // written.
    if (!text.empty() && ParseIniInteger(text, value) && value >= AMin) AOut.Set(AKey, text);
  };
  for (const char* key : {"paraMaxBitrate", "paraBufferSize", "paraLevel", "paraQscale", "paraGop"})
    copyInteger(key, 1);
  copyInteger("paraCoder", 0);
}

}  // namespace

bool LoadedLibrariesHaveEncoder(const std::string& AName) {
  // The engine libraries are loaded on first use. If loading fails, every encoder counts as
  // missing.
  if (!FFLoader().LibsLoaded(EngineLibraries) && !FFLoader().LoadLibs(EngineLibraries))
    return false;
  // Asks FFmpeg whether an encoder of that name exists in the loaded libraries.
  return ff.avcodec_find_encoder_by_name(AName.c_str()) != nullptr;
}

TSettingsModel::TSettingsModel(std::string ASettingsIni, std::string AProfileIni,
                               THasEncoder AHasEncoder)
    : FSettings(std::move(ASettingsIni)),
      FProfiles(std::move(AProfileIni)),
      FHasEncoder(std::move(AHasEncoder)) {
  // Editable is fixed for each list from the Keys table, and FillLists never changes it.
  for (int i = 0; i < SettingsListCount; ++i) FCombos[i].Editable = Keys[i].Editable;
}

void TSettingsModel::Show() {
  // The box text and the profile name come from the same key and differ only in their defaults
  // when the key is absent.
  FBoxText =
      FSettings.ReadString(keys::FormatName.Section, keys::FormatName.Key, SettingsDefaultBoxText);
  FName = FSettings.ReadString(keys::FormatName.Section, keys::FormatName.Key,
                               SettingsDefaultFormatName);
  FCode = ReadSettingText(FSettings, keys::FormatCode);
  FillLists();
  // A profile with a stored section shows its stored choices, typed values included. Otherwise it
  // shows the profile's own default indexes.
  SelectLists(Stored() ? TSelectFrom::sfStored : TSelectFrom::sfProfileDefault);
  ApplyGroupRule();
}

void TSettingsModel::ChangeProfile(const std::string& AName, const std::string& ACode) {
  FName = AName;
  FCode = ACode;
  FBoxText = AName;
  FillLists();
  // After a profile change only stored indexes are used. A stored -1 (a typed value) therefore
  // shows as no selection rather than the typed text.
  SelectLists(Stored() ? TSelectFrom::sfStoredIndexOnly : TSelectFrom::sfProfileDefault);
  ApplyGroupRule();
}

// A profile the user never stored choices for converts with its default items, so those are
// what the lists show (and what "&Ok" stores) until the user picks others.
bool TSettingsModel::Stored() const {
  return FSettings.SectionExists(Section());
}

void TSettingsModel::Default() {
  // Reselects the profile's defaults without refilling the lists or changing the enabled state,
  // and nothing is written.
  SelectLists(TSelectFrom::sfProfileDefault);
}

void TSettingsModel::Select(TSettingsList AList, int AItemIndex) {
  TSettingsCombo& c = FCombos[AList];
  // Any out-of-range index, -1 included, leaves the list with no selection and empty text.
  if (AItemIndex < 0 || AItemIndex >= int(c.Items.size())) {
    c.ItemIndex = -1;
    c.Text.clear();
    return;
  }
  c.ItemIndex = AItemIndex;
  c.Text = c.Items[size_t(AItemIndex)];
}

void TSettingsModel::SetText(TSettingsList AList, const std::string& AText) {
  TSettingsCombo& c = FCombos[AList];
  c.Text = AText;
  // Text that is not one of the items leaves the index at -1, which marks a typed value.
  c.ItemIndex = IndexOfText(c, AText);
}

TExitCheck TSettingsModel::ExitCheck(TSettingsList AList) {
  TSettingsCombo& c = FCombos[AList];
  TExitCheck r;
  switch (AList) {
    case slVideoSize:
      r = CheckFrameSize(c.Text);
      break;
    case slVideoBitRate:
      r = CheckVideoBitRate(c.Text);
      break;
    case slAudioBitRate:
      r = CheckAudioBitRate(c.Text);
      break;
    case slSampleRate:
      r = CheckSampleRate(c.Text);
      break;
    // Lists without a check pass unchanged.
    default:
      return r;
  }
  // A corrected frame size replaces the text; for example, "3x5" becomes "2x4". On a failure, when
  // the list has more than one item, its second item is selected.
  if (r.Kind == TExitCheck::ckCorrected) SetText(AList, r.Text);
  if (r.Kind == TExitCheck::ckFail && c.Items.size() > 1) Select(AList, 1);
  return r;
}

TSettingsModel::TOkResult TSettingsModel::Ok(
    const std::vector<std::pair<int, bool>>& ACategoryCollapsed) {
  TOkResult result;
  // Every value first: a wrong one must not leave half of the keys written.
  for (TSettingsList list : {slVideoSize, slVideoBitRate, slSampleRate, slAudioBitRate}) {
    // The checks run on a copy, so a corrected frame size is not applied here. Any result other
    // than ckPass, a correction included, stops Ok with its message. Disabled lists are skipped.
    TSettingsCombo probe = FCombos[list];
    if (!probe.Enabled) continue;
    const TExitCheck check = list == slVideoSize      ? CheckFrameSize(probe.Text)
                             : list == slVideoBitRate ? CheckVideoBitRate(probe.Text)
                             : list == slSampleRate   ? CheckSampleRate(probe.Text)
                                                      : CheckAudioBitRate(probe.Text);
    if (check.Kind != TExitCheck::ckPass) {
      result.Message = check.Message;
      return result;
    }
  }
  const TSettingsCombo& volume = FCombos[slVolume];
  TVolumeValue vol;
  // The volume is checked only when an item is selected. With none selected, no paraVolume is
  // written.
  if (volume.ItemIndex >= 0) {
    vol = VolumeForItem(volume.Text);
    if (vol.Kind == TVolumeValue::kvInvalid) {
      result.Message = "Volume \"" + volume.Text + "\" is not a valid value!";
      return result;
    }
  }

  const std::string section = Section();
  TKeyList out;
  out.Set("Description", FName);
  for (TSettingsList list : IndexKeyOrder)
    out.Set(Keys[list].IndexKey, std::to_string(StoredIndex(FCombos[list])));
  for (TSettingsList list : {slVideoSize, slVideoBitRate, slFrameRate})
    out.Set(Keys[list].ParaKey, FCombos[list].Text);
  if (FCombos[slZoom].ItemIndex >= 0)
    out.Set("paraZoom", ZoomStoredText(FCombos[slZoom].ItemIndex));
  if (FCombos[slVideoEncoder].ItemIndex >= 0) {
    const std::string item = FCombos[slVideoEncoder].Text;
    if (auto encoder = VideoEncoderForItem(item)) {
      out.Set("paraVideoEncoder", *encoder);
      // The H.264 extras are read from the profile INI section of the same name and added only for
      // the "h264" item.
      if (LowerCase(item) == "h264") CopyH264Extras(FProfiles, section, out);
    }
  }
  // The sample rate and audio bit rate texts are always written, even when empty.
  out.Set("paraSampleRate", FCombos[slSampleRate].Text);
  out.Set("paraAudioBitRate", FCombos[slAudioBitRate].Text);
  if (FCombos[slChannel].ItemIndex >= 0)
    if (auto channel = ChannelForItem(FCombos[slChannel].Text)) out.Set("paraChannel", *channel);
  if (vol.Kind == TVolumeValue::kvValue) out.Set("paraVolume", vol.Value);
  if (FCombos[slAudioEncoder].ItemIndex >= 0) {
    const std::string item = FCombos[slAudioEncoder].Text;
    if (auto encoder = AudioEncoderForItem(item)) {
      out.Set("paraAudioEncoder", *encoder);
      // The GSM item forces 8000 Hz mono. TKeyList replaces the values set just above in place.
      if (AudioItemForcesGsmFormat(item)) {
        out.Set("paraSampleRate", "8000");
        out.Set("paraChannel", "1");
      }
    }
  }

  std::vector<std::pair<std::string, std::string>> states;
  // Each category's collapsed flag is stored under its number in [lstformat], and an empty list
  // writes nothing there.
  for (const auto& [number, collapsed] : ACategoryCollapsed)
    states.emplace_back(std::to_string(number), collapsed ? "1" : "0");
  // The writes run in order and stop at the first failure: first the profile section, then the
  // category states, then the chosen format name and code.
  if (!FSettings.WriteValues(section, out.Values()) ||
      (!states.empty() && !FSettings.WriteValues("lstformat", states)) ||
      !FSettings.WriteValues(keys::FormatCode.Section,
                             {{keys::FormatName.Key, FName}, {keys::FormatCode.Key, FCode}})) {
    result.Message = "Cannot write the settings file " + FSettings.FileName() + ".";
    return result;
  }
  result.Ok = true;
  return result;
}

void TSettingsModel::FillLists() {
  const std::string section = Section();
  for (int i = 0; i < SettingsListCount; ++i) {
    TSettingsCombo& c = FCombos[i];
    // Every list is reset before filling, so no items of the previous profile remain.
    c.Items.clear();
    c.ProfileIndex.clear();
    c.ItemIndex = -1;
    c.Text.clear();
    if (i == slZoom) {
      // Zoom has fixed items, and FillLists always enables it.
      for (int z = 0; z < ZoomItemCount; ++z) {
        c.Items.push_back(ZoomItemText(z));
        c.ProfileIndex.push_back(z);
      }
      c.Enabled = true;
      continue;
    }
    auto items =
        SplitListValue(FProfiles.ReadString(section, Keys[i].ListKey, ""), Keys[i].EmptyIsNone);
    // The list is enabled whenever SplitListValue gives items. For lists without EmptyIsNone, a
    // missing key reads as '' and still gives one empty item.
    c.Enabled = items.has_value();
    if (!items) continue;
    for (size_t k = 0; k < items->size(); ++k) {
      const std::string& item = (*items)[k];
      if (i == slAudioEncoder) {
        const std::string needed = OptionalAudioEncoder(item);
        // An audio encoder item that needs an optional encoder is hidden unless FHasEncoder is set
        // and reports that encoder present. ProfileIndex keeps the original positions: with three
        // items and the second hidden, Items holds two and ProfileIndex is 0 and 2.
        if (!needed.empty() && !(FHasEncoder && FHasEncoder(needed))) continue;
      }
      c.Items.push_back(item);
      c.ProfileIndex.push_back(int(k));
    }
  }
}

int TSettingsModel::DisplayIndexFor(const TSettingsCombo& ACombo, int AStoredIndex) const {
  // Picks the first shown item whose profile position is at least the stored one. Example: with
  // ProfileIndex 0 and 2, a stored 1 gives shown item 1, a stored 5 gives the last item, and a
  // stored -3 gives the first.
  if (ACombo.Items.empty() || AStoredIndex == -1) return -1;
  // Below -1 or past the end: the nearest item.
  for (size_t k = 0; k < ACombo.ProfileIndex.size(); ++k)
    if (ACombo.ProfileIndex[k] >= AStoredIndex) return int(k);
  return int(ACombo.Items.size()) - 1;
}

int TSettingsModel::StoredIndex(const TSettingsCombo& ACombo) {
  // The inverse of DisplayIndexFor: the shown item's position in the profile list, or -1 for a
  // typed text or no selection.
  if (ACombo.ItemIndex < 0 || ACombo.ItemIndex >= int(ACombo.ProfileIndex.size())) return -1;
  return ACombo.ProfileIndex[size_t(ACombo.ItemIndex)];
}

void TSettingsModel::SelectLists(TSelectFrom AFrom) {
  const std::string section = Section();
  for (int i = 0; i < SettingsListCount; ++i) {
    const auto list = TSettingsList(i);
    const TSettingsCombo& c = FCombos[i];
    if (list == slZoom) {
      // The default is the zoom a profile converts with while nothing is stored for it.
      Select(list, ZoomItemForStoredText(AFrom == TSelectFrom::sfProfileDefault
                                             ? std::string(kDefaultZoomMode)
                                             : FSettings.ReadString(section, "paraZoom",
                                                                    kDefaultZoomMode)));
      continue;
    }
    // The default index comes from the profile INI and the stored one from the settings INI. A
    // missing key means 0 in both.
    const int stored = AFrom == TSelectFrom::sfProfileDefault
                           ? FProfiles.ReadInteger(section, Keys[i].IndexKey, 0)
                           : FSettings.ReadInteger(section, Keys[i].IndexKey, 0);
    // Only a full Show restores a typed value. A stored -1 on a list with a para key reads that
    // text, falling back to the list's ParaDefault.
    if (stored == -1 && AFrom == TSelectFrom::sfStored && *Keys[i].ParaKey) {
      const std::string typed = FSettings.ReadString(section, Keys[i].ParaKey, Keys[i].ParaDefault);
      // A list without typing can show only one of its items.
      if (c.Editable)
        SetText(list, typed);
      else
        Select(list, IndexOfText(c, typed));
      continue;
    }
    Select(list, DisplayIndexFor(c, stored));
  }
}

void TSettingsModel::ApplyGroupRule() {
  // A group is usable only when the profile offers encoders of that kind. Then each of its lists
  // needs items or must accept typing, except zoom, which needs neither.
  const bool video = !FCombos[slVideoEncoder].Items.empty();
  const bool audio = !FCombos[slAudioEncoder].Items.empty();
  for (TSettingsList list : VideoGroup)
    FCombos[list].Enabled =
        video && (list == slZoom || !FCombos[list].Items.empty() || FCombos[list].Editable);
  for (TSettingsList list : AudioGroup)
    FCombos[list].Enabled = audio && (!FCombos[list].Items.empty() || FCombos[list].Editable);
  // The audio bit rate box is disabled whenever it has no items, even though it accepts typing.
  if (FCombos[slAudioBitRate].Items.empty()) FCombos[slAudioBitRate].Enabled = false;
}

}  // namespace tovi
