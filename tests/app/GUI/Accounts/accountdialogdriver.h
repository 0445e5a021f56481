#pragma once

// Drives an account dialog as a user would: finds a row's widget by its label, types into
// line edits, leaves a field with Tab, presses Ok and Test Connection, and answers the
// boxes that follow (success, error, questions) from a timer.

#include "Core/account.h"
#include "Core/accountmanager.h"
#include "GUI/Accounts/accountbase.h"
#include "GUI/Errors/errorinfo.h"
#include "GUI/Info/successifo.h"

#include "skoveltest.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTextEdit>
#include <QtTest>

namespace AccountDialogDriver {

using Dialog = NRQ::Skovel::GUI::Settings::AccountBase::Add;

inline QFormLayout* form(QWidget* dialog)
{
    return dialog->findChild<QFormLayout*>();
}

/// The field widget of the row with this label; null when there is none.
inline QWidget* row(QWidget* dialog, const QString& label)
{
    QFormLayout* layout = form(dialog);
    for (int i = 0; layout && i < layout->rowCount(); ++i) {
        QLayoutItem* labelItem = layout->itemAt(i, QFormLayout::LabelRole);
        auto* text = labelItem ? qobject_cast<QLabel*>(labelItem->widget()) : nullptr;
        if (text && text->text() == label) {
            QLayoutItem* fieldItem = layout->itemAt(i, QFormLayout::FieldRole);
            return fieldItem ? fieldItem->widget() : nullptr;
        }
    }
    return nullptr;
}

inline QLineEdit* edit(QWidget* dialog, const QString& label)
{
    return qobject_cast<QLineEdit*>(row(dialog, label));
}

/// The labels of the form's rows in order (an empty text for a row without one).
inline QStringList labels(QWidget* dialog)
{
    QStringList texts;
    QFormLayout* layout = form(dialog);
    for (int i = 0; layout && i < layout->rowCount(); ++i) {
        QLayoutItem* labelItem = layout->itemAt(i, QFormLayout::LabelRole);
        auto* text = labelItem ? qobject_cast<QLabel*>(labelItem->widget()) : nullptr;
        texts << (text ? text->text() : QString());
    }
    return texts;
}

inline QPushButton* okButton(QWidget* dialog)
{
    return dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok);
}

inline QPushButton* testButton(QWidget* dialog)
{
    return dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Help);
}

inline QCheckBox* useSsl(QWidget* dialog)
{
    return dialog->findChild<QCheckBox*>();
}

inline QComboBox* signatureBox(QWidget* dialog)
{
    return dialog->findChild<QComboBox*>();
}

/// Replaces the field's text by typing (so textEdited fires), leaving the focus in it.
inline void typeInto(QLineEdit* field, const QString& text)
{
    field->setFocus();
    field->selectAll();
    QTest::keyClick(field, Qt::Key_Backspace);
    QTest::keyClicks(field, text);
}

/// Tab to the next field: editing of this one finishes.
inline void leave(QLineEdit* field)
{
    field->setFocus();
    QTest::keyClick(field, Qt::Key_Tab);
}

inline bool showActive(QWidget* dialog)
{
    dialog->show();
    dialog->activateWindow();
    return QTest::qWaitForWindowActive(dialog, 60000);
}

/// What the boxes after a test or an Ok showed.
struct Boxes {
    int success = 0;
    int errors = 0;
    QString errorMessage;
    QString errorDetails;
    QStringList questions;
};

/// Answers every box that comes up while it lives: the success and error boxes are
/// closed, a message box gets the given button.
class Answers
{
public:
    explicit Answers(QMessageBox::StandardButton question = QMessageBox::Yes)
        : m_question(question)
    {
        m_timer.setInterval(20);
        QObject::connect(&m_timer, &QTimer::timeout, [this]() { answer(); });
        m_timer.start();
    }

    const Boxes& boxes() const { return m_boxes; }

private:
    void answer()
    {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || modal == m_last)
            return;
        if (dynamic_cast<NRQ::Skovel::GUI::Info::SuccessIfo*>(modal)) {
            m_last = modal;
            ++m_boxes.success;
            QMetaObject::invokeMethod(modal, [modal]() { modal->findChild<QPushButton*>()->click(); },
                                      Qt::QueuedConnection);
        } else if (dynamic_cast<NRQ::Skovel::GUI::Errors::ErrorInfo*>(modal)) {
            m_last = modal;
            ++m_boxes.errors;
            m_boxes.errorMessage = modal->findChild<QLabel*>(QStringLiteral("messageLabel"))->text();
            // The details as the user sees them, after Details >>.
            for (QPushButton* button : modal->findChildren<QPushButton*>()) {
                if (button->text().startsWith(QLatin1String("Details")))
                    button->click();
            }
            if (auto* details = modal->findChild<QTextEdit*>())
                m_boxes.errorDetails = details->toPlainText();
            for (QPushButton* button : modal->findChildren<QPushButton*>()) {
                if (button->text() == QLatin1String("Close"))
                    QMetaObject::invokeMethod(button, &QPushButton::click, Qt::QueuedConnection);
            }
        } else if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            m_last = modal;
            m_boxes.questions << box->text();
            QAbstractButton* button = box->button(m_question);
            if (!button)
                button = box->buttons().value(0);
            QMetaObject::invokeMethod(button, &QAbstractButton::click, Qt::QueuedConnection);
        }
    }

    QMessageBox::StandardButton m_question;
    QTimer m_timer;
    QPointer<QWidget> m_last;
    Boxes m_boxes;
};

inline NRQ::Skovel::Core::AccountManager& store()
{
    return *NRQ::Skovel::Core::AccountManager::instance();
}

/// The stored accounts' plain records.
inline QList<QJsonObject> storedRecords()
{
    QList<QJsonObject> records;
    for (const auto& account : store().accounts())
        records << account->record();
    return records;
}

inline QByteArray accountsFile()
{
    QFile file(NRQ::Skovel::Core::AccountManager::filePath());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

/// Empties the store and its file.
inline void clearStore()
{
    store().accounts().clear();
    store().save();
}

} // namespace AccountDialogDriver
