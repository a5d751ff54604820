#pragma once

#include "ui_subavsetupformbase.h"

#include <QDialog>

class QIntValidator;

// The two parameters of the running average subtraction: the window, in traces or in percent of
// the radargram's trace count (each edit converts into the other), and the accuracy. Ok, enabled
// only while all three edits hold a complete value, stores "SubAvWinSize" and "SubAvAccuracy".
class SubAvSetupForm : public QDialog, public Ui::SubAvSetupFormBase
{
    Q_OBJECT

public:
    SubAvSetupForm(int traceCount, QWidget *parent = nullptr,
                   Qt::WindowFlags flags = Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);

    static const char *const validStyle;
    static const char *const invalidStyle;

public slots:
    void slotAccepted();
    void winSizeChanged(const QString &text);
    void winSizePersChanged(const QString &text);
    void subAccChanged(const QString &text);
    void checkFilelds();

private:
    bool acceptable(QLineEdit *edit) const;

    int traceCount = 0;
    bool busy = false;
};
