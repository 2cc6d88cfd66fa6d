<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ru_RU">
<context>
    <name>AuthScreen</name>
    <message>
        <source>enter key manually</source>
        <translation>ввести ключ вручную</translation>
    </message>
    <message>
        <source>import from email</source>
        <translation>импортировать из почты</translation>
    </message>
    <message>
        <source>import from Telegram</source>
        <translation>импортировать из Telegram</translation>
    </message>
    <message>
        <source>scan QR code with camera</source>
        <translation>сканировать QR-код камерой</translation>
    </message>
    <message>
        <source>close</source>
        <translation>закрыть</translation>
    </message>
</context>
<context>
    <name>AppDialogs</name>
    <message>
        <source>New version!</source>
        <translation>Новая версия!</translation>
    </message>
    <message>
        <source>A new version of the app has been released. Please update to the current version. You can download the new version from our website.</source>
        <translation>Вышла новая версия приложения. Пожалуйста, обновитесь до актуальной версии. Вы можете скачать новую версию с нашего сайта.</translation>
    </message>
    <message>
        <source>update</source>
        <translation>обновить</translation>
    </message>
    <message>
        <source>download</source>
        <translation>скачать</translation>
    </message>
    <message>
        <source>close</source>
        <translation>закрыть</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>Ошибка</translation>
    </message>
    <message>
        <source>Delete this key?</source>
        <translation>Удалить этот ключ?</translation>
    </message>
    <message>
        <source>This action cannot be undone</source>
        <translation>Это действие нельзя отменить</translation>
    </message>
    <message>
        <source>Yes, delete</source>
        <translation>Да, удалить</translation>
    </message>
    <message>
        <source>No, save it</source>
        <translation>Нет, пусть будет</translation>
    </message>
    <message>
        <source>Warning</source>
        <translation>Внимание</translation>
    </message>
    <message>
        <source>You cannot change or delete a connected key.</source>
        <translation>Нельзя изменять или удалять подключенный ключ.</translation>
    </message>
    <message>
        <source>disconnect</source>
        <translation>отключиться</translation>
    </message>
    <message>
        <source>not disconnect</source>
        <translation>не отключаться</translation>
    </message>
    <message>
        <source>An unauthorized key has been entered that does not belong to Kelvo VPN. Using it may compromise the security of your data.</source>
        <translation>Введён сторонний ключ, который не принадлежит Kelvo VPN. Его использование может поставить под угрозу безопасность ваших данных.</translation>
    </message>
    <message>
        <source>We are not responsible for any consequences associated with the use of third-party keys. This may lead to log leaks, traffic interception, data breaches, and exposure to third parties.</source>
        <translation>Мы не несем ответственности за последствия, связанные с применением сторонних ключей. Возможны утечка логов, перехват трафика, компрометация конфиденциальности и передача данных третьим лицам.</translation>
    </message>
    <message>
        <source>Use only official keys from Kelvo VPN.</source>
        <translation>Используйте только официальные ключи от Kelvo VPN.</translation>
    </message>
    <message>
        <source>Buy a key</source>
        <translation>Купить ключ</translation>
    </message>
    <message>
        <source>Risk losing your data</source>
        <translation>Рискнуть своими данными</translation>
    </message>
    <message>
        <source>Subscription renewal</source>
        <translation>Продление подписки</translation>
    </message>
    <message>
        <source>If your subscription is running out, you need to renew it where you originally signed up for it. Either on the website or in the bot.</source>
        <translation>Если у вас кончается подписка, вам нужно продлить её там, где вы её изначально оформляли. Либо на сайте, либо в боте.</translation>
    </message>
    <message>
        <source>After renewing the subscription, click the &quot;update&quot; button</source>
        <translation>После продления подписки нажмите кнопку &quot;обновить&quot;</translation>
    </message>
    <message>
        <source>to the website</source>
        <translation>на сайт</translation>
    </message>
    <message>
        <source>in the bot</source>
        <translation>в бота</translation>
    </message>
</context>
<context>
    <name>AppHeader</name>
    <message>
        <source>Kelvo VPN</source>
        <translation>Kelvo VPN</translation>
    </message>
</context>
<context>
    <name>MaskedField</name>
    <message>
        <source>Masked</source>
        <translation>Маска</translation>
    </message>
</context>
<context>
    <name>ObfuscationDialog</name>
    <message>
        <source>Masks VPN traffic as regular HTTPS. Your provider can't tell you're using a VPN.</source>
        <translation>Маскирует VPN-трафик под обычный HTTPS. Провайдер не определит, что ты используешь VPN</translation>
    </message>
    <message>
        <source>ok</source>
        <translation>ок</translation>
    </message>
</context>
<context>
    <name>PixelTextField</name>
    <message>
        <source>search...</source>
        <translation>search...</translation>
    </message>
</context>
<context>
    <name>UpdateClientButton</name>
    <message>
        <source>update VPN client</source>
        <translation>обновить VPN-клиент</translation>
    </message>
</context>
<context>
    <name>ErrorPage</name>
    <message>
        <source>Page not found: </source>
        <translation>Страница не найдена: </translation>
    </message>
    <message>
        <source>Home</source>
        <translation>На главную</translation>
    </message>
</context>
<context>
    <name>BottomNav</name>
    <message>
        <source>Setup</source>
        <translation>Ещё</translation>
    </message>
</context>
<context>
    <name>SetupScreen</name>
    <message>
        <source>Manage keys</source>
        <translation>Управление ключами</translation>
    </message>
    <message>
        <source>Usage stats</source>
        <translation>Статистика использования</translation>
    </message>
    <message>
        <source>Settings</source>
        <translation>Настройки</translation>
    </message>
    <message>
        <source>Invite friends</source>
        <translation>Пригласить друзей</translation>
    </message>
    <message>
        <source>About project</source>
        <translation>О проекте</translation>
    </message>
    <message>
        <source>version %1</source>
        <translation>версия %1</translation>
    </message>
</context>
<context>
    <name>KeysScreen</name>
    <message>
        <source>Manage keys</source>
        <translation>Управление ключами</translation>
    </message>
    <message>
        <source>No keys added yet</source>
        <translation>Ключи ещё не добавлены</translation>
    </message>
    <message>
        <source>add key</source>
        <translation>добавить ключ</translation>
    </message>
</context>
<context>
    <name>SettingsScreen</name>
    <message>
        <source>Settings</source>
        <translation>Настройки</translation>
    </message>
    <message>
        <source>Connect mode</source>
        <translation>Режим подключения</translation>
    </message>
    <message>
        <source>System proxy</source>
        <translation>Системный прокси</translation>
    </message>
    <message>
        <source>This computer still connects through VPN: the system proxy mode is not available yet.</source>
        <translation>Этот компьютер пока подключается через VPN: режим системного прокси ещё недоступен.</translation>
    </message>
    <message>
        <source>Connection</source>
        <translation>Подключение</translation>
    </message>
    <message>
        <source>Reconnect automatically</source>
        <translation>Переподключаться автоматически</translation>
    </message>
    <message>
        <source>Block traffic while reconnecting</source>
        <translation>Блокировать трафик при переподключении</translation>
    </message>
    <message>
        <source>Beta-testing</source>
        <translation>Beta-тестирование</translation>
    </message>
    <message>
        <source>Receive</source>
        <translation>Получать</translation>
    </message>
    <message>
        <source>Not receive</source>
        <translation>Не получать</translation>
    </message>
    <message>
        <source>What is the beta version?</source>
        <translation>Что такое бета-версия?</translation>
    </message>
    <message>
        <source>Language</source>
        <translation>Язык</translation>
    </message>
    <message>
        <source>Russian</source>
        <translation>Русский</translation>
    </message>
    <message>
        <source>Split tunneling</source>
        <translation>Раздельное подключение</translation>
    </message>
    <message>
        <source>Choose applications</source>
        <translation>Выбрать приложения</translation>
    </message>
    <message>
        <source>You have the beta version installed!</source>
        <translation>У вас установлена beta-версия!</translation>
    </message>
    <message>
        <source>If you want to return to the stable version, please click the &quot;Return&quot;.</source>
        <translation>Если вы хотите вернуться к стабильной версии - нажмите, пожалуйста, кнопку &quot;Вернуться&quot;.</translation>
    </message>
    <message>
        <source>Return</source>
        <translation>Вернуться</translation>
    </message>
</context>
<context>
    <name>AboutScreen</name>
    <message>
        <source>About project</source>
        <translation>О проекте</translation>
    </message>
</context>
<context>
    <name>BetaVersionScreen</name>
    <message>
        <source>Beta-version</source>
        <translation>Бета-версия</translation>
    </message>
    <message>
        <source>Be the first
to get new features</source>
        <translation>Будьте первыми,
кто получит новые функции</translation>
    </message>
    <message>
        <source>message support</source>
        <translation>написать в поддержку</translation>
    </message>
</context>
<context>
    <name>InviteFriendsScreen</name>
    <message>
        <source>Invite friends</source>
        <translation>Пригласить друзей</translation>
    </message>
    <message>
        <source>Invite friends
to unlock rewards</source>
        <translation>Пригласите друзей,
чтобы получить бонусы</translation>
    </message>
    <message>
        <source>20% rewards all-time</source>
        <translation>20% вознаграждение</translation>
    </message>
    <message>
        <source>web &amp; telegram links</source>
        <translation>ссылки для сайта и Telegram</translation>
    </message>
    <message>
        <source>can convert to VPN days</source>
        <translation>можно обменять на дни VPN</translation>
    </message>
    <message>
        <source>go to dashboard</source>
        <translation>перейти в кабинет</translation>
    </message>
</context>
<context>
    <name>UsageStatsScreen</name>
    <message>
        <source>Usage stats</source>
        <translation>Статистика использования</translation>
    </message>
    <message>
        <source>Sign in with email or Telegram to see your usage statistics.</source>
        <translation>Войдите через email или Telegram, чтобы видеть статистику использования.</translation>
    </message>
    <message>
        <source>Couldn't load usage statistics.</source>
        <translation>Не удалось загрузить статистику использования.</translation>
    </message>
    <message>
        <source>try again</source>
        <translation>повторить</translation>
    </message>
    <message>
        <source>current plan</source>
        <translation>текущий тариф</translation>
    </message>
    <message>
        <source>sign in</source>
        <translation>войти</translation>
    </message>
    <message>
        <source>manage limits</source>
        <translation>управление лимитами</translation>
    </message>
</context>
<context>
    <name>MyDevicesScreen</name>
    <message>
        <source>My devices</source>
        <translation>Мои устройства</translation>
    </message>
</context>
<context>
    <name>SplitTunnelingScreen</name>
    <message>
        <source>Split Tunneling</source>
        <translation>Раздельное подключение</translation>
    </message>
    <message>
        <source>Choose which apps use VPN and which connect directly</source>
        <translation>Выберите, какие приложения будут использовать VPN, а какие — подключаться напрямую</translation>
    </message>
    <message>
        <source>+ add app</source>
        <translation>+ добавить приложение</translation>
    </message>
</context>
<context>
    <name>SplitTunnelingSettingsScreen</name>
    <message>
        <source>Split Tunneling</source>
        <translation>Раздельное подключение</translation>
    </message>
    <message>
        <source>Split tunneling</source>
        <translation>Раздельное подключение</translation>
    </message>
    <message>
        <source>Routing mode</source>
        <translation>Режим</translation>
    </message>
    <message>
        <source>Route through VPN</source>
        <translation>Через VPN</translation>
    </message>
    <message>
        <source>Only selected apps use the secure tunnel. All others connect directly.</source>
        <translation>Только выбранные приложения используют VPN. Все остальные подключаются напрямую.</translation>
    </message>
    <message>
        <source>Bypass VPN</source>
        <translation>Без VPN</translation>
    </message>
    <message>
        <source>Selected apps connect directly to the network. All others use VPN.</source>
        <translation>Выбранные приложения подключаются напрямую. Все остальные используют VPN.</translation>
    </message>
    <message>
        <source>Apps</source>
        <translation>Приложения</translation>
    </message>
    <message>
        <source>Routed Apps</source>
        <translation>Приложения через VPN</translation>
    </message>
    <message>
        <source>Bypassed apps</source>
        <translation>Приложения без VPN</translation>
    </message>
</context>
<context>
    <name>SplitTunnelingAppListScreen</name>
    <message>
        <source>Split Tunneling</source>
        <translation>Раздельное подключение</translation>
    </message>
    <message>
        <source>Select all</source>
        <translation>Выбрать все</translation>
    </message>
    <message>
        <source>No apps added</source>
        <translation>Приложения не добавлены</translation>
    </message>
    <message>
        <source>Tap &quot;Add app&quot; to get started</source>
        <translation>Нажмите «добавить приложение», чтобы начать</translation>
    </message>
    <message>
        <source>+ add app</source>
        <translation>+ добавить приложение</translation>
    </message>
</context>
<context>
    <name>AppShell</name>
    <message>
        <source>This link could not be used: a link that adds a key begins with kelvovpn://app/add-key.</source>
        <translation>Эту ссылку не удалось использовать: ссылка для добавления ключа начинается с kelvovpn://app/add-key.</translation>
    </message>
    <message>
        <source>Your saved keys and settings could not be opened (%1). The file is kept as it is, and nothing will be saved until the program is started again.</source>
        <translation>Не удалось открыть сохранённые ключи и настройки (%1). Файл оставлен как есть, и до следующего запуска программы ничего не будет сохранено.</translation>
    </message>
    <message>
        <source>Your saved keys and settings could not be read, and the program starts without them. The damaged file is kept as %1.</source>
        <translation>Не удалось прочитать сохранённые ключи и настройки, программа запущена без них. Повреждённый файл сохранён как %1.</translation>
    </message>
    <message>
        <source>Some saved keys or settings could not be read. They are kept unchanged in %1.</source>
        <translation>Часть сохранённых ключей или настроек не удалось прочитать. Они сохранены без изменений в %1.</translation>
    </message>
</context>
<context>
    <name>main</name>
    <message>
        <source>Kelvo VPN could not start.</source>
        <translation>Не удалось запустить Kelvo VPN.</translation>
    </message>
</context>
<context>
    <name>KelvoVpnApp</name>
    <message>
        <source>Initialization error</source>
        <translation>Ошибка инициализации</translation>
    </message>
</context>
<context>
    <name>KeyCard</name>
    <message>
        <source>disconnected</source>
        <translation>отключен</translation>
    </message>
    <message>
        <source>default</source>
        <translation>по умолчанию</translation>
    </message>
    <message>
        <source>set as default</source>
        <translation>сделать по умолчанию</translation>
    </message>
    <message>
        <source>refresh key</source>
        <translation>обновить ключ</translation>
    </message>
    <message>
        <source>key settings</source>
        <translation>настройки ключа</translation>
    </message>
</context>
<context>
    <name>AddKeyScreen</name>
    <message>
        <source>Key settings:</source>
        <translation>Настройки ключа:</translation>
    </message>
    <message>
        <source>key title</source>
        <translation>название ключа</translation>
    </message>
    <message>
        <source>enter or paste key</source>
        <translation>введите или вставьте ключ</translation>
    </message>
    <message>
        <source>paste</source>
        <translation>вставить</translation>
    </message>
    <message>
        <source>delete</source>
        <translation>удалить</translation>
    </message>
    <message>
        <source>save</source>
        <translation>сохранить</translation>
    </message>
    <message>
        <source>close</source>
        <translation>закрыть</translation>
    </message>
</context>
<context>
    <name>AddKeyViewModel</name>
    <message>
        <source>Couldn't save the key.</source>
        <translation>Не удалось сохранить ключ.</translation>
    </message>
    <message>
        <source>Couldn't delete the key.</source>
        <translation>Не удалось удалить ключ.</translation>
    </message>
</context>
<context>
    <name>EmailAuthErrors</name>
    <message>
        <source>Key list is full</source>
        <translation>Список ключей заполнен</translation>
    </message>
    <message>
        <source>Keys added: %1. Not added: %2, because the list holds at most %3 keys. Delete keys you no longer use and try again.</source>
        <translation>Добавлено ключей: %1. Не добавлено: %2, потому что в списке может быть не больше %3 ключей. Удалите ключи, которыми вы больше не пользуетесь, и попробуйте снова.</translation>
    </message>
    <message>
        <source>Key not saved</source>
        <translation>Ключ не сохранён</translation>
    </message>
    <message>
        <source>The key is valid but could not be saved. Check that the data folder can be written to and that the disk is not full.</source>
        <translation>Ключ верный, но сохранить его не удалось. Проверьте, что в папку данных можно писать и что диск не заполнен.</translation>
    </message>
    <message>
        <source>close</source>
        <translation>закрыть</translation>
    </message>
    <message>
        <source>Invalid key</source>
        <translation>Недействительный ключ</translation>
    </message>
    <message>
        <source>Couldn't add the key. Check the format and try again.</source>
        <translation>Не удалось добавить ключ. Проверьте формат и попробуйте снова.</translation>
    </message>
    <message>
        <source>Key already added</source>
        <translation>Ключ уже добавлен</translation>
    </message>
    <message>
        <source>Cannot add the same key again</source>
        <translation>Не получится добавить повторно</translation>
    </message>
    <message>
        <source>Alert</source>
        <translation>Внимание</translation>
    </message>
    <message>
        <source>Keys added</source>
        <translation>Ключи добавлены</translation>
    </message>
    <message>
        <source>Key added successfully</source>
        <translation>Ключ успешно добавлен</translation>
    </message>
    <message>
        <source>%1 sec</source>
        <translation>%1 сек</translation>
    </message>
    <message>
        <source>%1 min %2 sec</source>
        <translation>%1 мин %2 сек</translation>
    </message>
    <message>
        <source>24 hours</source>
        <translation>24 часа</translation>
    </message>
    <message>
        <source>1 hour</source>
        <translation>1 час</translation>
    </message>
    <message>
        <source>Couldn't get the link</source>
        <translation>Не удалось получить ссылку</translation>
    </message>
    <message>
        <source>Failed to create an authorization link. Please try again.</source>
        <translation>Не удалось создать ссылку для авторизации. Попробуйте ещё раз.</translation>
    </message>
    <message>
        <source>Link expired</source>
        <translation>Ссылка истекла</translation>
    </message>
    <message>
        <source>Please request a new link and try again.</source>
        <translation>Запросите новую ссылку и попробуйте снова.</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>Ошибка</translation>
    </message>
    <message>
        <source>Something went wrong, please try again later</source>
        <translation>Что-то пошло не так, попробуйте позже</translation>
    </message>
    <message>
        <source>Authorization error, please try again later</source>
        <translation>Ошибка авторизации, попробуйте позднее</translation>
    </message>
    <message>
        <source>Authorization error, please try again</source>
        <translation>Ошибка авторизации, повторите попытку</translation>
    </message>
    <message>
        <source>Subscription not active</source>
        <translation>Подписка не активна</translation>
    </message>
    <message>
        <source>There is no subscription on this account. Please renew it on the website or in the bot, then try again.</source>
        <translation>На этом аккаунте нет подписки. Пожалуйста, продлите её на сайте или в боте, после этого повторите попытку.</translation>
    </message>
    <message>
        <source>Code expired</source>
        <translation>Код устарел</translation>
    </message>
    <message>
        <source>The code has expired. Please request a new one.</source>
        <translation>Срок действия кода истек. Отправьте новый код.</translation>
    </message>
    <message>
        <source>Invalid code</source>
        <translation>Неверный код</translation>
    </message>
    <message>
        <source>The code is incorrect. Please try again.</source>
        <translation>Код введен неверно. Попробуйте еще раз.</translation>
    </message>
    <message>
        <source>User with this email is not registered</source>
        <translation>Пользователь с таким email не зарегистрирован</translation>
    </message>
    <message>
        <source>You can register on our website or in the bot.</source>
        <translation>Вы можете зарегистрироваться на сайте или в боте.</translation>
    </message>
    <message>
        <source>Invalid email format</source>
        <translation>Неверный формат email</translation>
    </message>
    <message>
        <source>Too many requests</source>
        <translation>Превышено количество запросов</translation>
    </message>
    <message>
        <source>Please try again in </source>
        <translation>Попробуйте через </translation>
    </message>
    <message>
        <source>Check your internet connection</source>
        <translation>Проверьте подключение к интернету</translation>
    </message>
</context>
<context>
    <name>KeyRefresh</name>
    <message>
        <source>Couldn't update access key.</source>
        <translation>Не удалось обновить ключ доступа.</translation>
    </message>
    <message>
        <source>Click &quot;disconnect&quot; from the server and try again.</source>
        <translation>Нажмите «отключиться» от сервера и попробуйте ещё раз.</translation>
    </message>
</context>
<context>
    <name>HomeViewModel</name>
    <message>
        <source>connected</source>
        <translation>подключено</translation>
    </message>
    <message>
        <source>connecting...</source>
        <translation>подключение...</translation>
    </message>
    <message>
        <source>disconnected</source>
        <translation>отключен</translation>
    </message>
    <message>
        <source>Masked</source>
        <translation>Маска</translation>
    </message>
    <message>
        <source>(auto)</source>
        <translation>(авто)</translation>
    </message>
    <message>
        <source>Locations</source>
        <translation>Локации</translation>
    </message>
    <message>
        <source>To view the locations, click &quot;Connect&quot;</source>
        <translation>Подключитесь, чтобы посмотреть локации.</translation>
    </message>
    <message>
        <source>Couldn't update access key.</source>
        <translation>Не удалось обновить ключ доступа.</translation>
    </message>
    <message>
        <source>Click &quot;disconnect&quot; from the server and try again.</source>
        <translation>Нажмите «отключиться» от сервера и попробуйте ещё раз.</translation>
    </message>
    <message>
        <source>not responding</source>
        <translation>не отвечает</translation>
    </message>
    <message>
        <source>Reconnecting… (attempt %1)</source>
        <translation>Переподключение… (попытка %1)</translation>
    </message>
    <message>
        <source>Disconnected: the connection program stopped.</source>
        <translation>Отключено: программа соединения остановилась.</translation>
    </message>
    <message>
        <source>Disconnected: the VPN adapter was lost.</source>
        <translation>Отключено: пропал VPN-адаптер.</translation>
    </message>
    <message>
        <source>Disconnected: the connection stopped responding.</source>
        <translation>Отключено: соединение перестало отвечать.</translation>
    </message>
    <message>
        <source>Disconnected: the network changed.</source>
        <translation>Отключено: сеть сменилась.</translation>
    </message>
    <message>
        <source>Disconnected after sleep.</source>
        <translation>Отключено после сна.</translation>
    </message>
    <message>
        <source>Could not reconnect within ten minutes.</source>
        <translation>Не удалось переподключиться за десять минут.</translation>
    </message>
    <message>
        <source>%1 B/s</source>
        <translation>%1 Б/с</translation>
    </message>
    <message>
        <source>%1 KB/s</source>
        <translation>%1 КБ/с</translation>
    </message>
    <message>
        <source>%1 MB/s</source>
        <translation>%1 МБ/с</translation>
    </message>
    <message>
        <source>down %1  up %2</source>
        <translation>приём %1  отдача %2</translation>
    </message>
</context>
<context>
    <name>LocationsScreen</name>
    <message>
        <source>Nothing found</source>
        <translation>Ничего не найдено</translation>
    </message>
    <message>
        <source>close</source>
        <translation>закрыть</translation>
    </message>
    <message>
        <source>sort and filter</source>
        <translation>сортировка и фильтр</translation>
    </message>
</context>
<context>
    <name>LocationRow</name>
    <message>
        <source>(auto)</source>
        <translation>(авто)</translation>
    </message>
</context>
<context>
    <name>LocationsListModel</name>
    <message>
        <source>unsupported security</source>
        <translation>неподдерживаемая защита</translation>
    </message>
    <message>
        <source>unsupported transport</source>
        <translation>неподдерживаемый транспорт</translation>
    </message>
    <message>
        <source>REALITY over this transport</source>
        <translation>REALITY с этим транспортом</translation>
    </message>
    <message>
        <source>invalid REALITY key</source>
        <translation>неверный ключ REALITY</translation>
    </message>
    <message>
        <source>invalid REALITY short ID</source>
        <translation>неверный short ID REALITY</translation>
    </message>
    <message>
        <source>unknown TLS fingerprint</source>
        <translation>неизвестный отпечаток TLS</translation>
    </message>
    <message>
        <source>unknown xhttp mode</source>
        <translation>неизвестный режим xhttp</translation>
    </message>
    <message>
        <source>unsupported flow</source>
        <translation>неподдерживаемый flow</translation>
    </message>
    <message>
        <source>invalid user ID</source>
        <translation>неверный ID пользователя</translation>
    </message>
    <message>
        <source>invalid mux value</source>
        <translation>неверное значение mux</translation>
    </message>
    <message>
        <source>not usable</source>
        <translation>недоступен</translation>
    </message>
</context>
<context>
    <name>FilterSortSheet</name>
    <message>
        <source>sort by</source>
        <translation>сортировка</translation>
    </message>
    <message>
        <source>filter</source>
        <translation>фильтр</translation>
    </message>
    <message>
        <source>Done</source>
        <translation>Готово</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Отмена</translation>
    </message>
    <message>
        <source>close</source>
        <translation>закрыть</translation>
    </message>
</context>
<context>
    <name>ScreenTitleBar</name>
    <message>
        <source>back</source>
        <translation>назад</translation>
    </message>
</context>
<context>
    <name>LocationBar</name>
    <message>
        <source>refresh</source>
        <translation>обновить</translation>
    </message>
</context>
<context>
    <name>LocationsViewModel</name>
    <message>
        <source>alphabetically</source>
        <translation>по алфавиту</translation>
    </message>
    <message>
        <source>by ping</source>
        <translation>по пингу</translation>
    </message>
    <message>
        <source>all</source>
        <translation>Все</translation>
    </message>
    <message>
        <source>Couldn't save the chosen location.</source>
        <translation>Не удалось сохранить выбранную локацию.</translation>
    </message>
    <message>
        <source>Couldn't save the sort order.</source>
        <translation>Не удалось сохранить порядок сортировки.</translation>
    </message>
</context>
<context>
    <name>KeysViewModel</name>
    <message>
        <source>Couldn't save the default key.</source>
        <translation>Не удалось сохранить ключ по умолчанию.</translation>
    </message>
</context>
<context>
    <name>TrayStatus</name>
    <message>
        <source>Connect</source>
        <translation>Подключить</translation>
    </message>
    <message>
        <source>Disconnect</source>
        <translation>Отключить</translation>
    </message>
    <message>
        <source>Kelvo VPN — reconnecting… (attempt %1)</source>
        <translation>Kelvo VPN — переподключение… (попытка %1)</translation>
    </message>
    <message>
        <source>Kelvo VPN — not responding</source>
        <translation>Kelvo VPN — соединение не отвечает</translation>
    </message>
    <message>
        <source>Kelvo VPN — connected</source>
        <translation>Kelvo VPN — подключено</translation>
    </message>
    <message>
        <source>Kelvo VPN — connected: %1</source>
        <translation>Kelvo VPN — подключено: %1</translation>
    </message>
    <message>
        <source>Kelvo VPN — connecting…</source>
        <translation>Kelvo VPN — подключение…</translation>
    </message>
    <message>
        <source>Kelvo VPN — disconnecting…</source>
        <translation>Kelvo VPN — отключение…</translation>
    </message>
    <message>
        <source>Kelvo VPN — disconnected</source>
        <translation>Kelvo VPN — отключено</translation>
    </message>
    <message>
        <source>The VPN adapter was lost. Reconnecting…</source>
        <translation>Виртуальный адаптер VPN потерян. Переподключение…</translation>
    </message>
    <message>
        <source>The VPN adapter was lost.</source>
        <translation>Виртуальный адаптер VPN потерян.</translation>
    </message>
    <message>
        <source>The connection does not respond. Reconnecting…</source>
        <translation>Соединение не отвечает. Переподключение…</translation>
    </message>
    <message>
        <source>The connection does not respond.</source>
        <translation>Соединение не отвечает.</translation>
    </message>
    <message>
        <source>Connection lost. Reconnecting…</source>
        <translation>Соединение прервано. Переподключение…</translation>
    </message>
    <message>
        <source>Connection lost.</source>
        <translation>Соединение прервано.</translation>
    </message>
    <message>
        <source>Connection restored</source>
        <translation>Соединение восстановлено</translation>
    </message>
    <message>
        <source>Connection restored: %1</source>
        <translation>Соединение восстановлено: %1</translation>
    </message>
    <message>
        <source>Could not reconnect. Connect again from the menu or the window.</source>
        <translation>Не удалось переподключиться. Подключитесь снова из меню или окна.</translation>
    </message>
</context>
<context>
    <name>SettingsViewModel</name>
    <message>
        <source>Couldn't save the setting. Please try again.</source>
        <translation>Не удалось сохранить настройку. Попробуйте ещё раз.</translation>
    </message>
</context>
<context>
    <name>AboutViewModel</name>
    <message>
        <source>Telegram channel
with news</source>
        <translation>Telegram канал
с новостями</translation>
    </message>
    <message>
        <source>Support chat</source>
        <translation>Поддержка</translation>
    </message>
    <message>
        <source>Telegram Bot</source>
        <translation>Telegram Бот</translation>
    </message>
    <message>
        <source>Control Panel</source>
        <translation>Кабинет</translation>
    </message>
    <message>
        <source>Privacy</source>
        <translation>Политика
конфиденциальности</translation>
    </message>
    <message>
        <source>FAQ</source>
        <translation>Часто задаваемые вопросы</translation>
    </message>
    <message>
        <source>Terms of use</source>
        <translation>Условия
пользования</translation>
    </message>
</context>
<context>
    <name>DeviceCard</name>
    <message>
        <source>unlink</source>
        <translation>отвязать</translation>
    </message>
</context>
<context>
    <name>PingIndicator</name>
    <message>
        <source>not reachable</source>
        <translation>недоступен</translation>
    </message>
    <message>
        <source>measuring delay</source>
        <translation>измеряется задержка</translation>
    </message>
</context>
<context>
    <name>AuthWindowBar</name>
    <message>
        <source>close</source>
        <translation>закрыть</translation>
    </message>
</context>
<context>
    <name>EmailAuthScreen</name>
    <message>
        <source>Enter your email:</source>
        <translation>Укажите ваш email:</translation>
    </message>
    <message>
        <source>continue</source>
        <translation>продолжить</translation>
    </message>
</context>
<context>
    <name>EmailCodeScreen</name>
    <message>
        <source>Enter the code from the email we've
sent to %1:</source>
        <translation>Введите код из письма, которое мы отправили на %1:</translation>
    </message>
    <message>
        <source>enter code</source>
        <translation>введите код</translation>
    </message>
    <message>
        <source>Change email</source>
        <translation>Изменить email</translation>
    </message>
    <message>
        <source>Resend code</source>
        <translation>Отправить повторно</translation>
    </message>
</context>
<context>
    <name>KeyAddQrScreen</name>
    <message>
        <source>close</source>
        <translation>закрыть</translation>
    </message>
    <message>
        <source>QR code is valid for 10:00 minutes.</source>
        <translation>QR-код действителен 10:00 минут.</translation>
    </message>
    <message>
        <source>Open the Kelvo VPN app on the device where the key is already available and scan the QR code. Keep this screen open until the transfer is complete.</source>
        <translation>Откройте приложение Kelvo VPN на устройстве, где ключ уже есть, и отсканируйте QR-код. Этот экран должен оставаться открытым до завершения переноса.</translation>
    </message>
    <message>
        <source>copy code as text</source>
        <translation>скопировать код текстом</translation>
    </message>
</context>
<context>
    <name>KeyAddQrViewModel</name>
    <message>
        <source>continue</source>
        <translation>продолжить</translation>
    </message>
    <message>
        <source>Your keys have been successfully added! You can now enjoy seamless access.</source>
        <translation>Ваши ключи успешно добавлены! Теперь можно пользоваться без ограничений.</translation>
    </message>
    <message>
        <source>try again</source>
        <translation>повторить</translation>
    </message>
    <message>
        <source>An error occurred while adding the keys. Please try again or rescan the QR code.</source>
        <translation>Произошла ошибка при добавлении ключей. Попробуйте ещё раз или отсканируйте QR-код заново.</translation>
    </message>
</context>
<context>
    <name>QrAuthScreen</name>
    <message>
        <source>Share the key</source>
        <translation>Поделиться ключом</translation>
    </message>
    <message>
        <source>Point your camera at the QR code in our app to share secure internet access with another device.</source>
        <translation>Направьте камеру на QR-код в нашем приложении, чтобы поделиться доступом к защищённому интернету с другим устройством.</translation>
    </message>
    <message>
        <source>paste code</source>
        <translation>вставить код</translation>
    </message>
    <message>
        <source>Loading</source>
        <translation>Загрузка</translation>
    </message>
</context>
<context>
    <name>TelegramAuthScreen</name>
    <message>
        <source>For this method you need an active kelvo account in Telegram. If yes, just press the button below:</source>
        <translation>Для этого способа вам понадобится активный аккаунт Kelvo в Telegram. Если он у вас есть, просто нажмите кнопку ниже:</translation>
    </message>
    <message>
        <source>open Telegram</source>
        <translation>открыть Telegram</translation>
    </message>
</context>
<context>
    <name>UsageStatsViewModel</name>
    <message>
        <source>The saved sign-in could not be opened: its key file (account.key) is missing or was replaced. Please sign in again.</source>
        <translation>Сохранённый вход не удалось открыть: его файл ключа (account.key) отсутствует или был заменён. Пожалуйста, войдите снова.</translation>
    </message>
    <message>
        <source>traffic bandwidth</source>
        <translation>объём трафика</translation>
    </message>
    <message>
        <source>sign in</source>
        <translation>войти</translation>
    </message>
    <message>
        <source>close</source>
        <translation>закрыть</translation>
    </message>
    <message>
        <source>The service no longer accepts this sign-in. Please sign in again.</source>
        <translation>Сервис больше не принимает этот вход. Пожалуйста, войдите снова.</translation>
    </message>
    <message>
        <source>Signed out</source>
        <translation>Вход завершён</translation>
    </message>
</context>
<context>
    <name>AccountRow</name>
    <message>
        <source>Signed in</source>
        <translation>Вход выполнен</translation>
    </message>
    <message>
        <source>Sign out</source>
        <translation>Выйти</translation>
    </message>
</context>
<context>
    <name>AppListRow</name>
    <message>
        <source>add</source>
        <translation>добавить</translation>
    </message>
</context>
<context>
    <name>ChangesPendingNotice</name>
    <message>
        <source>Applies at the next connection</source>
        <translation>Применится при переподключении</translation>
    </message>
    <message>
        <source>reconnect now</source>
        <translation>переподключить</translation>
    </message>
</context>
<context>
    <name>EmptyListWarning</name>
    <message>
        <source>Can't enable split tunneling</source>
        <translation>Чтобы включить режим, сначала добавьте приложение.</translation>
    </message>
    <message>
        <source>The list is empty. Add apps first.</source>
        <translation>Список пуст. Сначала добавьте приложения.</translation>
    </message>
</context>
<context>
    <name>SplitTunnelingSettingsViewModel</name>
    <message>
        <source>%1 apps in the list</source>
        <translation>приложений в списке: %1</translation>
    </message>
</context>
<context>
    <name>SplitTunnelingAppListViewModel</name>
    <message>
        <source>Bypassed apps</source>
        <translation>Приложения без VPN</translation>
    </message>
    <message>
        <source>Routed Apps</source>
        <translation>Приложения через VPN</translation>
    </message>
    <message>
        <source>These apps connect directly to the network</source>
        <translation>Эти приложения подключаются напрямую</translation>
    </message>
    <message>
        <source>These apps use the secure tunnel</source>
        <translation>Эти приложения используют VPN</translation>
    </message>
    <message>
        <source>remove</source>
        <translation>удалить</translation>
    </message>
    <message>
        <source>&quot;%1&quot; is a script: its process is named after its interpreter (%2), so it cannot be told apart. Choose the program the script starts.</source>
        <translation>«%1» — сценарий: его процесс называется по интерпретатору (%2), и отличить его нельзя. Выберите программу, которую запускает сценарий.</translation>
    </message>
    <message>
        <source>&quot;%1&quot; is not a program.</source>
        <translation>«%1» — не программа.</translation>
    </message>
    <message>
        <source>&quot;%1&quot; does not start a program.</source>
        <translation>«%1» не запускает программу.</translation>
    </message>
    <message>
        <source>The program &quot;%1&quot; was not found.</source>
        <translation>Программа «%1» не найдена.</translation>
    </message>
</context>
<context>
    <name>AppPicker</name>
    <message>
        <source>All files</source>
        <translation>Все файлы</translation>
    </message>
</context>
<context>
    <name>WindowsForbiddenOverlay</name>
    <message>
        <source>Warning</source>
        <translation>Внимание</translation>
    </message>
    <message>
        <source>Your current version has critical vulnerabilities and cannot be used anymore.

Please upgrade to the new stable version.</source>
        <translation>Ваша текущая версия имеет критические уязвимости и пользоваться ей более нельзя.

Обновитесь, пожалуйста, до новой стабильной версии.</translation>
    </message>
    <message>
        <source>update</source>
        <translation>обновить</translation>
    </message>
</context>
<context>
    <name>WindowsUpdateDialog</name>
    <message>
        <source>Cancel</source>
        <translation>Отмена</translation>
    </message>
</context>
<context>
    <name>WindowsUpdateLoadingLine</name>
    <message>
        <source>Loading</source>
        <translation>Загрузка</translation>
    </message>
</context>
<context>
    <name>SingleInstance</name>
    <message>
        <source>Kelvo VPN cannot create its data folder:
%1

Check that the place exists and that you may write there.</source>
        <translation>Kelvo VPN не может создать папку данных:
%1

Проверьте, что это место существует и у вас есть право записи в него.</translation>
    </message>
    <message>
        <source>Kelvo VPN cannot open its private channel in the data folder:
%1

The folder must belong to you.</source>
        <translation>Kelvo VPN не может открыть свой закрытый канал в папке данных:
%1

Папка должна принадлежать вам.</translation>
    </message>
    <message>
        <source>Kelvo VPN cannot lock its data folder:
%1

It does not start, so that a second copy cannot overwrite your keys. Check that the folder and the file kelvo-vpn.lock in it belong to you.</source>
        <translation>Kelvo VPN не может заблокировать папку данных:
%1

Программа не запускается, чтобы вторая копия не перезаписала ваши ключи. Проверьте, что папка и файл kelvo-vpn.lock в ней принадлежат вам.</translation>
    </message>
    <message>
        <source>The link is too long to pass on to the running Kelvo VPN.</source>
        <translation>Ссылка слишком длинная, чтобы передать её запущенному Kelvo VPN.</translation>
    </message>
    <message>
        <source>The channel of the running Kelvo VPN belongs to another user; nothing was passed on.</source>
        <translation>Канал запущенного Kelvo VPN принадлежит другому пользователю; ничего не передано.</translation>
    </message>
    <message>
        <source>Kelvo VPN is already running for this user but did not answer.</source>
        <translation>Kelvo VPN уже запущен для этого пользователя, но не ответил.</translation>
    </message>
</context>
</TS>
