#pragma once

#include <QLabel>

class QLineEdit;

// The line under a label dialog's text field that says what a radargram file cannot store of
// the text: label texts are kept in Windows-1251 there, and saving turns every other character
// into "?"; and a text keeps at most LabelStore::kMaxTextLength characters, which the field
// holds to. A text cut at that length (typed on, pasted, or a longer one the label had from an
// import) is named as cut. Hidden while there is nothing to say, so that the user sees it before
// accepting the label.
class LabelTextNote : public QLabel
{
    Q_OBJECT

public:
    // Limits the field to the length a radargram file keeps.
    LabelTextNote(QLineEdit *edit, QWidget *parent);

    // Puts a label's text into the field, cut to the length kept.
    void setLabelText(const QString &text);

private:
    void textChanged(const QString &text);
    void inputCut();
    void showNote();

    QLineEdit *m_edit;
    // The field's text was cut at its length and is still that long.
    bool m_cut = false;
};
