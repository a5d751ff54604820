/*
 * Lets the user set the radar unit's address by typing it or by deriving it from one of the
 * computer's network adapters. listAdapters fills the combo box and two string lists in step, so a
 * combo index also selects the address and mask that adapterChangedSlot shows. setIPAddressSlot
 * turns the shown adapter address into a proposal in the editable field. On Ok, accept checks that
 * field first, and only a passed check lets QDialog emit accepted, which makes slotAccepted put
 * the address into the host's settings.
 */
#include "ipsetupform.h"

#include "devicetesthost.h"
#include "scrolledform.h"
#include "settingsfile.h"
#include "settingsformkit.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QNetworkInterface>
#include <QPushButton>
#include <QVBoxLayout>

#include <exception>

namespace {

// Qt finds a translation by context, source text and comment together. Changing any of them makes
// the lookup miss, and the English source text is shown instead.
QString ipSetupText(const char *source, const char *comment = nullptr)
{
    return QCoreApplication::translate("IPSetupFormBase", source, comment);
}

const char kPlainSheet[] = "QLineEdit {font-size: 10pt; color:black; background-color:white; border-width: 1px; "
                           "border-style: solid; border-color: black}";

} // namespace

IPSetupForm::IPSetupForm(DeviceTestHost &host, QWidget *parent, Qt::WindowFlags flags)
    : QDialog(parent, flags), m_host(host)
{
    // An exception is logged and goes no further, so the opener still gets a dialog object, set up
    // only as far as the step that threw.
    try {
        buildForm();
        setWindowFlags(Qt::Dialog | Qt::WindowTitleHint);
        groupBox->setStyleSheet(paramdialog::groupBoxSheet());
        leAdapterIP->setStyleSheet(QLatin1String(kPlainSheet));
        leAdapterMask->setStyleSheet(QLatin1String(kPlainSheet));
        settingsform::setEditValidStyle(leIP, true);
        connect(this, &QDialog::accepted, this, &IPSetupForm::slotAccepted);
        connect(btSetIPAddress, &QPushButton::clicked, this, &IPSetupForm::setIPAddressSlot);
        // The stored address goes in before textChanged is connected, so loading it does not count
        // as an edit.
        leIP->setText(m_host.settings()->radarIp());
        // Any change of the text, typed or made by setIPAddressSlot, withdraws the last refusal;
        // the address is judged again at the next Ok.
        connect(leIP, &QLineEdit::textChanged, this, [this] {
            settingsform::setEditValidStyle(leIP, true);
            lbIPProblem->clear();
            lbIPProblem->hide();
        });
        // The list is filled before the signal is connected. The first item added to an empty
        // combo box becomes current at once, while its address and mask are not yet in the lists,
        // so the slot would show empty fields.
        listAdapters();
        connect(cbAdapters, &QComboBox::currentIndexChanged, this, &IPSetupForm::adapterChangedSlot);
        // Row 0 became current without the slot running, so its address and mask are copied here
        // by hand.
        if (cbAdapters->count() > 0) {
            leAdapterIP->setText(adapterAddresses.value(0));
            leAdapterMask->setText(adapterMasks.value(0));
        }
        // setIPAddressSlot needs a full adapter address: from an empty field it would propose just
        // "253".
        btSetIPAddress->setEnabled(cbAdapters->count() > 0);
    } catch (const std::exception &) {
        m_host.writeErrorLog(QStringLiteral("Exception in IPSetupForm constructor"));
    }
}

IPSetupForm::~IPSetupForm() = default;

void IPSetupForm::buildForm()
{
    setObjectName(QStringLiteral("IPSetupFormBase"));
    setWindowTitle(ipSetupText("Configure antenna's IP address", "Dialog caption"));
    QFont font = this->font();
    font.setPointSize(10);
    setFont(font);
    resize(455, 391);

    auto *top = new QVBoxLayout(this);
    groupBox = new QGroupBox(ipSetupText("Network adapters"), this);
    groupBox->setObjectName(QStringLiteral("groupBox"));
    groupBox->setAlignment(Qt::AlignHCenter);
    auto *grid = new QGridLayout(groupBox);
    grid->setContentsMargins(grid->contentsMargins().left(), 30, grid->contentsMargins().right(), grid->contentsMargins().bottom());
    cbAdapters = new QComboBox(groupBox);
    cbAdapters->setObjectName(QStringLiteral("cbAdapters"));
    grid->addWidget(cbAdapters, 0, 0, 1, 2);
    auto *label6 = new QLabel(ipSetupText("Adapter's IP address"), groupBox);
    label6->setObjectName(QStringLiteral("label_6"));
    auto *label7 = new QLabel(ipSetupText("Adapter's mask"), groupBox);
    label7->setObjectName(QStringLiteral("label_7"));
    leAdapterIP = new QLineEdit(groupBox);
    leAdapterIP->setObjectName(QStringLiteral("leAdapterIP"));
    leAdapterIP->setReadOnly(true);
    leAdapterIP->setToolTip(ipSetupText("IP address for the selected network adapter"));
    leAdapterMask = new QLineEdit(groupBox);
    leAdapterMask->setObjectName(QStringLiteral("leAdapterMask"));
    leAdapterMask->setReadOnly(true);
    leAdapterMask->setToolTip(ipSetupText("Network mask for the selected network adapter"));
    grid->addWidget(label6, 1, 0);
    grid->addWidget(leAdapterIP, 1, 1);
    grid->addWidget(label7, 2, 0);
    grid->addWidget(leAdapterMask, 2, 1);
    btSetIPAddress = new QPushButton(ipSetupText("Set antenna's IP by adapter"), groupBox);
    btSetIPAddress->setObjectName(QStringLiteral("btSetIPAddress"));
    btSetIPAddress->setToolTip(ipSetupText("Set antenna's IP according to the IP and mask of the selected network adapter"));
    // Push buttons in a QDialog are auto-default unless told otherwise, and Enter could then click
    // this one and replace the typed address.
    btSetIPAddress->setAutoDefault(false);
    btSetIPAddress->setEnabled(false);
    grid->addWidget(btSetIPAddress, 3, 0, 1, 2);
    top->addWidget(groupBox);

    auto *ipRow = new QHBoxLayout;
    auto *label11 = new QLabel(ipSetupText("Antenna's IP address"), this);
    label11->setObjectName(QStringLiteral("label_11"));
    leIP = new QLineEdit(this);
    leIP->setObjectName(QStringLiteral("leIP"));
    leIP->setInputMask(QStringLiteral("000.000.000.000;_"));
    leIP->setToolTip(ipSetupText("IP address of antenna", "IP address of antenna"));
    ipRow->addWidget(label11);
    ipRow->addWidget(leIP);
    top->addLayout(ipRow);
    lbIPProblem = new QLabel(this);
    lbIPProblem->setObjectName(QStringLiteral("lbIPProblem"));
    lbIPProblem->setWordWrap(true);
    lbIPProblem->setStyleSheet(QStringLiteral("QLabel { color: #b00000 }"));
    lbIPProblem->hide();
    top->addWidget(lbIPProblem);
    top->addStretch(1);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    settingsform::addOkCancelButtons(this, buttons, "IPSetupFormBase", btOk, btCancel);
    top->addLayout(buttons);
}

// Adds one row per IPv4 address, not per adapter: an adapter with two addresses appears twice
// under the same name, each row with its own address and mask.
void IPSetupForm::listAdapters()
{
    const auto interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface &adapter : interfaces) {
        // The loopback has a hardware address of zeros on Linux, so its flag decides.
        const auto flags = adapter.flags();
        if (!adapter.isValid() || adapter.hardwareAddress().isEmpty() || !(flags & QNetworkInterface::IsUp)
            || (flags & QNetworkInterface::IsLoopBack))
            continue;
        for (const QNetworkAddressEntry &entry : adapter.addressEntries()) {
            const QHostAddress ip = entry.ip();
            if (ip.isNull() || ip.protocol() != QAbstractSocket::IPv4Protocol)
                continue;
            // The combo box and both lists must grow together and in the same order, because the
            // combo index is used directly as the list index.
            cbAdapters->addItem(adapter.humanReadableName());
            adapterAddresses << ip.toString();
            adapterMasks << entry.netmask().toString();
        }
    }
}

// An index of -1, which a combo box reports when nothing is selected, gives empty strings from
// value() and so clears both fields.
void IPSetupForm::adapterChangedSlot(int index)
{
    leAdapterIP->setText(adapterAddresses.value(index));
    leAdapterMask->setText(adapterMasks.value(index));
}

void IPSetupForm::setIPAddressSlot()
{
    QStringList parts = leAdapterIP->text().split(QLatin1Char('.'));
    parts.removeLast();
    parts << QStringLiteral("253");
    leIP->setText(parts.join(QLatin1Char('.')));
}

// Returning without calling QDialog::accept keeps the dialog open and accepted unsent, so a
// refused address never reaches slotAccepted.
void IPSetupForm::accept()
{
    // The mask lets through groups above 255 and empty ones; the change-IP request would send
    // only their low eight bits and move the unit away from the stored address.
    if (const QString problem = settingsform::unitAddressProblem(leIP->text()); !problem.isEmpty()) {
        settingsform::setEditValidStyle(leIP, false);
        lbIPProblem->setText(problem);
        lbIPProblem->show();
        leIP->setFocus();
        return;
    }
    QDialog::accept();
}

void IPSetupForm::slotAccepted()
{
    // What is stored is the text isUnitAddress hands back through the pointer, not the raw field.
    // If the check fails, the setting keeps its former value.
    QString address;
    if (settingsform::isUnitAddress(leIP->text(), &address))
        m_host.settings()->setValue(QStringLiteral("RadarIP"), address);
}

// The Shift-key helper gets the key first; what it does not take goes to QDialog, which handles
// Return and Escape.
void IPSetupForm::keyPressEvent(QKeyEvent *event)
{
    if (paramdialog::passShiftKeyToParent(this, event))
        return;
    QDialog::keyPressEvent(event);
}
