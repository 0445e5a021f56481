#pragma once

#include <QMap>

namespace NRQ {
namespace Skovel {
namespace GUI {
namespace TabBookkeeping {

// A pane keeps one entry per tab keyed by the tab's position; these keep the keys equal to
// the positions when tabs go, move or come.

/// The tab at position went: later entries move down by one.
template <typename T>
void removeAt(QMap<int, T>& entries, int position)
{
    QMap<int, T> renumbered;
    entries.remove(position);
    int key = 0;
    for (auto it = entries.cbegin(); it != entries.cend(); ++it)
        renumbered.insert(key++, it.value());
    entries.swap(renumbered);
}

/// A tab came at position: its entry and every later one move up by one.
template <typename T>
void makeRoomAt(QMap<int, T>& entries, int position)
{
    QMap<int, T> shifted;
    for (auto it = entries.cbegin(); it != entries.cend(); ++it)
        shifted.insert(it.key() >= position ? it.key() + 1 : it.key(), it.value());
    entries.swap(shifted);
}

/// The tab at from now stands at to; the tabs between move one step towards from.
template <typename T>
void move(QMap<int, T>& entries, int from, int to)
{
    if (from == to)
        return;
    const bool had = entries.contains(from);
    const T moved = entries.value(from);
    const int step = from < to ? 1 : -1;
    for (int position = from; position != to; position += step) {
        if (entries.contains(position + step))
            entries.insert(position, entries.value(position + step));
        else
            entries.remove(position);
    }
    if (had)
        entries.insert(to, moved);
    else
        entries.remove(to);
}

} // namespace TabBookkeeping
} // namespace GUI
} // namespace Skovel
} // namespace NRQ
