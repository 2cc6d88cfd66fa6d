#include "keys_view_model.h"

#include "core/config/app_config.h"
#include "core/utils/logger.h"
#include "presentation/providers/di/providers.h"

#include "test_support.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {

QString link(int n)
{
    return QStringLiteral("vless://0b6f8c1e-4d2a-4a57-9a31-00000000000%1@s%1.example:443?security=reality&pbk=pk"
                          "&sid=01&sni=www.example.com&type=tcp#Germany%20%1")
        .arg(n);
}

// The view model over a real keys holder and store, with no window: what the keys screen shows
// and does, tested where it is decided.
class KeysViewModelTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        AppConfig::resetForTests();
        AppLogger::initializeAt(dir.filePath(QStringLiteral("app.log")));
        container = std::make_unique<ProviderContainer>();
        container->setDataDirectory(dir.filePath(QStringLiteral("store")));
    }

    void TearDown() override
    {
        container.reset();
        AppLogger::resetForTests();
    }

    VpnKeysNotifier &keys() { return container->vpnKeysProvider(); }

    QStringList ids() const
    {
        QStringList out;
        for (int r = 0; r < viewModel.model()->rowCount(); ++r)
            out << viewModel.model()->data(viewModel.model()->index(r), VpnKeysListModel::IdRole).toString();
        return out;
    }

    QString defaultRow() const
    {
        for (int r = 0; r < viewModel.model()->rowCount(); ++r) {
            const QModelIndex i = viewModel.model()->index(r);
            if (viewModel.model()->data(i, VpnKeysListModel::IsDefaultRole).toBool())
                return viewModel.model()->data(i, VpnKeysListModel::IdRole).toString();
        }
        return {};
    }

    QTemporaryDir dir;
    std::unique_ptr<ProviderContainer> container;
    mutable KeysViewModel viewModel;
};

TEST_F(KeysViewModelTest, RowsFollowTheHolderFromLoadingToAddedKeys)
{
    viewModel.setKeys(&keys());
    await(keys().loaded());
    EXPECT_FALSE(viewModel.isLoading());
    EXPECT_TRUE(viewModel.isEmpty());

    QSignalSpy resets(viewModel.model(), &QAbstractItemModel::modelReset);
    QSignalSpy inserted(viewModel.model(), &QAbstractItemModel::rowsInserted);
    ASSERT_TRUE(await(keys().addKey(link(1))));
    ASSERT_TRUE(await(keys().addKey(link(2))));

    EXPECT_EQ(ids().size(), 2);
    EXPECT_EQ(ids(), (QStringList{keys().state().keys.at(0).id, keys().state().keys.at(1).id}));
    EXPECT_FALSE(viewModel.isEmpty());
    EXPECT_FALSE(viewModel.isLoading());
    EXPECT_EQ(inserted.size(), 2);
    EXPECT_EQ(resets.size(), 0);
    EXPECT_EQ(defaultRow(), ids().at(0)); // the first key until another is chosen

    // A failed addition shows its error; the rows stay.
    EXPECT_FALSE(await(keys().addKey(QStringLiteral("not a key"))));
    EXPECT_FALSE(viewModel.error().isEmpty());
    EXPECT_EQ(ids().size(), 2);
}

TEST_F(KeysViewModelTest, MakeDefaultMarksTheRowAndStoresTheChoice)
{
    viewModel.setKeys(&keys());
    await(keys().loaded());
    ASSERT_TRUE(await(keys().addKey(link(1))));
    ASSERT_TRUE(await(keys().addKey(link(2))));
    const QString second = ids().at(1);

    QSignalSpy busy(&viewModel, &KeysViewModel::busyChanged);
    viewModel.makeDefault(second);
    ASSERT_TRUE(QTest::qWaitFor([&] { return busy.size() == 2 && !viewModel.busy(); }, 5000)); // on, then off
    EXPECT_EQ(defaultRow(), second);
    EXPECT_EQ(keys().state().defaultKeyId, second);

    // The next start loads the same choice from the store.
    viewModel.setKeys(nullptr);
    EXPECT_TRUE(ids().isEmpty());
    container = std::make_unique<ProviderContainer>();
    container->setDataDirectory(dir.filePath(QStringLiteral("store")));
    viewModel.setKeys(&keys());
    await(keys().loaded());
    EXPECT_EQ(defaultRow(), second);
}

TEST_F(KeysViewModelTest, WithoutAHolderTheOperationsDoNothing)
{
    viewModel.makeDefault(QStringLiteral("k1"));
    EXPECT_FALSE(viewModel.busy());
    EXPECT_TRUE(viewModel.isEmpty());
    EXPECT_EQ(viewModel.model()->rowCount(), 0);
}

} // namespace
