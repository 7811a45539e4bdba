// Volume names: the name of the volume that follows a given one.
#pragma once

// Rewrites name (a buffer of kNameSize bytes) in place into the name of the next volume.
// Without an extension ".zop" is added; an empty, "exe" or "sfx" extension becomes "zop".
// Old numbering counts the extension (name.zop -> name.z00 -> name.z01, name.999 ->
// name.A00); new numbering counts the number in the file-name part (name.part9.zop ->
// name.part10.zop). Returns false, leaving name unusable, when no next name exists: new
// numbering without a digit in the file-name part, or a name that would not fit.
bool MakeNextVolumeName(char* name, bool oldNumbering);
