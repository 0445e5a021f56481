#pragma once

#include <QString>

namespace NRQ {
namespace Skovel {
namespace GUI {
namespace Settings {

/// The Default path of a Backblaze B2 account names its container with the container's
/// id: "container|id/folder/.../".
namespace BackBlazePath {

/// Whether the part before the first "/" holds a "|" that neither begins nor ends it.
bool keepsContainerRule(const QString& text);

/// The critical box that reports a Default path breaking the rule.
void showInvalidPathMessage();

} // namespace BackBlazePath
} // namespace Settings
} // namespace GUI
} // namespace Skovel
} // namespace NRQ
