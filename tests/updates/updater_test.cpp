/*
 * Runs the updater against a local HTTPS service and, where a test starts one, a local SFTP
 * server, with a shell script as the installer. The script writes its arguments to a marker file,
 * which shows whether and how it ran. The fixture signs what it serves with the secret half of a
 * new key pair and passes the public half in options(). A download tries the link's address, then
 * the mirror, then SFTP, so tests break the earlier sources to reach the later ones. The closing
 * tests cover streaming to a file, names taken from links and removal of old files.
 */
#include "platform/installer_signature.h"
#include "platform/windows_updater.h"

#include "keys_test_support.h"
#include "sshd_server.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>

#include <sodium.h>
#include <sys/stat.h>

using namespace std::chrono_literals;

namespace {

const QString kName = QStringLiteral("WINDOWS_KelvoVPN_2.1.exe");

// An installer the test can read back: it writes its arguments to a marker file and ends as told.
QByteArray script(const QString &marker, int exitCode = 0, bool complain = false)
{
    // The two texts go in with one arg() call and the exit code with the next, which takes the
    // remaining %3. The %2 text carries its own line break, so an empty one leaves no gap: exit
    // code 3 without a complaint gives the echo line followed directly by "exit 3".
    return QStringLiteral("#!/bin/sh\necho \"$@\" > '%1'\n%2exit %3\n")
        .arg(marker, complain ? QStringLiteral("echo broken >&2\n") : QString())
        .arg(exitCode)
        .toUtf8();
}

// Signs as the publisher does: Ed25519 over the SHA-512 of the file.
QByteArray sign(const QByteArray &content, const unsigned char *secretKey)
{
    crypto_sign_state state;
    // The init, update and final calls form libsodium's multi-part signature, which signs a hash
    // of the content. crypto_sign_detached over the same bytes gives a different signature, so the
    // two forms cannot be mixed between signer and checker.
    crypto_sign_init(&state);
    crypto_sign_update(&state, reinterpret_cast<const unsigned char *>(content.constData()), quint64(content.size()));
    // Must have its full size before the final call, which writes crypto_sign_BYTES bytes straight
    // into the buffer. The null argument after it skips the optional length output.
    QByteArray signature(crypto_sign_BYTES, '\0');
    crypto_sign_final_create(&state, reinterpret_cast<unsigned char *>(signature.data()), nullptr, secretKey);
    return signature;
}

class UpdaterTest : public ServiceTest
{
protected:
    void SetUp() override
    {
        ServiceTest::SetUp();
        // sodium_init gives 0 the first time, 1 when the library is already set up and -1 on
        // failure. Later tests in the same process get 1, so the check is for at least 0.
        ASSERT_GE(sodium_init(), 0);
        // The keys must exist before serve() below, which signs with the secret one. Each test
        // gets its own pair, so a signature made in one test does not fit another.
        crypto_sign_keypair(publicKey, secretKey);
        marker = dir.filePath(QStringLiteral("ran.txt"));
        serve(script(marker));
    }

    // Serves `installer` under its name on every HTTPS source and over SFTP, signed unless told not to.
    void serve(const QByteArray &installer, std::optional<QByteArray> signature = {}, bool signed_ = true)
    {
        // Stored under dir, where the HTTPS service reads it by the path given in `files`. The
        // SFTP copy further down is made from the same file, so the sources agree on the content.
        writeFile(dir.filePath(QStringLiteral("served/") + kName), installer);
        Json files{{kName.toStdString(), {{"path", dir.filePath(QStringLiteral("served/") + kName).toStdString()}}}};
        if (signed_) {
            // A given signature replaces the correct one, which is how a test serves a wrong or
            // shortened signature next to a good installer.
            writeFile(dir.filePath(QStringLiteral("served/") + kName + QStringLiteral(".sig")),
                      signature.value_or(sign(installer, secretKey)));
            files[QString(kName + QStringLiteral(".sig")).toStdString()] = {
                {"path", dir.filePath(QStringLiteral("served/") + kName + QStringLiteral(".sig")).toStdString()}};
        }
        // Clears the list before setting the new one. Without this an unsigned call could still
        // find the .sig entry that an earlier signed call left in the service.
        service.patchState({{"files", nullptr}});
        service.patchState({{"files", files}});
        if (sshd) {
            // QFile::copy does not overwrite, so the old files have to go first or the server
            // would keep serving the earlier installer. The .sig is removed even when no new one
            // follows, so that unsigned stays unsigned here too.
            QFile::remove(sshd->files() + QLatin1Char('/') + kName);
            QFile::remove(sshd->files() + QLatin1Char('/') + kName + QStringLiteral(".sig"));
            QFile::copy(dir.filePath(QStringLiteral("served/") + kName), sshd->files() + QLatin1Char('/') + kName);
            if (signed_)
                QFile::copy(dir.filePath(QStringLiteral("served/") + kName + QStringLiteral(".sig")),
                            sshd->files() + QLatin1Char('/') + kName + QStringLiteral(".sig"));
        }
    }

    // Reads the fixture as it is at the moment of the call. A test that wants SFTP has to call
    // startSshd() first, otherwise the port stays at the one where nothing answers.
    UpdaterOptions options() const
    {
        UpdaterOptions o;
        o.folder = dir.filePath(QStringLiteral("data/updates"));
        // The mirror uses a3 while link() defaults to a2, so the host in the service's request
        // list tells which of the two sources was asked.
        o.mirrorBaseUrl = service.httpsUrl(a3, QStringLiteral("/mirror/"));
        o.extraCaFile = DevkitService::caFile();
        o.trust.signingKey = QString::fromLatin1(
            QByteArray(reinterpret_cast<const char *>(publicKey), crypto_sign_PUBLICKEYBYTES).toBase64());
        // Short limits keep the failing cases quick. They must stay well under the 4000 ms delays
        // and stalls that the tests script, or those sources would answer in time and no fallback
        // would happen.
        o.connectTimeout = 700ms;
        o.idleTimeout = 700ms;
        // Nothing answers here unless a test starts its SFTP server.
        o.sftp.host = QStringLiteral("127.0.0.1");
        o.sftp.port = 9;
        o.sftp.timeout = 2s;
        // Host key and user key come from the running server itself. A test for a bad key takes
        // these options and changes a single field, so the rest of the connection is known to
        // work.
        if (sshd) {
            o.sftp.port = sshd->port();
            o.sftp.user = SshdServer::userName();
            o.sftp.keyPath = sshd->userKeyPath();
            o.sftp.hostKeySha256 = sshd->hostKeyFingerprint();
            o.sftpFolder = sshd->files() + QLatin1Char('/');
        }
        return o;
    }

    QString link(const QString &address = a2) const
    {
        // The query is there so that tests can see it dropped: the file name and the mirror
        // request must not contain "?token=1".
        return service.httpsUrl(address, QStringLiteral("/files/") + kName + QStringLiteral("?token=1"));
    }
    // Makes both HTTPS sources refuse the installer, which leaves SFTP as the one source that can
    // deliver. The rules match the path of kName and do not touch its .sig.
    void failHttps(int status = 404)
    {
        service.addRule({{"path", "/files/" + kName.toStdString()}, {"status", status}});
        service.addRule({{"path", "/mirror/" + kName.toStdString()}, {"status", status}});
    }
    void startSshd()
    {
        sshd = std::make_unique<SshdServer>();
        ASSERT_TRUE(sshd->isRunning());
        // SetUp() served the installer while sshd was still null, so nothing was copied to the
        // SFTP folder then. Serving again puts the files there.
        serve(script(marker));
    }
    // The marker outlives a run. A test that runs several installers has to remove it before each
    // one, or a refused installer would seem to have run.
    bool installerRan() const { return QFile::exists(marker); }

    unsigned char publicKey[crypto_sign_PUBLICKEYBYTES];
    unsigned char secretKey[crypto_sign_SECRETKEYBYTES];
    QString marker;
    std::unique_ptr<SshdServer> sshd;
};

TEST_F(UpdaterTest, ASignedInstallerFromTheAddressRunsSilentlyFromTheUpdatersOwnFolder)
{
    WindowsUpdater updater(options());
    QSignalSpy installed(&updater, &WindowsUpdater::installed);
    EXPECT_EQ(await(updater.downloadAndRun(link())), std::nullopt);
    EXPECT_EQ(installed.count(), 1);
    // The script echoes its arguments, so this checks that "/s" was passed and nothing else.
    // trimmed() takes off the line break that echo adds.
    EXPECT_EQ(readFile(marker).trimmed(), QByteArray("/s"));
    EXPECT_EQ(updater.percent(), 100);
    EXPECT_FALSE(updater.installing());
    // Qt keeps one hex digit for each class of user: owner, user, group, other. The mask 0x0077
    // picks the last two, so a folder with mode 0700, read as 0x7700, gives 0, while group read
    // (0x0040) would show.
    EXPECT_EQ(QFileInfo(options().folder).permissions() & 0x0077, 0) << "the folder is the owner's alone";
    EXPECT_EQ(QFile::permissions(options().folder) & (QFileDevice::ReadOther | QFileDevice::ReadGroup),
              QFileDevice::Permissions());
    // After a successful run the installer file stays in the folder, unlike after a refusal or a
    // cancel.
    EXPECT_TRUE(QFile::exists(updater.installerPath()));
    EXPECT_TRUE(updater.installerPath().startsWith(options().folder));
}

// Checked and started are one file: neither a swap of the file on disk after the check nor a write to
// what was sealed changes what runs.
TEST_F(UpdaterTest, WhatRunsIsWhatWasChecked)
{
    // Calls sealInstaller directly instead of going through WindowsUpdater, because the test has
    // to act between the check and the start.
    const QString path = dir.filePath(QStringLiteral("check/update.exe"));
    const QString signature = path + QStringLiteral(".sig");
    writeFile(path, script(marker));
    writeFile(signature, sign(script(marker), secretKey));
    std::expected<SealedInstaller, QString> sealed = sealInstaller(path, signature, options().trust);
    ASSERT_TRUE(sealed) << sealed.error().toStdString();

    const QString swappedMarker = dir.filePath(QStringLiteral("swapped.txt"));
    // Removing and writing anew puts a different file under the checked path. Starting the program
    // by that path would now create swappedMarker instead of marker.
    ASSERT_TRUE(QFile::remove(path));
    writeFile(path, script(swappedMarker));
    QFile copy(sealed->program());
    // Two outcomes are fine: the open fails, or it works and the write gives -1. Unbuffered
    // matters, since a buffered write would report success and meet the refusal only at a later
    // flush.
    if (copy.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered)) {
        EXPECT_EQ(copy.write("echo changed > /dev/null\n"), -1) << "the sealed copy took a write";
        copy.close();
    }

    QProcess process;
    process.start(sealed->program(), {QStringLiteral("/s")});
    ASSERT_TRUE(process.waitForFinished(10000)) << process.errorString().toStdString();
    EXPECT_EQ(process.exitCode(), 0);
    EXPECT_EQ(readFile(marker).trimmed(), QByteArray("/s"));
    EXPECT_FALSE(QFile::exists(swappedMarker)) << "the file swapped in after the check ran";

    // A file that fails the check is never sealed.
    EXPECT_FALSE(sealInstaller(path, signature, options().trust));
}

TEST_F(UpdaterTest, OnlyAGoodSignatureLetsTheInstallerRun)
{
    struct Case {
        const char *name;
        std::optional<QByteArray> signature;
        bool signed_;
        std::optional<QString> result;
    };
    // In `signature` an empty value means that serve() signs correctly; in `result` it means
    // success. The second row is a valid signature by the right key over other content, and the
    // third has 10 bytes instead of crypto_sign_BYTES.
    const Case cases[] = {
        {"good", std::nullopt, true, std::nullopt},
        {"of another file", sign("something else", secretKey), true, QStringLiteral("Run update failed")},
        {"cut short", QByteArray(10, 'x'), true, QStringLiteral("Run update failed")},
        {"missing", std::nullopt, false, QStringLiteral("Run update failed")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The "good" case runs first and leaves its marker, which would make the refused cases
        // after it look as if they had run.
        QFile::remove(marker);
        serve(script(marker), c.signature, c.signed_);
        WindowsUpdater updater(options());
        EXPECT_EQ(await(updater.downloadAndRun(link())), c.result);
        EXPECT_EQ(installerRan(), !c.result);
        // A refused installer does not stay behind.
        EXPECT_EQ(QFile::exists(updater.installerPath()), !c.result);
    }
}

TEST_F(UpdaterTest, AnInstallerThatFailsIsReportedWithItsCode)
{
    struct Case {
        int exitCode;
        bool complain;
        QString result;
    };
    // Two separate signs of failure: a non-zero exit code, which the message quotes, and text on
    // stderr, which counts as failure even though the script exits with 0.
    for (const Case &c : {Case{3, false, QStringLiteral("Run update failed. Exit code: 3")},
                          Case{0, true, QStringLiteral("Run update failed")}}) {
        serve(script(marker, c.exitCode, c.complain));
        WindowsUpdater updater(options());
        QSignalSpy installed(&updater, &WindowsUpdater::installed);
        EXPECT_EQ(await(updater.downloadAndRun(link())), std::optional<QString>(c.result));
        EXPECT_EQ(installed.count(), 0);
    }
}

TEST_F(UpdaterTest, EachSourceFailsInTurnAndTheNextOneServes)
{
    // SFTP has to be up before options() is read below. It is the third source, and the run can
    // succeed only through it because both HTTPS sources are made to fail.
    startSshd();
    // The address accepts and then says nothing; the mirror does not have the file; SFTP has it.
    service.addRule({{"path", "/files/" + kName.toStdString()}, {"delay_ms", 4000}, {"status", 200}});
    service.addRule({{"path", "/mirror/" + kName.toStdString()}, {"status", 404}});
    WindowsUpdater updater(options());
    QSignalSpy installed(&updater, &WindowsUpdater::installed);
    EXPECT_EQ(await(updater.downloadAndRun(link())), std::nullopt) << sshd->log().toStdString();
    EXPECT_EQ(installed.count(), 1);
    EXPECT_TRUE(installerRan());
    // One warning for each HTTPS source, in the order tried. The first must be the timeout (700 ms
    // against a delay of 4000 ms) and the second the mirror's 404, which fixes the order address,
    // then mirror.
    const QStringList warnings = logged(QStringLiteral("HTTPS update download failed"));
    ASSERT_EQ(warnings.size(), 2);
    EXPECT_TRUE(warnings[0].contains(QLatin1String("Timeout"))) << warnings[0].toStdString();
    EXPECT_TRUE(warnings[1].contains(QLatin1String("404"))) << warnings[1].toStdString();
    // The mirror was asked for the link's file name, without the link's query.
    EXPECT_EQ(hits("/mirror/" + kName.toStdString()), QStringList{QStringLiteral("https://127.0.0.3")});
}

TEST_F(UpdaterTest, AServerThatStopsInTheMiddleMovesOnToTheMirror)
{
    const std::string served = dir.filePath(QStringLiteral("served/") + kName).toStdString();
    const std::string signature =
        dir.filePath(QStringLiteral("served/") + kName + QStringLiteral(".sig")).toStdString();
    // Replaces what serve() had set with an entry for the same file that stalls on the way.
    // stall_on limits the stall to the "files" address, so the mirror delivers the same file
    // whole.
    service.patchState({{"files", nullptr}});
    service.patchState(
        {{"files",
          {{kName.toStdString(), {{"path", served}, {"stall_after", 10}, {"stall_ms", 4000}, {"stall_on", "files"}}},
           {kName.toStdString() + ".sig", {{"path", signature}}}}}});
    WindowsUpdater updater(options());
    // No SFTP server runs here, so success means that the mirror served. It also shows that bytes
    // from the stalled attempt did not stay in front of the mirror's, since the signature would
    // not fit then.
    EXPECT_EQ(await(updater.downloadAndRun(link())), std::nullopt);
    EXPECT_TRUE(installerRan());
    const QStringList warnings = logged(QStringLiteral("HTTPS update download failed"));
    ASSERT_EQ(warnings.size(), 1);
    // Tells a silence in the middle of the body from a missing answer. The idle limit of 700 ms
    // ends the wait, not the end of the 4000 ms stall.
    EXPECT_TRUE(warnings[0].contains(QLatin1String("receiveTimeout"))) << warnings[0].toStdString();
}

TEST_F(UpdaterTest, AWrongSftpHostKeyIsRefused)
{
    startSshd();
    failHttps();
    UpdaterOptions o = options();
    // The server, user and user key are all right, so the refusal can come only from the
    // fingerprint.
    o.sftp.hostKeySha256 = sshd->otherFingerprint();
    WindowsUpdater updater(o);
    const std::optional<QString> result = await(updater.downloadAndRun(link()));
    ASSERT_TRUE(result);
    // With every source failed, the caller gets the error of the last one tried, SFTP, and not the
    // HTTPS 404.
    EXPECT_TRUE(result->startsWith(QLatin1String("Download update file error: the host key SHA256:")))
        << result->toStdString();
    EXPECT_FALSE(installerRan());
    EXPECT_EQ(logged(QStringLiteral("SFTP update download failed")).size(), 1);
    EXPECT_FALSE(QFile::exists(updater.installerPath()));
}

TEST_F(UpdaterTest, WithoutAPinnedHostKeyTheServerIsNeverTrusted)
{
    startSshd();
    failHttps();
    UpdaterOptions o = options();
    // An absent fingerprint must end like a wrong one. Accepting whatever key the server shows
    // would let this download succeed, as the rest of the options are valid.
    o.sftp.hostKeySha256.clear();
    WindowsUpdater updater(o);
    const std::optional<QString> result = await(updater.downloadAndRun(link()));
    ASSERT_TRUE(result);
    EXPECT_TRUE(result->contains(QLatin1String("is not the update server's"))) << result->toStdString();
}

// The private key is read by the client itself: from a folder named in any letters, and never from a
// FIFO (which libssh's own reading would wait on for ever) or a file too big to be a key.
TEST_F(UpdaterTest, TheSftpKeyIsReadFromAnyPathButOnlyFromASmallRegularFile)
{
    startSshd();
    failHttps();
    // Cyrillic and accented letters with a space between, so a path that goes through a narrower
    // encoding on its way to the file system would not be found.
    const QString keys = dir.filePath(QStringLiteral("\u043a\u043b\u044e\u0447\u0438 \u00e9t\u00e9"));
    ASSERT_TRUE(QDir().mkpath(keys));
    const QString copied = keys + QStringLiteral("/id_ed25519");
    ASSERT_TRUE(QFile::copy(sshd->userKeyPath(), copied));
    const QString fifo = keys + QStringLiteral("/fifo");
    // encodeName turns the path into the bytes Qt itself uses for files, so mkfifo creates the
    // entry under the name that the updater will look up.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString big = keys + QStringLiteral("/big");
    {
        QFile file(big);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // A valid key followed by 70 * 1024 = 71680 line breaks. The content starts like the key
        // that works, so the size is what sets it apart.
        file.write(readFile(sshd->userKeyPath()));
        file.write(QByteArray(70 * 1024, '\n'));
    }
    struct Case {
        QString keyPath;
        bool runs;
    };
    for (const Case &c : {Case{copied, true}, Case{fifo, false}, Case{big, false}}) {
        SCOPED_TRACE(c.keyPath.toStdString());
        QFile::remove(marker);
        UpdaterOptions o = options();
        o.sftp.keyPath = c.keyPath;
        WindowsUpdater updater(o);
        const std::optional<QString> result = await(updater.downloadAndRun(link()));
        EXPECT_EQ(installerRan(), c.runs);
        if (c.runs) {
            // The message dereferences `result`, which is empty when the check passes. That is
            // fine because gtest evaluates the streamed part only after a failure.
            EXPECT_EQ(result, std::nullopt) << result->toStdString();
        } else {
            ASSERT_TRUE(result);
            EXPECT_EQ(*result, QStringLiteral("Download update file error: cannot read the private key ") + c.keyPath);
        }
    }
}

TEST_F(UpdaterTest, CancelDuringTheDownloadRemovesThePartialFileAndReportsNothing)
{
    // 50 MiB with a 20 ms pause for each chunk keeps the transfer going long enough for the cancel
    // to arrive in the middle of it.
    service.patchState({{"files", {{kName.toStdString(), {{"size", 50 * 1024 * 1024}, {"chunk_delay_ms", 20}}}}}});
    WindowsUpdater updater(options());
    // The outer optional tells whether downloadAndRun has returned, the inner one is what it
    // returned. Both success and cancel give an empty inner value, so the other checks have to
    // tell them apart.
    std::optional<std::optional<QString>> result;
    // The coroutine works through the lambda's captures after its first suspension, so the lambda
    // must be a named local that lives until the download ends. Calling a temporary would leave
    // those references dangling.
    auto run = [&]() -> QCoro::Task<> { result = co_await updater.downloadAndRun(link()); };
    run();
    // Waiting for the first bytes makes sure that a partial file exists. A cancel before that
    // would not test its removal.
    ASSERT_TRUE(QTest::qWaitFor([&] { return updater.received() > 0; }, 5000));
    EXPECT_TRUE(QFile::exists(updater.installerPath()));
    EXPECT_GT(updater.total(), 0);
    await(updater.cancel());
    // Checked straight after the awaited cancel(), with no further waiting: when cancel()
    // finishes, the download has already returned.
    ASSERT_TRUE(result);
    EXPECT_EQ(*result, std::nullopt);
    EXPECT_FALSE(QFile::exists(updater.installerPath()));
    EXPECT_TRUE(logged(QStringLiteral("SFTP update download failed")).isEmpty()) << "no source after a cancel";
}

TEST_F(UpdaterTest, CancelDuringTheSftpTransferStopsItAndRemovesTheFile)
{
    startSshd();
    failHttps();
    {
        QFile big(sshd->files() + QLatin1Char('/') + kName);
        ASSERT_TRUE(big.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // The size reads as 536870912 bytes, which total() must report below, while the disk holds
        // almost nothing. The .sig left by serve() no longer fits, so this file could not run even
        // if it arrived.
        ASSERT_TRUE(big.resize(512LL * 1024 * 1024)); // sparse: far more than the test waits for
    }
    WindowsUpdater updater(options());
    std::optional<std::optional<QString>> result;
    auto run = [&]() -> QCoro::Task<> { result = co_await updater.downloadAndRun(link()); };
    run();
    ASSERT_TRUE(QTest::qWaitFor([&] { return updater.received() > 0; }, 10000));
    EXPECT_EQ(updater.total(), 512LL * 1024 * 1024);
    await(updater.cancel());
    ASSERT_TRUE(result);
    EXPECT_EQ(*result, std::nullopt);
    EXPECT_FALSE(QFile::exists(updater.installerPath()));
    EXPECT_FALSE(installerRan());
}

TEST_F(UpdaterTest, ASecondDownloadStopsTheFirstSoTheyNeverShareTheFile)
{
    service.patchState({{"files", {{kName.toStdString(), {{"size", 50 * 1024 * 1024}, {"chunk_delay_ms", 20}}}}}});
    // Both updaters take the same folder from options(), so both would write the same installer
    // path. The first is started on a slow file to be sure it is still writing when the second
    // begins.
    WindowsUpdater first(options());
    std::optional<std::optional<QString>> firstResult;
    auto run = [&]() -> QCoro::Task<> { firstResult = co_await first.downloadAndRun(link()); };
    run();
    ASSERT_TRUE(QTest::qWaitFor([&] { return first.received() > 0; }, 5000));
    // Puts the small signed installer in place of the slow file, so the second download can
    // finish. The first one's transfer is already under way.
    serve(script(marker));
    WindowsUpdater second(options());
    EXPECT_EQ(await(second.downloadAndRun(link())), std::nullopt);
    // The first download must have ended by the time the second returns, with nothing to report.
    // The test never cancels it: starting the second did.
    ASSERT_TRUE(firstResult);
    EXPECT_EQ(*firstResult, std::nullopt);
    EXPECT_TRUE(first.isCancelled());
    EXPECT_TRUE(installerRan());
}

TEST_F(UpdaterTest, UnusableNamesNeverReachTheMirrorOrTheServer)
{
    // A working SFTP server is running, so the failure below cannot be explained by a source that
    // was not there.
    startSshd();
    failHttps();
    WindowsUpdater updater(options());
    const std::optional<QString> result =
        await(updater.downloadAndRun(service.httpsUrl(a2, QStringLiteral("/files/WINDOWS_KelvoVPN_../../etc/passwd"))));
    ASSERT_TRUE(result);
    EXPECT_TRUE(result->startsWith(QLatin1String("Download update file error: "))) << result->toStdString();
    EXPECT_TRUE(hits("/mirror/WINDOWS_KelvoVPN_../../etc/passwd").isEmpty());
}

// The transport's streaming mode: the body cap stays for bodies kept in memory, a streamed 2xx body
// goes to its file whatever its size, and an error answer never reaches the file.
TEST_F(UpdaterTest, StreamingBypassesTheMemoryCapOnlyForAnswersThatSucceed)
{
    // 20 * 1024 * 1024 = 20971520 bytes, which is over the limit for bodies kept in memory. The
    // first send has no sink and must throw; the second differs only in having a sink and a
    // progress callback.
    const qint64 size = 20LL * 1024 * 1024;
    service.patchState({{"files", {{"big.bin", {{"size", size}}}}}});
    HttpOptions options;
    options.extraCaFile = DevkitService::caFile();
    HttpClient http(options);
    HttpRequest request;
    request.url = QUrl(service.httpsUrl(a2, QStringLiteral("/files/big.bin")));

    EXPECT_THROW(await(http.send(request)), HttpException) << "kept in memory, the body passes the cap";

    QFile file(dir.filePath(QStringLiteral("big.bin")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    qint64 lastReported = 0;
    // The request holds a plain pointer to the file, and the callback refers to lastReported, so
    // both must live until send() has finished.
    request.sink = &file;
    request.onProgress = [&](qint64 received, qint64 total) {
        EXPECT_EQ(total, size);
        lastReported = received;
    };
    const HttpResponse response = await(http.send(request));
    // Closing writes out what QFile still buffers. Measured earlier, the size on disk could fall
    // short of what was received.
    file.close();
    EXPECT_EQ(response.statusCode, 200);
    EXPECT_TRUE(response.body.isEmpty());
    EXPECT_EQ(QFileInfo(file.fileName()).size(), size);
    EXPECT_EQ(lastReported, size);

    QFile missing(dir.filePath(QStringLiteral("missing.bin")));
    ASSERT_TRUE(missing.open(QIODevice::WriteOnly));
    request.sink = &missing;
    // The callback expects the total of big.bin and would fail on an error answer of another
    // length.
    request.onProgress = {};
    request.url = QUrl(service.httpsUrl(a2, QStringLiteral("/files/none.bin")));
    EXPECT_THROW(await(http.send(request)), HttpException);
    missing.close();
    EXPECT_EQ(QFileInfo(missing.fileName()).size(), 0);
}

TEST(UpdaterNamesTest, TheFileNameOfALink)
{
    // An empty name means the link is refused, while a link without a file name gets "update.exe".
    // In "WINDOWS_KelvoVPN/../../x.exe" the last segment alone would look harmless, yet the whole
    // is refused. "%252e" decodes to "%2e", which a second decoding would turn into a dot, so
    // names that still hold an escape after one decoding are refused too.
    const std::pair<const char *, std::optional<QString>> cases[] = {
        {"https://cdn.example/v/WINDOWS_KelvoVPN_2.1.0.exe", QStringLiteral("WINDOWS_KelvoVPN_2.1.0.exe")},
        {"https://cdn.example/v/WINDOWS_KelvoVPN_2.1.0.exe?sig=abc&x=1", QStringLiteral("WINDOWS_KelvoVPN_2.1.0.exe")},
        {"https://cdn.example/get/setup-2.1.exe#top", QStringLiteral("setup-2.1.exe")},
        {"https://cdn.example/", QStringLiteral("update.exe")},
        {"::not a link::", QStringLiteral("update.exe")},
        {"https://cdn.example/a/WINDOWS_KelvoVPN/../../x.exe", std::nullopt},
        {"https://cdn.example/a/WINDOWS_KelvoVPN_x\\y.exe", std::nullopt},
        {"https://cdn.example/a/..%2F..%2Fx.exe", std::nullopt},
        // Escapes the mirror would decode into a path, written after the marker or in the last segment.
        {"https://cdn.example/a/WINDOWS_KelvoVPN_%2e%2e%2f%2e%2e%2fadmin", std::nullopt},
        {"https://cdn.example/a/WINDOWS_KelvoVPN_%252e%252e%252fx.exe", std::nullopt},
        {"https://cdn.example/a/setup%2525.exe", std::nullopt},
        {"https://cdn.example/a/setup%0A.exe", std::nullopt},
    };
    for (const auto &[link, name] : cases)
        EXPECT_EQ(WindowsUpdater::fileNameFromLink(QString::fromLatin1(link)), name) << link;
}

TEST(UpdaterFilesTest, AStaleInstallerIsRemovedFromTheUpdatersFolderOnly)
{
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("updates"));
    writeFile(folder + QStringLiteral("/update.exe"), "old");
    writeFile(folder + QStringLiteral("/update.exe.sig"), "old");
    // A file of the same name in the current folder is the user's.
    const QString previous = QDir::currentPath();
    // With the current folder moved here, a removal by the bare name "update.exe" would hit the
    // user's file written next.
    QDir::setCurrent(dir.path());
    writeFile(dir.filePath(QStringLiteral("update.exe")), "mine");
    WindowsUpdater::deleteStaleUpdate(folder);
    // The current folder belongs to the whole process, so it is put back before the checks and
    // before the temporary folder is deleted.
    QDir::setCurrent(previous);
    EXPECT_FALSE(QFile::exists(folder + QStringLiteral("/update.exe")));
    EXPECT_FALSE(QFile::exists(folder + QStringLiteral("/update.exe.sig")));
    EXPECT_EQ(readFile(dir.filePath(QStringLiteral("update.exe"))), QByteArray("mine"));
}

} // namespace
