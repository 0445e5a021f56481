#pragma once

// The title the X server holds for a window (its _NET_WM_NAME), the text a window manager
// shows: Qt writes it from the window's title, and puts in the program's name for an
// empty one. Asked over a connection of the test's own, so Qt's state is not consulted.
// The test program links xcb.

#include <QString>

#include <cstdlib>
#include <cstring>
#include <xcb/xcb.h>

namespace SkovelTest {

inline QString x11WindowTitle(quintptr window)
{
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        return QString();
    }
    const auto atom = [connection](const char* name) {
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
            connection, xcb_intern_atom(connection, 0, uint16_t(std::strlen(name)), name), nullptr);
        const xcb_atom_t found = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(reply);
        return found;
    };
    const xcb_atom_t name = atom("_NET_WM_NAME");
    const xcb_atom_t utf8 = atom("UTF8_STRING");
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, xcb_window_t(window), name, utf8, 0, 1024), nullptr);
    QString title;
    if (reply && reply->type == utf8)
        title = QString::fromUtf8(static_cast<const char*>(xcb_get_property_value(reply)),
                                  xcb_get_property_value_length(reply));
    std::free(reply);
    xcb_disconnect(connection);
    return title;
}

} // namespace SkovelTest
