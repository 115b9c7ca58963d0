# Writes the text file IN as the C string kShippedProfileIni into OUT.
file(READ ${IN} text HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${text}")
file(WRITE ${OUT} "namespace tovi {\nextern const char kShippedProfileIni[];\nconst char kShippedProfileIni[] = {${bytes}0};\n}\n")
