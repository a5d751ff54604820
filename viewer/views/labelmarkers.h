#pragma once

#include <QIcon>
#include <QList>
#include <QRgb>

class QComboBox;
class QWidget;

// Pictures shared by the label dialogs and the labels table.
namespace LabelMarkers {

// The six local-object markers, ":Images_VX_Viewer/LO_1.png" to "LO_6.png"; icon i is type i + 1.
QList<QIcon> icons();
// Fills a marker box with the six markers and empty texts.
void fill(QComboBox *box);
// A 20 x 20 icon filled with the colour.
QIcon colorIcon(QRgb colour);

// The standard colour dialog on the current colour; a valid choice (made opaque) goes into
// `colour`. False when cancelled.
bool chooseColour(QWidget *parent, const QString &title, QRgb *colour);

// The style sheets of a checked input field.
extern const char *const kValidStyle;
extern const char *const kInvalidStyle;

} // namespace LabelMarkers
