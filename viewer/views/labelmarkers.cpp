/*
 * Gives the label dialogs and the labels table their shared marker icons, colour icons, colour
 * choice and field styles, holding no state of its own.
 */
#include "labelmarkers.h"

#include <QColor>
#include <QColorDialog>
#include <QComboBox>
#include <QPixmap>

namespace LabelMarkers {

const char *const kValidStyle = "QLineEdit {color:black; background-color:white; border-width: 1px; border-style: "
                                "solid; border-color: black}QLineEdit:focus {background-color:rgba(0, 255, 0, 25%)}";
const char *const kInvalidStyle = "QLineEdit {color:black; background-color:yellow; border-width: 1px; border-style: "
                                  "solid; border-color: black}";

QList<QIcon> icons()
{
    QList<QIcon> list;
    for (int i = 1; i <= 6; ++i)
        list.append(QIcon(QStringLiteral(":Images_VX_Viewer/LO_%1.png").arg(i)));
    return list;
}

// Entries go in icon order, so a marker's type is its box index plus 1, which the dialogs rely on
// both ways.
void fill(QComboBox *box)
{
    for (const QIcon &icon : icons())
        box->addItem(icon, QString());
}

QIcon colorIcon(QRgb colour)
{
    QPixmap pixmap(20, 20);
    pixmap.fill(QColor::fromRgb(colour));
    return QIcon(pixmap);
}

bool chooseColour(QWidget *parent, const QString &title, QRgb *colour)
{
    // A cancelled dialog returns an invalid colour, and the caller's value stays untouched.
    const QColor chosen = QColorDialog::getColor(QColor::fromRgb(*colour), parent, title);
    if (!chosen.isValid())
        return false;
    *colour = chosen.rgb() | 0xFF000000u;
    return true;
}

} // namespace LabelMarkers
