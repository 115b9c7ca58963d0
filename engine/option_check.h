// Option lines checked before anything is converted.
#pragma once

#include <string>
#include <vector>

#include "media/ff_headers.h"

namespace tovi {

// Why an encoder cannot take a sample rate that was asked for, naming the option; "" when it
// can. A rate between two it lists is bent to the closest (and one above the highest to the
// highest); below the lowest there is nothing to bend to.
std::string SampleRateRefusal(const AVCodec* AEncoder, int ARate);

// Each NAME=VALUE line as a task takes it, the input lines and the output lines each on a task
// of their own: "" when every value is taken, else "NAME=VALUE: why" for the first that does
// not parse for its option, or an output sample rate the audio encoder cannot take. The
// encoder is the one the output lines name, else the default of the container (the lines'
// "f", else guessed from AOutputName; "" leaves the encoder unchecked). Needs the engine's
// libraries.
std::string RefusedOptionLine(const std::vector<std::string>& AInputLines,
                              const std::vector<std::string>& AOutputLines,
                              const std::string& AOutputName);

}  // namespace tovi
