#pragma once

#include <QImage>

class ProgramServices;
class RadargramDocument;

// Reads the JPEG picture of one photo label out of the radargram file the document was loaded
// from, through the document's photo members (ids, offsets and sizes inside the photo data,
// the data's position and size) and its kept-open file, which it opens again read-only when a
// save closed it. A null image on any failure, with the reason in the log; `openFailed` tells
// the caller that the file itself could not be opened, which the user should be shown.
//
// Offsets and sizes come from the file, so a picture must lie inside the photo data and be
// smaller than it before anything is read or allocated.
QImage readPhotoLabelImage(RadargramDocument &document, int id, ProgramServices &log, bool *openFailed = nullptr);
