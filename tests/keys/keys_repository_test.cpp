/*
 * Drives the key repository end to end against a local test service and a real store on disk, from
 * pasted text to stored, refreshed, capped and migrated keys. A typical test arranges answers with
 * setSubscription and addRule, waits for a repository call, then judges the returned Result
 * together with the recorded requests, the log and the stored list. resetClients plays the
 * restart: it puts new objects over the same files, so whatever is read afterwards came from disk.
 * Tests that change the settings call it before they use the repository again. Request records and
 * log lines pile up within a test, so expected counts are running totals unless the test clears
 * the requests.
 */
#include "core/utils/kelvo_key.h"
#include "core/utils/vless_parser.h"

#include "keys_fixtures.h"

#include <QDir>
#include <QFile>
#include <QUuid>

namespace {

// Adds nothing to the fixture; it gives these tests a suite name of their own.
class KeysRepositoryTest : public KeysFixture
{};

// Both functions under test are static, so this suite needs neither the service nor a store.
TEST(KeyInputTest, ExtractsTheLinkFromPastedText)
{
    const QString link = vlessLink(1, QStringLiteral("Germany 1"));
    struct Case {
        QString input;
        QString expected;
    };
    // White space ends a link: in the third case the tab cuts the address off after "a=1". When no
    // known scheme is found, the trimmed input comes back whole, which is why plain text passes
    // through here and has to be refused later, by addKey.
    const std::vector<Case> cases = {
        {QStringLiteral("  ") + link + QStringLiteral("\n"), link},
        {QStringLiteral("Ваш ключ: ") + link + QStringLiteral(" спасибо"), link},
        {QStringLiteral("see https://sub.example/x?a=1\tthen"), QStringLiteral("https://sub.example/x?a=1")},
        {QStringLiteral("HTTPS://sub.example/x"), QStringLiteral("HTTPS://sub.example/x")}, // no known scheme: as is
        {QStringLiteral("  no link here "), QStringLiteral("no link here")},
    };
    for (const Case &c : cases)
        EXPECT_EQ(VpnKeysRepositoryImpl::extractKeyFromInput(c.input), c.expected) << c.input.toStdString();
    // The title is the host alone, in lower case and without its port; an address with no host
    // falls back to a fixed word.
    EXPECT_EQ(VpnKeysRepositoryImpl::titleFromUrl(QStringLiteral("https://Sub.Example.com:8443/a")),
              QStringLiteral("sub.example.com"));
    EXPECT_EQ(VpnKeysRepositoryImpl::titleFromUrl(QStringLiteral("http:///nohost")), QStringLiteral("Subscription"));
}

TEST_F(KeysRepositoryTest, SingleLinkInTextBecomesAKeyTitledAfterItsFirstServer)
{
    // The space in the title travels as %20, so the space before the last word of the pasted text
    // ends the link, and the title comes back decoded.
    const QString link = vlessLink(1, QStringLiteral("Germany 1"));
    const Result<VpnKey> added = await(repository->addKey(QStringLiteral("Ключ: ") + link + QStringLiteral(" конец")));
    ASSERT_TRUE(added) << added.error().message().toStdString();
    EXPECT_EQ(added->title, QStringLiteral("Germany 1"));
    EXPECT_FALSE(added->subscriptionLink);
    ASSERT_EQ(added->vlessStatics.size(), 1);
    EXPECT_EQ(added->vlessStatics[0].staticLink, link);
    EXPECT_EQ(added->overrideSni, QString());
    EXPECT_TRUE(added->addedAt && added->updatedAt);
    // fromString gives a null UUID for text it cannot read, so this proves that the id has the
    // form of a UUID.
    EXPECT_FALSE(QUuid::fromString(added->id).isNull());

    // A title given by the caller wins over the one inside the link, here "x".
    const Result<VpnKey> titled = await(repository->addKey(vlessLink(2, QStringLiteral("x")), QStringLiteral("Дом")));
    ASSERT_TRUE(titled);
    EXPECT_EQ(titled->title, QStringLiteral("Дом"));
    // After a restart the list reads back in order.
    resetClients();
    const QList<VpnKey> keys = await(repository->getKeys());
    ASSERT_EQ(keys.size(), 2);
    EXPECT_EQ(keys[0], *added);
    EXPECT_EQ(keys[1], *titled);
}

TEST_F(KeysRepositoryTest, InvalidInputIsRejected)
{
    // Extraction hands text without a link back unchanged, so the refusal comes from the check
    // that follows it. The empty list afterwards shows that a refused input leaves no trace in the
    // store.
    const Result<VpnKey> r = await(repository->addKey(QStringLiteral("просто текст")));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind(), Failure::Kind::keyValidation);
    EXPECT_EQ(r.error().message(), QStringLiteral("Недействительный ключ"));
    EXPECT_TRUE(await(repository->getKeys()).isEmpty());
}

TEST_F(KeysRepositoryTest, DuplicateRules)
{
    const QString l1 = vlessLink(1, QStringLiteral("A")), l2 = vlessLink(2, QStringLiteral("B")),
                  l3 = vlessLink(3, QStringLiteral("C"));
    // The third link is known to the repository only through this subscription, which lets the
    // test tell a match on a key's own text from a match on a server inside a key.
    setSubscription("dup", {l3});
    const QString sub = service.httpUrl(a4, QStringLiteral("/sub/dup"));
    ASSERT_TRUE(await(repository->addKey(l1)));
    ASSERT_TRUE(await(repository->addKey(sub)));

    // The leading space shows that the comparison is made after the link has been extracted, not
    // on the raw input.
    const Result<VpnKey> again = await(repository->addKey(QStringLiteral(" ") + l1));
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().kind(), Failure::Kind::duplicateKey);
    EXPECT_EQ(again.error().message(), QStringLiteral("Ключ уже добавлен"));

    EXPECT_TRUE(await(repository->isDuplicate(sub)));
    EXPECT_FALSE(await(repository->isDuplicate(sub + QLatin1Char('/'))));      // exact text only
    EXPECT_FALSE(await(repository->isDuplicate(l1 + QLatin1Char('\n') + l2))); // no key holds both
    EXPECT_TRUE(await(repository->isDuplicate(l3)));                           // inside the subscription key
    // The first link is already stored alone, yet the pair is accepted, because a set of links is
    // a duplicate only when one single key holds the whole set.
    ASSERT_TRUE(await(repository->addKey(l1 + QLatin1Char('\n') + l2)));
    // The order of the links does not matter: the pair was stored as 1, 2 and is found again as 2,
    // 1.
    EXPECT_TRUE(await(repository->isDuplicate(l2 + QLatin1Char('\n') + l1)));
    // Three keys are the first link, the subscription and the pair; the refused repeat added
    // nothing.
    EXPECT_EQ(await(repository->getKeys()).size(), 3);
}

// A store that counts how often the key list is written.
class CountingStorage : public StorageDataSourceImpl
{
public:
    using StorageDataSourceImpl::StorageDataSourceImpl;
    // Counts writes of the key list alone; values stored under other names pass through uncounted.
    int keyListWrites = 0;
    QCoro::Task<> setString(QString key, QString value) override
    {
        // The name has to be compared before std::move gives it away below. Both arguments are
        // taken by value, so the coroutine frame owns them while the base class write is pending.
        if (key == QLatin1String(VpnKeysRepositoryImpl::keysStorageKey))
            ++keyListWrites;
        co_await StorageDataSourceImpl::setString(std::move(key), std::move(value));
    }
};

// The account may hand out any number of keys: they are added in one pass and one write of the list,
// by the same duplicate rule as one key, and no further than the list's limit.
TEST_F(KeysRepositoryTest, ManyKeysAreAddedInOneWriteUpToTheListsLimit)
{
    // A folder of its own keeps this store apart from the one the fixture opened, and the local
    // repository makes its writes go through the counter.
    CountingStorage counting(dir.filePath(QStringLiteral("counted")));
    VpnKeysRepositoryImpl keys(counting, *api, settings, VpnKeysRepositoryImpl::Timing{1000ms});
    ASSERT_TRUE(await(keys.addKey(vlessLink(1, QStringLiteral("Stored")))));
    // The first addKey has already written the list, so the count for addKeys is taken as a
    // difference.
    const int writesBefore = counting.keyListWrites;

    // The first input repeats the stored key with a space and another title, and the second holds
    // no link: one duplicate and one invalid entry before the new keys begin.
    QList<std::pair<QString, std::optional<QString>>> inputs;
    inputs.append({QStringLiteral(" ") + vlessLink(1, QStringLiteral("Stored")), QStringLiteral("Stored again")});
    inputs.append({QStringLiteral("not a key"), std::nullopt});
    // With a limit of 1000 the loop runs from 2 to 1004 and gives 1003 new links. The repeat of
    // link 2 is put in after link 3, so it can be recognised only against keys accepted earlier in
    // the same call, not against the stored list.
    for (int n = 2; n <= VpnKeysRepository::maxKeys + 4; ++n) {
        inputs.append({vlessLink(n, QStringLiteral("Server %1").arg(n)), QStringLiteral("Key %1").arg(n)});
        if (n == 3)
            inputs.append({vlessLink(2, QStringLiteral("Server 2")), QStringLiteral("Twice")}); // given twice
    }
    const AddedKeys result = await(keys.addKeys(inputs));
    // One place is taken by the stored key, so 999 of the 1003 new links fit and 4 are left over.
    // With 2 duplicates and 1 invalid entry that accounts for the 1006 inputs.
    EXPECT_EQ(result.added.size(), VpnKeysRepository::maxKeys - 1);
    EXPECT_EQ(result.duplicates, 2);
    EXPECT_EQ(result.invalid, 1);
    EXPECT_EQ(result.overLimit, 4); // keys 1001 to 1004 of the list
    EXPECT_FALSE(result.failure);
    EXPECT_EQ(counting.keyListWrites - writesBefore, 1);

    // A new repository over the same store reads the list back, so this checks what was written
    // and not what addKeys reported.
    const QList<VpnKey> stored = await(VpnKeysRepositoryImpl(counting, *api, settings).getKeys());
    ASSERT_EQ(stored.size(), VpnKeysRepository::maxKeys);
    // Position 0 belongs to the key stored first, so "Key 2" sits at 1 and the last key is the one
    // numbered with the limit itself: the input order is kept and the surplus is cut from the end.
    EXPECT_EQ(stored.at(1).title, QStringLiteral("Key 2"));
    EXPECT_EQ(stored.last().title, QStringLiteral("Key %1").arg(VpnKeysRepository::maxKeys));
}

TEST_F(KeysRepositoryTest, TrustedSubscriptionFallsBackToItsMirror)
{
    // The rule below makes one address answer 503 while the subscription itself stays available,
    // so the next candidate can deliver it. The body is sent as base64, which the repository has
    // to decode before it finds the two servers.
    setSubscription("s1", {vlessLink(1, QStringLiteral("Germany 1")), vlessLink(2, QStringLiteral("France 2"))}, true);
    service.addRule({{"address", "127.0.0.2"}, {"path", "/sub/s1"}, {"status", 503}});
    const QString url = service.httpsUrl(a2, QStringLiteral("/sub/s1"));

    const Result<VpnKey> added = await(repository->addKey(url));
    ASSERT_TRUE(added) << added.error().message().toStdString();
    // The key remembers the address the user gave, and takes its title from that host, although
    // the mirror was the one that answered.
    EXPECT_EQ(added->subscriptionLink, url);
    EXPECT_EQ(added->title, a2);
    EXPECT_EQ(added->vlessStatics.size(), 2);
    EXPECT_EQ(hits("/sub/s1"), (QStringList{QStringLiteral("https://127.0.0.2"), QStringLiteral("https://127.0.0.3")}));
}

TEST_F(KeysRepositoryTest, UntrustedHostIsTriedAlone)
{
    setSubscription("s1", {vlessLink(1, QStringLiteral("A"))});
    // The failure is the same kind that sends a trusted address on to its mirror. Here the single
    // recorded request shows that no other host was asked, and the error is reported as a network
    // failure.
    service.addRule({{"address", "127.0.0.4"}, {"path", "/sub/s1"}, {"status", 500}});
    const Result<VpnKey> r = await(repository->addKey(service.httpsUrl(a4, QStringLiteral("/sub/s1"))));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind(), Failure::Kind::network);
    EXPECT_EQ(r.error().message(), QStringLiteral("Не удалось получить ключ"));
    EXPECT_EQ(hits("/sub/s1"), QStringList{QStringLiteral("https://127.0.0.4")});
}

TEST_F(KeysRepositoryTest, ExpiredSubscriptionStopsTheFetchWithMirrorsLeft)
{
    // An expired subscription is a definite answer, not a failed candidate: the first host is
    // asked, the mirror is left alone, and the error has a kind of its own so that callers can
    // tell it from a network failure.
    setSubscription("old", {vlessLink(1, QStringLiteral("A"))}, false, true);
    const Result<VpnKey> r = await(repository->addKey(service.httpUrl(a2, QStringLiteral("/sub/old"))));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind(), Failure::Kind::subscriptionExpired);
    EXPECT_EQ(r.error().message(), QStringLiteral("Подписка не активна"));
    EXPECT_EQ(hits("/sub/old"), QStringList{QStringLiteral("http://127.0.0.2")});
}

TEST_F(KeysRepositoryTest, SecretHeaderGoesOnlyOverHttpsToTrustedHosts)
{
    setSubscription("s1", {vlessLink(1, QStringLiteral("A"))});
    // Against the first case, the second changes only the scheme and the third only the host, so
    // each condition is shown to be necessary by itself.
    const QList<QPair<QString, bool>> cases = {
        {service.httpsUrl(a2, QStringLiteral("/sub/s1")), true},
        {service.httpUrl(a2, QStringLiteral("/sub/s1")), false},
        {service.httpsUrl(a4, QStringLiteral("/sub/s1")), false},
    };
    for (const auto &[url, expected] : cases) {
        service.clearRequests();
        await(repository->isDuplicate(url)); // touch the store first so only the fetch is recorded
        ASSERT_TRUE(await(repository->addKey(url)));
        const Json requests = service.requests();
        // A single request means that the headers examined below belong to the fetch of this very
        // address and not to a mirror.
        ASSERT_EQ(requests.size(), 1u) << url.toStdString();
        EXPECT_EQ(requests[0]["headers"].contains("X-App-Secret"), expected) << url.toStdString();
        if (expected)
            EXPECT_EQ(requests[0]["headers"]["X-App-Secret"], service.secret().toStdString());
        // Takes out the key just added, so that the next case starts with an empty list again.
        await(repository->deleteKey(await(repository->getKeys()).last().id));
    }
}

TEST_F(KeysRepositoryTest, SlowEmptyOrOversizedCandidatesFailAndTheMirrorAnswers)
{
    // Development records name the reason each candidate failed.
    AppConfig::setEnvironment(AppEnvironment::development);
    // The environment has just been switched to development, so its own settings get the same
    // local addresses before the client is built anew.
    settings.devApiDomains = settings.apiDomains;
    settings.devAdminApiUrl = settings.adminApiUrl;
    resetClients();
    setSubscription("s1", {vlessLink(1, QStringLiteral("A"))});
    struct Case {
        const char *name;
        Json rule;
        QString reason; // in the log of that candidate's failure
    };
    // The first delay of 2500 ms is well past the 1000 ms the fixture gives the repository. The
    // second answer has status 200 but no content, and counts as a failed candidate all the same.
    // The third is 16 * 1024 * 1024 + 1 = 16777217 bytes, one more than the cap named in the
    // expected record.
    const std::vector<Case> cases = {
        {"slower than the per-candidate limit",
         {{"delay_ms", 2500}, {"body", "late"}},
         QStringLiteral("[DEBUG] [Keys] Subscription fetch failed: http://127.0.0.2:%1/sub/s1 — TimeoutException after "
                        "1000 ms: no answer in time")},
        {"empty body",
         {{"status", 200}, {"body", ""}},
         QStringLiteral("[DEBUG] [Keys] Subscription fetch: empty body from http://127.0.0.2:%1/sub/s1")},
        // Sent as it is: a compressed filler would fail on Qt's own decoding checks instead.
        {"larger than 16 MiB",
         {{"fill", 16 * 1024 * 1024 + 1}, {"compress", false}},
         QStringLiteral(
             "[DEBUG] [API] HttpException [HttpErrorKind.unknown]: The response body is larger than 16777216 bytes")},
    };
    for (const Case &c : cases) {
        service.clearRules();
        Json rule = c.rule;
        rule["address"] = "127.0.0.2";
        rule["path"] = "/sub/s1";
        service.addRule(rule);
        // The log keeps growing over the cases; remembering its length lets mid() below pick out
        // the records of this case alone.
        const int before = int(logged(QStringLiteral("[DEBUG]")).size());
        const Result<VpnKey> added = await(repository->addKey(service.httpUrl(a2, QStringLiteral("/sub/s1"))));
        ASSERT_TRUE(added) << c.name;
        EXPECT_EQ(added->vlessStatics.size(), 1) << c.name;
        const QStringList records = logged(QStringLiteral("[DEBUG]")).mid(before);
        // The port is known only at run time, hence the place marker in the expected texts.
        EXPECT_TRUE(records.contains(c.reason.arg(service.httpPort())))
            << c.name << "\n"
            << records.join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(hits("/sub/s1"),
                  (QStringList{QStringLiteral("http://127.0.0.2"), QStringLiteral("http://127.0.0.3")}))
            << c.name;
        // Both steps are needed between cases: old requests would spoil the next comparison of
        // hits, and a key still stored under the same address would make the next addKey a
        // duplicate.
        service.clearRequests();
        await(repository->deleteKey(added->id));
    }
}

TEST_F(KeysRepositoryTest, UnreadableAnswersOnEveryCandidate)
{
    // The rule names no address, so it answers on the mirror as well.
    service.addRule({{"path", "/sub/none"}, {"body", "# nothing but a comment\n"}});
    Result<VpnKey> r = await(repository->addKey(service.httpUrl(a2, QStringLiteral("/sub/none"))));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind(), Failure::Kind::keyValidation);
    EXPECT_EQ(r.error().message(), QStringLiteral("Некорректный формат ответа"));

    // Clearing the rules leaves the recorded requests in place. The total of 3 below is therefore
    // 1 from the fetch above, which ended at the first host, plus 2 from this one, where the empty
    // body sent the repository on to the mirror.
    service.clearRules();
    service.addRule({{"path", "/sub/none"}, {"body", ""}});
    r = await(repository->addKey(service.httpUrl(a2, QStringLiteral("/sub/none"))));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), QStringLiteral("Некорректный формат ответа"));
    // A readable body ends the fetch at once (even one without servers); an empty one tries the mirror.
    EXPECT_EQ(hits("/sub/none").size(), 3);
}

TEST_F(KeysRepositoryTest, RefreshKeepsOrDropsTheChosenServer)
{
    const QString s1 = vlessLink(1, QStringLiteral("Germany 1")), s2 = vlessLink(2, QStringLiteral("France 2")),
                  s3 = vlessLink(3, QStringLiteral("Spain 3"));
    setSubscription("r", {s1, s2});
    const QString url = service.httpUrl(a4, QStringLiteral("/sub/r"));
    Result<VpnKey> key = await(repository->addKey(url, QStringLiteral("Мой")));
    ASSERT_TRUE(key);
    // The user's state is set up so that its parts can be told apart: the second server is chosen
    // by hand, the first is the automatic one, and a server name override is set.
    VpnKey::Changes chosen;
    chosen.currentVlessStatic = key->vlessStatics[1];
    chosen.autoVlessStatic = key->vlessStatics[0];
    chosen.overrideSni = QStringLiteral("sni.example");
    VpnKey picked = key->copyWith(chosen);
    await(repository->updateKey(picked));

    // The chosen server is still offered, while the automatic one has been replaced by a new one.
    setSubscription("r", {s3, s2});
    const Result<VpnKey> kept = await(repository->refreshKey(picked));
    ASSERT_TRUE(kept);
    ASSERT_EQ(kept->vlessStatics.size(), 2);
    EXPECT_EQ(kept->vlessStatics[0].staticLink, s3);
    ASSERT_TRUE(kept->currentVlessStatic);
    // The choice is carried over to the matching entry of the new list. The automatic server, by
    // contrast, is kept as it was even though the new list no longer contains it.
    EXPECT_EQ(*kept->currentVlessStatic, kept->vlessStatics[1]);
    EXPECT_EQ(kept->autoVlessStatic, picked.autoVlessStatic);
    EXPECT_EQ(kept->title, QStringLiteral("Мой"));
    EXPECT_EQ(kept->overrideSni, QStringLiteral("sni.example"));
    EXPECT_EQ(kept->addedAt, picked.addedAt);
    // refreshKey saves its result itself: the stored list equals the returned key without a call
    // to updateKey.
    EXPECT_EQ(await(repository->getKeys()), QList<VpnKey>{*kept});

    // Now the chosen server is gone from the answer. The refresh still succeeds, but the choice is
    // emptied instead of pointing at a server the key no longer has.
    setSubscription("r", {s1, s3});
    const Result<VpnKey> dropped = await(repository->refreshKey(*kept));
    ASSERT_TRUE(dropped);
    EXPECT_FALSE(dropped->currentVlessStatic);
    EXPECT_EQ(await(repository->getKeys()), QList<VpnKey>{*dropped});

    // The expired answer does carry a server, yet the refresh fails and the stored key stays
    // exactly as the last good refresh left it, so a lapsed subscription does not cost the user
    // the key.
    setSubscription("r", {s1}, false, true);
    const Result<VpnKey> expired = await(repository->refreshKey(*dropped));
    ASSERT_FALSE(expired);
    EXPECT_EQ(expired.error().kind(), Failure::Kind::subscriptionExpired);
    EXPECT_EQ(await(repository->getKeys()), QList<VpnKey>{*dropped});
}

TEST_F(KeysRepositoryTest, RefreshingASingleLinkKeyChangesAndStoresNothing)
{
    const Result<VpnKey> key = await(repository->addKey(vlessLink(1, QStringLiteral("A"))));
    ASSERT_TRUE(key);
    // The file is read directly, past the storage object, so that even a rewrite with other
    // content would be noticed.
    const QString before = storedText();
    service.clearRequests();
    const Result<VpnKey> same = await(repository->refreshKey(*key));
    ASSERT_TRUE(same);
    EXPECT_EQ(*same, *key);
    EXPECT_EQ(storedText(), before);
    // With no subscription address there is nothing to fetch; the call succeeds and gives the same
    // key back.
    EXPECT_EQ(service.requests().size(), 0u);
}

TEST_F(KeysRepositoryTest, UpdateAndDeleteTouchOnlyTheirKey)
{
    const VpnKey a = *await(repository->addKey(vlessLink(1, QStringLiteral("A"))));
    const VpnKey b = *await(repository->addKey(vlessLink(2, QStringLiteral("B"))));
    // copyWith changes the fields that are set in Changes and keeps the others, so this copy still
    // has its id and updateKey can find the stored key by it.
    VpnKey::Changes renamed;
    renamed.title = QStringLiteral("B2");
    await(repository->updateKey(b.copyWith(renamed)));
    // Here the id itself is replaced, which leaves a key that matches nothing in the store. The
    // size check below shows that updateKey does not add such a key.
    VpnKey::Changes ghost;
    ghost.id = QStringLiteral("no-such-id");
    await(repository->updateKey(a.copyWith(ghost))); // no key with that id: nothing changes
    QList<VpnKey> keys = await(repository->getKeys());
    ASSERT_EQ(keys.size(), 2);
    EXPECT_EQ(keys[0], a);
    EXPECT_EQ(keys[1].title, QStringLiteral("B2"));
    await(repository->deleteKey(a.id));
    keys = await(repository->getKeys());
    ASSERT_EQ(keys.size(), 1);
    EXPECT_EQ(keys[0].id, b.id);
}

TEST_F(KeysRepositoryTest, UnreadableStoredKeysAreSkippedAndTheRestSurviveTheNextSave)
{
    const VpnKey good = *await(repository->addKey(vlessLink(1, QStringLiteral("A"))));
    // One good key is followed by three kinds of damage: an object whose title is a number, a bare
    // number and a bare text. Each has to be skipped alone, without giving up the list.
    const Json stored = Json::array({good.toJson(), Json{{"id", "x"}, {"title", 5}}, 5, "text"});
    // The list is replaced behind the repository's back, and the same repository sees the change
    // on its next read, so getKeys goes to the store and not to a remembered list.
    await(storage->setString(QStringLiteral("vpn-keys-new"), json::dump(stored)));
    EXPECT_EQ(await(repository->getKeys()), QList<VpnKey>{good});
    EXPECT_EQ(logged(QStringLiteral("Не удалось прочитать ключ")).size(), 3);

    // Adding a key keeps the readable one.
    ASSERT_TRUE(await(repository->addKey(vlessLink(2, QStringLiteral("B")))));
    const QList<VpnKey> keys = await(repository->getKeys());
    ASSERT_EQ(keys.size(), 2);
    EXPECT_EQ(keys[0], good);

    // The entries that could not be read are not lost with that save: the list as it was written sits
    // in one copy beside the store, reported once and named in the log.
    const QStringList copies =
        QDir(dir.filePath(QStringLiteral("data"))).entryList({QStringLiteral("preferences.json.kept-*")});
    ASSERT_EQ(copies.size(), 1);
    const QString copy = dir.filePath(QStringLiteral("data/")) + copies.first();
    // The copy is a whole store file in which the key list is a JSON text held as a value. It
    // therefore takes two parses: one for the file, one for the list inside it.
    const std::optional<Json> kept = json::parse(readFile(copy));
    ASSERT_TRUE(kept && kept->is_object());
    EXPECT_EQ(json::parse(QByteArray::fromStdString(kept->value("vpn-keys-new", std::string()))), stored);
    std::vector<StoreProblem> problems;
    // The problem arose before any handler was set in this test. The store holds it back and hands
    // it over as soon as one is installed, which is why the check can follow at once.
    storage->setProblemHandler([&problems](const StoreProblem &p) { problems.push_back(p); });
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_EQ(problems[0].kind, StoreProblem::Kind::unreadableValue);
    EXPECT_EQ(problems[0].path, copy);
    const QStringList errors = logged(QStringLiteral("сохранено в копию"));
    // The list was read more than once and saved once in between, yet there is a single error
    // record, and it gives the path of the copy.
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].startsWith(QStringLiteral("[ERROR]")) && errors[0].contains(copy)) << errors[0].toStdString();
}

// The first read after a restart decodes a long list on a worker thread; it must read exactly what a
// read on the event loop reads, damaged entries included.
TEST_F(KeysRepositoryTest, LongStoredListReadsTheSameOnTheFirstAndLaterReads)
{
    // Four hundred servers make this one key long enough to push the whole list over the size from
    // which it is decoded off the event loop.
    VpnKey big;
    big.id = QStringLiteral("big");
    big.title = QStringLiteral("Большой");
    for (int i = 0; i < 400; ++i)
        big.vlessStatics.append(
            *VlessParser::parseUrl(vlessLink(i, QStringLiteral("Server ") + QString::number(i)), i));
    VpnKey small = big.copyWith({.id = QStringLiteral("small"), .vlessStatics = big.vlessStatics.mid(0, 1)});
    // Damaged entries stand both between the good keys and at the end, so the test also shows that
    // skipping them does not disturb the order.
    const Json stored = Json::array({big.toJson(), Json{{"id", "x"}, {"title", 5}}, small.toJson(), 5});
    const QString text = json::dump(stored);
    // Guards the test itself: below this size the first read would not take the worker's path and
    // the comparison would prove nothing.
    ASSERT_GE(text.toUtf8().size(), VpnKeysRepositoryImpl::offLoopParseSize);
    await(storage->setString(QStringLiteral("vpn-keys-new"), text));
    resetClients();

    const QList<VpnKey> first = await(repository->getKeys());
    EXPECT_EQ(first, (QList<VpnKey>{big, small}));
    // Two damaged entries give two records for each read, so the count goes from 2 to 4: the
    // second read decodes the text again and reports the same damage.
    EXPECT_EQ(logged(QStringLiteral("Не удалось прочитать ключ")).size(), 2);
    EXPECT_EQ(await(repository->getKeys()), first);
    EXPECT_EQ(logged(QStringLiteral("Не удалось прочитать ключ")).size(), 4);
}

TEST_F(KeysRepositoryTest, LegacyKeysMoveOnceIntoTheCurrentList)
{
    setSubscription("legacy", {vlessLink(5, QStringLiteral("Finland 5"))});
    setSubscription("kept", {vlessLink(6, QStringLiteral("Sweden 6"))});
    const QString legacySub = service.httpUrl(a4, QStringLiteral("/sub/legacy"));
    const QString keptSub = service.httpUrl(a4, QStringLiteral("/sub/kept"));
    // The current list already holds one subscription that the legacy list names too.
    const VpnKey existing = *await(repository->addKey(keptSub, QStringLiteral("Текущий")));
    // Migration is tried once per repository, and the one that added the key above has had its
    // turn. The legacy list written below needs a new one.
    resetClients();

    const QString base64Link = QString::fromLatin1(vlessLink(3, QStringLiteral("Japan 3")).toUtf8().toBase64());
    // In order: a plain link with a title, an unusable link rescued by its base64 field, a
    // subscription without a title, a subscription the current list already has, and three entries
    // with nothing to take a key from.
    const Json legacy = Json::array({
        {{"access", vlessLink(1, QStringLiteral("Germany 1")).toStdString()}, {"title", "Старый"}},
        {{"access", "broken"}, {"base64", base64Link.toStdString()}},
        {{"access", legacySub.toStdString()}},
        {{"access", keptSub.toStdString()}, {"title", "дубль"}},
        5,
        {{"access", 7}},
        {{"title", "nothing usable"}},
    });
    await(storage->setString(QStringLiteral("Vpn-keys"), json::dump(legacy)));
    service.clearRequests();

    // Two reads at once share the one migration.
    QList<VpnKey> first, second;
    // These coroutine lambdas capture by reference, and the captures live in the lambda objects,
    // not in the coroutine frames. The objects must therefore outlive the tasks, which holds here
    // because the test waits for both() before it leaves.
    auto readFirst = [&]() -> QCoro::Task<> { first = co_await repository->getKeys(); };
    auto readSecond = [&]() -> QCoro::Task<> { second = co_await repository->getKeys(); };
    auto both = [&]() -> QCoro::Task<> {
        // A QCoro task starts running when it is called, so both reads are under way before the
        // first co_await. Waiting for one before calling the other would test two reads in a row
        // instead.
        auto t1 = readFirst();
        auto t2 = readSecond();
        co_await t1;
        co_await t2;
    };
    await(both());
    EXPECT_EQ(first, second);
    // The four are the existing key, which stays in front, and the three usable legacy entries in
    // their old order. The subscription listed in both places is not doubled and keeps its current
    // title.
    ASSERT_EQ(first.size(), 4);
    EXPECT_EQ(first[0], existing);
    EXPECT_EQ(first[1].title, QStringLiteral("Старый"));
    // Without a title of its own, a migrated link is named after its server, and a subscription,
    // further below, after its host.
    EXPECT_EQ(first[2].title, QStringLiteral("Japan 3"));
    EXPECT_EQ(first[3].subscriptionLink, legacySub);
    EXPECT_EQ(first[3].title, QStringLiteral("127.0.0.4"));
    // One request for two simultaneous reads is the proof that they shared the work.
    EXPECT_EQ(hits("/sub/legacy").size(), 1);
    EXPECT_EQ(logged(QStringLiteral("Пропускаю легаси-ключ при миграции")).size(), 2);
    EXPECT_FALSE(await(storage->getString(QStringLiteral("Vpn-keys"))));

    // Migration happens once per repository: a legacy entry that reappears waits for the next start.
    await(storage->setString(QStringLiteral("Vpn-keys"), json::dump(legacy)));
    EXPECT_EQ(await(repository->getKeys()).size(), 4);
    EXPECT_TRUE(await(storage->getString(QStringLiteral("Vpn-keys"))));
}

TEST_F(KeysRepositoryTest, LegacyEntryFetchedWithoutNetworkWaitsForALaterStart)
{
    setSubscription("offline", {vlessLink(5, QStringLiteral("Finland 5"))});
    service.addRule({{"path", "/sub/unreadable"}, {"body", "# nothing but a comment\n"}});
    const Json offline = {{"access", service.httpUrl(a4, QStringLiteral("/sub/offline")).toStdString()},
                          {"title", "Старая"}};
    // The three entries meet three different fates on the first start: the link needs no network,
    // the second cannot be reached, and the third is answered with a body that holds no key.
    const Json legacy = Json::array({
        {{"access", vlessLink(1, QStringLiteral("Germany 1")).toStdString()}},
        offline,
        {{"access", service.httpUrl(a3, QStringLiteral("/sub/unreadable")).toStdString()}},
    });
    await(storage->setString(QStringLiteral("Vpn-keys"), json::dump(legacy)));
    service.setListener(QStringLiteral("http"), a4, false); // the first start after the upgrade is offline

    const QList<VpnKey> first = await(repository->getKeys());
    ASSERT_EQ(first.size(), 1);
    EXPECT_EQ(first[0].title, QStringLiteral("Germany 1"));
    // Only the entry that failed for lack of network stays; the one the server answered badly is gone.
    EXPECT_EQ(json::parse(await(storage->getString(QStringLiteral("Vpn-keys"))).value_or(QString())),
              Json::array({offline}));
    EXPECT_EQ(
        logged(QStringLiteral("Легаси-ключи без сети")),
        QStringList{QStringLiteral("[WARN] [KeysRepo] Легаси-ключи без сети оставлены до следующего запуска: 1")});

    service.setListener(QStringLiteral("http"), a4, true);
    resetClients(); // the next start, online
    // The waiting entry is now fetched and put after the key migrated earlier, which is not added
    // a second time. With nothing left to wait for, the legacy entry is removed.
    const QList<VpnKey> second = await(repository->getKeys());
    ASSERT_EQ(second.size(), 2);
    EXPECT_EQ(second[0], first[0]);
    EXPECT_EQ(second[1].title, QStringLiteral("Старая"));
    EXPECT_EQ(second[1].vlessStatics.size(), 1);
    EXPECT_FALSE(await(storage->getString(QStringLiteral("Vpn-keys"))));
}

TEST_F(KeysRepositoryTest, MigrationWhoseSaveFailsKeepsTheLegacyKeysForTheNextStart)
{
    const Json legacy = Json::array({{{"access", vlessLink(1, QStringLiteral("Germany 1")).toStdString()}}});
    await(storage->setString(QStringLiteral("Vpn-keys"), json::dump(legacy)));
    // Kept in memory so that the file can be put back as it was after the forced failure.
    const QByteArray saved = readFile(storage->filePath());
    // The store's own name taken by a folder: the rename into place cannot succeed.
    ASSERT_TRUE(QFile::remove(storage->filePath()));
    ASSERT_TRUE(QDir().mkpath(storage->filePath() + QStringLiteral("/blocked")));
    // A failed save is not hidden behind an empty list: the error reaches the caller of getKeys.
    // The legacy entry may be dropped only after the new list is on disk, so it must still be
    // there.
    EXPECT_THROW(await(repository->getKeys()), StorageError);
    EXPECT_TRUE(await(storage->getString(QStringLiteral("Vpn-keys")))); // still held, not removed

    ASSERT_TRUE(QDir(storage->filePath()).removeRecursively());
    // The obstacle is gone and the old file, legacy list included, is back in place. The new
    // repository then migrates as on a first start and ends with one key, not two.
    writeFile(storage->filePath(), saved);
    resetClients();
    const QList<VpnKey> keys = await(repository->getKeys());
    ASSERT_EQ(keys.size(), 1);
    EXPECT_EQ(keys[0].title, QStringLiteral("Germany 1"));
    EXPECT_FALSE(await(storage->getString(QStringLiteral("Vpn-keys"))));
}

TEST_F(KeysRepositoryTest, ServersKeptPerKeyAreBoundedWithAWarning)
{
    // The limit is set before the repository is rebuilt, so the new one works under it from the
    // start.
    settings.maxServersPerKey = 500;
    resetClients();
    QStringList links;
    for (int i = 1; i <= 600; ++i)
        links << vlessLink(i, QStringLiteral("Server %1").arg(i));
    // Makes sure that the long body is over the size for decoding off the event loop, so the bound
    // is checked on that path too.
    ASSERT_GT(links.join(QLatin1Char('\n')).size(), VpnKeysRepositoryImpl::offLoopParseSize); // the worker's path
    setSubscription("big", links);
    const Result<VpnKey> added = await(repository->addKey(service.httpUrl(a4, QStringLiteral("/sub/big"))));
    ASSERT_TRUE(added);
    ASSERT_EQ(added->vlessStatics.size(), 500);
    EXPECT_EQ(added->vlessStatics.first().staticLink, links.first());
    // The cut is made at the end: servers 1 to 500 stay in their order, so the last one kept is at
    // index 499, and 600 - 500 = 100 are dropped, as the warning says.
    EXPECT_EQ(added->vlessStatics.last().staticLink, links[499]);
    EXPECT_EQ(logged(QStringLiteral("Слишком много серверов")),
              QStringList{QStringLiteral(
                  "[WARN] [KeysRepo] Слишком много серверов в ключе 127.0.0.4: оставлено 500 из 600, отброшено 100")});

    // A refresh keeps the same bound.
    setSubscription("big", links.mid(0, 550));
    const Result<VpnKey> refreshed = await(repository->refreshKey(*added));
    ASSERT_TRUE(refreshed);
    EXPECT_EQ(refreshed->vlessStatics.size(), 500);
    EXPECT_EQ(logged(QStringLiteral("Слишком много серверов")).size(), 2);
    EXPECT_TRUE(logged(QStringLiteral("Слишком много серверов")).last().endsWith(QStringLiteral("отброшено 50")));
}

TEST_F(KeysRepositoryTest, UndecodableLegacyEntryIsRemovedAndCurrentKeysStay)
{
    const VpnKey existing = *await(repository->addKey(vlessLink(1, QStringLiteral("A"))));
    // The first text is not JSON at all; the second is valid JSON but an object where a list is
    // expected. Both count as undecodable and are treated alike.
    for (const QString &raw : {QStringLiteral("{not json"), QStringLiteral("{\"access\":\"x\"}")}) {
        // A repository migrates once, so each round needs a new one. Without it the second text
        // would stay in the store unread.
        resetClients();
        await(storage->setString(QStringLiteral("Vpn-keys"), raw));
        EXPECT_EQ(await(repository->getKeys()), QList<VpnKey>{existing}) << raw.toStdString();
        // Removing the text means that a later start does not stumble over it again.
        EXPECT_FALSE(await(storage->getString(QStringLiteral("Vpn-keys")))) << raw.toStdString();
    }
    EXPECT_EQ(logged(QStringLiteral("Не удалось разобрать легаси-ключи")).size(), 2);
}

TEST_F(KeysRepositoryTest, SubscriptionUrlJudgements)
{
    // Surrounding spaces are ignored, and a host without a dot is accepted. What counts is the
    // scheme: http and https pass, while ftp, server links and plain text do not.
    EXPECT_TRUE(isSubscriptionUrl(QStringLiteral("  https://sub.example/a ")));
    EXPECT_TRUE(isSubscriptionUrl(QStringLiteral("http://x")));
    EXPECT_FALSE(isSubscriptionUrl(vlessLink(1, QStringLiteral("A"))));
    EXPECT_FALSE(isSubscriptionUrl(QStringLiteral("ftp://x/y")));
    EXPECT_FALSE(isSubscriptionUrl(QStringLiteral("just text")));

    // One trusted name is written with a capital letter on purpose: it has to match an address in
    // lower case, just as an address in capitals has to match a name in lower case.
    const QStringList trusted{QStringLiteral("sub.kelvo.app"), QStringLiteral("Kelvo.net")};
    const QStringList allowed{QStringLiteral("partner.example")};
    struct Case {
        const char *url;
        bool alien;
    };
    // A host belongs to a listed name when it is that name or ends in a dot followed by it. A
    // plain comparison of endings would let the fourth address through, as it ends in the same
    // letters with no dot before them. The last address is not alien because the question does not
    // arise for a link that is not fetched.
    const std::vector<Case> cases = {
        {"https://sub.kelvo.app/s/1", false},     {"https://EU.SUB.kelvo.app/s/1", false}, // subdomain, any case
        {"https://kelvo.net/s", false},           {"https://evilkelvo.net/s", true}, // a suffix that is not a subdomain
        {"https://cdn.partner.example/s", false},                                    // allowed by the service
        {"https://other.example/s", true},        {"vless://x@sub.kelvo.app:1", false}, // not a subscription address
    };
    for (const Case &c : cases)
        EXPECT_EQ(isAlienSubscriptionUrl(QString::fromLatin1(c.url), trusted, allowed), c.alien) << c.url;
}

} // namespace

namespace {

TEST_F(KeysRepositoryTest, SecretNeverFollowsARedirectToAnotherHost)
{
    setSubscription("s1", {vlessLink(1, QStringLiteral("A"))});
    service.addRule({{"address", "127.0.0.2"},
                     {"path", "/sub/moved"},
                     {"status", 302},
                     {"headers", {{"Location", service.httpsUrl(a2, QStringLiteral("/sub/hop")).toStdString()}}}});
    service.addRule({{"address", "127.0.0.2"},
                     {"path", "/sub/hop"},
                     {"status", 307},
                     {"headers", {{"Location", service.httpsUrl(a4, QStringLiteral("/sub/s1")).toStdString()}}}});
    // Dropping the header does not break the fetch: the last host answers without it and the key
    // is added.
    const Result<VpnKey> added = await(repository->addKey(service.httpsUrl(a2, QStringLiteral("/sub/moved"))));
    ASSERT_TRUE(added) << added.error().message().toStdString();
    EXPECT_EQ(added->vlessStatics.size(), 1);

    const Json requests = service.requests();
    // Three requests are the first address and its two redirects, recorded in the order they were
    // sent, so the index is the step in the chain.
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0]["path"], "/sub/moved");
    EXPECT_TRUE(requests[0]["headers"].contains("X-App-Secret"));
    EXPECT_EQ(requests[1]["path"], "/sub/hop"); // same origin: the header stays
    EXPECT_TRUE(requests[1]["headers"].contains("X-App-Secret"));
    EXPECT_EQ(requests[2]["address"], "127.0.0.4");
    EXPECT_FALSE(requests[2]["headers"].contains("X-App-Secret"));
}

TEST_F(KeysRepositoryTest, RedirectFromHttpsToPlainHttpIsRefused)
{
    setSubscription("s1", {vlessLink(1, QStringLiteral("A"))});
    // Both addresses are on the same host, so the change from https to http is the one thing that
    // can cause the refusal.
    service.addRule({{"path", "/sub/down"},
                     {"status", 301},
                     {"headers", {{"Location", service.httpUrl(a4, QStringLiteral("/sub/s1")).toStdString()}}}});
    const Result<VpnKey> r = await(repository->addKey(service.httpsUrl(a4, QStringLiteral("/sub/down"))));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind(), Failure::Kind::network);
    // The plain address was not asked at all: the redirect is turned down before a request goes
    // out, and the caller sees an ordinary network failure.
    EXPECT_TRUE(hits("/sub/s1").isEmpty());
}

} // namespace
