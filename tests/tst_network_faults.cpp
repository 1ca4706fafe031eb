#include <QtTest>

class TestNetworkFaults : public QObject
{
    Q_OBJECT
};

QTEST_MAIN(TestNetworkFaults)
#include "tst_network_faults.moc"
