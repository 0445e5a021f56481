/*
 * Normalises the typed text in place, then matches the whole of it against two patterns, the
 * strict one first because a complete address fits the loose one as well.
 */
#include "GUI/Widgets/emailvalidator.h"

#include <QRegExp>

namespace NRQ {
namespace Skovel {
namespace GUI {

namespace {

const QRegExp completeAddress(QStringLiteral("[a-z0-9._%+-]+@[a-z0-9.-]+\\.[a-z]{2,4}"), Qt::CaseSensitive,
                              QRegExp::RegExp);
const QRegExp addressBeingTyped(QStringLiteral("[a-z0-9._%+-]*@?[a-z0-9.-]*\\.?[a-z]*"), Qt::CaseSensitive,
                                QRegExp::RegExp);

} // namespace

EmailValidator::EmailValidator(QObject* parent)
    : QValidator(parent)
{
}

QValidator::State EmailValidator::validate(QString& input, int& pos) const
{
    Q_UNUSED(pos)
    fixup(input);
    if (completeAddress.exactMatch(input))
        return Acceptable;
    if (addressBeingTyped.exactMatch(input))
        return Intermediate;
    return Invalid;
}

void EmailValidator::fixup(QString& input) const
{
    input = input.trimmed().toLower();
}

} // namespace GUI
} // namespace Skovel
} // namespace NRQ
