/*
 * Drives the split tunnelling view models as the screens do and checks the stored state, the rows,
 * the dialogs and the VPN calls that follow. The view models in a test are handed the same holders
 * from one container, so a change made through one shows in the other. Many calls only start work
 * that ends later; the tests therefore wait for a condition or a finished signal before they read
 * the result. Picked files are real ones in a temporary folder, while the tunnel is a recording
 * that counts connects and disconnects.
 */
#include "split_tunneling_screen_fixture.h"

#include <QApplication>
#include <QFileDialog>
#include <QImage>

namespace {

// The recording service opens no tunnel, so the host in this key need not exist; the key only has
// to be accepted by addKey().
const QString kLink =
    QStringLiteral("vless://0b6f8c1e-4d2a-4a57-9a31-000000000001@s1.example:443?security=reality"
                   "&pbk=F7Zzs5evz6n6EPxLbf4h1HjcoNGD2B7ZA8So-Ok2-A0&sid=01&sni=www.example.com&type=tcp#Germany%201");

// ---- the settings: switch, mode, counts ----

TEST_F(SplitTunnelingScreenTest, SwitchingOnNeedsAnApplicationOnEitherList)
{
    SplitTunnelingSettingsViewModel vm;
    handOver(vm);
    QSignalSpy refused(&vm, &SplitTunnelingSettingsViewModel::emptyListRefused);

    // Both lists are still empty. The refusal is counted straight after the call, so the signal
    // has to be sent before setEnabled() returns.
    vm.setEnabled(true);
    EXPECT_EQ(refused.count(), 1);
    // Lets queued events run, so that a change started in spite of the refusal would show before
    // the state is checked.
    QCoreApplication::processEvents();
    EXPECT_FALSE(split().state().enabled);
    EXPECT_FALSE(vm.enabled());

    // One application, even on the list of the mode not in use, is enough.
    await(split().setBypassedApps({u"tool"_qs}));
    vm.setEnabled(true);
    ASSERT_TRUE(waitFor([&] { return vm.enabled(); }));
    // The spy counts over the whole test, so a count still at 1 means that this second attempt was
    // not refused.
    EXPECT_EQ(refused.count(), 1);
    EXPECT_TRUE(split().state().enabled);
    vm.setEnabled(false);
    ASSERT_TRUE(waitFor([&] { return !vm.enabled(); }));
    EXPECT_EQ(refused.count(), 1) << "switching off is never refused";
}

TEST_F(SplitTunnelingScreenTest, TheModeChangesOnlyWhileSwitchedOnAndTheCountsFollowTheLists)
{
    SplitTunnelingSettingsViewModel vm;
    handOver(vm);
    await(split().setRoutedApps({u"a"_qs, u"b"_qs}));
    EXPECT_EQ(vm.routedCount(), 2);
    EXPECT_EQ(vm.bypassedCount(), 0);
    EXPECT_EQ(vm.routedCountText(), u"2 apps in the list"_qs);
    EXPECT_EQ(vm.bypassedCountText(), u"0 apps in the list"_qs);

    vm.setBypassMode(true);
    // An ignored call sends no signal to wait for. The short wait gives a wrongly accepted change
    // time to arrive before its absence is checked.
    QTest::qWait(50);
    EXPECT_FALSE(vm.bypassMode()) << "the mode items are inert while switched off";
    EXPECT_EQ(split().state().mode, SplitTunnelingMode::routeThroughVpn);

    await(split().setEnabled(true));
    vm.setBypassMode(true);
    ASSERT_TRUE(waitFor([&] { return vm.bypassMode(); }));
    vm.setBypassMode(false);
    ASSERT_TRUE(waitFor([&] { return !vm.bypassMode(); }));

    // The lists' "add" opens each list on top, whether or not split tunnelling is on.
    await(split().setEnabled(false));
    vm.openList(true);
    EXPECT_EQ(router.location(), u"/split-tunneling/app-list/bypassed"_qs);
    vm.openList(false);
    EXPECT_EQ(router.location(), u"/split-tunneling/app-list/routed"_qs);
    // The page the router starts on plus the two lists: openList() puts a page on top and does not
    // replace the one below.
    EXPECT_EQ(router.pages().size(), 3);
}

// ---- a list: add, tick, select all, remove ----

TEST_F(SplitTunnelingScreenTest, AddingResolvesTheFileSkipsANameTheListHoldsInAnyCaseAndStoresTheIcon)
{
    SplitTunnelingAppListViewModel routed;
    handOver(routed);
    // The link has a name of its own, so finding "Chrome" in the list below proves that the link
    // was followed to its target.
    QFile::link(program(u"opt/chrome/Chrome"_qs).toLocalFile(), dir.filePath(u"chrome-link"_qs));

    // Through the link, to the real program's name, with its picture.
    add(routed, QUrl::fromLocalFile(dir.filePath(u"chrome-link"_qs)));
    EXPECT_EQ(split().state().routedApps, QStringList{u"Chrome"_qs});
    // The picture is stored apart from the name and may arrive after the add has ended, so it gets
    // its own wait.
    ASSERT_TRUE(waitFor([&] { return split().state().appIcons.contains(u"Chrome"_qs); }));
    // The state keeps the picture as base64 text of the image file; the model only puts the data
    // URL prefix in front of it for the rows.
    const QImage icon =
        QImage::fromData(QByteArray::fromBase64(split().state().appIcons.value(u"Chrome"_qs).toLatin1()));
    EXPECT_EQ(icon.size(), QSize(32, 32));
    ASSERT_EQ(routed.model()->rowCount(), 1);
    EXPECT_TRUE(routed.model()->rows().at(0).iconSource.startsWith(u"data:image/png;base64,"_qs));

    // Another file of the same name in another case: nothing changes, nothing is shown.
    add(routed, program(u"other/chrome"_qs));
    // "chrome" equals "Chrome" when case is ignored, so the entry added first stays with its
    // spelling.
    EXPECT_EQ(split().state().routedApps, QStringList{u"Chrome"_qs});
    EXPECT_TRUE(dialogService.alerts.isEmpty());

    // A desktop entry adds the program its Exec line starts.
    program(u"bin/editor"_qs);
    // The Exec path is quoted and followed by arguments. The list must receive "editor", the file
    // name of the program, and neither the entry's Name, "Editor", nor any part of "--new %F".
    add(routed, file(u"editor.desktop"_qs, "[Desktop Entry]\nType=Application\nName=Editor\nExec=\""
                                               + QFile::encodeName(dir.filePath(u"bin/editor"_qs)) + "\" --new %F\n"));
    EXPECT_EQ(split().state().routedApps, (QStringList{u"Chrome"_qs, u"editor"_qs}));

    // The other list keeps its own entries: the same application may be on both.
    SplitTunnelingAppListViewModel bypassed;
    handOver(bypassed);
    // A list view model works on the routed list until this call turns it to the bypassed one.
    bypassed.setBypassed(true);
    add(bypassed, program(u"opt/chrome/Chrome"_qs));
    EXPECT_EQ(split().state().bypassedApps, QStringList{u"Chrome"_qs});
    EXPECT_EQ(split().state().routedApps.size(), 2);
    // Adding never switches split tunnelling on.
    EXPECT_FALSE(split().state().enabled);
}

TEST_F(SplitTunnelingScreenTest, AddAppAsksThePickerWithTheSystemsFilterAndACancelAddsNothing)
{
    SplitTunnelingAppListViewModel vm;
    handOver(vm);
    // The first pick is cancelled and the second returns a program, so the list is empty after
    // round 0 and holds mpv after round 1. A cancelled pick must send addFinished too, or the loop
    // would fail waiting for it.
    QList<std::optional<QString>> answers{std::nullopt, program(u"bin/mpv"_qs).toLocalFile()};
    auto picker = std::make_unique<QueuedAppPicker>(&answers);
    // The view model takes over the picker, so this plain pointer is kept to read what it was
    // asked and is valid only as long as the view model holds the picker.
    QueuedAppPicker *asked = picker.get();
    vm.setPicker(std::move(picker));

    for (int i = 0; i < 2; ++i) {
        QSignalSpy finished(&vm, &SplitTunnelingAppListViewModel::addFinished);
        vm.addApp();
        ASSERT_TRUE(finished.count() > 0 || finished.wait(5000));
        EXPECT_FALSE(vm.adding());
        EXPECT_EQ(split().state().routedApps, i == 0 ? QStringList() : QStringList{u"mpv"_qs});
    }
    EXPECT_EQ(asked->lastFilters, (QStringList{u"Программы (*.desktop)"_qs, u"All files (*)"_qs}));
    EXPECT_TRUE(dialogService.alerts.isEmpty());
}

TEST_F(SplitTunnelingScreenTest, TheSystemsFileDialogHandsOverTheChosenFileOrNothing)
{
    const QString chosen = program(u"bin/chosen"_qs).toLocalFile();
    for (const bool accept : {true, false}) {
        SCOPED_TRACE(accept ? "chosen" : "cancelled");
        FileDialogAppPicker picker;
        // The outer optional tells whether the pick has ended, the inner one what it gave. With a
        // single optional, a cancelled pick would look the same as one still running.
        std::optional<std::optional<QString>> result;
        const QStringList filters{u"All (*)"_qs};
        auto task = [&]() -> QCoro::Task<> { result = co_await picker.pick(filters, dir.path()); }();
        QFileDialog *dialog = nullptr;
        // The picker does not hand out its dialog, so it is looked for among the application's
        // top-level windows. The assignment inside the condition keeps the match for the steps
        // below, and the visibility check passes over a dialog already closed.
        ASSERT_TRUE(waitFor([&] {
            for (QWidget *w : QApplication::topLevelWidgets())
                if ((dialog = qobject_cast<QFileDialog *>(w)) && dialog->isVisible())
                    return true;
            return false;
        }));
        EXPECT_EQ(dialog->fileMode(), QFileDialog::ExistingFile);
        EXPECT_EQ(dialog->nameFilters(), QStringList{u"All (*)"_qs});
        if (accept) {
            dialog->selectFile(chosen);
            // QFileDialog::accept() is a protected slot, so it is called by name through the
            // meta-object; reject() is public and can be called directly.
            QMetaObject::invokeMethod(dialog, "accept");
        } else {
            dialog->reject();
        }
        ASSERT_TRUE(waitFor([&] { return result.has_value(); }));
        EXPECT_EQ(*result, accept ? std::optional(chosen) : std::nullopt);
    }
}

TEST_F(SplitTunnelingScreenTest, AFileThatStandsForNoApplicationIsExplainedAndNotAdded)
{
    SplitTunnelingAppListViewModel vm;
    handOver(vm);
    struct Case {
        const char *name;
        QUrl picked;
        QString expected;
    };
    // The files are all created while this table is built. The script is made executable, so it is
    // its interpreter line that gets it refused and not its permissions, while notes.txt fails for
    // want of the executable bit. In the last case the message names the program without the %u
    // that follows it in Exec.
    const Case cases[] = {
        {"a script", file(u"run.sh"_qs, "#!/bin/bash\nexec tool\n", true),
         u"\"run.sh\" is a script: its process is named after its interpreter (/bin/bash), so it cannot be told "
         "apart. Choose the program the script starts."_qs},
        {"a file that may not run", file(u"notes.txt"_qs, "text"), u"\"notes.txt\" is not a program."_qs},
        {"an entry that starts nothing", file(u"x.desktop"_qs, "[Desktop Entry]\nName=X\n"),
         u"\"x.desktop\" does not start a program."_qs},
        {"an entry whose program is nowhere",
         file(u"y.desktop"_qs, "[Desktop Entry]\nExec=surely-no-such-program-here %u\n"),
         u"The program \"surely-no-such-program-here\" was not found."_qs},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The alerts pile up in the shared dialog service; without clearing them the count of one
        // would hold for the first case only.
        dialogService.alerts.clear();
        dialogService.queuedTaps = {u"OK"_qs};
        add(vm, c.picked);
        ASSERT_EQ(dialogService.alerts.size(), 1);
        EXPECT_EQ(dialogService.alerts.at(0).request.message, c.expected);
        EXPECT_TRUE(split().state().routedApps.isEmpty());
    }
}

TEST_F(SplitTunnelingScreenTest, TicksSelectAllAndRemove)
{
    await(split().setRoutedApps({u"one"_qs, u"two"_qs, u"three"_qs}));
    // "two" is on both lists and "one" on a single list, which is what decides below whose picture
    // goes.
    await(split().setBypassedApps({u"two"_qs}));
    await(split().setAppIcon(u"one"_qs, u"iVBO"_qs));
    await(split().setAppIcon(u"two"_qs, u"iVBO"_qs));
    await(split().setEnabled(true));
    SplitTunnelingAppListViewModel vm;
    handOver(vm);
    // The spies start after handOver() has filled the model, so they count only what the test
    // itself causes.
    QSignalSpy resets(vm.model(), &QAbstractItemModel::modelReset);
    QSignalSpy removals(vm.model(), &QAbstractItemModel::rowsRemoved);

    EXPECT_EQ(vm.removeLabel(), u"remove"_qs);
    vm.toggle(u"two"_qs);
    EXPECT_EQ(vm.selectedCount(), 1);
    EXPECT_FALSE(vm.allSelected());
    EXPECT_EQ(vm.removeLabel(), u"remove (1)"_qs);
    EXPECT_TRUE(vm.model()->rows().at(1).ticked);

    // With one of three ticked, the call ticks the rest; only when all are ticked does the next
    // call clear them.
    vm.toggleSelectAll();
    EXPECT_EQ(vm.selectedCount(), 3);
    EXPECT_TRUE(vm.allSelected());
    vm.toggleSelectAll();
    EXPECT_EQ(vm.selectedCount(), 0);
    EXPECT_EQ(vm.removeLabel(), u"remove"_qs);

    vm.toggle(u"one"_qs);
    vm.toggle(u"three"_qs);
    // Ticked and unticked again, so the removal takes "one" and "two" and leaves "three".
    vm.toggle(u"three"_qs);
    vm.toggle(u"two"_qs);
    vm.removeSelected();
    // The ticks are gone as soon as removeSelected() returns, while the change to the list itself
    // is waited for.
    EXPECT_EQ(vm.selectedCount(), 0);
    ASSERT_TRUE(waitFor([&] { return split().state().routedApps == QStringList{u"three"_qs}; }));
    ASSERT_EQ(vm.model()->rowCount(), 1);
    EXPECT_EQ(vm.model()->rows().at(0).name, u"three"_qs);
    // One signal for each removed row, even though the two rows were next to each other.
    EXPECT_EQ(removals.count(), 2);
    EXPECT_EQ(resets.count(), 0) << "rows are removed, not the list rebuilt";
    // "one" left both lists and takes its picture along; "two" stays on the other list with its own.
    ASSERT_TRUE(waitFor([&] { return !split().state().appIcons.contains(u"one"_qs); }));
    EXPECT_TRUE(split().state().appIcons.contains(u"two"_qs));
    // "three" is still routed and "two" still bypassed, so there is no reason to switch off yet.
    EXPECT_TRUE(split().state().enabled);

    // Emptying the bypassed list too switches split tunnelling off.
    vm.toggleSelectAll();
    vm.removeSelected();
    SplitTunnelingAppListViewModel other;
    handOver(other);
    // This second view model shows the bypassed list, where only "two" is left, so selecting all
    // ticks one row and the label reads "remove (1)".
    other.setBypassed(true);
    EXPECT_EQ(other.title(), u"Bypassed apps"_qs);
    other.toggleSelectAll();
    EXPECT_EQ(other.removeLabel(), u"remove (1)"_qs);
    other.removeSelected();
    // True only when both removals have been stored. Switching off follows as a change of its own
    // and is therefore waited for separately.
    ASSERT_TRUE(waitFor([&] { return !split().state().hasApps(); }));
    EXPECT_TRUE(waitFor([&] { return !split().state().enabled; }));
    EXPECT_TRUE(vm.isEmpty());
    EXPECT_TRUE(other.isEmpty());
}

TEST(SplitTunnelingAppsModelTest, RowsShowTheLabelOrTheNameTheInitialAndThePicture)
{
    SplitTunnelingAppsModel model;
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    // "blank" has a label that is empty, which differs from "tool", which has none. The missing
    // label falls back to the name and gives T; the empty one leaves no letter to show and gives a
    // question mark.
    const QMap<QString, QString> labels{{u"code"_qs, u"visual Code"_qs}, {u"blank"_qs, QString()}};
    const QMap<QString, QString> icons{{u"tool"_qs, u"iVBO"_qs}};
    model.setApps({u"tool"_qs, u"code"_qs}, labels, icons, {u"code"_qs});
    // Compared with the first list only "blank" is new, between the two rows already there. The
    // model has to insert that row alone, since a reset would make a view drop and rebuild its
    // rows.
    model.setApps({u"tool"_qs, u"blank"_qs, u"code"_qs}, labels, icons, {u"code"_qs});

    const auto at = [&](int row, SplitTunnelingAppsModel::Role role) { return model.data(model.index(row), role); };
    ASSERT_EQ(model.rowCount(), 3);
    EXPECT_EQ(at(0, SplitTunnelingAppsModel::LabelRole).toString(), u"tool"_qs);
    EXPECT_EQ(at(0, SplitTunnelingAppsModel::InitialRole).toString(), u"T"_qs);
    EXPECT_EQ(at(0, SplitTunnelingAppsModel::IconRole).toString(), u"data:image/png;base64,iVBO"_qs);
    EXPECT_EQ(at(1, SplitTunnelingAppsModel::InitialRole).toString(), u"?"_qs);
    EXPECT_EQ(at(1, SplitTunnelingAppsModel::IconRole).toString(), QString());
    EXPECT_EQ(at(2, SplitTunnelingAppsModel::LabelRole).toString(), u"visual Code"_qs);
    EXPECT_EQ(at(2, SplitTunnelingAppsModel::InitialRole).toString(), u"V"_qs);
    EXPECT_TRUE(at(2, SplitTunnelingAppsModel::TickedRole).toBool());
    EXPECT_FALSE(at(0, SplitTunnelingAppsModel::TickedRole).toBool());
    // The second list came in as one inserted row in the middle.
    EXPECT_EQ(inserted.count(), 2);
    // The second argument of rowsInserted is the first new row, here 1.
    EXPECT_EQ(inserted.at(1).at(1).toInt(), 1);
    EXPECT_EQ(resets.count(), 0);
}

// ---- while connected: the notice and the reconnect ----

TEST_F(SplitTunnelingScreenTest, AChangeWhileConnectedIsNoticedUntilTakenBackOrReconnected)
{
    // Stores the key that connect() is given below; without it keys.at(0) would have nothing to
    // return.
    ASSERT_TRUE(await(keys().addKey(kLink)));
    await(split().setRoutedApps({u"tool"_qs}));
    SplitTunnelingSettingsViewModel settingsVm;
    SplitTunnelingAppListViewModel listVm;
    handOver(settingsVm);
    handOver(listVm);

    // Changes while disconnected apply at the connection anyway: no notice.
    settingsVm.setEnabled(true);
    ASSERT_TRUE(waitFor([&] { return split().state().enabled; }));
    EXPECT_FALSE(settingsVm.changesPending());

    await(connection().connect(keys().state().keys.at(0)));
    ASSERT_EQ(connection().state().status, VpnConnectionStatus::connected);
    EXPECT_FALSE(settingsVm.changesPending());

    settingsVm.setBypassMode(true);
    // Only the settings view model made the change, yet both must show the notice, because it
    // depends on the shared state and not on who changed it.
    ASSERT_TRUE(waitFor([&] { return settingsVm.changesPending() && listVm.changesPending(); }));
    // Taken back: the connection runs with the choice as it is.
    settingsVm.setBypassMode(false);
    ASSERT_TRUE(waitFor([&] { return !settingsVm.changesPending(); }));

    add(listVm, program(u"bin/browser"_qs));
    ASSERT_TRUE(waitFor([&] { return listVm.changesPending(); }));
    // The spy has to exist before reconnect() is called, or a signal sent during the call would be
    // missed.
    QSignalSpy done(&listVm, &SplitTunnelingViewModel::reconnectFinished);
    listVm.reconnect();
    ASSERT_TRUE(done.count() > 0 || done.wait(5000));
    EXPECT_EQ(connection().state().status, VpnConnectionStatus::connected);
    // One connect from the start of the test and one from the reconnect, with a single disconnect
    // between them. The second must carry the list as it is now, "browser" included, in the order
    // of adding; that is why the notice goes away on both view models.
    ASSERT_EQ(vpn->connects.size(), 2u);
    EXPECT_EQ(vpn->connects.back().splitTunneling.apps, (QStringList{u"tool"_qs, u"browser"_qs}));
    EXPECT_TRUE(vpn->connects.back().splitTunneling.enabled);
    EXPECT_EQ(vpn->disconnects, 1);
    EXPECT_FALSE(listVm.changesPending());
    EXPECT_FALSE(settingsVm.changesPending());

    // Nothing is pending once disconnected.
    settingsVm.setEnabled(false);
    // The running connection was started with split tunnelling on, so switching it off is a
    // pending change like any other.
    ASSERT_TRUE(waitFor([&] { return settingsVm.changesPending(); }));
    await(connection().disconnect());
    EXPECT_FALSE(settingsVm.changesPending());
    // Called while disconnected, it must not turn into a fresh connect, so the count stays at the
    // two from above.
    listVm.reconnect();
    EXPECT_EQ(vpn->connects.size(), 2u) << "nothing to reconnect";
}

} // namespace
