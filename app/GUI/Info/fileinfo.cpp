/*
 * Presents a local file or folder, either by opening its parent folder on the desktop or by
 * listing its properties in a dialog. show picks between the two, and propertiesWindow fills the
 * dialog's labels through the small text helpers. The labels hold their own texts, so the window
 * does not depend on the FileInfo object once built.
 */
#include "GUI/Info/fileinfo.h"

#include "GUI/Delegates/sizedelegate.h"

#include <QApplication>
#include <QDateTime>
#include <QDesktopServices>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLocale>
#include <QUrl>
#include <QVBoxLayout>

namespace NRQ {
namespace Skovel {
namespace GUI {
namespace Info {

namespace {

QString permissionsText(QFile::Permissions permissions)
{
    // The order follows the rwx triplets, so i % 3 picks the letter: read and write for the owner
    // plus read for group and others gives "rw-r--r--".
    const QFile::Permission bits[] = {QFile::ReadOwner, QFile::WriteOwner, QFile::ExeOwner,
                                      QFile::ReadGroup, QFile::WriteGroup, QFile::ExeGroup,
                                      QFile::ReadOther, QFile::WriteOther, QFile::ExeOther};
    const char letters[] = {'r', 'w', 'x'};
    QString text;
    for (int i = 0; i < 9; ++i)
        text.append(permissions.testFlag(bits[i]) ? QLatin1Char(letters[i % 3]) : QLatin1Char('-'));
    return text;
}

QString kindText(const QFileInfo& info)
{
    // Tested first because isDir follows a link, and a link to a folder would be reported as a
    // folder.
    if (info.isSymLink())
        return QObject::tr("Symbolic link");
    if (info.isDir())
        return QObject::tr("Folder");
    return info.suffix().isEmpty() ? QObject::tr("File") : info.suffix();
}

QString dateText(const QDateTime& time)
{
    return time.isValid() ? QLocale::system().toString(time.toLocalTime(), QLocale::ShortFormat) : QString();
}

// The label has no parent yet; it gets the window as parent when the form joins the window's
// layout.
QLabel* value(const QString& text)
{
    auto* label = new QLabel(text);
    // Names are the user's own: never read as rich text.
    label->setTextFormat(Qt::PlainText);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

} // namespace

FileInfo::FileInfo(const QFileInfo& info, QObject* parent)
    : QObject(parent)
    , m_info(info)
{
}

void FileInfo::show(bool reveal)
{
    if (reveal) {
        QDesktopServices::openUrl(QUrl::fromLocalFile(m_info.absolutePath()));
        return;
    }
    QDialog* window = propertiesWindow(QApplication::activeWindow());
    // No pointer to the window is kept after show returns, so it has to delete itself.
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->show();
}

QDialog* FileInfo::propertiesWindow(QWidget* parent) const
{
    auto* window = new QDialog(parent);
    window->setObjectName(QStringLiteral("fileInfoWindow"));
    window->setWindowTitle(tr("%1 Info").arg(m_info.fileName()));
    auto* layout = new QVBoxLayout(window);
    auto* form = new QFormLayout;
    // QFileInfo caches what it reads. The method is const, so a copy is refreshed and the rows
    // show the present state.
    QFileInfo info = m_info;
    info.refresh();
    form->addRow(tr("Name:"), value(info.fileName()));
    form->addRow(tr("Kind:"), value(kindText(info)));
    form->addRow(tr("Where:"), value(info.absolutePath()));
    // Folders get no size row. Kind 1 tells sizeText to format a byte count instead of returning
    // "--".
    if (!info.isDir())
        form->addRow(tr("Size:"), value(Delegates::SizeDelegate::sizeText(1, static_cast<double>(info.size()))));
    form->addRow(tr("Created:"), value(dateText(info.birthTime())));
    form->addRow(tr("Modified:"), value(dateText(info.lastModified())));
    form->addRow(tr("Owner:"), value(info.owner()));
    form->addRow(tr("Permissions:"), value(permissionsText(info.permissions())));
    if (info.isSymLink())
        form->addRow(tr("Original:"), value(info.symLinkTarget()));
    layout->addLayout(form);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, window);
    QObject::connect(buttons, &QDialogButtonBox::rejected, window, &QDialog::reject);
    layout->addWidget(buttons);
    return window;
}

} // namespace Info
} // namespace GUI
} // namespace Skovel
} // namespace NRQ
