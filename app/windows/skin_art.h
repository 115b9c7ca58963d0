// The application's pictures: read from the skin folder when there, otherwise drawn here (the
// same drawings make the shipped skin files, see tools/make_skin.cpp).
#pragma once

#include <QImage>
#include <string>
#include <vector>

namespace tovi {

// Every picture the windows ask for, by file name.
const std::vector<std::string>& SkinPictureNames();
// The drawn version of a picture; a null image for an unknown name.
QImage DrawSkinPicture(const std::string& AName);
// The skin file when it exists and loads, else the drawn version.
QImage SkinPicture(const std::string& AName);

}  // namespace tovi
