#pragma once

#include <QNetworkReply>
#include <QObject>
#include <QPointer>
#include <QSharedPointer>
#include <QString>
#include <QStringList>

class QNetworkAccessManager;

namespace NRQ {
namespace Skovel {
namespace Core {
namespace Production {

/// The latest release of the product as the maker's product-information service tells
/// it: one GET of "<EndpointUpdate>api/products/<product id>/<alias>" answered with JSON,
/// read into the fields; finished() reports the end once per request. Runs on the
/// thread of the network manager it is given.
class SoftwareInformation : public QObject
{
    Q_OBJECT

public:
    enum State { Idle = 0, Requested = 1, Answered = 2, Failed = 3 };

    static QSharedPointer<SoftwareInformation> create();
    explicit SoftwareInformation(QObject* parent = nullptr);

    /// Sends the request; false when the manager is null (nothing changes then) or the
    /// configured address is refused (state 3 and finished() follow).
    bool update(const QSharedPointer<QNetworkAccessManager>& manager);
    /// Fills the fields from an answer; false when it is not JSON.
    bool parse(const QByteArray& content);
    /// Empties every text and the list; the state stays.
    void clear();

    /// Whether lastVersion is newer than the running version, by QVersionNumber order.
    static bool isNewerVersion(const QString& lastVersion, const QString& currentVersion);
    /// The request address for a base address.
    static QString requestAddress(const QString& endpoint);

    int state = Idle;
    QString errorMessage;
    QStringList releaseDescription;
    QString lastVersion;
    QString productPurchaseUrl;
    QString maintenancePurchaseUrl;
    QString downloadUrl;

signals:
    void finished();

public slots:
    void onError(QNetworkReply::NetworkError code);
    void onFinished();

private:
    QPointer<QNetworkReply> m_reply;
};

} // namespace Production
} // namespace Core
} // namespace Skovel
} // namespace NRQ
