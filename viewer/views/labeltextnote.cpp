/*
 * Watches a label's text field and rebuilds its warning on each change. The change and rejection
 * signals and setLabelText all end in showNote, which works from the field's current text and the
 * m_cut mark.
 */
#include "labeltextnote.h"

#include "cp1251.h"
#include "labelstore.h"

#include <QLineEdit>

LabelTextNote::LabelTextNote(QLineEdit *edit, QWidget *parent)
    : QLabel(parent)
    , m_edit(edit)
{
    setObjectName(QStringLiteral("lbUnstorable"));
    setWordWrap(true);
    setStyleSheet(QStringLiteral("color: red"));
    edit->setMaxLength(LabelStore::kMaxTextLength);
    connect(edit, &QLineEdit::textChanged, this, &LabelTextNote::textChanged);
    // Typing past the length and a paste that does not fit are refused by the field.
    connect(edit, &QLineEdit::inputRejected, this, &LabelTextNote::inputCut);
    showNote();
}

void LabelTextNote::setLabelText(const QString &text)
{
    m_edit->setText(text);
    // Tests the text passed in, since the field already holds the shortened one. setText has
    // emitted its change signal by now, so the mark is set last.
    if (text.size() > m_edit->maxLength())
        inputCut();
}

void LabelTextNote::textChanged(const QString &text)
{
    // A cut text fills the field exactly, so its own change signal must leave the mark set; only a
    // shorter text clears it.
    if (text.size() < m_edit->maxLength())
        m_cut = false;
    showNote();
}

void LabelTextNote::inputCut()
{
    m_cut = true;
    showNote();
}

void LabelTextNote::showNote()
{
    QStringList lines;
    const QString characters = Cp1251::unencodable(m_edit->text());
    if (!characters.isEmpty())
        lines << tr("The radargram file cannot store %1: saving turns each of them into \"?\".").arg(characters);
    if (m_cut)
        lines << tr("The radargram file keeps %1 characters of a label text: the rest has been left out.")
                     .arg(m_edit->maxLength());
    setText(lines.join(QLatin1Char('\n')));
    setVisible(!lines.isEmpty());
}
