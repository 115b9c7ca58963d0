// How the automatic mapping ranks the streams of an input, and which streams belong together.
#pragma once

#include "media/ff_headers.h"

namespace tovi {

// The preference of the automatic mapping among the streams of one type: the library's best
// stream of the file first, then the most frames a second.
double StreamPreference(const AVFormatContext* AContext, int AStream);

// True when one program of the file holds both streams.
bool SameProgram(const AVFormatContext* AContext, int AStream, int AOther);

// The stream of AType that the automatic mapping takes from this file alone: the preferred
// one that is not discarded, and among those, when AAnchor (a stream of the file, or -1) is in
// a program that has one, a stream of that program, so that picture and sound come from one
// program. -1 when every stream of the type is discarded.
int ChosenStream(const AVFormatContext* AContext, AVMediaType AType, int AAnchor);

}  // namespace tovi
