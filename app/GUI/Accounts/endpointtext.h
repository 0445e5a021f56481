#pragma once

#include <QString>

namespace NRQ {
namespace Skovel {
namespace GUI {
namespace Settings {

/// What the Endpoint field of the S3 Compatible and Minio dialogs shows after an edit.
namespace EndpointText {

/// Add dialogs, editing finished: the parsed endpoint with the scheme of the Use SSL box.
/// An empty text stays empty; a text that does not parse stays as typed.
QString finishedInAdd(const QString& text, bool useSsl);

/// Edit dialogs, editing finished: the parsed endpoint, its scheme kept ("https" when it
/// has none); useSsl becomes that scheme's. An empty text stays empty, useSsl unchanged.
QString finishedInEdit(const QString& text, bool& useSsl);

/// Use SSL toggled: a text holding "http" gets the scheme of the box in front of what
/// follows its first "//"; any other text stays.
QString schemeSwitched(const QString& text, bool useSsl);

} // namespace EndpointText
} // namespace Settings
} // namespace GUI
} // namespace Skovel
} // namespace NRQ
