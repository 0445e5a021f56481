#pragma once

// Clicks the link of a label whose text is one left-aligned link, as a user would.

#include <QLabel>
#include <QtTest>

namespace SkovelTest {

inline void clickLabelLink(QLabel* label)
{
    // The first character of the text sits at the left edge of the contents, centred vertically.
    const QRect contents = label->contentsRect();
    const QPoint point(contents.left() + 2, contents.center().y());
    QTest::mouseClick(label, Qt::LeftButton, Qt::NoModifier, point);
}

} // namespace SkovelTest
