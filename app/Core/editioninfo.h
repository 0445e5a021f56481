#pragma once

#include <QString>

namespace NRQ {
namespace Skovel {
namespace Core {

/// The names that differ between editions of the application: the company and
/// application names its folders are formed from, the display names and the
/// names of the standard folders. Stateless; construct one where it is needed.
class EditionInfo
{
public:
    EditionInfo() = default;

    QString companyName() const;
    QString applicationId() const;
    QString displayName() const;
    /// Title of every message box.
    QString productName() const;
    QString logsFolderName() const;
    QString certsFolderName() const;
    QString temporaryFilesFolderName() const;
    QString cacheFolderName() const;
    /// The edition firm's web site, with its trailing slash.
    QString webSiteAddress() const;
    /// The edition firm's page of legal terms.
    QString legalTermsAddress() const;
};

/// The build version text, made once.
const QString& applicationVersion();
/// The one-line copyright notice with the year of its first call.
const QString& copyrightText();

} // namespace Core
} // namespace Skovel
} // namespace NRQ
