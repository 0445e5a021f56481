#pragma once

class QWidget;

namespace NRQ {
namespace Skovel {
namespace GUI {

/// The message boxes a pane shows: modal sheets over the active window, each run with
/// exec() so a test answers them like a user (ModalAnswer).
class PaneQuestions
{
public:
    /// A network volume whose host does not resolve; one Close button.
    static void storageNotReady(QWidget* parent);
    /// Before a cloud folder is measured. True for "Request"; always receives whether
    /// "Everytime request folder size" was ticked.
    static bool requestFolderSize(QWidget* parent, bool& always);
};

} // namespace GUI
} // namespace Skovel
} // namespace NRQ
