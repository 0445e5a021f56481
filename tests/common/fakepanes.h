#pragma once

// Stand-ins for the two panes of the application: source models of the three kinds
// ("ModelType" 1 local volume, 2 account, 3 search results) under real sort proxies,
// and a pane controller that hands them to the operation manager and the controller.
// A pane object with the panes' signals and slots is the test's own (it needs moc).

#include "Core/Operation/Panes/panecontrol.h"
#include "Core/Operation/Panes/panemodels.h"

#include <QList>
#include <QPair>
#include <QPointer>
#include <QSortFilterProxyModel>
#include <QStandardItemModel>
#include <QString>
#include <QUuid>
#include <QVariantMap>

#include <memory>

namespace SkovelTest {

using Selection = QList<QPair<quint64, QString>>;

class FakeLocalModel : public QStandardItemModel, public NRQ::Skovel::Core::Operation::LocalPaneModel
{
public:
    FakeLocalModel(const QString& folder, const QUuid& volume)
        : folder(folder)
        , volume(volume)
    {
        setProperty("ModelType", 1);
    }
    Selection& selectedItems() override { return selection; }
    QString currentPath() const override { return folder; }
    QUuid& mountPointId() override { return volume; }

    QString folder;
    QUuid volume;
    Selection selection;
};

class FakeCloudModel : public QStandardItemModel, public NRQ::Skovel::Core::Operation::CloudPaneModel
{
public:
    FakeCloudModel(const QString& path, const QVariantMap& settings, const QUuid& account)
        : currentPath(path)
        , configuration(settings)
        , account(account)
    {
        setProperty("ModelType", 2);
    }
    Selection& selectedItems() override { return selection; }
    QString& path() override { return currentPath; }
    QVariantMap& settings() override { return configuration; }
    QUuid& accountId() override { return account; }
    QStringList& sourceSelection() override { return knownNames; }

    QString currentPath;
    QVariantMap configuration;
    QUuid account;
    QStringList knownNames;
    Selection selection;
};

class FakeSearchModel : public QStandardItemModel, public NRQ::Skovel::Core::Operation::SearchPaneModel
{
public:
    FakeSearchModel(int storage, const QString& root, const QString& text)
        : storage(storage)
        , root(root)
        , text(text)
    {
        setProperty("ModelType", 3);
    }
    Selection& selectedItems() override { return selection; }
    int storageType() const override { return storage; }
    QUuid storageId() const override { return id; }
    QVariantMap config() const override { return configuration; }
    QString rootDir() const override { return root; }
    QString searchData() const override { return text; }

    int storage;
    QString root;
    QString text;
    QUuid id = QUuid::createUuid();
    QVariantMap configuration;
    Selection selection;
};

/// Two panes, each showing one source model through a sort proxy (or no table).
class FakePaneControl : public NRQ::Skovel::Core::Operation::PaneControl
{
public:
    FakePaneControl(QObject* left, QObject* right)
        : m_panes{left, right}
    {
        setInstance(this);
    }
    ~FakePaneControl() override { setInstance(nullptr); }

    QVector<QPointer<QObject>> panes() const override { return m_panes; }
    QAbstractItemModel* currentModel(int pane) const override
    {
        if (pane < 0 || pane > 1)
            return nullptr;
        if (m_plain[pane])
            return m_plain[pane];
        return m_proxies[pane].get();
    }
    int activePanel() const override { return active; }

    /// Shows the model in the pane (null: the pane shows no table).
    void show(int pane, QAbstractItemModel* model)
    {
        if (!model) {
            m_proxies[pane].reset();
            return;
        }
        m_proxies[pane] = std::make_unique<QSortFilterProxyModel>();
        m_proxies[pane]->setSourceModel(model);
    }
    /// Shows a plain model, not a sort proxy.
    void showWithoutProxy(int pane, QAbstractItemModel* model) { m_plain[pane] = model; }

    int active = 0;

private:
    QVector<QPointer<QObject>> m_panes;
    std::unique_ptr<QSortFilterProxyModel> m_proxies[2];
    QAbstractItemModel* m_plain[2] = {nullptr, nullptr};
};

} // namespace SkovelTest
