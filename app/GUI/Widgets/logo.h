#pragma once

#include <QPushButton>

namespace NRQ {
namespace Skovel {
namespace GUI {
namespace Logo {

/// A borderless button showing the edition firm's logo; a click opens the firm's web site.
class Logo : public QPushButton
{
    Q_OBJECT

public:
    explicit Logo(QWidget* parent);

public slots:
    /// Opens the firm's web site in the default browser.
    void openUrl();
};

} // namespace Logo
} // namespace GUI
} // namespace Skovel
} // namespace NRQ
