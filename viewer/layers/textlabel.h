#pragma once

#include <QString>
#include <QtGlobal>

// A text label of the radargram. Object type 0 is a plain label; 1 to 6 make it a local object
// shown with the marker of that number. yPos 0 means "no depth"; with two channels an odd yPos
// belongs to the first channel and an even one to the second.
struct TextLabel
{
    qint32 id = 0;
    qint32 trace = 0;
    quint32 colour = 0; // QRgb 0xAARRGGBB
    QString text;
    qint32 yPos = 0;
    quint8 objectType = 0;

    bool isLocalObject() const { return objectType != 0; }
};
