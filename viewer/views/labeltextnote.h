#pragma once

#include <QLabel>

class QLineEdit;

// The line under a label dialog's text field that names the characters a radargram file cannot
// store: label texts are kept in Windows-1251 there, and saving turns every other character into
// "?". Hidden while the text has none, so that the user sees it before accepting the label.
class LabelTextNote : public QLabel
{
    Q_OBJECT

public:
    LabelTextNote(QLineEdit *edit, QWidget *parent);

private:
    void textChanged(const QString &text);
};
