// File names in the "unicode:utf8:" form, for the libraries.
#pragma once

namespace tovi {

// Called each time the format library has been loaded. The libraries of this platform cannot
// take new protocols, so names in the "unicode:utf8:" form are opened through our own I/O
// context wherever the program hands a name to the libraries.
void RegisterUnicodeProtocol();

}  // namespace tovi
