#pragma once

#include <memory>

namespace NRQ {
namespace Skovel {
namespace GUI {

class ToolBarBase;

/// The macOS version numbers of QSysInfo::MacVersion that get the classic toolbar.
constexpr int MacVersion10_8 = 10;
constexpr int MacVersion10_9 = 11;

/// The running system's QSysInfo::macVersion() value (0xffff on other systems).
int runningMacVersion();

/// True for macOS 10.8 and 10.9, which get the classic toolbar; every other value the native one.
bool usesClassicToolBar(int macVersion);

/// The toolbar for a system of that version, without a parent and not yet built.
std::unique_ptr<ToolBarBase> createToolBar(int macVersion);
/// The toolbar for the running system.
std::unique_ptr<ToolBarBase> createToolBar();

} // namespace GUI
} // namespace Skovel
} // namespace NRQ
