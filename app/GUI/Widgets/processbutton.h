#pragma once

#include <QPushButton>

class QMovie;

/// A push button whose icon plays the busy picture from its click until stop().
class ProcessButton : public QPushButton
{
public:
    ProcessButton(const QString& text, QWidget* parent);

    /// Stops the picture and clears the icon.
    void stop();

private:
    QMovie* m_movie = nullptr;
};
