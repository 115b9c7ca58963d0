// Claiming output names so that two converters writing into one folder never pick the same one.
#pragma once

#include <functional>
#include <string>

namespace tovi {

// Creates APath as an empty file, failing when any file, folder or link of that name exists,
// or a living run writes that name under its hidden name (media/partial_output.h).
// 0 when this call created it, else the errno (EEXIST when the name is taken).
int ReserveOutputFile(const std::string& APath);

// Deletes a reserved file that was never written to. A file that has content, or is not a
// plain file, is left alone.
void ReleaseOutputFile(const std::string& APath);

// Reserves the first free name of ANameAt(0), ANameAt(1), ...; "" with AError set to the errno
// when a name fails for another reason than being taken (a folder without write permission).
std::string ReserveFirstFreeName(const std::function<std::string(int)>& ANameAt, int& AError);

}  // namespace tovi
