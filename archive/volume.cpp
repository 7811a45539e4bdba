// Placeholder for the volume switch: no further volume can be opened yet.
#include "archive/volume.h"

bool OpenNextVolume(ArchiveReader& reader, UnpackStream* stream, char command) { return false; }
