// The antenna network set-up over adapters made for the test inside a private network
// namespace: which adapters are offered, the address proposed from one, and Cancel.
#include "settingsdialogkit.h"

#include "ipsetupform.h"
#include "privatenetwork.h"

#include <QComboBox>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QtTest>

namespace {

bool ip(const QString &arguments)
{
    QProcess process;
    process.start(QStringLiteral("ip"), arguments.split(QLatin1Char(' ')));
    return process.waitForFinished(10000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

} // namespace

class TestIPSetupForm : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void adaptersUpWithIPv4();
    void proposal_data();
    void proposal();
    void cancelKeepsAddress();
};

void TestIPSetupForm::initTestCase()
{
    // Bridges without ports stand in for network adapters: they have a hardware address and are
    // up once set so.
    for (const char *command : {"link add vxup type bridge", "addr add 192.168.0.15/24 dev vxup", "link set vxup up",
                                "link add vxdown type bridge", "addr add 10.1.1.1/8 dev vxdown",
                                "link add vxsix type bridge", "addr add fd00::5/64 dev vxsix", "link set vxsix up",
                                "link add vxtwo type bridge", "addr add 10.0.0.5/8 dev vxtwo",
                                "addr add 172.16.1.9/16 dev vxtwo", "link set vxtwo up"})
        QVERIFY2(ip(QLatin1String(command)), command);
}

void TestIPSetupForm::adaptersUpWithIPv4()
{
    SettingsRig rig;
    IPSetupForm dialog(rig.host);
    QStringList listed;
    for (int i = 0; i < dialog.cbAdapters->count(); ++i)
        listed << dialog.cbAdapters->itemText(i) + QLatin1Char(' ') + dialog.adapterAddresses.value(i) + QLatin1Char('/')
                      + dialog.adapterMasks.value(i);
    listed.sort();
    QCOMPARE(listed, (QStringList{"vxtwo 10.0.0.5/255.0.0.0", "vxtwo 172.16.1.9/255.255.0.0",
                                  "vxup 192.168.0.15/255.255.255.0"}));
    QVERIFY(dialog.btSetIPAddress->isEnabled());
    QCOMPARE(dialog.leAdapterIP->text(), dialog.adapterAddresses.value(0));
    QCOMPARE(dialog.leAdapterMask->text(), dialog.adapterMasks.value(0));
}

void TestIPSetupForm::proposal_data()
{
    QTest::addColumn<QString>("adapter");
    QTest::addColumn<QString>("mask");
    QTest::addColumn<QString>("proposed");
    QTest::newRow("192.168.0.15") << "192.168.0.15" << "255.255.255.0" << "192.168.0.253";
    // The mask is shown, not used: the first three groups come from the adapter.
    QTest::newRow("10.0.0.5 in a /8") << "10.0.0.5" << "255.0.0.0" << "10.0.0.253";
}

void TestIPSetupForm::proposal()
{
    QFETCH(QString, adapter);
    QFETCH(QString, mask);
    QFETCH(QString, proposed);
    SettingsRig rig;
    IPSetupForm dialog(rig.host);
    const int index = int(dialog.adapterAddresses.indexOf(adapter));
    QVERIFY(index >= 0);
    dialog.cbAdapters->setCurrentIndex(index == 0 ? 1 : 0);
    dialog.cbAdapters->setCurrentIndex(index);
    QCOMPARE(dialog.leAdapterIP->text(), adapter);
    QCOMPARE(dialog.leAdapterMask->text(), mask);
    dialog.btSetIPAddress->click();
    QCOMPARE(dialog.leIP->text(), proposed);
    dialog.btOk->click();
    QCOMPARE(rig.host.value("RadarIP"), proposed);
}

void TestIPSetupForm::cancelKeepsAddress()
{
    SettingsRig rig;
    IPSetupForm dialog(rig.host);
    dialog.btSetIPAddress->click();
    QVERIFY(dialog.leIP->text().endsWith(QLatin1String(".253")));
    dialog.btCancel->click();
    QCOMPARE(rig.host.value("RadarIP"), QStringLiteral("10.0.0.200"));
}

int main(int argc, char **argv)
{
    if (const int end = enterPrivateNetwork(argc, argv, PrivateNetwork::Required); end >= 0)
        return end;
    QApplication app(argc, argv);
    TestIPSetupForm tests;
    return QTest::qExec(&tests, argc, argv);
}

#include "tst_ipsetupform.moc"
