// Test peer: rewrites a large store in a loop until it is killed.
#include "data/datasources/local/storage_datasource.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 2)
        return 2;
    StorageDataSourceImpl store(QString::fromLocal8Bit(argv[1]));
    QStringList payload;
    // The number is padded to 12 digits and fills both %1 places: 7 becomes 000000000007.
    for (int i = 0; i < 2000; ++i)
        payload << QStringLiteral("vless://00000000-0000-0000-0000-%1@host%1.example:443?type=tcp")
                       .arg(i, 12, 10, QLatin1Char('0'));
    for (long i = 0;; ++i) {
        // The payload goes first, so a stored counter means a payload was already written.
        QCoro::waitFor(store.setStringList(QStringLiteral("payload"), payload));
        QCoro::waitFor(store.setString(QStringLiteral("counter"), QString::number(i)));
        // Flushed because piped output is buffered, and the parent waits for this line.
        if (i == 0) {
            std::puts("ready");
            std::fflush(stdout);
        }
    }
}
