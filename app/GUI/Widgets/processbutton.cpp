#include "GUI/Widgets/processbutton.h"

#include "GUI/Widgets/busymovie.h"

#include <QMovie>

ProcessButton::ProcessButton(const QString& text, QWidget* parent)
    : QPushButton(text, parent)
{
    m_movie = new QMovie(this);
    NRQ::Skovel::GUI::setupBusyMovie(m_movie, this);
    // A picture that plays only a number of times is started again at its end.
    if (m_movie->loopCount() != -1)
        connect(m_movie, &QMovie::finished, m_movie, &QMovie::start);
    connect(m_movie, &QMovie::frameChanged, this, [this]() { setIcon(QIcon(m_movie->currentPixmap())); });
    connect(this, &QPushButton::clicked, m_movie, &QMovie::start);
}

void ProcessButton::stop()
{
    m_movie->stop();
    setIcon(QIcon());
}
