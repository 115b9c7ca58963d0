/*
 * Each Init routine assigns a freshly value-initialised record, so every field returns to its
 * declared default.
 */
#include "engine/option_records.h"

namespace tovi {

void InitStreamInfo(TStreamInfo& AInfo) {
  AInfo = TStreamInfo{};
}
void InitInputOptions(TInputOptions& AOptions) {
  AOptions = TInputOptions{};
}
void InitOutputOptions(TOutputOptions& AOptions) {
  AOptions = TOutputOptions{};
}

}  // namespace tovi
