// The stream dialog: which addresses pass the check, what reaches the caller, the TCP box.
#include <QtTest>

#include "CURLInputDlg.h"
#include "DialogUnits.h"
#include "MessageBox.h"

class TestCURLInputDlg : public QObject {
    Q_OBJECT

private:
    QStringList m_shown;

private slots:
    void init() {
        m_shown.clear();
        UiMessageBox::SetInterceptor([this](const QString& strText, QMessageBox::StandardButtons) {
            m_shown << strText;
            return QMessageBox::Ok;
        });
    }
    void cleanup() { UiMessageBox::SetInterceptor(nullptr); }

    void check_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QString>("handed");
        QTest::newRow("plain") << "rtsp://127.0.0.1:8554/live" << true
                               << "rtsp://127.0.0.1:8554/live";
        QTest::newRow("credentials")
            << "rtsp://admin:12345@10.0.0.2/ch1" << true << "rtsp://admin:12345@10.0.0.2/ch1";
        QTest::newRow("spaces around")
            << "   rtsp://127.0.0.1/live  " << true << "rtsp://127.0.0.1/live";
        QTest::newRow("tabs around")
            << "\trtsp://127.0.0.1/live\t" << true << "rtsp://127.0.0.1/live";
        QTest::newRow("capitals") << "RTSP://127.0.0.1/live" << false << "";
        QTest::newRow("mixed case") << "Rtsp://127.0.0.1/live" << false << "";
        QTest::newRow("other scheme") << "http://127.0.0.1/live" << false << "";
        QTest::newRow("scheme only, short") << "rtsp:/" << false << "";
        QTest::newRow("empty") << "" << false << "";
        QTest::newRow("blank") << "     " << false << "";
        QTest::newRow("space inside scheme") << "rtsp: //127.0.0.1" << false << "";
        QTest::newRow("scheme alone") << "rtsp://" << true << "rtsp://";
    }
    void check() {
        QFETCH(QString, typed);
        QFETCH(bool, accepted);
        QFETCH(QString, handed);
        CURLInputDlg dlg;
        dlg.AddressEdit()->setText(typed);
        dlg.accept();
        QCOMPARE(CURLInputDlg::IsRtspAddress(typed), accepted);
        if (accepted) {
            QCOMPARE(dlg.result(), int(QDialog::Accepted));
            QVERIFY(m_shown.isEmpty());
            QCOMPARE(dlg.m_strAddress, handed);
        } else {
            // Refused: the message, and the dialog stays open for correction.
            QCOMPARE(m_shown, QStringList{QStringLiteral("无效的RTSP地址!")});
            QCOMPARE(dlg.result(), int(QDialog::Rejected));
            QVERIFY(dlg.m_strAddress.isEmpty());
            // Corrected, it passes.
            dlg.AddressEdit()->setText(QStringLiteral("rtsp://127.0.0.1/ok"));
            dlg.accept();
            QCOMPARE(dlg.result(), int(QDialog::Accepted));
            QCOMPARE(dlg.m_strAddress, QStringLiteral("rtsp://127.0.0.1/ok"));
        }
    }

    void tcpChoice_data() {
        QTest::addColumn<bool>("ticked");
        QTest::newRow("udp") << false;
        QTest::newRow("tcp") << true;
    }
    void tcpChoice() {
        QFETCH(bool, ticked);
        CURLInputDlg dlg;
        QCOMPARE(dlg.m_bTcp, 0);
        QVERIFY(!dlg.TcpCheck()->isChecked());
        QCOMPARE(dlg.TcpCheck()->text(), QStringLiteral("TCP"));
        dlg.TcpCheck()->setChecked(ticked);
        dlg.AddressEdit()->setText(QStringLiteral("rtsp://127.0.0.1/a"));
        dlg.accept();
        QCOMPARE(dlg.m_bTcp, ticked ? 1 : 0);
    }

    void freshDialogRemembersNothing() {
        {
            CURLInputDlg dlg;
            dlg.AddressEdit()->setText(QStringLiteral("rtsp://127.0.0.1/a"));
            dlg.TcpCheck()->setChecked(true);
            dlg.accept();
        }
        CURLInputDlg dlg;
        QVERIFY(dlg.AddressEdit()->text().isEmpty());
        QVERIFY(!dlg.TcpCheck()->isChecked());
        QVERIFY(dlg.m_strAddress.isEmpty());
    }

    void cancelCloses() {
        CURLInputDlg dlg;
        dlg.AddressEdit()->setText(QStringLiteral("RTSP://bad"));
        dlg.reject();
        QCOMPARE(dlg.result(), int(QDialog::Rejected));
        QVERIFY(m_shown.isEmpty());
    }

    void templateGeometry() {
        CURLInputDlg dlg;
        QCOMPARE(dlg.windowTitle(), QStringLiteral("打开RTSP流"));
        QCOMPARE(dlg.size(), DialogUnits::ToPixels(QSize(233, 75)));
        QCOMPARE(dlg.AddressCombo()->geometry(), DialogUnits::ToPixels(14, 28, 213, 14));
    }

    void historyIsOfferedInAnEditableField() {
        CURLInputDlg dlg;
        const QStringList history{QStringLiteral("rtsp://127.0.0.1/new"),
                                  QStringLiteral("rtsp://127.0.0.1/old")};
        dlg.SetHistory(history);
        QCOMPARE(dlg.AddressCombo()->count(), 2);
        QCOMPARE(dlg.AddressCombo()->itemText(0), history[0]);
        // The field starts empty; choosing an entry fills it, and it can still be edited.
        QVERIFY(dlg.AddressEdit()->text().isEmpty());
        dlg.AddressCombo()->setCurrentIndex(1);
        QCOMPARE(dlg.AddressEdit()->text(), history[1]);
        dlg.AddressEdit()->setText(history[1] + QStringLiteral("2"));
        dlg.accept();
        QCOMPARE(dlg.m_strAddress, QStringLiteral("rtsp://127.0.0.1/old2"));
        QCOMPARE(dlg.AddressCombo()->count(), 2);
    }
};

QTEST_MAIN(TestCURLInputDlg)
#include "tst_curlinputdlg.moc"
