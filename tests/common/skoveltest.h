#pragma once

// Support for the application's tests:
// - Home: a fresh home for the test process. HOME, XDG_CONFIG_HOME, XDG_RUNTIME_DIR and
//   TMPDIR point into a temporary folder made before the application object, so QSettings
//   and the application folders never touch the user's own; child processes inherit it.
// - SKOVEL_TEST_MAIN(Class) runs the test object under a QApplication in such a home;
//   SKOVEL_TEST_MAIN_WITH_CHILD(Class, function) also lets the test start itself again as
//   a child (runChild) that runs function(role) instead of the tests.
// - ModalAnswer: acts on the next modal dialog (a message box, a trust question) from a timer.

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QString>
#include <QTimer>
#include <QtTest>

#include <cstdlib>
#include <functional>
#include <unistd.h>

namespace SkovelTest {

class Home
{
public:
    Home()
    {
        QByteArray pattern = QByteArrayLiteral("/tmp/skovel-test-XXXXXX");
        if (::mkdtemp(pattern.data()) == nullptr) {
            std::perror("mkdtemp");
            std::abort();
        }
        m_root = QString::fromLocal8Bit(pattern);
        for (const char* sub : {"home", "home/.config", "tmp", "runtime"})
            QDir().mkpath(m_root + QLatin1Char('/') + QLatin1String(sub));
        QFile::setPermissions(m_root + QStringLiteral("/runtime"), QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                                       | QFileDevice::ExeOwner);
        qputenv("HOME", QFile::encodeName(home()));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(home() + QStringLiteral("/.config")));
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_root + QStringLiteral("/runtime")));
        qputenv("TMPDIR", QFile::encodeName(temp()));
    }

    ~Home()
    {
        if (!m_keep)
            QDir(m_root).removeRecursively();
    }

    /// A child keeps the folder of the parent that made it.
    void keep() { m_keep = true; }

    QString root() const { return m_root; }
    QString home() const { return m_root + QStringLiteral("/home"); }
    QString temp() const { return m_root + QStringLiteral("/tmp"); }
    /// The application's configuration folder in this home.
    QString config() const { return home() + QStringLiteral("/.Pellox/PelloxSkovel"); }
    /// The window-state file QSettings writes for this program.
    QString windowStateFile(const QString& program) const
    {
        return home() + QStringLiteral("/.config/Unknown Organization/%1.conf").arg(program);
    }

private:
    QString m_root;
    bool m_keep = false;
};

inline Home*& currentHome()
{
    static Home* home = nullptr;
    return home;
}

inline const char* childVariable()
{
    return "SKOVEL_TEST_CHILD";
}

/// Runs this test program again as a child with the role; its exit code, or -1 when it
/// did not end normally within the time. The child shares the test's home.
inline int runChild(const QString& role, const QStringList& arguments = QStringList(), int timeoutMs = 120000,
                    QByteArray* output = nullptr)
{
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(childVariable()), role);
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), arguments);
    if (!child.waitForStarted(10000))
        return -1;
    const bool ended = child.waitForFinished(timeoutMs);
    if (output)
        *output = child.readAll();
    if (!ended) {
        child.kill();
        child.waitForFinished(5000);
        return -1;
    }
    return child.exitStatus() == QProcess::NormalExit ? child.exitCode() : -1;
}

/// Acts on the next modal widget that appears: the action gets it and returns whether
/// it handled it (else it is asked again at the next tick).
class ModalAnswer : public QObject
{
public:
    using Action = std::function<bool(QWidget*)>;

    explicit ModalAnswer(Action action, int timeoutMs = 20000)
        : m_action(std::move(action))
    {
        m_clock.start();
        m_timer.setInterval(20);
        QObject::connect(&m_timer, &QTimer::timeout, this, [this, timeoutMs]() {
            QWidget* modal = QApplication::activeModalWidget();
            if (modal && m_action(modal)) {
                ++m_answered;
                m_timer.stop();
            } else if (m_clock.elapsed() > timeoutMs) {
                m_timer.stop();
            }
        });
        m_timer.start();
    }

    int answered() const { return m_answered; }

    /// Presses the standard button of the next message box and keeps its text and title.
    static Action pressButton(QMessageBox::StandardButton button, QString* text = nullptr, QString* title = nullptr)
    {
        return [button, text, title](QWidget* widget) {
            auto* box = qobject_cast<QMessageBox*>(widget);
            if (!box || !box->button(button))
                return false;
            if (text)
                *text = box->text();
            if (title)
                *title = box->windowTitle();
            box->button(button)->click();
            return true;
        };
    }

private:
    Action m_action;
    QTimer m_timer;
    QElapsedTimer m_clock;
    int m_answered = 0;
};

} // namespace SkovelTest

#define SKOVEL_TEST_MAIN_WITH_CHILD(TestObject, childFunction)                                           \
    int main(int argc, char* argv[])                                                                   \
    {                                                                                                  \
        const QByteArray role = qgetenv(SkovelTest::childVariable());                                  \
        if (!role.isEmpty()) {                                                                         \
            QApplication application(argc, argv);                                                      \
            return childFunction(QString::fromUtf8(role));                                             \
        }                                                                                              \
        SkovelTest::Home home;                                                                         \
        SkovelTest::currentHome() = &home;                                                             \
        int result = 0;                                                                                \
        {                                                                                              \
            QApplication application(argc, argv);                                                      \
            TestObject test;                                                                           \
            QTEST_SET_MAIN_SOURCE_PATH                                                                 \
            result = QTest::qExec(&test, argc, argv);                                                  \
        }                                                                                              \
        SkovelTest::currentHome() = nullptr;                                                           \
        return result;                                                                                 \
    }

#define SKOVEL_TEST_MAIN(TestObject)                                                                   \
    static int skovelNoChild(const QString&)                                                           \
    {                                                                                                  \
        return 2;                                                                                      \
    }                                                                                                  \
    SKOVEL_TEST_MAIN_WITH_CHILD(TestObject, skovelNoChild)
