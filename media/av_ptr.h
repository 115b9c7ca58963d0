// unique_ptr for library objects, freed through the entry-point table.
#pragma once

#include <memory>
#include <type_traits>

#include "media/loader.h"

namespace tovi {

// AFree is an entry of the table (&TFFEntries::av_frame_free) or a plain function. Functions
// that take the address of the pointer (av_frame_free(&f)) get it; the others get the pointer.
template <auto AFree>
struct TFFDeleter {
  template <typename T>
  void operator()(T* APtr) const {
    auto&& fn = []() -> decltype(auto) {
      if constexpr (std::is_member_object_pointer_v<decltype(AFree)>)
        return (ff.*AFree);
      else
        return AFree;
    }();
    if constexpr (std::is_invocable_v<decltype(fn), T**>)
      fn(&APtr);
    else
      fn(APtr);
  }
};

template <typename T, auto AFree>
using TFFPtr = std::unique_ptr<T, TFFDeleter<AFree>>;

// An opened codec context is freed under CodecLock.
using TCodecContextPtr = TFFPtr<AVCodecContext, &TFFEntries::avcodec_free_context>;
using TCodecParametersPtr = TFFPtr<AVCodecParameters, &TFFEntries::avcodec_parameters_free>;
using TFramePtr = TFFPtr<AVFrame, &TFFEntries::av_frame_free>;
using TPacketPtr = TFFPtr<AVPacket, &TFFEntries::av_packet_free>;
using TDictionaryPtr = TFFPtr<AVDictionary, &TFFEntries::av_dict_free>;
using TFormatContextPtr = TFFPtr<AVFormatContext, &TFFEntries::avformat_free_context>;

}  // namespace tovi
