// Reveal and properties of a local item: reveal hands the folder that holds the item to
// the desktop as a file URL (recorded here), properties show plain, read-only texts.

#include "GUI/Info/fileinfo.h"

#include "skoveltest.h"

#include <QDesktopServices>
#include <QDialog>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QUrl>
#include <QtTest>

#include <memory>

using NRQ::Skovel::GUI::Info::FileInfo;

// Tests the two ways of showing a local item: handing its folder to the desktop, and a properties
// window. The object registers itself as the desktop's handler for file URLs, so a reveal ends up
// in m_urls and no file manager starts. Items are created in temporary folders that vanish at the
// end of each test, and window contents are judged by collecting the label texts.
class TestFileInfo : public QObject
{
    Q_OBJECT

public slots:
    // QDesktopServices calls this by name, so it has to be a slot. It sits among the public slots
    // because QtTest takes the private ones as test functions.
    void open(const QUrl& url) { m_urls << url; }

private:
    QList<QUrl> m_urls;

    static QStringList texts(QDialog* window)
    {
        QStringList out;
        for (QLabel* label : window->findChildren<QLabel*>())
            out << label->text();
        return out;
    }

private slots:
    void init()
    {
        m_urls.clear();
        // The handler is registered for the whole process, which is why cleanup has to remove it
        // again.
        QDesktopServices::setUrlHandler("file", this, "open");
    }

    void cleanup() { QDesktopServices::unsetUrlHandler("file"); }

    void revealOpensTheFolderThatHoldsTheItem()
    {
        QTemporaryDir folder;
        const QString path = folder.path() + "/with space & <b>.txt";
        QFile(path).open(QIODevice::WriteOnly);
        FileInfo(QFileInfo(path)).show(true);
        QCOMPARE(m_urls, (QList<QUrl>{QUrl::fromLocalFile(folder.path())}));
    }

    void propertiesArePlainAndReadOnly()
    {
        QTemporaryDir folder;
        // The name looks like markup on purpose. A label that detects its format itself could
        // render it as bold text, hence the check for PlainText further down.
        const QString path = folder.path() + "/<b>bold<b> & co.txt";
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("12345");
        // Closing flushes the buffer, so the size read from disk is the full 5 bytes.
        file.close();
        // Built without a parent, the window belongs to the caller, and the unique_ptr deletes it.
        std::unique_ptr<QDialog> window(FileInfo(QFileInfo(path)).propertiesWindow(nullptr));
        const QStringList shown = texts(window.get());
        QVERIFY(shown.contains("<b>bold<b> & co.txt"));
        QVERIFY(shown.contains("5 bytes"));
        QVERIFY(shown.contains(folder.path()));
        // The permissions of a new file depend on the umask, so either the private form or exactly
        // one label starting with an owner triple such as rw- is accepted.
        QVERIFY(shown.contains("rw-------") || shown.filter(QRegularExpression("^r[w-][x-]")).size() == 1);
        for (QLabel* label : window->findChildren<QLabel*>()) {
            if (label->text() == "<b>bold<b> & co.txt")
                QCOMPARE(label->textFormat(), Qt::PlainText);
        }
        QVERIFY(window->findChildren<QLineEdit*>().isEmpty());
        QVERIFY(m_urls.isEmpty());
    }

    void aFolderShowsNoSize()
    {
        QTemporaryDir folder;
        std::unique_ptr<QDialog> window(FileInfo(QFileInfo(folder.path())).propertiesWindow(nullptr));
        const QStringList shown = texts(window.get());
        QVERIFY(shown.contains("Folder"));
        QVERIFY(!shown.contains("Size:"));
    }

    void showWithoutRevealOpensOneWindow()
    {
        QTemporaryDir folder;
        FileInfo(QFileInfo(folder.path())).show(false);
        int windows = 0;
        // The FileInfo was a temporary and is already gone, so the window must live on without it.
        // The test holds no pointer and finds the window by object name.
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (top->objectName() == "fileInfoWindow" && top->isVisible()) {
                ++windows;
                top->close();
            }
        }
        QCOMPARE(windows, 1);
    }
};

SKOVEL_TEST_MAIN(TestFileInfo)
#include "tst_fileinfo.moc"
