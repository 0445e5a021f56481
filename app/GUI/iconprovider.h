#pragma once

#include <QIcon>
#include <QObject>

namespace NRQ {
namespace Skovel {
namespace GUI {

/// A few pictures of the desktop itself as 16 x 16 icons, so that small controls look
/// native: from the XDG icon theme, else from the widget style, else drawn here; never
/// empty. GUI thread only.
class IconProvider : public QObject
{
    Q_OBJECT

public:
    enum Kind {
        StopProgressFreestandingTemplate = 0,
        FileServer = 1,
        AddTemplate = 2,
        StopProgressTemplate = 3,
        RefreshTemplate = 4
    };

    explicit IconProvider(QObject* parent = nullptr);
    ~IconProvider() override;

    /// The 16 x 16 icon of the kind; it also becomes the held icon.
    QIcon icon(int kind);

private:
    QIcon m_icon;
};

} // namespace GUI
} // namespace Skovel
} // namespace NRQ
