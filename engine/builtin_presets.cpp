/*
 * Builds named x264 option presets once, each as text of "key=value" lines, and looks them up by
 * name. Most speed presets begin with the shared lines from Head and append their own keys, while
 * a few carry only a handful of keys. First-pass presets reuse the coder and B-frame settings of
 * their speed with minimal analysis. The table lives in a function-local static, so the references
 * and pointers handed out stay valid for the whole program.
 */
#include "engine/builtin_presets.h"

#include "engine/option_values.h"
#include "media/text_helpers.h"

namespace tovi {

namespace {

// The lines every speed preset begins with. The x264 encoder reads "partitions" by the
// partition names it contains ("i4x4", "p8x8", ...), and "none" switches them off.
std::string Head(int ACoder, const char* APartitions, const char* AMotion, int ASubq,
                 int ABStrategy, int ABFrames, int AMeRange = 16, int AQMin = 10) {
  // The text order differs from the parameter order: me_range comes before b_strategy, and qmin
  // before bf. For example, Head(1, P8, "hex", 6, 1, 3) writes coder=1, partitions=P8,
  // me_method=hex, subq=6, me_range=16, b_strategy=1, qmin=10 and bf=3.
  return FormatText(
      "coder=%d\nflags=+loop\ncmp=+chroma\npartitions=%s\nme_method=%s\nsubq=%d\nme_range=%d\n"
      "g=250\nkeyint_min=25\nsc_threshold=40\ni_qfactor=0.71\nb_strategy=%d\nqcomp=0.6\n"
      "qmin=%d\nqmax=51\nqdiff=4\nbf=%d\n",
      ACoder, APartitions, AMotion, ASubq, AMeRange, ABStrategy, AQMin, ABFrames);
}

// A first pass keeps the frame structure of its preset and analyses as little as possible.
std::string FirstPass(int ACoder, int ABStrategy, int ABFrames, int ASubq) {
  // Only the coder, B-frame strategy, B-frame count and subq come from the caller. For example,
  // FirstPass(1, 2, 8, 2) keeps veryslow's bf=8 and b_strategy=2 but uses subq=2.
  return Head(ACoder, "none", "dia", ASubq, ABStrategy, ABFrames) +
         "refs=1\ndirect-pred=1\ntrellis=0\n8x8dct=0\nfast-pskip=1\nwpredp=0\n";
}

// The P8 set lacks partp4x4, which PAll adds.
constexpr const char* P8 = "+parti8x8+parti4x4+partp8x8+partb8x8";
constexpr const char* PAll = "+parti8x8+parti4x4+partp8x8+partp4x4+partb8x8";

// Without a level: the encoder then takes the lowest that fits the size, rate and buffer.
const char* const Portable =
    "coder=1\nflags=+loop\ncmp=+chroma\npartitions=+parti4x4+parti8x8+partp8x8+partb8x8\n"
    "me_method=umh\nsubq=7\nme_range=16\ng=250\nkeyint_min=25\nsc_threshold=40\ni_qfactor=0.71\n"
    "b_strategy=1\nqcomp=0.6\nqmin=10\nqmax=51\nqdiff=4\nbf=3\nrefs=1\ndirect-pred=1\ntrellis=2\n";

// Each entry pairs a name with its text. Several names share one text, such as libx264-default and
// libx264-medium, or the firstpass variants of one speed.
std::vector<TOptionsPreset> MakePresets() {
  const std::string fast = Head(1, P8, "hex", 6, 1, 3) +
                           "refs=2\ndirect-pred=1\ntrellis=1\nweightb=1\nmixed-refs=1\n"
                           "8x8dct=1\nfast-pskip=1\nwpredp=2\nrc-lookahead=30\n";
  const std::string medium = Head(1, P8, "hex", 7, 1, 3) +
                             "refs=3\ndirect-pred=1\ntrellis=1\nweightb=1\nmixed-refs=1\n"
                             "8x8dct=1\nfast-pskip=1\nwpredp=2\n";
  // Appended to the lossless presets, whose Head calls also set qmin to 0 and bf to 0.
  const std::string lossless = "qp=0\nfast-pskip=1\n";
  // These player bit rates are shared by libx264-psp and libx264-mp4.
  const std::string playerRates =
      "b=1250000\nmaxrate=1500000\nbufsize=4000000\nbt=256000\nsc_threshold=40\n";
  // The portable base pinned to level 30.
  const std::string psp = std::string(Portable) + "level=30\n" + playerRates;
  return {
      {"libx264-baseline", "coder=0\nbf=0\nweightb=0\n8x8dct=0\nwpredp=0\n"},
      {"libx264-default", medium},
      {"libx264-fast", fast},
      {"libx264-fast_firstpass", FirstPass(1, 1, 3, 2)},
      {"libx264-faster", Head(1, P8, "hex", 4, 1, 3) +
                             "refs=2\ndirect-pred=1\ntrellis=1\nweightb=1\nmixed-refs=1\n"
                             "8x8dct=1\nfast-pskip=1\nwpredp=1\nrc-lookahead=20\n"},
      {"libx264-faster_firstpass", FirstPass(1, 1, 3, 2)},
      {"libx264-fastfirstpass", FirstPass(1, 1, 3, 2)},
      {"libx264-hq", Head(1, P8, "umh", 8, 2, 3) +
                         "refs=4\ndirect-pred=3\ntrellis=1\nweightb=1\nmixed-refs=1\n"
                         "8x8dct=1\nfast-pskip=1\nwpredp=2\n"},
      {"libx264-ipod320",
       "coder=0\nbf=0\nweightb=0\n8x8dct=0\nlevel=13\nmaxrate=768000\nbufsize=3000000\n"
       "wpredp=0\n"},
      {"libx264-ipod640",
       "coder=0\nbf=0\nrefs=1\nweightb=0\n8x8dct=0\nlevel=30\nmaxrate=10000000\n"
       "bufsize=10000000\nwpredp=0\n"},
      {"libx264-lossless_fast", Head(0, "+parti8x8+parti4x4", "hex", 3, 1, 0, 16, 0) +
                                    "refs=2\ndirect-pred=1\n8x8dct=1\n" + lossless},
      {"libx264-lossless_max", Head(1, PAll, "esa", 8, 1, 0, 16, 0) +
                                   "refs=16\ndirect-pred=1\nmixed-refs=1\n8x8dct=1\n" + lossless},
      {"libx264-lossless_medium", Head(1, "+parti8x8+parti4x4", "hex", 5, 1, 0, 16, 0) +
                                      "refs=2\ndirect-pred=1\n8x8dct=1\n" + lossless},
      {"libx264-lossless_slow", Head(1, PAll, "umh", 6, 1, 0, 16, 0) +
                                    "refs=3\ndirect-pred=1\nmixed-refs=1\n8x8dct=1\n" + lossless},
      {"libx264-lossless_slower", Head(1, PAll, "umh", 8, 1, 0, 16, 0) +
                                      "refs=4\ndirect-pred=1\nmixed-refs=1\n8x8dct=1\n" + lossless},
      {"libx264-lossless_ultrafast",
       Head(0, "none", "dia", 0, 1, 0, 16, 0) + "refs=1\ndirect-pred=1\n8x8dct=0\n" + lossless},
      {"libx264-main", "8x8dct=0\n"},
      {"libx264-max", Head(1, PAll, "tesa", 10, 2, 16, 24) +
                          "refs=16\ndirect-pred=3\ntrellis=2\nweightb=1\nmixed-refs=1\n"
                          "8x8dct=1\nfast-pskip=0\nwpredp=2\n"},
      {"libx264-medium", medium},
      {"libx264-medium_firstpass", FirstPass(1, 1, 3, 2)},
      {"libx264-normal", Head(1, P8, "hex", 6, 1, 3) +
                             "refs=2\ndirect-pred=3\ntrellis=0\nweightb=1\n8x8dct=1\n"
                             "fast-pskip=1\nwpredp=2\n"},
      {"libx264-placebo", Head(1, PAll, "tesa", 11, 2, 16, 24) +
                              "refs=16\ndirect-pred=3\ntrellis=2\nweightb=1\nmixed-refs=1\n"
                              "8x8dct=1\nfast-pskip=0\nwpredp=2\nrc-lookahead=60\n"},
      {"libx264-placebo_firstpass", FirstPass(1, 2, 16, 2)},
      {"libx264-slow", Head(1, P8, "umh", 8, 2, 3) +
                           "refs=5\ndirect-pred=3\ntrellis=1\nweightb=1\nmixed-refs=1\n"
                           "8x8dct=1\nfast-pskip=1\nwpredp=2\nrc-lookahead=50\n"},
      {"libx264-slow_firstpass", FirstPass(1, 2, 3, 2)},
      {"libx264-slower", Head(1, PAll, "umh", 9, 2, 3) +
                             "refs=8\ndirect-pred=3\ntrellis=2\nweightb=1\nmixed-refs=1\n"
                             "8x8dct=1\nfast-pskip=1\nwpredp=2\nrc-lookahead=60\n"},
      {"libx264-slower_firstpass", FirstPass(1, 2, 3, 2)},
      {"libx264-slowfirstpass", FirstPass(1, 2, 3, 2)},
      {"libx264-superfast", Head(1, "+parti8x8+parti4x4", "dia", 1, 1, 3) +
                                "refs=1\ndirect-pred=1\ntrellis=0\nweightb=1\nmixed-refs=0\n"
                                "8x8dct=1\nfast-pskip=1\nmbtree=0\nwpredp=0\nrc-lookahead=0\n"},
      {"libx264-superfast_firstpass", FirstPass(1, 1, 3, 1)},
      {"libx264-ultrafast", Head(0, "none", "dia", 0, 0, 0) +
                                "refs=1\ndirect-pred=1\ntrellis=0\nweightb=0\nmixed-refs=0\n"
                                "8x8dct=0\nfast-pskip=1\nmbtree=0\nwpredp=0\naq-mode=0\n"
                                "rc-lookahead=0\n"},
      {"libx264-ultrafast_firstpass", FirstPass(0, 0, 0, 0)},
      {"libx264-veryfast", Head(1, P8, "hex", 2, 1, 3) +
                               "refs=1\ndirect-pred=1\ntrellis=0\nweightb=1\nmixed-refs=0\n"
                               "8x8dct=1\nfast-pskip=1\nwpredp=0\nrc-lookahead=10\n"},
      {"libx264-veryfast_firstpass", FirstPass(1, 1, 3, 1)},
      {"libx264-veryslow", Head(1, PAll, "umh", 10, 2, 8, 24) +
                               "refs=16\ndirect-pred=3\ntrellis=2\nweightb=1\nmixed-refs=1\n"
                               "8x8dct=1\nfast-pskip=1\nwpredp=2\nrc-lookahead=60\n"},
      {"libx264-veryslow_firstpass", FirstPass(1, 2, 8, 2)},
      {"libx264-psp", psp},
      {"libx264-ps3",
       std::string(Portable) + "level=30\nmaxrate=3500000\nbufsize=4000000\nbt=256000\nsc_threshold=40\n"},
      {"libx264-ipod",
       "coder=0\nflags=+loop\nlevel=30\ncmp=+chroma\npartitions=+parti4x4+parti8x8+partp8x8\n"
       "me_method=umh\nsubq=7\nme_range=16\ng=250\nkeyint_min=25\nsc_threshold=40\n"
       "i_qfactor=0.71\nb_strategy=1\nqcomp=0.6\nqmin=10\nqmax=51\nqdiff=4\nrefs=1\n"
       "direct-pred=1\ntrellis=2\nb=1000000\nmaxrate=1250000\nbufsize=4000000\nbt=256000\n"
       "sc_threshold=40\n"},
      // What plays anywhere: the player's bit rates, at the level the pictures need.
      {"libx264-mp4", std::string(Portable) + playerRates},
  };
}

}  // namespace

// Built on the first call through a function-local static, which C++ initialises once, even with
// concurrent callers.
const std::vector<TOptionsPreset>& BuiltinPresets() {
  static const std::vector<TOptionsPreset> presets = MakePresets();
  return presets;
}

// A linear search that returns the first entry SameText matches, or nullptr when no entry matches.
const TOptionsPreset* FindBuiltinPreset(const std::string& AName) {
  for (const TOptionsPreset& p : BuiltinPresets())
    if (SameText(p.Name, AName)) return &p;
  return nullptr;
}

}  // namespace tovi
