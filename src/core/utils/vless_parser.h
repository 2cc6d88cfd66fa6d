#pragma once

// VlessParser: turns text into servers. parseUrl() reads one "vless://" link into a VlessStatic,
// parseSubscription() reads a subscription body (one link per line, plain or Base64) into the list of
// servers. Pure functions: no state, no input or output, never throw; bad input gives nothing or an
// empty list. Linear in the input, one pass over the body for plain text (plus one decode and one
// more pass only when the plain reading yields nothing).

#include "domain/entities/vless_static.h"

#include <QList>
#include <QString>
#include <QStringView>

#include <optional>

class VlessParser
{
public:
    // A longer link (after trimming) gives nothing: real links stay well below it, and everything a
    // link holds is copied into the stored key.
    static constexpr qsizetype maxLinkLength = 8192;
    // Titles are cut to this many characters: the key and location lists show one line of them.
    static constexpr qsizetype maxTitleLength = 100;

    // One link; leading and trailing white space are ignored. The server's tag is "vless-out-<tagIndex>".
    static std::optional<VlessStatic> parseUrl(const QString &link, int tagIndex = 0);

    // Every readable "vless://" line of the body, in line order; each server's tag carries the line's
    // position among the "vless://" lines, so a broken line leaves a gap. The body is read as plain
    // text first and as Base64 only when that yields nothing.
    static QList<VlessStatic> parseSubscription(const QString &body);

    // `title` cut to maxTitleLength characters (never inside a surrogate pair).
    static QString cutTitle(QString title);

    // Transport parameters a stored server does not hold, read again from its link when its outbound
    // is written (so keys stored before they were read get them too): gRPC's "serviceName" and
    // "authority", httpupgrade's "path" and "host". Form-decoded like every query value; the last of
    // a key wins; a value that does not decode is left absent.
    struct LinkTransport {
        std::optional<QString> serviceName;
        std::optional<QString> authority;
        std::optional<QString> path;
        std::optional<QString> host;
    };
    static LinkTransport transportParams(QStringView link);

    // Base64 (standard or URL-safe, white space anywhere, padding optional) of strict UTF-8 text.
    static std::optional<QString> tryBase64Decode(QStringView text);

private:
    // `link` is already trimmed; `owner`, when given, holds the same text and becomes staticLink
    // without a copy of the characters.
    static std::optional<VlessStatic> parseTrimmed(QStringView link, int tagIndex, const QString *owner);
    static QList<VlessStatic> parseLines(const QString &text);
};
