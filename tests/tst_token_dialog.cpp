#include <QtTest>

class TestTokenDialog : public QObject
{
    Q_OBJECT
};

QTEST_MAIN(TestTokenDialog)
#include "tst_token_dialog.moc"
