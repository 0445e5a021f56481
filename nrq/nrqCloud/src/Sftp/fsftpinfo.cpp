/*
 * Turns one line of a long-format listing into an entry. The constructor drives the work: parse()
 * takes fields off the front of the line from left to right, so each step relies on the ones
 * before it, and the full path is built only afterwards. A bad mode, size or name rejects the
 * line, while a bad date does not. A rejected line may leave some fields filled, so isValid() has
 * to be asked first.
 */
#include "Sftp/fsftpinfo.h"

#include <QFileDevice>
#include <QLocale>
#include <QRegularExpression>

#include <cmath>

namespace NRQ {
namespace Cloud {
namespace Api {

namespace {

const QChar Blank = QLatin1Char(' ');

// Takes the next blank-separated field off the front of rest.
QString takeField(QString& rest)
{
    int start = 0;
    while (start < rest.size() && rest.at(start) == Blank)
        ++start;
    const int end = rest.indexOf(Blank, start);
    if (end < 0) {
        const QString field = rest.mid(start).trimmed();
        // The whole rest was the field; nothing is left for the next one.
        rest = start < rest.size() ? QString() : rest;
        return field;
    }
    const QString field = rest.mid(start, end - start).trimmed();
    // The blank stays in front and is skipped by the next call: "  12 Jan" returns "12" and leaves
    // " Jan".
    rest = rest.mid(end);
    return field;
}

} // namespace

FSFtpInfo::FSFtpInfo() = default;

FSFtpInfo::FSFtpInfo(const QString& line, const QString& folderPath)
    : m_path(folderPath)
{
    m_valid = parse(line.trimmed());
    if (!m_path.endsWith(QLatin1Char('/')))
        m_path.append(QLatin1Char('/'));
    if (m_valid) {
        m_path.append(m_name);
        // The closing "/" lets a folder's path serve as the base of its own entries: "docs" in
        // "/in" becomes "/in/docs/".
        if (m_folder)
            m_path.append(QLatin1Char('/'));
    } else {
        m_path.clear();
    }
}

bool FSFtpInfo::isValid() const
{
    return m_valid;
}

bool FSFtpInfo::isLink() const
{
    return m_link;
}

bool FSFtpInfo::isFolder() const
{
    return m_folder;
}

quint64 FSFtpInfo::size() const
{
    return m_size;
}

const QString& FSFtpInfo::owner() const
{
    return m_owner;
}

const QString& FSFtpInfo::group() const
{
    return m_group;
}

const QString& FSFtpInfo::name() const
{
    return m_name;
}

const QString& FSFtpInfo::path() const
{
    return m_path;
}

const QDateTime& FSFtpInfo::lastModified() const
{
    return m_lastModified;
}

const int& FSFtpInfo::permissions() const
{
    return m_permissions;
}

bool FSFtpInfo::parse(const QString& line)
{
    if (line.isEmpty())
        return false;
    QString rest = line;
    QString mode = takeField(rest);
    if (!parsePerm(mode))
        return false;
    // The value is not kept, but the field must be taken off or it would be read as the owner.
    takeField(rest); // link count
    m_owner = takeField(rest);
    m_group = takeField(rest);
    if (!parseSize(takeField(rest)))
        return false;
    const QString month = takeField(rest);
    const QString day = takeField(rest);
    const QString timeOrYear = takeField(rest);
    // Joining with single blanks undoes column padding, so "Jan  5 2023" becomes "Jan 5 2023" and
    // fits the date format.
    parseModDate(month + Blank + day + Blank + timeOrYear);
    // The name is whatever is left, not one more field, so "my file.txt" keeps its blank.
    m_name = rest.trimmed();
    // A line that ends before its name names nothing.
    return !m_name.isEmpty() && m_name != QLatin1String(".") && m_name != QLatin1String("..");
}

bool FSFtpInfo::parsePerm(QString& mode)
{
    // This also turns away summary lines such as "total 12", whose first field has five
    // characters.
    if (mode.size() != 10)
        return false;
    const QChar type = mode.at(0);
    mode.remove(0, 1);
    m_folder = type == QLatin1Char('d');
    m_link = type == QLatin1Char('l');

    static const int Read[3] = {QFileDevice::ReadOwner, QFileDevice::ReadGroup, QFileDevice::ReadOther};
    static const int Write[3] = {QFileDevice::WriteOwner, QFileDevice::WriteGroup, QFileDevice::WriteOther};
    static const int Execute[3] = {QFileDevice::ExeOwner, QFileDevice::ExeGroup, QFileDevice::ExeOther};
    for (int i = 0; i < 9; ++i) {
        const QChar c = mode.at(i);
        // With the type character gone, positions 0-2 belong to the owner, 3-5 to the group and
        // 6-8 to others; an "x" at position 5 sets ExeGroup.
        const int triad = i / 3;
        if (c == QLatin1Char('r'))
            m_permissions |= Read[triad];
        else if (c == QLatin1Char('w'))
            m_permissions |= Write[triad];
        else if (c != QLatin1Char('-'))
            m_permissions |= Execute[triad];
    }
    return true;
}

bool FSFtpInfo::parseSize(const QString& field)
{
    QString text = field.trimmed();
    if (text.isEmpty())
        return false;
    double factor = 1;
    // A unit letter counts in powers of 1000: "1.5K" is 1500 bytes.
    switch (text.at(text.size() - 1).toLower().toLatin1()) {
    case 'k': factor = 1e3; break;
    case 'm': factor = 1e6; break;
    case 'g': factor = 1e9; break;
    case 't': factor = 1e12; break;
    default: break;
    }
    if (factor != 1) {
        static const QRegularExpression letters(QStringLiteral("[kKmMgGtT]"));
        text.remove(letters);
    }
    // The C locale expects a point, so "1,5M" is read as 1.5 and gives 1500000.
    text.replace(QLatin1Char(','), QLatin1Char('.'));
    bool ok = false;
    const double value = QLocale::c().toDouble(text, &ok);
    // The limit lies just under 2^64, about 1.845e19. Converting a negative, infinite or larger
    // value to quint64 would be undefined.
    if (!ok || !std::isfinite(value) || value < 0 || value * factor >= 1.8e19)
        return false;
    m_size = static_cast<quint64>(value * factor);
    return true;
}

bool FSFtpInfo::parseModDate(const QString& text)
{
    // The C locale reads English month names whatever language the system uses.
    const QLocale c = QLocale::c();
    // A colon means a time stands where the year would be, so the current local year is added
    // before parsing.
    if (text.contains(QLatin1Char(':'))) {
        const QString withYear = text + Blank + QString::number(QDate::currentDate().year());
        m_lastModified = c.toDateTime(withYear, QStringLiteral("MMM d hh:mm yyyy"));
    } else {
        m_lastModified = c.toDateTime(text, QStringLiteral("MMM d yyyy"));
    }
    return true;
}

} // namespace Api
} // namespace Cloud
} // namespace NRQ
