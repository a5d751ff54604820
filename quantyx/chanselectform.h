#pragma once

#include <QDialog>

class QGroupBox;
class QPushButton;
class QRadioButton;

// Asks which channel of a two-channel radargram to load.
class ChanSelectForm : public QDialog
{
    Q_OBJECT
public:
    explicit ChanSelectForm(QWidget *parent = nullptr);

    // 1 or 2.
    int selectedChannel() const;

    QGroupBox *groupBox = nullptr;
    QRadioButton *rbChannel1 = nullptr;
    QRadioButton *rbChannel2 = nullptr;
    QPushButton *btOk = nullptr;
    QPushButton *btCancel = nullptr;
};
