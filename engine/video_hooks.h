// Loadable video-hook modules ("vhook"): shared objects with C entry points Configure, Process
// and (optionally) Release. Process may change the picture in place.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tovi {

// The picture handed to Process: plane pointers and line sizes.
struct TVHookPicture {
  std::uint8_t* data[4];
  int linesize[4];
};

extern "C" {
using TVHookConfigure = int (*)(void** AContext, int AArgc, char* AArgv[]);
using TVHookProcess = void (*)(void* AContext, TVHookPicture* APicture, int APixFmt, int AWidth,
                               int AHeight, std::int64_t APTS);
using TVHookRelease = void (*)(void* AContext);
}

class TVideoHookList {
 public:
  TVideoHookList() = default;
  TVideoHookList(const TVideoHookList&) = delete;
  TVideoHookList& operator=(const TVideoHookList&) = delete;
  ~TVideoHookList() { ReleaseAll(); }

  // AValue: the module file and its arguments, split on "|" when it holds one, else on
  // spaces. Raises FFmpegException "Failed to add video hook function: " + AValue.
  void Add(const std::string& AValue);
  // Calls Process of every module in list order.
  void Process(TVHookPicture& APicture, int APixFmt, int AWidth, int AHeight,
               std::int64_t APTS) const;
  // Calls Release of every module with its context and empties the list; the modules stay
  // loaded.
  void ReleaseAll();
  bool Empty() const { return FItems.empty(); }
  std::size_t Count() const { return FItems.size(); }

 private:
  struct THook {
    TVHookProcess Process = nullptr;
    TVHookRelease Release = nullptr;
    void* Context = nullptr;
  };
  std::vector<THook> FItems;
};

}  // namespace tovi
