/*
 * Builds a dialog that lays out a certificate's fields as a grid, folded away at first behind a
 * button. contentRows() turns the certificate into typed rows, buildContent() makes widgets of
 * them once, in the constructor, and expandContent() only shows or hides the result. Derived
 * dialogs add to the layout and the buttons made here. The fixed texts are shared by all
 * instances.
 */
#include "GUI/sslcertificatedialogbase.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDialogButtonBox>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace NRQ {
namespace Skovel {
namespace GUI {

namespace {

// Looks the text up in the context "QObject", not in that of the class, so translations must be
// filed there; without one the source text comes back.
QString qobjectTr(const char* text)
{
    return QCoreApplication::translate("QObject", text);
}

// A certificate may carry a field several times: "A" and "B" give "A B", and an absent field gives
// the placeholder.
QString names(const QStringList& entries)
{
    return entries.isEmpty() ? SslCertificateDialogBase::noValueText() : entries.join(QLatin1Char(' '));
}

// One point below the application's default font. The weight is on the scale where 50 is normal
// and 75 is bold.
QFont smallerFont(int weight)
{
    QFont font;
    font.setPointSize(font.pointSize() - 1);
    font.setWeight(weight);
    return font;
}

// Changes a copy of the widget's own palette, so its other colours stay as they are.
void setTextColour(QWidget* widget, const QColor& colour)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, colour);
    palette.setColor(QPalette::Text, colour);
    widget->setPalette(palette);
}

} // namespace

// Translated on the first call and then kept, as are the texts below: a translator has to be
// installed before that, and a later change of language does not reach them.
const QString& SslCertificateDialogBase::noValueText()
{
    static const QString text = qobjectTr("no value specified");
    return text;
}

const QString& SslCertificateDialogBase::showText()
{
    static const QString text = qobjectTr("Show Certificate");
    return text;
}

const QString& SslCertificateDialogBase::hideText()
{
    static const QString text = qobjectTr("Hide Certificate");
    return text;
}

const QString& SslCertificateDialogBase::certificateText()
{
    static const QString text = qobjectTr("Certificate");
    return text;
}

const QString& SslCertificateDialogBase::trustQuestionText()
{
    static const QString text = qobjectTr("Trust the following certificate:");
    return text;
}

const QString& SslCertificateDialogBase::trustInformationText()
{
    static const QString text = qobjectTr("Given certificate has been marked as reliable. You will not be asked to "
                                   "trust this certificate again in the future.");
    return text;
}

// Each byte gives two hexadecimal digits, so the steps of two come out even: the bytes 0A FF
// become "0AFF", then "0A FF". An empty digest gives an empty string.
QString SslCertificateDialogBase::fingerprint(const QByteArray& digest)
{
    const QByteArray hex = digest.toHex().toUpper();
    QStringList pairs;
    for (int i = 0; i < hex.size(); i += 2)
        pairs << QString::fromLatin1(hex.mid(i, 2));
    return pairs.join(QLatin1Char(' '));
}

// Section headers leave the value empty because buildContent() draws a line in its place. The
// validity dates follow the system's locale and its short format.
QVector<SslCertificateDialogBase::ContentData> SslCertificateDialogBase::contentRows(
    const QSslCertificate& c)
{
    const auto date = [](const QDateTime& time) { return QLocale::system().toString(time, QLocale::ShortFormat); };
    return {
        {1, qobjectTr("Subject Name"), QString()},
        {2, qobjectTr("Common Name (CN)"), names(c.subjectInfo(QSslCertificate::CommonName))},
        {2, qobjectTr("Organization (O)"), names(c.subjectInfo(QSslCertificate::Organization))},
        {2, qobjectTr("Organizational Unit (OU)"), names(c.subjectInfo(QSslCertificate::OrganizationalUnitName))},
        {0, QString(), QString()},
        {1, qobjectTr("Issue Name"), QString()},
        {2, qobjectTr("Common Name (CN)"), names(c.issuerInfo(QSslCertificate::CommonName))},
        {2, qobjectTr("Organization (O)"), names(c.issuerInfo(QSslCertificate::Organization))},
        {2, qobjectTr("Organizational Unit (OU)"), names(c.issuerInfo(QSslCertificate::OrganizationalUnitName))},
        {0, QString(), QString()},
        {2, qobjectTr("Not Valid Before"), date(c.effectiveDate())},
        {2, qobjectTr("Not Valid After"), date(c.expiryDate())},
        {0, QString(), QString()},
        {2, qobjectTr("SHA-256"), fingerprint(c.digest(QCryptographicHash::Sha256))},
        {2, qobjectTr("SHA-1"), fingerprint(c.digest(QCryptographicHash::Sha1))},
    };
}

// m_certificate is set in the initializer list because buildContent() reads it.
SslCertificateDialogBase::SslCertificateDialogBase(const QSslCertificate& certificate, QWidget* parent)
    : QDialog(parent)
    , m_certificate(certificate)
{
    const QStringList commonNames = certificate.subjectInfo(QSslCertificate::CommonName);
    // value(0) yields an empty string if there is no common name, where an index would be out of
    // range.
    setWindowTitle(QStringLiteral("%1: %2").arg(certificateText(), commonNames.value(0)));
    setWindowFlags(windowFlags() | Qt::Sheet);

    auto* layout = new QVBoxLayout(this);
    m_content = buildContent();
    m_content->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // Matches the initial m_detailsHidden, which expandContent() flips.
    m_content->hide();
    layout->addWidget(m_content);

    m_buttonBox = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    m_expandButton = new QPushButton(showText(), m_buttonBox);
    // The help role neither accepts nor rejects, so a click leaves the dialog open.
    m_buttonBox->addButton(m_expandButton, QDialogButtonBox::HelpRole);
    connect(m_expandButton, &QPushButton::clicked, this, &SslCertificateDialogBase::expandContent);
    connect(m_buttonBox, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(m_buttonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(m_buttonBox);
}

SslCertificateDialogBase::~SslCertificateDialogBase() = default;

// The widgets are created without a parent; the layouts and the scroll area take them over. The
// returned scroll area gets its parent when the constructor adds it to the layout.
QWidget* SslCertificateDialogBase::buildContent()
{
    auto* grid = new QGridLayout;
    grid->setContentsMargins(9, 9, 9, 9);
    grid->setVerticalSpacing(0);
    grid->setColumnStretch(1, 10);

    int row = 0;
    for (const ContentData& data : contentRows(m_certificate)) {
        if (data.kind == 0) {
            // A blank label keeps the row as high as a line of small text would roughly be; an
            // empty grid row would collapse, as the vertical spacing is 0.
            grid->addWidget(new QLabel(QStringLiteral(" ")), row++, 0);
            continue;
        }
        auto* label = new QLabel(data.label);
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        label->setFont(smallerFont(75));
        setTextColour(label, data.kind == 1 ? Qt::lightGray : Qt::gray);
        grid->addWidget(label, row, 0);
        if (data.kind == 1) {
            auto* line = new QFrame;
            line->setFrameShape(QFrame::HLine);
            line->setLineWidth(0);
            line->setMidLineWidth(0);
            setTextColour(line, Qt::lightGray);
            grid->addWidget(line, row, 1);
        } else {
            auto* value = new QLabel(data.value);
            value->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
            value->setFont(smallerFont(QFont::Normal));
            value->setWordWrap(true);
            value->setTextInteractionFlags(Qt::TextSelectableByMouse);
            // Certificate fields come from the server: never rich text.
            value->setTextFormat(Qt::PlainText);
            grid->addWidget(value, row, 1);
        }
        ++row;
    }

    auto* inner = new QWidget;
    auto* column = new QVBoxLayout(inner);
    column->setSpacing(10);
    column->setContentsMargins(0, 10, 0, 10);
    column->addLayout(grid);

    auto* scroll = new QScrollArea;
    scroll->setFrameStyle(QFrame::StyledPanel | QFrame::Plain);
    scroll->setWidgetResizable(true);
    scroll->setWidget(inner);
    QPalette palette = scroll->palette();
    // Paints the area in the colour of input fields. All three groups are set so that it stays the
    // same when the window loses focus or is disabled.
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        palette.setColor(group, QPalette::Window, palette.color(group, QPalette::Base));
    scroll->setPalette(palette);
    scroll->setAutoFillBackground(true);
    // The inner widget covers the viewport, so it needs the same background.
    inner->setPalette(palette);
    inner->setAutoFillBackground(true);
    return scroll;
}

void SslCertificateDialogBase::expandContent()
{
    m_detailsHidden = !m_detailsHidden;
    m_content->setVisible(!m_detailsHidden);
    // The size hint leaves out hidden content, so it is read after the visibility change. The
    // minimum goes first: on folding, the old, larger minimum would otherwise stop resize() from
    // shrinking the dialog.
    setMinimumSize(sizeHint());
    resize(sizeHint());
    m_expandButton->setText(m_detailsHidden ? showText() : hideText());
}

} // namespace GUI
} // namespace Skovel
} // namespace NRQ
