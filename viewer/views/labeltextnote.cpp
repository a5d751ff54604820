#include "labeltextnote.h"

#include "cp1251.h"

#include <QLineEdit>

LabelTextNote::LabelTextNote(QLineEdit *edit, QWidget *parent)
    : QLabel(parent)
{
    setObjectName(QStringLiteral("lbUnstorable"));
    setWordWrap(true);
    setStyleSheet(QStringLiteral("color: red"));
    connect(edit, &QLineEdit::textChanged, this, &LabelTextNote::textChanged);
    textChanged(edit->text());
}

void LabelTextNote::textChanged(const QString &text)
{
    const QString characters = Cp1251::unencodable(text);
    setText(characters.isEmpty() ? QString()
                                 : tr("The radargram file cannot store %1: saving turns each of them into \"?\".")
                                       .arg(characters));
    setVisible(!characters.isEmpty());
}
